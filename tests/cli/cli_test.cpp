/*
 * Drives the CLI in process through CliFixture's run, which hands it buffers for the three streams
 * and paths inside a temporary directory. The tests check exit statuses, printed text and what
 * ends up in the store file. They cover printing and setting values, storing the password from
 * standard input, converting bytes through each code page table, and refusing bad commands and
 * arguments. Each refusal checked here must give one error line on standard error, and a refused
 * settings command must leave no store file behind. The store file is read back raw to show the
 * password's plain text is not in it.
 */
#include "buildconfig.h"
#include "cli/cli.h"
#include "tests/cli/clirun.h"
#include "tests/support/rownames.h"
#include "viewer/codepages.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using CliSupport::CliRun;
using CliSupport::isOneErrorLine;

class CliTest : public CliSupport::CliFixture {
protected:
    // Splits on single spaces and drops empty parts, so a value containing a space, like the name
    // set below, has to be passed as a list instead.
    static QStringList words(const char* line)
    {
        return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }

    // Gives an empty array when the store file is missing, so a comparison also works before
    // anything was saved.
    QByteArray storeFileBytes() const
    {
        QFile file(registryFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(CliTest, SettingsOfAnEmptyStorePrintsTheDefaultsInSaveOrder)
{
    const CliRun result = run(words("settings"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, QByteArray("Adr=\nAdrImp=\nJmeno=\nUsername=\nHost=\nPOP3=0\nSMTP=0\n"
                                     "CodePage=0\nVersion=01.009\nLastUpdate=0\nLogFile=\n"
                                     "LogView=\nOpakovat=\nInterval=60\nSMTPpovolit=\n"
                                     "POPpovolit=\nLogFileName=Lumomail.log\nPassword=none\n"));
    EXPECT_TRUE(result.err.isEmpty());
    // Printing settings only reads: with nothing stored the defaults are printed and no store file
    // is created.
    EXPECT_FALSE(QFile::exists(registryFile()));
}

TEST_F(CliTest, SettingsSetChangesOneValueAndKeepsTheOthers)
{
    ASSERT_EQ(run(words("settings set Jmeno placeholder")).status, 0);
    // A value with spaces and letters outside Latin-1 goes as one argument; the printed settings
    // must carry it back unchanged as UTF-8.
    ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Jmeno"),
                   QStringLiteral("MUDr. Řehoř Žák")})
                  .status,
              0);
    ASSERT_EQ(run(words("settings set Adr /data/export")).status, 0);
    ASSERT_EQ(run(words("settings set opakovat on")).status, 0);
    ASSERT_EQ(run(words("settings set Interval 120")).status, 0);
    ASSERT_EQ(run(words("settings set CodePage 5")).status, 0);

    const QByteArray out = run(words("settings")).out;
    EXPECT_TRUE(out.contains("\nJmeno=MUDr. Řehoř Žák\n")) << out.constData();
    // The export address is printed with a trailing slash added to the value that was set.
    EXPECT_TRUE(out.contains("Adr=/data/export/\n"));
    // The name was given in lower case and the switch value as on; the output shows the stored
    // name and 1.
    EXPECT_TRUE(out.contains("\nOpakovat=1\n"));
    EXPECT_TRUE(out.contains("\nInterval=120\n"));
    EXPECT_TRUE(out.contains("\nCodePage=5\n"));
    EXPECT_TRUE(out.contains("\nVersion=01.009\n"));
}

// A command line that must be refused, labelled by the row name it inherits from NamedRow.
struct BadSet : TestSupport::NamedRow {
    const char* line;
};

// Names the case in test listings instead of dumping its bytes.
class CliBadSetTest : public CliTest, public ::testing::WithParamInterface<BadSet> {};

TEST_P(CliBadSetTest, IsRefusedWithOneLineAndChangesNothing)
{
    const CliRun result = run(words(GetParam().line));
    EXPECT_EQ(result.status, Cli::Usage);
    EXPECT_TRUE(isOneErrorLine(result));
    // A refused set must not create the store file.
    EXPECT_FALSE(QFile::exists(registryFile()));
}

// By row name: an unknown name, a name that is not a setting, a number with trailing letters, a
// switch value other than on or off, a code page outside the list, a missing value, and a command
// that does not exist.
INSTANTIATE_TEST_SUITE_P(Cli, CliBadSetTest,
                         ::testing::Values(BadSet{"UnknownName", "settings set Heslo x"},
                                           BadSet{"PasswordIsNoSetting", "settings set ID x"},
                                           BadSet{"NumberNotWhole", "settings set POP3 99x"},
                                           BadSet{"SwitchNotOnOrOff", "settings set LogFile maybe"},
                                           BadSet{"CodePageOutsideList", "settings set CodePage 7"},
                                           BadSet{"MissingValue", "settings set Host"},
                                           BadSet{"UnknownCommand", "frobnicate"}),
                         TestSupport::RowName{});

TEST_F(CliTest, SettingsNamesTheValueOfAWrongType)
{
    QFile file(registryFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Vendamo\\Lumo]\r\n"
               "\"POP3\"=dword:000003e3\r\n\"Jmeno\"=dword:00000001\r\n");
    file.close();
    const CliRun result = run(words("settings"));
    EXPECT_EQ(result.status, Cli::DataError);
    EXPECT_TRUE(isOneErrorLine(result));
    // Only the Jmeno entry, text stored as a dword, is required to be named in the message.
    EXPECT_TRUE(result.err.contains("Invalid data type for 'Jmeno'")) << result.err.constData();
    // Nothing is printed to standard output once a value has the wrong type.
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(CliTest, LoginStoresThePasswordWithoutShowingIt)
{
    const QByteArray password("Kůň-9-tajný");
    // The password comes from standard input as one line ending in CR LF; a successful login
    // prints nothing on either stream.
    const CliRun login = run(words("login"), password + "\r\n");
    EXPECT_EQ(login.status, 0) << login.err.constData();
    EXPECT_TRUE(login.out.isEmpty());
    EXPECT_TRUE(login.err.isEmpty());

    const CliRun settings = run(words("settings"));
    // The report shows only that a password is stored and where, and no part of the plain text is
    // in the output or in the store file.
    EXPECT_TRUE(settings.out.endsWith("\nPassword=stored (key file)\n"));
    EXPECT_FALSE(settings.out.contains("9-tajn"));
    EXPECT_FALSE(storeFileBytes().contains("9-tajn"));
}

TEST_F(CliTest, StoredPasswordThatNoKeyOpensIsReportedAsSuch)
{
    ASSERT_EQ(run(words("login"), "tajne\n").status, 0);
    // The store without its key, as on another machine: asked again, never taken as none.
    ASSERT_TRUE(QFile::remove(programDirectory() + QStringLiteral("password.key")));
    // The store's bytes before the failing runs, to show below that neither settings nor run
    // rewrites them.
    const QByteArray stored = storeFileBytes();

    const CliRun settings = run(words("settings"));
    EXPECT_TRUE(settings.out.endsWith("\nPassword=stored (cannot be read here: heslo neotevře "
                                      "žádný zdejší klíč: uložil je jiný uživatel nebo jiný "
                                      "počítač, nebo je poškozené)\n"))
        << settings.out.constData();
    // run refuses to start with the Configuration status, giving the reason and the login command
    // to store the password again.
    const CliRun runResult = run(words("run"));
    EXPECT_EQ(runResult.status, Cli::Configuration);
    EXPECT_TRUE(isOneErrorLine(runResult));
    EXPECT_TRUE(runResult.err.contains("the stored mailbox password cannot be read here (heslo "
                                       "neotevře žádný zdejší klíč: uložil je jiný uživatel "
                                       "nebo jiný počítač, nebo je poškozené); store it again "
                                       "with: lumomail-cli login"))
        << runResult.err.constData();
    EXPECT_EQ(storeFileBytes(), stored);
}

TEST_F(CliTest, LoginRefusesAnEmptyPassword)
{
    const CliRun result = run(words("login"), "\n");
    EXPECT_EQ(result.status, Cli::DataError);
    EXPECT_TRUE(isOneErrorLine(result));
    // An empty line counts as an empty password and is refused before anything is written.
    EXPECT_FALSE(QFile::exists(registryFile()));
}

TEST_F(CliTest, ConvertMapsEveryByteOfEachCodePage)
{
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(char(byte));
    // Every byte value from 0 to 255 goes through each code page and must come out exactly as the
    // viewer's table for that page maps it, one output byte per input byte.
    for (int codePage = 0; codePage < Settings::CodePageCount; ++codePage) {
        SCOPED_TRACE(codePage);
        const CliRun result = run(
            {QStringLiteral("convert"), QStringLiteral("--codepage"), QString::number(codePage)},
            all);
        ASSERT_EQ(result.status, 0) << result.err.constData();
        ASSERT_EQ(result.out.size(), 256);
        const Viewer::CodePageTable& table = Viewer::codePageTable(codePage);
        for (int byte = 0; byte < 256; ++byte)
            EXPECT_EQ(quint8(result.out[byte]), table[byte]) << "byte " << byte;
    }
    // Kamenický: "č" is 0x87 there and 0xE8 in Windows-1250.
    EXPECT_EQ(run(words("convert --codepage 4"), "\x87\x80\xA9").out, QByteArray("\xE8\xC8\xF8"));
}

TEST_F(CliTest, ConvertWithoutAKnownCodePageIsRefused)
{
    // A missing switch, a page outside the list, a negative number and a non-number are each
    // refused before any input is converted, so standard output stays empty.
    for (const char* line :
         {"convert", "convert --codepage 7", "convert --codepage -1", "convert --codepage x"}) {
        const CliRun result = run(words(line), "abc");
        EXPECT_EQ(result.status, Cli::Usage) << line;
        EXPECT_TRUE(isOneErrorLine(result)) << line;
        EXPECT_TRUE(result.out.isEmpty()) << line;
    }
}

TEST_F(CliTest, HelpForEveryCommandAndSwitchWordsInAnyCase)
{
    for (const char* line : {"--help", "settings --help", "login --help", "convert --help"}) {
        const CliRun result = run(words(line));
        EXPECT_EQ(result.status, 0) << line;
        EXPECT_TRUE(result.out.startsWith("Usage: lumomail-cli")) << line;
    }
    // Command and switch words are matched in any case, and DEBUG and NODELETE are accepted next
    // to settings.
    EXPECT_EQ(run(words("DeBuG settings NODELETE")).status, 0);
    // No arguments at all is a usage error, unlike --help, which exits with 0.
    EXPECT_EQ(run({}).status, Cli::Usage);
}
