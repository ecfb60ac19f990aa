// The program as both front ends assemble it: the switch words, the settings and memo.txt
// it starts from, and the rules of its start.

#include "runs/memofile.h"
#include "runs/program.h"
#include "settings/password.h"
#include "tests/runs/runfixture.h"
#include "tests/support/rownames.h"

#include <QFileInfo>

namespace RunsTest {
namespace {

// One row for takeSwitchWords: the words passed in, and the three flags and leftover words it must
// return. deleteOnServer is true unless NoDelete is given, as the None row shows.
struct SwitchCase : TestSupport::NamedRow {
    QStringList arguments;
    bool debug;
    bool deleteOnServer;
    bool noUpdate;
    QStringList rest;
};

class SwitchWordsTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchWordsTest, AreTakenWholeInAnyCaseAndTheRestKeepsItsOrder)
{
    const SwitchCase& c = GetParam();
    // A switch is taken only when a word equals it whole, ignoring case. Every other word stays in
    // rest in its given order, so in AllInAnyCase only "run" is left.
    const Runs::SwitchWords words = Runs::takeSwitchWords(c.arguments);
    EXPECT_EQ(words.debug, c.debug);
    EXPECT_EQ(words.deleteOnServer, c.deleteOnServer);
    EXPECT_EQ(words.noUpdate, c.noUpdate);
    EXPECT_EQ(words.rest, c.rest);
}

const QString run = QStringLiteral("run");

// OnlyWholeWords passes near misses: a longer word, a trailing digit and a leading dash. Each must
// come back unchanged in rest, followed by run.
INSTANTIATE_TEST_SUITE_P(
    Program, SwitchWordsTest,
    testing::Values(SwitchCase{"None", {}, false, true, false, {}},
                    SwitchCase{"AllInAnyCase",
                               {QStringLiteral("DEBUG"), run, QStringLiteral("NoDelete"),
                                QStringLiteral("noUPDATE")},
                               true,
                               false,
                               true,
                               {run}},
                    SwitchCase{"OnlyWholeWords",
                               {QStringLiteral("debugging"), QStringLiteral("nodelete2"),
                                QStringLiteral("-noupdate"), run},
                               false,
                               true,
                               false,
                               {QStringLiteral("debugging"), QStringLiteral("nodelete2"),
                                QStringLiteral("-noupdate"), run}}),
    TestSupport::RowName{});

// Each test gets its own temporary directory for the registry file, the key file and the program
// directory, so nothing carries over between tests.
class ProgramTest : public testing::Test {
protected:
    QTemporaryDir dir;
    // The trailing slash is needed because tests append file names such as memo.txt to this path
    // directly.
    QString programDirectory = dir.path() + QStringLiteral("/programDirectory/");
    RecordingEvents told;
    RecordingPane pane;
    RecordingLog runLog;

    // The settings as a previous start stored them.
    void storeSettings(bool opakovat, bool logView)
    {
        // This is the same registry file that start() hands to the program, so the program reads
        // back these values.
        Platform::RegistryStore registry(registryFile());
        Settings::TLumoMailSetup setup(registry);
        setup.Opakovat = opakovat;
        // The Repeated start row expects this 90 back as a timer interval of 90'000.
        setup.Interval = 90;
        setup.LogView = logView;
        setup.LogFileName = "Lumomail.log";
        setup.Save(Settings::RegistryKey);
    }

    QString registryFile() const { return dir.filePath(QStringLiteral("registry.reg")); }

    std::unique_ptr<Runs::Program> start()
    {
        // The key file path is shared with storePassword, so the program can read a password saved
        // there.
        auto program = std::make_unique<Runs::Program>(Runs::Program::Environment{
            registryFile(), dir.filePath(QStringLiteral("key")), nullptr, programDirectory, {}});
        // assemble must give a false result here. It gets the recording sink, pane and run log
        // that the tests then inspect.
        EXPECT_FALSE(program->assemble({told.sink(), pane, runLog, {}, std::nullopt}));
        return program;
    }
};

TEST_F(ProgramTest, StartsFromTheStoredSettingsAndMemoFile)
{
    storeSettings(false, true);
    QDir().mkpath(programDirectory);
    // The pane must end up holding exactly these two lines, replacing the single empty line it
    // starts with.
    Runs::saveMemoFile(programDirectory + QStringLiteral("memo.txt"),
                       {"first", czech("druhý řádek")});

    const auto program = start();

    EXPECT_TRUE(program->setup().LogView);
    EXPECT_EQ(pane.content, (QByteArrayList{"first", czech("druhý řádek")}));
    // With LogView stored as true, the mail object's MemoLog points at the run log given to
    // assemble.
    EXPECT_EQ(program->mail().MemoLog, &runLog);
    EXPECT_FALSE(program->timer().isOn()) << "runs wait for the password";
}

TEST_F(ProgramTest, TheRunLogGetsTheTrafficOnlyWhileLogViewIsOn)
{
    storeSettings(false, false);
    const auto program = start();
    EXPECT_EQ(program->mail().MemoLog, nullptr);

    // Changing the setting alone does not move MemoLog; applyLogView is the call that connects it
    // to the run log.
    program->setup().LogView = true;
    program->applyLogView();
    EXPECT_EQ(program->mail().MemoLog, &runLog);
}

struct StartCase : TestSupport::NamedRow {
    bool opakovat;
    int interval; // of the timer after the start
};

// A plain TEST_F below also uses this fixture; it never calls GetParam.
class ProgramStartTest : public ProgramTest, public testing::WithParamInterface<StartCase> {
protected:
    QStringList asked; // the start's dialogs, in order

