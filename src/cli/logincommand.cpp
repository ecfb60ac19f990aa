// lumomail-cli login: store the mailbox password.

#include "cli/commands.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"
#include "settings/lumomailsetup.h"
#include "settings/password.h"

#include <stdexcept>

namespace Cli {

namespace {

constexpr char help[] =
    "Usage: lumomail-cli login [--no-keyring]\n"
    "\n"
    "Reads the mailbox password as one line from standard input (not echoed on a terminal)\n"
    "and stores it in protected form, as the password window of the program does: under a\n"
    "key kept in the user's keyring when one runs, else under the key file password.key in\n"
    "the program directory. With a keyring that is locked or refuses, nothing is stored.\n"
    "\n"
    "--no-keyring  keep the key in the key file, and so from now on: no later start moves\n"
    "              it into the keyring. For a machine that runs the service after a boot\n"
    "              with nobody logged in, where the keyring stays locked. A later plain\n"
    "              login goes back to the keyring.\n";

// Longer than any mailbox password; a line past it is refused rather than cut.
constexpr qint64 maxPasswordLine = 1024;

} // namespace

int loginCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    // Only the exact list {"--no-keyring"} selects the key file; any other non-empty list is
    // refused.
    const bool noKeyring = arguments == QStringList{QStringLiteral("--no-keyring")};
    if (!arguments.isEmpty() && !noKeyring)
        return unexpectedArguments(context, "login");

    Environment& env = context.env;
    // The prompt goes to standard error, keeping standard output free, and echo is off only while
    // the line is read; without echo control there is no prompt at all.
    if (env.setInputEcho) {
        env.err.write("Password: ");
        env.setInputEcho(false);
    }
    // The limit leaves room past maxPasswordLine for the line ending, so a password of the full
    // length still arrives with its newline.
    QByteArray line = env.in.readLine(maxPasswordLine + 2);
    if (env.setInputEcho) {
        env.setInputEcho(true);
        env.err.write("\n");
    }
    // A line that neither ends in a newline nor reaches the end of input was cut by the read
    // limit; a last line without a newline is still complete.
    const bool complete = line.endsWith('\n') || env.in.atEnd();
    // Every trailing CR and LF is removed, so "secret\r\n" becomes "secret".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!complete || line.size() > maxPasswordLine) {
        context.printError(QStringLiteral("login: the password line is too long; nothing stored"));
        return DataError;
    }
    if (line.isEmpty()) {
        context.printError(QStringLiteral("login: the password is empty; nothing stored"));
        return DataError;
    }

    Platform::RegistryStore registry(env.registryFile);
    const Platform::DataProtection protection(env.keyFile, env.keyring);
    try {
        // The line is read as UTF-8 and stored in Windows-1250; the flag chooses where the
        // protection key is kept.
        Settings::SavePassword(registry, protection, Settings::RegistryKey,
                               Platform::toWindows1250(QString::fromUtf8(line)),
                               noKeyring ? Settings::KeyPlace::KeyFile
                                         : Settings::KeyPlace::Keyring);
    } catch (const std::runtime_error& error) {
        // A runtime_error while storing, such as a keyring that refuses, ends with IoError and
        // nothing stored.
        context.printError(QStringLiteral("login: the password was not stored: %1")
                               .arg(QString::fromStdString(error.what())));
        return IoError;
    }
    return Success;
}

} // namespace Cli
