#include "platform/programpaths.h"

#include <QDir>
#include <QStandardPaths>

namespace Platform {

QString programDirectory()
{
    QString dir = qEnvironmentVariable("LUMOMAIL_HOME");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
              QStringLiteral("/lumomail");
    }
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString autostartEntryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/lumomail.desktop");
}

} // namespace Platform
