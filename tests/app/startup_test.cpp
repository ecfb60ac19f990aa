// The main window's start and settings over stores and desktops as practices have them: a
// damaged value, directory settings that name no directory, no focus at start, a failing
// start-up step; and what the window leaves alone afterwards (the countdown, captions, the
// maximised state, read-only received files).
#include "app/loginwindow.h"
#include "platform/regfile.h"
#include "platform/windows1250.h"
#include "settingsui/setupdialog.h"
#include "tests/app/mainwindowfixture.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"
#include "tests/support/uitest.h"
#include "update/updatelogic.h"

#include <QApplication>
#include <QPushButton>
#include <QScopeGuard>

namespace WindowTest {
namespace {

const Shown settingsDialog{
    QStringLiteral("dialog"), QStringLiteral("Nastavení parametrů pro Lumo mail"), {}};
const Shown loginDialog{QStringLiteral("dialog"), QStringLiteral("Přihlášení"), {}};

// The working directory for one test: files in it must never be reached through a setting.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString& path) : m_previous(QDir::currentPath())
    {
        QDir().mkpath(path);
        QDir::setCurrent(path);
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

using Startup = MainWindowFixture;

// The update check at start ends in a save; after a Load that stopped at a value of the wrong
// type, that save must write LastUpdate alone, not defaults over what was never read.
TEST_F(Startup, DamagedValueIsNeverOverwrittenByTheStartUpCheck)
{
    storeSettings([](auto& setup) {
        setup.Username = "lekar";
        setup.Interval = 300;
        setup.SMTPpovolit = true;
        setup.Adr = "/data/export/";
        setup.Version = "01.010";
    });
    appendToStore("\"Jmeno\"=dword:00000001\r\n");
    const auto valuesOf = [this] {
        const auto parsed = Platform::parseRegFile(TestSupport::readFile(registryFile));
        return parsed.file ? parsed.file->keys.value(0).values : QList<Platform::RegValue>{};
    };
    QList<Platform::RegValue> expected = valuesOf();
    ASSERT_EQ(expected.size(), 16);

    open({}); // no "noupdate": the check is due, LastUpdate being 0
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown[0].text, QStringLiteral("Invalid data type for 'Jmeno'"));
    const QByteArray today = QByteArray::number(Update::dayNumber(QDate::currentDate()));
    for (Platform::RegValue& value : expected) {
        if (value.name == QLatin1String("LastUpdate"))
            value.data = Platform::regStringData(QString::fromLatin1(today));
    }
    EXPECT_EQ(valuesOf(), expected);
}

struct UnusableDirectory : TestSupport::NamedRow {
    bool sending; // else receiving
    QByteArray value;
    const char* warning;
};

class StartupDirectory : public Startup, public ::testing::WithParamInterface<UnusableDirectory> {};

// A directory setting that names no directory brings the settings dialog at start with a
// warning naming it; whatever the user answers, no run reaches the working directory.
TEST_P(StartupDirectory, OpensTheSettingsNamingItAndNothingRunsThroughIt)
{
    const UnusableDirectory& c = GetParam();
    const QString work = temp.filePath(QStringLiteral("work"));
    const WorkingDirectory cwd(work);
    // The dialog, cancelled, completes an empty directory with its proposal under the home
    // directory, where the runs then go.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(temp.filePath(QStringLiteral("home"))));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
    TestSupport::writeFile(work + QStringLiteral("/prijato.xml"), "x");
    TestSupport::writeFile(work + QLatin1Char('/') + QFile::decodeName(c.value) +
                               QStringLiteral("/davka/soubor.xml"),
                           "x");
    const QStringList before = TestSupport::entriesUnder(work);
    storeSettings(
        [&](auto& setup) {
            setup.SMTPpovolit = c.sending;
            setup.POPpovolit = !c.sending;
            (c.sending ? setup.Adr : setup.AdrImp) = c.value;
            setup.LogView = true;
        },
        "tajne");

    TfrLumoMail& main = openAndActivate();
    const QString warning = QString::fromUtf8(c.warning);
    EXPECT_EQ(shown,
              (QList<Shown>{{QStringLiteral("warning"), QStringLiteral("Upozornění."), warning},
                            settingsDialog}));

    shown.clear();
    main.Odeslat1->trigger();
    if (!c.value.isEmpty()) {
        const QStringList log = main.Memo1->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(warning)) << main.Memo1->toPlainText().toStdString();
        EXPECT_TRUE(log.contains(c.sending ? QStringLiteral("Chyba při odesíláni dat. Za 1 "
                                                            "minutu další pokus.")
                                           : QStringLiteral("Chyba při importu dat.")));
        shown.clear();
        main.Odstranitsoubory1->trigger();
        EXPECT_EQ(shown.value(1).text, QStringLiteral("Byla smazáno 0 souborů."));
    }
    EXPECT_EQ(TestSupport::entriesUnder(work), before);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, StartupDirectory,
    ::testing::Values(
        UnusableDirectory{"DriveLetterExport", true, "c:\\export\\",
                          "Adresář pro odesílání dat (Adr) není úplná cesta k adresáři: "
                          "c:\\export\\/"},
        UnusableDirectory{"RelativeExport", true, "export/",
                          "Adresář pro odesílání dat (Adr) není úplná cesta k adresáři: export/"},
        UnusableDirectory{"EmptyImport", false, "",
                          "Adresář pro příjem dat (AdrImp) není vyplněn."},
        UnusableDirectory{"DriveLetterImport", false, "c:\\import\\",
                          "Adresář pro příjem dat (AdrImp) není úplná cesta k adresáři: "
                          "c:\\import\\/"}),
    TestSupport::RowName{});

// Autostart at login, a terminal, a remote desktop: the window is shown but never gets the
// focus. The first activation comes all the same, once, and a later activation repeats
// nothing.
TEST_F(Startup, FirstActivationComesWithoutFocusAndOnlyOnce)
{
    TfrLumoMail& main = open();
    main.setAttribute(Qt::WA_DontShowOnScreen); // shown, never activated by the platform
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&main] { return !main.FFirstActivation; }, 60'000));
    EXPECT_FALSE(main.isActiveWindow());
    EXPECT_EQ(shown, (QList<Shown>{settingsDialog, loginDialog}));
    EXPECT_TRUE(main.Memo1->isVisibleTo(&main));

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&main, &activate);
    ASSERT_TRUE(deliverPendingEvents());
    EXPECT_EQ(shown.size(), 2);
}