    Runs::Program::StartDialogs dialogs(bool goOn)
    {
        // Both dialogs record their name and return goOn. So one value either lets the start pass
        // them or stops it at the first one asked.
        return {.settings =
                    [this, goOn] {
                        asked << QStringLiteral("settings");
                        return goOn;
                    },
                .password =
                    [this, goOn](const Settings::StoredPassword&) {
                        asked << QStringLiteral("password");
                        return goOn;
                    },
                .failed =
                    [this](const std::exception& error) {
                        // A failure is recorded by its what() text, so an unexpected exception
                        // shows up as an extra entry in asked.
                        asked << QString::fromUtf8(error.what());
                    }};
    }
    void storePassword(const QByteArray& password)
    {
        Platform::RegistryStore registry(registryFile());
        // The password is sealed with the key file the program also uses, so start can recover
        // "heslo" from it.
        Settings::SavePassword(
            registry, Platform::DataProtection(dir.filePath(QStringLiteral("key")), nullptr),
            Settings::RegistryKey, password);
    }
};

TEST_P(ProgramStartTest, RemovesTheLastTrafficLogAndSetsTheTimer)
{
    storeSettings(GetParam().opakovat, true);
    storePassword("heslo");
    QDir().mkpath(programDirectory);
    // A log left by an earlier start; a start that succeeds must delete it.
    writeFile(programDirectory + QStringLiteral("Lumomail.log"), "the dialogue of the last start");
    const auto program = start();

    // With a stored password, only the settings dialog is asked, and the password ends up in
    // setup().ID. The login message is the run log's only line.
    EXPECT_TRUE(program->start(dialogs(true)));

    EXPECT_EQ(asked, QStringList{QStringLiteral("settings")});
    EXPECT_EQ(program->setup().ID, "heslo");
    EXPECT_EQ(runLog.lines, QByteArrayList{czech("Přihlášení úspěšně provedeno.")});
    EXPECT_FALSE(QFileInfo::exists(programDirectory + QStringLiteral("Lumomail.log")));
    EXPECT_TRUE(program->timer().isOn());
    EXPECT_EQ(program->timer().interval(), GetParam().interval);
}

TEST_F(ProgramStartTest, WithoutAPasswordAsksAndADialogThatStopsLeavesTheRestUndone)
{
    storeSettings(false, true);
    QDir().mkpath(programDirectory);
    writeFile(programDirectory + QStringLiteral("Lumomail.log"), "the dialogue of the last start");
    const auto program = start();

    // The settings dialog returns false, so the start stops there and never asks for the password.
    EXPECT_FALSE(program->start(dialogs(false)));

    EXPECT_EQ(asked, QStringList{QStringLiteral("settings")}) << "stopped at the settings";
    asked.clear();
    const auto settingsOnlyGoOn = dialogs(false);
    // The settings step passes through an unrecorded callback. So asked shows only that the
    // missing password brings up the password dialog, whose false ends the start.
    EXPECT_FALSE(program->start({.settings = [] { return true; },
                                 .password = settingsOnlyGoOn.password,
                                 .failed = settingsOnlyGoOn.failed}));
    EXPECT_EQ(asked, QStringList{QStringLiteral("password")});
    // Neither stopped start deleted the old log, turned on the timer or wrote to the run log.
    EXPECT_TRUE(QFileInfo::exists(programDirectory + QStringLiteral("Lumomail.log")));
    EXPECT_FALSE(program->timer().isOn()) << "no password: no run";
    EXPECT_EQ(runLog.lines, QByteArrayList());
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramStartTest,
                         testing::Values(StartCase{"Once", false, Runs::FirstRunDelay},
                                         StartCase{"Repeated", true, 90'000}),
                         TestSupport::RowName{});

} // namespace
} // namespace RunsTest
