// The main window over a settings store, program directory, export and import directories
// in a temporary directory. Dialogs and message boxes are answered by the test: each one
// shown is recorded in order, with its kind and texts.
#pragma once

#include "app/loginwindow.h"
#include "app/mainwindow.h"
#include "platform/dataprotection.h"
#include "platform/registrystore.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"
#include "tests/support/messagekind.h"
#include "tests/support/printers.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace WindowTest {

struct Shown {
    QString kind; // a message box's kind, or "dialog"
    QString caption;
    QString text;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend void PrintTo(const Shown& shown, std::ostream* os)
    {
        *os << shown.kind.toStdString() << " \"" << shown.caption.toStdString() << "\" \""
            << shown.text.toStdString() << '"';
    }
};

const Shown loginDialog{QStringLiteral("dialog"), QStringLiteral("Přihlášení"), {}};

// Answers the password window as a user would: types the text and presses "Přihlásit".
inline bool typePassword(QDialog& dialog, const QString& password)
{
    auto& login = dynamic_cast<TfrLogin&>(dialog);
    login.txtHeslo->setText(password);
    login.btnLogin->click();
    return login.result() == QDialog::Accepted;
}

class MainWindowFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString programDirectory = temp.filePath(QStringLiteral("Lumo")) + QLatin1Char('/');
    QString exportDirectory = temp.filePath(QStringLiteral("export")) + QLatin1Char('/');
    QString importDirectory = temp.filePath(QStringLiteral("import")) + QLatin1Char('/');
    QString registryFile = temp.filePath(QStringLiteral("registry.reg"));
    QString keyFile = programDirectory + QStringLiteral("password.key");
    // The user's keyring as the window gets it; none: a session without a keyring.
    const Platform::SecretKeyring* keyring = nullptr;

    QList<Shown> shown;
    // Answers a dialog (it is not shown); the default closes it with Cancel.
    std::function<bool(QDialog&)> answerDialog = [](QDialog&) {
        return false;
    };
    bool answerYes = true;
    // The update check at start, when due, finds no server here.
    QUrl updateUrl{QStringLiteral("https://127.0.0.1:1/")};
    int halts = 0;
    QList<Shown> trayMessages; // kind "tray"
    int viewerOpenings = 0;
    std::unique_ptr<TfrLumoMail> window;

    MainWindowFixture() { QDir().mkpath(programDirectory); }

    QByteArray storedValue() const
    {
        return Platform::RegistryStore(registryFile).ReadSetting(Settings::RegistryKey, "ID");
    }

    // The store as a configured practice left it: settings, and the password when given.
    void storeSettings(const std::function<void(Settings::TLumoMailSetup&)>& change,
                       const QByteArray& password = {})
    {
        Platform::RegistryStore registry(registryFile);
        Settings::TLumoMailSetup setup(registry);
        setup.Load(Settings::RegistryKey);
        setup.Jmeno = "MUDr. Test";
        setup.Username = "lekar@lumo.example";
        setup.Host = "127.0.0.1";
        setup.Adr = QFile::encodeName(exportDirectory);
        setup.AdrImp = QFile::encodeName(importDirectory);
        setup.POPpovolit = true;
        change(setup);
        setup.Save(Settings::RegistryKey);
        if (!password.isEmpty())
            Settings::SavePassword(registry, Platform::DataProtection(keyFile, keyring),
                                   Settings::RegistryKey, password);
    }

    // Appends value lines, as a hand edit or another program leaves them, to the section
    // that storeSettings wrote last.
    void appendToStore(const QByteArray& lines)
    {
        QFile file(registryFile);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(lines);
    }

    // What the store holds now.
    const Settings::TLumoMailSetup& storedSettings()
    {
        m_stored.Load(Settings::RegistryKey);
        return m_stored;
    }

    QByteArray storedPassword() const
    {
        const Platform::RegistryStore registry(registryFile);
        return Settings::LoadPassword(registry, Platform::DataProtection(keyFile, keyring),
                                      Settings::RegistryKey)
            .password;
    }

    TfrLumoMail& open(const QStringList& arguments = {QStringLiteral("noupdate")})
    {
        TfrLumoMail::Environment environment;
        environment.program = {registryFile, keyFile, keyring, programDirectory,
                               Runs::takeSwitchWords(arguments)};
        environment.execDialog = [this](QDialog& dialog) {
            shown.append({QStringLiteral("dialog"), dialog.windowTitle(), {}});
            return answerDialog(dialog);
        };
        environment.messageBox = [this](Platform::MessageKind kind, const QString& caption,
                                        const QString& text) {
            shown.append({TestSupport::kindName(kind), caption, text});
            return answerYes;
        };
        environment.showViewer = [this](TfrLumoMail&) {
            ++viewerOpenings;
        };
        environment.trayMessage = [this](const QString& title, const QString& text) {
            trayMessages.append({QStringLiteral("tray"), title, text});
        };
        environment.halt = [this] {
            ++halts;
        };
        environment.updateUrl = updateUrl;
        window = std::make_unique<TfrLumoMail>(std::move(environment));
        return *window;
    }

    // Shows the window and waits for its first activation, where the start-up flow runs.
    TfrLumoMail& openAndActivate(const QStringList& arguments = {QStringLiteral("noupdate")})
    {
        TfrLumoMail& main = open(arguments);
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        EXPECT_FALSE(main.FFirstActivation);
        return main;
    }

private:
    Platform::RegistryStore m_storedRegistry{registryFile};
    Settings::TLumoMailSetup m_stored{m_storedRegistry};
};

} // namespace WindowTest