// A step of the first activation that fails (here the stored password is not text) is
// reported; the others still run, so the timer is armed and the run log shown.
TEST_F(Startup, FailingStepOfTheFirstActivationLeavesTheRestDone)
{
    storeSettings([](auto& setup) {
        setup.Opakovat = true;
        setup.Interval = 60;
        setup.LogView = true;
    });
    appendToStore("\"ID\"=dword:00000001\r\n");
    TfrLumoMail& main = openAndActivate();
    EXPECT_EQ(shown, (QList<Shown>{{QStringLiteral("error"), QStringLiteral("Lumo Mail"),
                                    QStringLiteral("Invalid data type for 'ID'")},
                                   loginDialog}));
    EXPECT_TRUE(main.Memo1->isVisible());
    EXPECT_TRUE(main.Timer1.isOn());
    EXPECT_EQ(main.Timer1.interval(), 60'000);
}

// The progress texts of a run go to the window's task-bar text; the captions of the windows
// and message boxes opened meanwhile stay as they are.
TEST_F(Startup, ProgressTextsLeaveEveryCaptionAlone)
{
    TfrLumoMail& main = open();
    const QString name = QGuiApplication::applicationDisplayName();
    main.showStatus(Platform::windows1250("SSL alert: handshake failure"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), name);
    EXPECT_EQ(main.windowIconText(), QStringLiteral("SSL alert: handshake failure"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("LumoMail (01.009)"));
}

TEST_F(Startup, MaximisedWindowComesBackMaximisedFromTheTray)
{
    TfrLumoMail& main = open();
    for (const bool maximised : {true, false}) {
        SCOPED_TRACE(maximised);
        // Each step waits until the platform has answered the one before.
        maximised ? main.showMaximized() : main.showNormal();
        ASSERT_TRUE(deliverPendingEvents());
        main.showMinimized();
        ASSERT_TRUE(deliverPendingEvents());
        main.MinimizeToTray();
        main.JvTrayIcon1Click();
        ASSERT_TRUE(deliverPendingEvents());
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(main.isMaximized(), maximised);
        EXPECT_FALSE(main.isMinimized());
    }
}

// A received file without the owner's write permission is read-only: the removal reports
// it, leaves it and does not count it.
TEST_F(Startup, RemovalKeepsAReadOnlyReceivedFile)
{
    storeSettings([](auto&) {});
    TestSupport::writeFile(importDirectory + QStringLiteral("a.xml"), "a");
    TestSupport::writeFile(importDirectory + QStringLiteral("b.xml"), "b");
    ASSERT_TRUE(QFile::setPermissions(importDirectory + QStringLiteral("b.xml"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TfrLumoMail& main = open();
    main.ToolButton7->trigger();
    EXPECT_EQ(shown, (QList<Shown>{{QStringLiteral("question"), QStringLiteral("Upozornění."),
                                    QStringLiteral("Odstranit stažené soubory?")},
                                   {QStringLiteral("error"), QStringLiteral("Chyba"),
                                    QStringLiteral("Nepodařilo se smazat soubor\n\n") +
                                        importDirectory + QStringLiteral("b.xml")},
                                   {QStringLiteral("information"), QStringLiteral("Upozornění"),
                                    QStringLiteral("Byla smazáno 1 souborů.")}}));
    EXPECT_EQ(QDir(importDirectory).entryList(QDir::Files), QStringList{QStringLiteral("b.xml")});
}

} // namespace
} // namespace WindowTest
