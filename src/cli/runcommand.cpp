// lumomail-cli run and service: the runs of the timer, without the window.

#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "cli/runsession.h"
#include "platform/registryerror.h"
#include "platform/windows1250.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Cli {

namespace {

constexpr char runHelp[] =
    "Usage: lumomail-cli [debug] [nodelete] run\n"
    "\n"
    "One outgoing and one incoming run with the stored settings and password, as one tick\n"
    "of the program's timer: files one level below the export directory go out, what waits\n"
    "in the mailbox is saved into the import directory. Prints the run log and the texts of\n"
    "each step. Exit status 0 only when every direction that is switched on\n"
    "completed (no run error, every message accepted, the mailbox reached); otherwise the\n"
    "failure and its reason go to standard error as well, and the status says what failed\n"
    "(the first failing direction's, see lumomail-cli --help).\n"
    "debug: failures are not caught and sent files are kept. nodelete: fetched messages\n"
    "stay in the mailbox.\n";

constexpr char serviceHelp[] =
    "Usage: lumomail-cli [debug] [nodelete] service\n"
    "\n"
    "Starts as the desktop program does and runs as its timer does: the traffic log of the\n"
    "previous start is removed; the first run comes one second after the start, or after\n"
    "Interval seconds when Opakovat is on, then every Interval seconds counted from the end\n"
    "of the previous run while Opakovat is on. SIGTERM or SIGINT finishes the run in\n"
    "progress and ends with status 0.\n"
    "It is what the systemd unit starts, also after a boot with nobody logged in: a password\n"
    "under the key file is never moved into the keyring, and one whose key is in a keyring\n"
    "that is locked or gone stops it with status 78 and the remedy,\n"
    "lumomail-cli login --no-keyring.\n";

// The read and write ends shared by the signal handler and the service loop; -1 until pipe2
// succeeds.
int stopPipe[2] = {-1, -1};

void requestStop(int)
{
    // Only write(2) is used, which is async-signal-safe; the pipe is non-blocking, so a full pipe
    // drops the byte instead of blocking the handler, and the result is ignored.
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

// The settings, the password and the runs, started as for one run or as the program's whole
// start (`withTimer`), or a failure already reported and its status.
std::unique_ptr<RunSession> openSession(Context& context, Status& failure, bool withTimer)
{
    try {
        // The service is what the systemd unit starts, also after a boot with nobody
        // logged in.
        auto session = std::make_unique<RunSession>(context, withTimer);
        // Once the session exists, a false answer from the start can only come from its dialogs,
        // which have printed the reason already, so it is reported as Configuration.
        failure = Configuration;
        Runs::Program& program = session->program;
        const auto dialogs = session->startDialogs();
        // withTimer does the program's whole start with its timer; otherwise only what one run
        // needs is prepared.
        if (!(withTimer ? program.start(dialogs) : program.prepareRun(dialogs)))
            return nullptr;
        return session;
    } catch (const Platform::RegistryError& error) {
        context.printError(
            QStringLiteral("cannot load the settings from %1: %2")
                .arg(context.env.registryFile, QString::fromStdString(error.what())));
        failure = DataError;
        return nullptr;
    }
}

// "run: the outgoing run failed: <fixed text> <reason line>" on standard error.
void printFailure(const Context& context, const char* direction, const Runs::RunFailure& failure)
{
    QString line = QStringLiteral("run: the %1 run failed").arg(QLatin1String(direction));
    // A Busy failure with no text of its own still gets a reason on the line.
    if (failure.kind == Runs::RunFailure::Kind::Busy && failure.text.isEmpty())
        line += QStringLiteral(": another run is in progress");
    if (!failure.text.isEmpty())
        line += QStringLiteral(": ") + Platform::fromWindows1250(failure.text);
    if (!failure.reason.isEmpty())
        line += QLatin1Char(' ') + Platform::fromWindows1250(failure.reason);
    context.printError(line);
}

} // namespace

int runCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, runHelp))
        return Success;
    if (!arguments.isEmpty())
        return unexpectedArguments(context, "run");
    // The default stands only if openSession returns no session without setting a status; each
    // failure it handles overwrites it.
    Status refused = Software;
    const auto session = openSession(context, refused, false);
    if (!session)
        return refused;
    Runs::MailRuns& runs = session->program.runs();
    // Both directions always run, outgoing first, even when the outgoing run fails.
    const Runs::RunReport outgoing = runs.RunOutgoing();
    const Runs::RunReport incoming = runs.RunIncoming();
    // The first failing direction's status: the outgoing run goes first.
    Status status = Success;
    for (const auto& [direction, report] :
         {std::pair{"outgoing", &outgoing}, {"incoming", &incoming}}) {
        if (!report->failure)
            continue;
        printFailure(context, direction, *report->failure);
        // Both failures are printed, but only the first sets the status: a failed outgoing
        // Configuration and a refused incoming login exit with Configuration.
        if (status == Success)
            status = exitStatus(*report->failure);
    }
    return status;
}

int serviceCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, serviceHelp))
        return Success;
    if (!arguments.isEmpty())
        return unexpectedArguments(context, "service");
    // QCoreApplication::exec below needs an application object, which runMain is expected to
    // provide.
    if (!QCoreApplication::instance()) {
        context.printError(QStringLiteral("service: needs the program's event loop"));
        return Software;
    }
    Status refused = Software;
    const auto session = openSession(context, refused, true);
    if (!session)
        return refused;

    // A signal only writes a byte; the loop sees it once the run in progress has returned.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        context.printError(QStringLiteral("service: cannot watch for signals"));
        return Software;
    }
    // The notifier wakes the event loop when a byte arrives, and the loop only handles it between
    // runs, so a run in progress always finishes before quit.
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    // The handlers are installed only once the pipe and its notifier exist; until then SIGTERM and
    // SIGINT keep their default action.
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    QCoreApplication::exec();
    // The default actions come back before the pipe is closed, so a late signal cannot write to a
    // closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    // Every way out of the event loop counts as a regular end, so the service exits with 0.
    return Success;
}

} // namespace Cli
