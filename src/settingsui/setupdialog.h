// TfrLumoMailSetup: the modal settings dialog. It only moves values between a
// TLumoMailSetup record and its controls; the caller saves and applies the record.
//
// Use: create it for one showing, LoadFrom, exec(), StoreTo only after Accepted.
#pragma once

#include "settings/lumomailsetup.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrLumoMailSetup : public QDialog {
public:
    explicit TfrLumoMailSetup(QWidget* parent = nullptr);

    // Completes `setup` in place, then fills the controls from it.
    void LoadFrom(Settings::TLumoMailSetup& setup);
    // Writes the controls back into `setup`, then creates missing directories.
    void StoreTo(Settings::TLumoMailSetup& setup);

    // The information boxes of StoreTo (directory not created); a QMessageBox by default.
    std::function<void(const QString& text)> showInformation;
    // The warning of OK refused: a switched-on direction whose directory is empty or not
    // an absolute path. A QMessageBox by default.
    std::function<void(const QString& text)> showWarning;
    // The chooser behind the two "..." buttons: the chosen directory, or nothing when
    // cancelled. Settings::chooseDirectory by default.
    std::function<std::optional<QString>(QWidget* parent, const QString& startDirectory)>
        chooseDirectory;

private:
    // The controls with their captions and starting states.
    void createControls();
    // Their layouts, sizes and focus order.
    void layOutControls();
    // The handlers of the check boxes and buttons.
    void connectControls();
    void chkSMTPpovolClick();
    void chkPOPpovolClick();
    void chkOpakovaniClick();
    void btnExpClick();
    void Button1Click();
    void btnOkClick();
    void btnCancelClick();
    [[nodiscard]] std::uint8_t selectedCodePageOrWindows1250() const;
    [[nodiscard]] int designed(int pixels) const;

    QGroupBox* boxUzivatel;
    QLabel* lblJmeno;
    QLineEdit* txtJmeno;
    QLabel* lblUcet;
    QLineEdit* txtUserName;
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* txtHost;
    QLabel* Label2;
    QCheckBox* chkSMTPpovol;
    QLabel* Label3;
    QCheckBox* chkPOPpovol;
    QLineEdit* txtSmtp;
    QLineEdit* txtPop;
    QGroupBox* boxLog;
    QCheckBox* chkLogFile;
    QCheckBox* chkLogView;
    QGroupBox* boxAdrExp;
    QLineEdit* txtAdrExp;
    QPushButton* btnExp;
    QGroupBox* boxAdrImp;
    QLineEdit* txtAdrImp;
    QPushButton* Button1;
    QGroupBox* boxOpakovani;
    QCheckBox* chkOpakovani;
    QSpinBox* spinInterval;
    QGroupBox* gbCodePage;
    QComboBox* cmbCodePage;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
