// TfrLogin: the password window "Přihlášení".
//
// Use: create it owned by the main window, exec(); Accepted means setup.ID holds the typed
// password (Windows-1250), as does txtHeslo.
#pragma once

#include "settings/lumomailsetup.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrLogin : public QDialog {
public:
    // "Přihlásit" puts the typed password (Windows-1250) into `setup.ID`.
    TfrLogin(Settings::TLumoMailSetup& setup, QWidget* mainWindow);

    // The warning for an empty password; a QMessageBox by default.
    std::function<void(const QString& text)> showWarning;

    QLabel* lblHeslo;
    QLineEdit* txtHeslo;
    QPushButton* btnLogin;

private:
    void btnLoginClick();

    Settings::TLumoMailSetup& m_setup;
};
