// TfrmAbout: the about box, its controls built when it is shown.
#pragma once

#include <QByteArray>
#include <QDialog>

class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QByteArray FShownVersion; // Windows-1250, set by the opener before showing

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void btnOKClick();

    [[nodiscard]] int scaled(int pixelsAt96Dpi) const;

    QPushButton* m_btnOK = nullptr; // null until the first show
};
