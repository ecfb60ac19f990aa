#include "app/lumoapplication.h"

#include <QMessageBox>
#include <exception>

LumoApplication::LumoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LumoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        QMessageBox::critical(activeWindow(), applicationName(), QString::fromUtf8(error.what()));
    } catch (...) {
        QMessageBox::critical(activeWindow(), applicationName(), QStringLiteral("Neznámá chyba."));
    }
    return false;
}
