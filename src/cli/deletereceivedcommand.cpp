// lumomail-cli delete-received: remove the files in the import directory.

#include "cli/commands.h"
#include "cli/runsession.h"
#include "platform/registryerror.h"

namespace Cli {

namespace {

constexpr char help[] =
    "Usage: lumomail-cli delete-received [--yes]\n"
    "\n"
    "Deletes every file lying directly in the import directory (not in its subdirectories,\n"
    "not hidden ones) and says how many went. Asks first, unless --yes is given.\n";

} // namespace

int deleteReceivedCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    // Only the exact list {"--yes"} is consent; any other non-empty list, such as --yes given
    // twice, is refused just below.
    const bool yes = arguments == QStringList{QStringLiteral("--yes")};
    if (!arguments.isEmpty() && !yes)
        return unexpectedArguments(context, "delete-received");
    try {
        RunSession session(context);
        // The import directory setting is checked before anything is asked or deleted, so a value
        // naming no absolute directory ends with Configuration and removes nothing.
        if (!Settings::namesDirectory(session.program.setup().AdrImp)) {
            context.printError(unusableDirectoryMessage("AdrImp", session.program.setup()));
            return Configuration;
        }
        // Nothing is deleted unless the question is answered yes or --yes was given.
        if (session.events.askToDeleteReceived(yes))
            session.events.printDeletedCount(session.program.runs().DeleteReceivedFiles());
    } catch (const Platform::RegistryError& error) {
        // A RegistryError from opening the session or from the removal ends the command with
        // DataError and names the registry file.
        context.printError(
            QStringLiteral("cannot load the settings from %1: %2")
                .arg(context.env.registryFile, QString::fromStdString(error.what())));
        return DataError;
    }
    return Success;
}

} // namespace Cli
