/*
 * Dispatches a lumomail-cli command line: the switch words are taken out, the first remaining word
 * picks an entry of the command table, and the rest of the words go to that command with a Context
 * that bundles the streams and the switches. A failure that escapes a command becomes one error
 * line and a sysexits-style status. The file also builds the installed environment and picks the
 * application object, since printing a PDF needs a GUI application while everything else runs on
 * QCoreApplication.
 */
#include "cli/cli.h"

#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "cli/viewprinting.h"
#include "platform/programpaths.h"
#include "platform/registryerror.h"

#include <exception>

namespace Cli {

namespace {

// Lists the same commands as the table below and the same numbers as Status in cli.h, so a change
// to either needs a matching change here.
constexpr char overview[] =
    "Usage: lumomail-cli [debug] [nodelete] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  settings                 print the settings (never the password)\n"
    "  settings set NAME VALUE  change one setting\n"
    "  login [--no-keyring]     read the mailbox password from standard input and store it\n"
    "                           (--no-keyring: its key in the key file, for a machine that\n"
    "                           runs the service after a boot with nobody logged in)\n"
    "  convert --codepage N     copy standard input to standard output, converted from\n"
    "                           code page N (0 to 6) into Windows-1250\n"
    "  run                      one outgoing and one incoming run, printing the run log\n"
    "  service                  run on the timer until SIGTERM or SIGINT\n"
    "  delete-received [--yes]  delete the received files in the import directory\n"
    "  view DIR [--codepage N] [--tree] [--pdf FILE]\n"
    "                           print the patients' transcripts of the received files in\n"
    "                           DIR (or the patient tree), optionally also into a PDF file\n"
    "  view DIR --trend PATIENT [--pdf FILE]\n"
    "                           print one patient's results over time as a table of\n"
    "                           analytes by report date, optionally with charts in a PDF\n"
    "  autostart on|off|status  start the desktop program at login, or not\n"
    "  journal [--since DATE] [--direction in|out|returned] [--name TEXT] [--verify]\n"
    "                           print the journal of files sent and received, or check\n"
    "                           that received files still hold what was saved\n"
    "\n"
    "Switch words, in any letter case and anywhere on the line:\n"
    "  debug                    failures are not caught; sent files are kept\n"
    "  nodelete                 fetched messages stay in the mailbox\n"
    "  noupdate                 accepted; nothing is updated here\n"
    "\n"
    "Exit statuses (as sysexits.h numbers them):\n"
    "  0   done\n"
    "  64  usage: the command line was wrong\n"
    "  65  data error: a local file, the input or the settings store cannot be read\n"
    "  69  unavailable: the server cannot be reached (name, connection, TLS handshake)\n"
    "      or answers what is not its protocol, or refuses the message for good\n"
    "  70  a fault of the program itself\n"
    "  74  I/O error: a received file, the settings store or the output cannot be written\n"
    "  75  temporary: the server did not answer in time or refused for now (4xx),\n"
    "      or another run is in progress\n"
    "  77  refused: the login or the server's certificate\n"
    "  78  configuration: settings missing or invalid, no stored password\n"
    "A failed run prints the reason on standard error too.\n"
    "\n"
    "COMMAND --help tells more about a command.\n"
    "Files: $LUMOMAIL_REGISTRY (settings), $LUMOMAIL_HOME (program directory, which holds\n"
    "the journal).\n";

// Pairs a command word with the function that runs it on the remaining arguments and returns its
// exit status.
struct Command {
    const char* name;
    int (*run)(const QStringList&, Context&);
};

// Searched in order for an exact, case-sensitive match of the command word; the names are
// distinct, so the order of the entries does not matter.
constexpr Command commands[] = {
    {"settings", settingsCommand}, {"login", loginCommand},
    {"convert", convertCommand},   {"run", runCommand},
    {"service", serviceCommand},   {"delete-received", deleteReceivedCommand},
    {"view", viewCommand},         {"autostart", autostartCommand},
    {"journal", journalCommand},
};

} // namespace

void Context::print(const QString& line) const
{
    // Always UTF-8 followed by one newline, whatever the locale, because the output device is
    // written as raw bytes.
    env.out.write(line.toUtf8() + '\n');
}

void Context::printError(const QString& line) const
{
    // The program name comes first, so a message stays recognisable when standard error is mixed
    // with other programs' output.
    env.err.write("lumomail-cli: " + line.toUtf8() + '\n');
}

// Shared by the commands, so every such complaint has the same form and the same Usage status.
int unexpectedArguments(const Context& context, const char* command)
{
    context.printError(
        QStringLiteral("%1: unexpected arguments (see --help)").arg(QLatin1String(command)));
    return Usage;
}

bool helpRequested(const QStringList& arguments, const Context& context, const char* help)
{
    // The help words are looked for anywhere among the arguments, so "autostart on --help" prints
    // the help and does nothing else.
    if (!arguments.contains(QStringLiteral("--help")) && !arguments.contains(QStringLiteral("-h")))
        return false;
    context.env.out.write(help);
    return true;
}

Environment installedEnvironment(QIODevice& in, QIODevice& out, QIODevice& err)
{
    // Only the installed program's file locations are taken from this; the streams come from the
    // caller.
    const Runs::Program::Environment installed = Runs::installedProgram({}, nullptr);
    return Environment{in,
                       out,
                       err,
                       installed.registryFile,
                       installed.keyFile,
                       installed.programDirectory,
                       Platform::autostartEntryFile(),
                       {}};
}

std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program name; the words are decoded in the locale's encoding.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // A GUI application is returned only when the line prints a PDF and a factory for one is
    // present; otherwise a QCoreApplication, which needs no display.
    if (printsPdf(arguments) && viewPrinting().application)
        return viewPrinting().application(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

int runCli(const QStringList& arguments, Environment& environment)
{
    // The desktop program's switch words; "noupdate" is taken too, and changes nothing here,
    // where nothing is updated.
    Context context{environment, Runs::takeSwitchWords(arguments)};
    // A copy, because the command word is taken off it below while the context keeps its switches
    // unchanged.
    QStringList rest = context.switches.rest;

    if (rest.isEmpty() || rest.front() == QLatin1String("--help") ||
        rest.front() == QLatin1String("-h") || rest.front() == QLatin1String("help")) {
        environment.out.write(overview);
        // A bare command line prints the same text as a help request but fails with Usage, so a
        // script that passes no command does not look successful.
        return rest.isEmpty() ? Usage : Success;
    }
    const QString word = rest.takeFirst();
    for (const Command& command : commands) {
        if (word != QLatin1String(command.name))
            continue;
        // Handlers are tried in order, so the mail and settings errors must stay before
        // std::exception to keep their own statuses.
        try {
            return command.run(rest, context);
        } catch (const Mail::MailError& error) {
            // Only failures that the switch "debug" lets out of a run come here: shown
            // with their own message, as the desktop program's top-level handler does.
            context.printError(QString::fromStdString(error.what()));
            // The error's kind alone decides the status, through exitStatus.
            return exitStatus(error.kind());
        } catch (const Runs::SettingsError& error) {
            context.printError(QString::fromStdString(error.what()));
            return Configuration;
        } catch (const std::exception& error) {
            // Any other exception is reported as a fault of the program itself.
            context.printError(QString::fromStdString(error.what()));
            return Software;
        }
    }
    // Reached only when no table entry matches; the word is quoted as typed.
    context.printError(QStringLiteral("unknown command '%1' (see lumomail-cli --help)").arg(word));
    return Usage;
}

} // namespace Cli
