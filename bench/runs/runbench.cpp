// lumomail-runbench: one outgoing or one incoming run of lumomail-cli's own session (the
// stored settings and password, LUMOMAIL_REGISTRY and LUMOMAIL_HOME as the tool reads them),
// timed in process. Prints one line for bench/runs/run:
//   seconds=… cpu_seconds=… wait_seconds=… ok=0|1
// cpu_seconds is the process's user and system time during the run, wait_seconds the time
// it spent waiting for the network (Platform::networkWaitTime).

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/runsession.h"
#include "platform/secretkeyring.h"
#include "platform/tlsstream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr char usage[] = "Usage: lumomail-runbench out|in\n";

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double>(time).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString direction = arguments.value(0);
    if (arguments.size() != 1 ||
        (direction != QLatin1String("out") && direction != QLatin1String("in"))) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The run log is printed as lumomail-cli prints it, into a file that keeps nothing.
    QFile in;
    QFile out(QStringLiteral("/dev/null"));
    QFile err;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    Cli::Environment environment = Cli::installedEnvironment(in, out, err);
    const Platform::SecretKeyring keyring;
    environment.keyring = &keyring;
    Cli::Context context{environment};
    Cli::RunSession session(context);
    if (!session.program.prepareRun(session.startDialogs()))
        return 1;

    const auto waitedBefore = Platform::networkWaitTime();
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = (direction == QLatin1String("out") ? session.program.runs().RunOutgoing()
                                                       : session.program.runs().RunIncoming())
                        .completed;
    const auto wall = std::chrono::steady_clock::now() - start;
    const double cpu = cpuSeconds() - cpuBefore;
    const auto waited = Platform::networkWaitTime() - waitedBefore;
    std::printf("seconds=%.6f cpu_seconds=%.6f wait_seconds=%.6f ok=%d\n", seconds(wall), cpu,
                seconds(waited), ok ? 1 : 0);
    return ok ? 0 : 1;
}
