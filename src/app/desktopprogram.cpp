/*
 * Runs the desktop program: it creates the application, fills the main window's environment with
 * real dialogs, message boxes and an immediate exit, lets an optional adjust callback change that
 * environment, then builds the window and enters the event loop.
 */
#include "app/desktopprogram.h"

#include "app/lumoapplication.h"
#include "platform/secretkeyring.h"

#include <QMessageBox>
#include <cstdlib>

namespace {

bool showMessageBox(QWidget* parent, Platform::MessageKind kind, const QString& caption,
                    QString text)
{
    // Texts written with CRLF line ends are normalised to LF before display.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    switch (kind) {
    case Platform::MessageKind::Question:
        // Only a question can answer false; every other kind returns true once dismissed.
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    case Platform::MessageKind::Error:
        QMessageBox::critical(parent, caption, text);
        break;
    case Platform::MessageKind::Warning:
        QMessageBox::warning(parent, caption, text);
        break;
    case Platform::MessageKind::Information:
        QMessageBox::information(parent, caption, text);
        break;
    }
    return true;
}

} // namespace

int runDesktopProgram(int& argc, char** argv,
                      const std::function<void(TfrLumoMail::Environment&)>& adjust)
{
    LumoApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo Mail"));
    QApplication::setQuitOnLastWindowClosed(true);

    // Null until the window exists; the message box lambda captures it by reference, so a message
    // shown during construction has no parent.
    TfrLumoMail* window = nullptr;
    TfrLumoMail::Environment environment;
    // Lives until the event loop returns, which covers every use of the pointer given to the
    // program.
    const Platform::SecretKeyring keyring;
    environment.program = Runs::installedProgram(QApplication::arguments().mid(1), &keyring);
    environment.execDialog = [](QDialog& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
    environment.messageBox = [&window](Platform::MessageKind kind, const QString& caption,
                                       const QString& text) {
        return showMessageBox(window, kind, caption, text);
    };
    // "Ukončit" ends the process at once: nothing is pending, settings are stored when they
    // change and memo.txt after each incoming run.
    environment.halt = [] {
        std::_Exit(EXIT_SUCCESS);
    };
    // Runs before the window is constructed, so any change it makes is in place from the window's
    // first use.
    if (adjust)
        adjust(environment);

    TfrLumoMail mainWindow(std::move(environment));
    window = &mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
