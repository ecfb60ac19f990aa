// lumomail-cli autostart: start the desktop program at login, through the XDG autostart
// entry that every desktop reads.

#include "cli/commands.h"
#include "cli/desktopentry.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Cli {

namespace {

// Printed as it stands when the arguments hold --help or -h; the path it names is the XDG default,
// while the file actually read and written is the environment's autostartFile.
constexpr char help[] =
    "Usage: lumomail-cli autostart on|off|status\n"
    "\n"
    "on: the desktop program starts when the user logs in, through the autostart entry\n"
    "$XDG_CONFIG_HOME/autostart/lumomail.desktop (~/.config/autostart/lumomail.desktop).\n"
    "off: removes that entry. status: prints \"on\" or \"off\".\n"
    "The program's settings are not touched.\n";

// An entry that carries Hidden=true counts as removed (XDG autostart).
bool isHidden(const QByteArray& entry)
{
    // Each line is compared after trimming, so a trailing carriage return or indentation still
    // counts, but "Hidden=True" or "Hidden = true" does not.
    for (const QByteArray& line : entry.split('\n')) {
        if (line.trimmed() == "Hidden=true")
            return true;
    }
    return false;
}

bool isOn(const QString& fileName)
{
    QByteArray entry;
    // On only when the entry can be read and is not marked hidden; a missing or unreadable file
    // reads as off.
    return Platform::readWholeFile(fileName, entry, Platform::AnySize) && !isHidden(entry);
}

int switchOn(const QString& fileName, const Context& context)
{
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry in place.
    QSaveFile file(fileName);
    const QByteArray entry(DesktopEntry);
    // The steps stop at the first failure; the autostart directory is created first because it may
    // not exist yet, and a short write counts as a failure too.
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(entry) != entry.size() || !file.commit()) {
        context.printError(
            QStringLiteral("autostart: cannot write %1: %2").arg(fileName, file.errorString()));
        return IoError;
    }
    return Success;
}

int switchOff(const QString& fileName, const Context& context)
{
    QFile file(fileName);
    // A missing entry is already off, so there is nothing to remove and the command succeeds; an
    // entry marked hidden is removed as well.
    if (file.exists() && !file.remove()) {
        context.printError(
            QStringLiteral("autostart: cannot remove %1: %2").arg(fileName, file.errorString()));
        return IoError;
    }
    return Success;
}

} // namespace

int autostartCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    const QString& fileName = context.env.autostartFile;
    // Exactly one word is accepted; none or several give an empty word, which matches no branch
    // and ends in the usage error.
    const QString word = arguments.size() == 1 ? arguments.front() : QString();
    if (word == QLatin1String("on"))
        return switchOn(fileName, context);
    if (word == QLatin1String("off"))
        return switchOff(fileName, context);
    if (word == QLatin1String("status")) {
        context.print(isOn(fileName) ? QStringLiteral("on") : QStringLiteral("off"));
        return Success;
    }
    context.printError(QStringLiteral("autostart: say on, off or status (see --help)"));
    return Usage;
}

} // namespace Cli
