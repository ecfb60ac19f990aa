// lumomail-cli autostart, run as the installed program is: a process of its own that finds
// the autostart entry through XDG_CONFIG_HOME or HOME.

#include "tests/support/printers.h"
#include "tests/support/testfiles.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TestSupport::entriesUnder;
using TestSupport::readFile;
using TestSupport::writeFile;

// What one run of the separate CLI process left: its exit code and both output streams; status -1
// marks a run that did not start, timed out or crashed, with the reason in err.
struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

// Each test gets a fresh temporary directory, and HOME, XDG_CONFIG_HOME, the registry file and the
// program home all point inside it, so the child process works only on files the test controls.
class AutostartTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    void SetUp() override
    {
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("LUMOMAIL_REGISTRY"), path("settings/registry.reg"));
        // The program home is never created; the first test checks afterwards that it still does
        // not exist.
        environment.insert(QStringLiteral("LUMOMAIL_HOME"), path("lumo/"));
        // Written before each test so the tests can check afterwards that autostart left these
        // bytes and the settings directory unchanged.
        writeFile(path("settings/registry.reg"), settings);
    }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QString entry() const { return path("config/autostart/lumomail.desktop"); }

    // Arguments are split on single spaces, so no argument can hold a space; the child gets the
    // fixture's environment, including any changes a test made before calling.
    Result cli(const QString& words)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LUMOMAIL_CLI),
                      words.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        // A child that fails to start, runs past 30 seconds or crashes yields status -1, so the
        // assertions fail with a readable reason instead of hanging.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
            return {-1, {}, "did not end normally"};
        return {process.exitCode(), process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    QByteArray status() { return cli(QStringLiteral("autostart status")).out; }

    const QByteArray settings = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
                                "\"Jmeno\"=\"MUDr. Test\"\r\n\"Opakovat\"=\"1\"\r\n";
};

TEST_F(AutostartTest, OnWritesTheMenuEntryAndOffRemovesIt)
{
    EXPECT_EQ(status(), "off\n");

    const Result on = cli(QStringLiteral("autostart on"));
    EXPECT_EQ(on.status, 0) << on.err.constData();
    EXPECT_TRUE(on.out.isEmpty());
    EXPECT_EQ(readFile(entry()), readFile(QStringLiteral(LUMO_DESKTOP_ENTRY)));
    EXPECT_EQ(status(), "on\n");
    // Switching on a second time must succeed too, and the status stays on.
    EXPECT_EQ(cli(QStringLiteral("autostart on")).status, 0) << "again";
    EXPECT_EQ(status(), "on\n");

    const Result off = cli(QStringLiteral("autostart off"));
    EXPECT_EQ(off.status, 0) << off.err.constData();
    EXPECT_EQ(status(), "off\n");
    EXPECT_EQ(cli(QStringLiteral("autostart off")).status, 0) << "again";
    // After off, the autostart directory itself remains but is empty, so off removes only the
    // entry file and switching off twice is no error.
    EXPECT_EQ(entriesUnder(path("config")), QStringList{QStringLiteral("autostart/")});

    // Neither the settings nor the program directory were touched.
    EXPECT_EQ(readFile(path("settings/registry.reg")), settings);
    EXPECT_EQ(entriesUnder(path("settings")), QStringList{QStringLiteral("registry.reg")});
    EXPECT_FALSE(QFile::exists(path("lumo")));
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryIsUnderHome)
{
    // With XDG_CONFIG_HOME unset the entry goes under HOME/.config, the path checked below.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    ASSERT_EQ(cli(QStringLiteral("autostart on")).status, 0);
    EXPECT_EQ(readFile(path("home/.config/autostart/lumomail.desktop")),
              readFile(QStringLiteral(LUMO_DESKTOP_ENTRY)));
    EXPECT_EQ(status(), "on\n");
    ASSERT_EQ(cli(QStringLiteral("autostart off")).status, 0);
    EXPECT_FALSE(QFile::exists(path("home/.config/autostart/lumomail.desktop")));
}

TEST_F(AutostartTest, AnEntryHiddenByTheDesktopCountsAsOffUntilSwitchedOnAgain)
{
    // An entry with Hidden=true appended reads as off; switching on rewrites it as a byte copy of
    // the shipped entry, dropping that line.
    writeFile(entry(), readFile(QStringLiteral(LUMO_DESKTOP_ENTRY)) + "Hidden=true\n");
    EXPECT_EQ(status(), "off\n");
    ASSERT_EQ(cli(QStringLiteral("autostart on")).status, 0);
    EXPECT_EQ(status(), "on\n");
    EXPECT_EQ(readFile(entry()), readFile(QStringLiteral(LUMO_DESKTOP_ENTRY)));
}

TEST_F(AutostartTest, AWrongWordIsRefusedWithOneLineAndWritesNothing)
{
    // A missing word, an unknown word, an extra word and the right word in the wrong case; none of
    // them may create the config directory.
    for (const char* words : {"autostart", "autostart yes", "autostart on off", "autostart ON"}) {
        const Result result = cli(QLatin1String(words));
        EXPECT_EQ(result.status, 64) << words;
        EXPECT_TRUE(result.err.startsWith("lumomail-cli: autostart: ")) << result.err.constData();
        EXPECT_EQ(result.err.count('\n'), 1) << words;
        EXPECT_FALSE(QFile::exists(path("config"))) << words;
    }
}

TEST_F(AutostartTest, AnEntryThatCannotBeWrittenIsOneErrorLine)
{
    // A plain file where the autostart directory belongs makes the write fail: status 74, one
    // error line, and status still reads off afterwards.
    writeFile(path("config/autostart"), "a file where the directory belongs");
    const Result result = cli(QStringLiteral("autostart on"));
    EXPECT_EQ(result.status, 74);
    EXPECT_TRUE(result.err.startsWith("lumomail-cli: autostart: cannot write "))
        << result.err.constData();
    EXPECT_EQ(result.err.count('\n'), 1);
    EXPECT_EQ(status(), "off\n");
}

} // namespace
