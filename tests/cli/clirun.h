// lumomail-cli run in process, its streams in buffers, its files in a temporary directory.
#pragma once

#include "cli/cli.h"
#include "tests/support/idlelimits.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace CliSupport {

// What one in-process run left: the value runCli returned and everything written to the two output
// buffers.
struct CliRun {
    int status;
    QByteArray out;
    QByteArray err;
};

class CliFixture : public ::testing::Test {
protected:
    // Each path the CLI is given lies inside this directory, so each test starts with no store,
    // key, settings or autostart files.
    QTemporaryDir dir;
    // Of mail connections; none: the program's own.
    std::optional<std::chrono::milliseconds> idleLimit = TestSupport::generousIdleLimit;

    QString registryFile() const { return dir.filePath(QStringLiteral("registry.reg")); }
    // These directory paths end in a slash because the tests append file names to them directly.
    QString programDirectory() const { return dir.path() + QStringLiteral("/home/"); }
    QString exportDir() const { return dir.path() + QStringLiteral("/export/"); }
    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }

    // Input is fixed before the run, so a command that reads past it sees end of input; the
    // autostart entry path is fixed inside the temporary directory as well.
    CliRun run(const QStringList& arguments, const QByteArray& input = {})
    {
        QBuffer in;
        in.setData(input);
        QBuffer out;
        QBuffer err;
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        Cli::Environment env{in,
                             out,
                             err,
                             registryFile(),
                             programDirectory() + QStringLiteral("password.key"),
                             programDirectory(),
                             dir.filePath(QStringLiteral("config/autostart/lumomail.desktop")),
                             {}};
        // Copied at each run, so a test may change idleLimit between runs.
        env.idleLimit = idleLimit;
        const int status = Cli::runCli(arguments, env);
        return {status, out.data(), err.data()};
    }

    // Stores one setting through the CLI itself; on a nonzero status the assertion records a fatal
    // failure and returns from set only, not from the calling test.
    void set(const char* name, const QString& value)
    {
        const CliRun result =
            run({QStringLiteral("settings"), QStringLiteral("set"), QLatin1String(name), value});
        ASSERT_EQ(result.status, 0) << name << ": " << result.err.constData();
    }
};

// An error is exactly one line, starting with `prefix`.
inline ::testing::AssertionResult isOneErrorLine(const CliRun& run,
                                                 QByteArrayView prefix = "lumomail-cli: ")
{
    // A status of 0 fails outright, whatever was printed.
    if (run.status == 0)
        return ::testing::AssertionFailure() << "status 0";
    // The text must start with prefix, hold exactly one newline and end with it, so a message over
    // two lines or without its final newline fails.
    if (!run.err.startsWith(prefix) || run.err.count('\n') != 1 || !run.err.endsWith('\n'))
        return ::testing::AssertionFailure() << "stderr: " << run.err.constData();
    return ::testing::AssertionSuccess();
}

using TestSupport::entriesUnder;
using TestSupport::readFile;
using TestSupport::writeFile;

} // namespace CliSupport
