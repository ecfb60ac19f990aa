#include "app/desktopprogram.h"

#include "app/lumoapplication.h"
#include "platform/dataprotection.h"
#include "platform/programpaths.h"
#include "platform/registrystore.h"
#include "platform/secretkeyring.h"

#include <QMessageBox>
#include <cstdlib>

namespace {

bool showMessageBox(QWidget* parent, const QString& kind, const QString& caption, QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (kind == QLatin1String("question")) {
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    if (kind == QLatin1String("error"))
        QMessageBox::critical(parent, caption, text);
    else if (kind == QLatin1String("warning"))
        QMessageBox::warning(parent, caption, text);
    else
        QMessageBox::information(parent, caption, text);
    return true;
}

} // namespace

int runDesktopProgram(int& argc, char** argv,
                      const std::function<void(TfrLumoMail::Environment&)>& adjust)
{
    LumoApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo Mail"));
    QApplication::setQuitOnLastWindowClosed(true);

    TfrLumoMail* window = nullptr;
    TfrLumoMail::Environment environment;
    environment.arguments = QApplication::arguments().mid(1);
    environment.registryFile = Platform::RegistryStore::defaultFilePath();
    environment.keyFile = Platform::DataProtection::defaultKeyFilePath();
    const Platform::SecretKeyring keyring;
    environment.keyring = &keyring;
    environment.programDirectory = Platform::programDirectory();
    environment.execDialog = [](QDialog& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
    environment.messageBox = [&window](const QString& kind, const QString& caption,
                                       const QString& text) {
        return showMessageBox(window, kind, caption, text);
    };
    // "Ukončit" ends the process at once: nothing is pending, settings are stored when they
    // change and memo.txt after each incoming run.
    environment.halt = [] {
        std::_Exit(EXIT_SUCCESS);
    };
    if (adjust)
        adjust(environment);

    TfrLumoMail mainWindow(std::move(environment));
    window = &mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
