// The main window's start-up, commands and the timer rules as the user meets them, over a
// temporary store; dialogs and message boxes are answered through the window's environment.
#include "app/loginwindow.h"
#include "app/statuswindow.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "settingsui/setupdialog.h"
#include "tests/app/mainwindowfixture.h"
#include "tests/support/rownames.h"
#include "tests/support/uitest.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>

namespace WindowTest {
namespace {

// The settings dialog as the fixture records a shown dialog: its kind, its title and no text.
const QString settingsTitle = QStringLiteral("Nastavení parametrů pro Lumo mail");
const Shown settingsDialog{QStringLiteral("dialog"), settingsTitle, {}};

// split never returns an empty list, so constLast is valid on an empty memo; a trailing newline
// would make the last line empty.
QString lastLine(const QPlainTextEdit& edit)
{
    return edit.toPlainText().split(QLatin1Char('\n')).constLast();
}

using MainWindow = MainWindowFixture;

TEST_F(MainWindow, ShowsItsCaptionCommandsAndHints)
{
    // The caption carries the program version in parentheses, and the tray hint starts at 0
    // delivered files.
    TfrLumoMail& main = open();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("LumoMail (01.009)"));
    // The window must be centred within 2 pixels, by Manhattan length, on the screen's available
    // area.
    const QPoint offCentre = main.geometry().center() - main.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "the window starts centred on the screen";
    EXPECT_EQ(main.JvTrayIcon1->toolTip(), QStringLiteral("Počet nově doručených souborů: 0"));

    struct Command {
        QAction* action;
        const char* text;
        const char* hint; // the tool tip; empty: the text
        QKeySequence shortcut;
    };
    const Command commands[] = {
        {main.Pihlen2, "Přihlášení", "", QKeySequence(QStringLiteral("Ctrl+L"))},
        {main.Odeslat1, "Odeslat a přijmout", "", QKeySequence(QStringLiteral("Ctrl+P"))},
        {main.Nastaven1, "Nastavení", "", {}},
        {main.Zobrazit1, "Zobrazit", "", {}},
        {main.Odstranitsoubory1, "Odstranit stažené soubory", "", {}},
        {main.Ukonit1, "Ukončit", "", QKeySequence(QStringLiteral("Ctrl+X"))},
        {main.mnuUpdate, "Aktualizace přes internet", "", {}},
        {main.Oaplikaci1, "O aplikaci", "", {}},
        {main.ToolButton4, "", "Přihlášení (Ctrl-L)", {}},
        {main.ToolButton1, "Odeslat a přijmout", "Stáhnout nebo odeslat soubory", {}},
        {main.ToolButton3, "", "Nastavení parametrů programu", {}},
        {main.ToolButton6, "", "Zobrazit stažené soubory", {}},
        {main.ToolButton7, "", "Odstranit stažené soubory", {}},
    };
    // Each row names the action in the failure trace; rows with an empty hint skip the tool-tip
    // check, while the shortcut is compared for every row, an empty sequence meaning none.
    for (const Command& command : commands) {
        SCOPED_TRACE(command.action->objectName().toStdString());
        EXPECT_EQ(command.action->text(), QString::fromUtf8(command.text));
        if (*command.hint) {
            EXPECT_EQ(command.action->toolTip(), QString::fromUtf8(command.hint));
        }
        EXPECT_EQ(command.action->shortcut(), command.shortcut);
    }
    EXPECT_EQ(main.ToolBar1->actions().size(), 7); // five buttons and two separators
    // Every picture of ImageList1 must yield a pixmap at 16 pixels; a null one means it did not
    // load.
    for (const QIcon& picture : main.ImageList1)
        EXPECT_FALSE(picture.pixmap(16).isNull()); // the picture loads
}

TEST_F(MainWindow, SwitchWordsAreMatchedWholeInAnyLetterCase)
{
    struct Case {
        QStringList arguments;
        bool debug, deleteOnServer, noUpdate;
    };
    // Matching is on whole words in any case: "DEBUG" and "noUpdate" switch, but "debugx",
    // "no-delete" and "/noupdate" match nothing, so the third row keeps FDebug false,
    // FDeleteOnServer true and FNoUpdate false.
    const Case cases[] = {
        {{QStringLiteral("DEBUG")}, true, true, false},
        {{QStringLiteral("NoDelete"), QStringLiteral("noUpdate")}, false, false, true},
        {{QStringLiteral("debugx"), QStringLiteral("no-delete"), QStringLiteral("/noupdate")},
         false,
         true,
         false},
    };
    storeSettings([](auto& setup) { setup.LastUpdate = 1; }); // no check due at start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Each row opens the window with its own argument list; the three flags come from those
        // words alone.
        const TfrLumoMail& main = open(c.arguments);
        EXPECT_EQ(main.FDebug, c.debug);
        EXPECT_EQ(main.FDeleteOnServer, c.deleteOnServer);
        EXPECT_EQ(main.FNoUpdate, c.noUpdate);
    }
}

TEST_F(MainWindow, FirstStartWithBothWindowsClosedRunsNothing)
{
    // With nothing stored, both dialogs come up in turn; left unconfirmed, they store no settings
    // and no password, so the memo ends with the failed login and no run is due.
    TfrLumoMail& main = openAndActivate();
    EXPECT_EQ(shown, (QList<Shown>{settingsDialog, loginDialog}));
    EXPECT_EQ(lastLine(*main.Memo1), QStringLiteral("Přihlášení neprovedeno."));
    EXPECT_FALSE(main.Timer1.isOn());
    EXPECT_TRUE(storedSettings().Jmeno.isEmpty());
    EXPECT_TRUE(storedPassword().isEmpty());
}

TEST_F(MainWindow, FirstStartStoresTheSettingsAndThePasswordThenRunsOnceASecondLater)
{
    // The settings dialog gets a name and the import directory and is confirmed; the other dialog,
    // the login, gets the password.
    answerDialog = [this](QDialog& dialog) {
        if (auto* setup = dynamic_cast<TfrLumoMailSetup*>(&dialog)) {
            control<QLineEdit>(*setup, "txtJmeno").setText(QStringLiteral("MUDr. Jiří Čermák"));
            control<QLineEdit>(*setup, "txtAdrImp").setText(importDirectory);
            control<QPushButton>(*setup, "btnOk").click();
            return setup->result() == QDialog::Accepted;
        }
        return typePassword(dialog, QStringLiteral("heslo-ř"));
    };
    TfrLumoMail& main = openAndActivate();
    EXPECT_EQ(shown, (QList<Shown>{settingsDialog, loginDialog}));
    // Stored texts are Windows-1250 bytes, so they are compared with the converted strings.
    EXPECT_EQ(storedSettings().Jmeno, Platform::windows1250("MUDr. Jiří Čermák"));
    EXPECT_EQ(storedPassword(), Platform::windows1250("heslo-ř"));
    // Confirming the settings created the import directory.
    EXPECT_TRUE(QDir(importDirectory).exists());
    EXPECT_TRUE(main.Timer1.isOn());
    // The first run is due one second after the login.
    EXPECT_EQ(main.Timer1.interval(), 1000);
}

TEST_F(MainWindow, EmptyPasswordIsRefusedWithAWarning)
{
    // Settings are stored without a password, so only the login window comes up.
    storeSettings([](auto&) {});
    answerDialog = [](QDialog& dialog) {
        return typePassword(dialog, {});
    };
    TfrLumoMail& main = openAndActivate();
    // The warning box takes the application's display name as its title; the memo then records the
    // login as not done, and no run is due.
    EXPECT_EQ(shown,
              (QList<Shown>{loginDialog,
                            {QStringLiteral("warning"), QGuiApplication::applicationDisplayName(),
                             QStringLiteral("Heslo je prázdné.")}}));
    EXPECT_EQ(lastLine(*main.Memo1), QStringLiteral("Přihlášení neprovedeno."));
    EXPECT_FALSE(main.Timer1.isOn());
}

// The timer after the first activation with a stored password: a first run a second later
// without repetition, else every Interval seconds (0: never).
TEST_F(MainWindow, StoredPasswordSkipsTheLoginAndSetsTheTimer)
{
    struct Case {
        bool repeat;
        int seconds;
        bool on;
        int interval;
    };
    for (const Case c :
         {Case{false, 300, true, 1000}, Case{true, 300, true, 300'000}, Case{true, 0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.repeat << ' ' << c.seconds);
        // shown is cleared for each row, since the fixture records across every opening.
        shown.clear();
        // Each row stores the settings again with the password "tajne", so the login window never
        // comes up.
        storeSettings(
            [&](auto& setup) {
                setup.Opakovat = c.repeat;
                setup.Interval = c.seconds;
                setup.LogView = true;
            },
            "tajne");
        TfrLumoMail& main = openAndActivate();
        EXPECT_EQ(shown, QList<Shown>{});
        EXPECT_EQ(main.FSetup.ID, "tajne");
        EXPECT_EQ(lastLine(*main.Memo1), QStringLiteral("Přihlášení úspěšně provedeno."));
        EXPECT_EQ(main.Timer1.isOn(), c.on);
        // Repetition turns Interval seconds into milliseconds, 300 into 300'000; without
        // repetition 300 is not used and the first run comes at 1000 ms; Interval 0 with
        // repetition leaves the timer on with interval 0.
        EXPECT_EQ(main.Timer1.interval(), c.interval);
    }
}

TEST_F(MainWindow, SettingsCommandAppliesTheTimerRulesWhateverTheAnswer)
{
    storeSettings(
        [](auto& setup) {
            setup.Opakovat = true;
            setup.Interval = 60;
        },
        "tajne");
    TfrLumoMail& main = openAndActivate();
    // 60 seconds of repetition become an interval of 60'000 ms.
    ASSERT_EQ(main.Timer1.interval(), 60'000);

    // "Zrušit", or OK with the interval as it was, leaves the next run where it was due.
    for (const bool confirm : {false, true}) {
        // Cancelling answers false without touching the dialog; confirming clicks OK with every
        // setting as it was.
        answerDialog = [confirm](QDialog& dialog) {
            if (!confirm)
                return false;
            control<QPushButton>(dialog, "btnOk").click();
            return dialog.result() == QDialog::Accepted;
        };
        // Until the countdown has moved on, so that a restarted one would show.
        ASSERT_TRUE(QTest::qWaitFor(
            [&main] { return main.Timer1.remainingTime() < main.Timer1.interval(); }, 60'000));
        // Taken after the countdown has moved on: a restarted countdown would be back near 60'000
        // ms, above this value.
        const int remaining = main.Timer1.remainingTime();
        // The first two rounds use the menu command Nastaven1; the last uses the tool button
        // ToolButton3, which opens the same dialog.
        main.Nastaven1->trigger();
        EXPECT_TRUE(main.Timer1.isOn());
        EXPECT_EQ(main.Timer1.interval(), 60'000);
        EXPECT_LE(main.Timer1.remainingTime(), remaining) << "the countdown was restarted";
    }

    answerDialog = [](QDialog& dialog) {
        auto& setup = dynamic_cast<TfrLumoMailSetup&>(dialog);
        // Unchecking repetition and confirming stops the timer and stores Opakovat as false.
        control<QCheckBox>(setup, "chkOpakovani").setChecked(false);
        control<QPushButton>(setup, "btnOk").click();
        return setup.result() == QDialog::Accepted;
    };
    main.ToolButton3->trigger();
    EXPECT_FALSE(main.Timer1.isOn());
    EXPECT_FALSE(storedSettings().Opakovat);
    // The dialog was shown once for each of the three commands.
    EXPECT_EQ(shown, (QList<Shown>{settingsDialog, settingsDialog, settingsDialog}));
}

TEST_F(MainWindow, MemoOfTheLastRunIsShownAtStart)
{
    // The memo file holds Windows-1250 lines; at start they are shown as Unicode, joined by a
    // newline.
    Runs::saveMemoFile(programDirectory + QStringLiteral("memo.txt"),
                       {Platform::windows1250("Přijato: výsledky.xml"), "druhy radek"});
    const TfrLumoMail& main = open();
    EXPECT_EQ(main.memMail->toPlainText(), QStringLiteral("Přijato: výsledky.xml\ndruhy radek"));
}

TEST_F(MainWindow, TrayClickRestoresTheWindowAndClearsTheDeliveredCount)
{
    TfrLumoMail& main = open();
    // A count of 4 and picture 7, as after a delivery, so the click visibly resets both.
    main.FDeliveredCount = 4;
    main.setTrayPicture(7);
    main.hide();
    main.JvTrayIcon1Click();
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.JvTrayIcon1->isVisible());
    EXPECT_EQ(main.FDeliveredCount, 0);
    EXPECT_EQ(main.JvTrayIcon1->toolTip(), QStringLiteral("Počet nově doručených souborů: 0"));
    // cacheKey compares the icon's shared data, so the tray must show the ImageList1 picture
    // itself, not merely one that looks alike.
    EXPECT_EQ(main.JvTrayIcon1->icon().cacheKey(), main.ImageList1[0].cacheKey());
}

// --- What the runs tell, as the window shows it ---

using Kind = Runs::RunEvent::Kind;

struct ReceivedCase : TestSupport::NamedRow {
    bool opakovat;
    bool windowVisible;
    int deliveredBefore;
    int files; // told as received; -1: the mailbox was not reached
    int deliveredAfter;
    // The index into ImageList1 expected as the tray icon after the event.
    int picture;
    bool announced; // notice, viewer, progress window back
    QString error;  // the progress window's error label afterwards
    QString status;
};

class ReceivedShown : public MainWindowFixture,
                      public ::testing::WithParamInterface<ReceivedCase> {};

TEST_P(ReceivedShown, CountsInTheTrayAndAnnouncesOnlyWithoutRepetition)
{
    const ReceivedCase& c = GetParam();
    storeSettings([&](Settings::TLumoMailSetup& setup) { setup.Opakovat = c.opakovat; });
    TfrLumoMail& main = open();
    // The main window stays hidden unless the row shows it; the progress window FStatus comes up
    // at ReceivingStarted only while the main window is visible.
    if (c.windowVisible)
        main.show();
    main.FDeliveredCount = c.deliveredBefore;

    main.runEvent({Kind::ReceivingStarted});
    EXPECT_EQ(main.FStatus->isVisible(), c.windowVisible);
    main.runEvent({Kind::Received, {}, c.files});

    // The count grows only by a positive number: 2 before and 1 file give 3, while -1 keeps 2 and
    // 0 keeps 0.
    EXPECT_EQ(main.FDeliveredCount, c.deliveredAfter);
    EXPECT_EQ(main.JvTrayIcon1->toolTip(),
              QStringLiteral("Počet nově doručených souborů: %1").arg(c.deliveredAfter));
    // The rows expect picture 7 whenever the count after the event is above 0, and picture 0
    // otherwise.
    EXPECT_EQ(main.JvTrayIcon1->icon().cacheKey(), main.ImageList1[c.picture].cacheKey());
    const QString finished = QStringLiteral("Přijímání ukončeno. (Počet souborů:%1)").arg(c.files);
    QList<Shown> announcement;
    // Only a run without repetition that received files is announced: by the information box, by
    // one opening of the viewer and by the progress window shown again.
    if (c.announced)
        announcement.append({QStringLiteral("information"), QStringLiteral("Oznámení."), finished});
    EXPECT_EQ(shown, announcement);
    EXPECT_EQ(viewerOpenings, c.announced ? 1 : 0);
    if (c.announced) {
        EXPECT_TRUE(main.FStatus->isVisible());
    }
    EXPECT_EQ(main.FStatus->lblError->text(), c.error);
    EXPECT_EQ(main.FStatus->lblStatus->text(), c.status);
}

const QString receivingFinished = QStringLiteral("Přijímání ukončeno.");
const QString untouched = QStringLiteral("   "); // the labels' text as created
// Without repetition an empty delivery writes its error into lblError and the bare finished text
// into lblStatus; with repetition, or when the mailbox was not reached, both labels keep their
// created three spaces.
INSTANTIATE_TEST_SUITE_P(
    Window, ReceivedShown,
    ::testing::Values(
        ReceivedCase{"FilesWithoutRepetition", false, true, 0, 3, 3, 7, true, untouched,
                     QStringLiteral("Přijímání ukončeno. (Počet souborů:3)")},
        ReceivedCase{"FilesWithRepetitionAreCountedWithoutBoxOrViewer", true, true, 2, 1, 3, 7,
                     false, untouched, QStringLiteral("Přijímání ukončeno. (Počet souborů:1)")},
        ReceivedCase{"NothingWithoutRepetition", false, true, 0, 0, 0, 0, false,
                     QStringLiteral("Nebyla doručena žádná data."), receivingFinished},
        ReceivedCase{"NothingWithRepetitionInTheTray", true, false, 0, 0, 0, 0, false, untouched,
                     untouched},
        ReceivedCase{"MailboxNotReachedKeepsTheCount", true, true, 2, -1, 2, 7, false, untouched,
                     untouched},
        ReceivedCase{"MailboxNotReachedNothingBefore", false, true, 0, -1, 0, 0, false, untouched,
                     untouched}),
    TestSupport::RowName{});

struct TrayMessageCase : TestSupport::NamedRow {
    bool debug;
    bool inTray; // the window hidden, the icon shown; else the window shown
    int files;
    bool told;
};

class TrayMessageShown : public MainWindowFixture,
                         public ::testing::WithParamInterface<TrayMessageCase> {};

TEST_P(TrayMessageShown, TellsTheArrivedFilesOnlyFromTheTrayWithoutDebug)
{
    const TrayMessageCase& c = GetParam();
    // Repetition is on, so no box or viewer comes up and only the tray message is in question.
    storeSettings([](Settings::TLumoMailSetup& setup) { setup.Opakovat = true; });
    // Every row passes noupdate, so the rows differ only by debug, the window's state and the
    // number of files.
    QStringList words{QStringLiteral("noupdate")};
    if (c.debug)
        words.append(QStringLiteral("debug"));
    TfrLumoMail& main = open(words);
    if (c.inTray) {
        main.hide();
        main.JvTrayIcon1->show();
    } else {
        main.show();
    }
    // Two files were delivered before the event, so the hint checked below shows whether the event
    // added to them.
    main.FDeliveredCount = 2;

    main.runEvent({Kind::Received, {}, c.files});

    QList<Shown> expected;
    // A tray message is given only with the window in the tray, without debug, and for at least
    // one file.
    if (c.told) {
        expected.append({QStringLiteral("tray"), QStringLiteral("Lumo Mail"),
                         QStringLiteral("Přijato souborů: %1").arg(c.files)});
    }
    EXPECT_EQ(trayMessages, expected);
    // The count and the hint at the icon are kept as ever.
    const int delivered = 2 + std::max(c.files, 0);
    // 0 and -1 add nothing to the 2 delivered before: 2 + max(-1, 0) gives 2.
    EXPECT_EQ(main.JvTrayIcon1->toolTip(),
              QStringLiteral("Počet nově doručených souborů: %1").arg(delivered));
    // No box comes up in any row.
    EXPECT_EQ(shown, QList<Shown>());
}

INSTANTIATE_TEST_SUITE_P(
    Window, TrayMessageShown,
    ::testing::Values(TrayMessageCase{"FilesWhileInTheTray", false, true, 3, true},
                      TrayMessageCase{"OneFileWhileInTheTray", false, true, 1, true},
                      TrayMessageCase{"WindowShown", false, false, 3, false},
                      TrayMessageCase{"NoFiles", false, true, 0, false},
                      TrayMessageCase{"MailboxNotReached", false, true, -1, false},
                      TrayMessageCase{"WithDebug", true, true, 3, false}),
    TestSupport::RowName{});

struct NothingToSendCase : TestSupport::NamedRow {
    bool opakovat;
    bool told;
};

class NothingToSendShown : public MainWindowFixture,
                           public ::testing::WithParamInterface<NothingToSendCase> {};

TEST_P(NothingToSendShown, InTheProgressWindowOnlyWithoutRepetition)
{
    storeSettings([&](Settings::TLumoMailSetup& setup) { setup.Opakovat = GetParam().opakovat; });
    TfrLumoMail& main = open();

    main.runEvent({Kind::NothingToSend});

    // Without repetition the progress window comes up telling that sending ended and that nothing
    // was found to send; with repetition it stays hidden and both labels keep their created text.
    EXPECT_EQ(main.FStatus->isVisible(), GetParam().told);
    EXPECT_EQ(main.FStatus->lblStatus->text(),
              GetParam().told ? QStringLiteral("Odesílání ukončeno.") : untouched);
    EXPECT_EQ(main.FStatus->lblError->text(), GetParam().told
                                                  ? QStringLiteral("Nebyla nalezena žádná data k "
                                                                   "odeslání.")
                                                  : untouched);
    EXPECT_EQ(shown, QList<Shown>());
}

INSTANTIATE_TEST_SUITE_P(Window, NothingToSendShown,
                         ::testing::Values(NothingToSendCase{"WithoutRepetition", false, true},
                                           NothingToSendCase{"WithRepetition", true, false}),
                         TestSupport::RowName{});

TEST_F(MainWindow, FileNotDeletedIsAnErrorBoxNamingIt)
{
    TfrLumoMail& main = open();
    // The event's fourth field is the path of the file that could not be deleted.
    main.runEvent({Kind::FileNotDeleted, {}, 0, QStringLiteral("/data/import/výsledky.xml")});
    // The error box puts the path after a blank line.
    const Shown errorBox{
        QStringLiteral("error"), QStringLiteral("Chyba"),
        QStringLiteral("Nepodařilo se smazat soubor\n\n/data/import/výsledky.xml")};
    EXPECT_EQ(shown, QList<Shown>{errorBox});
}

TEST_F(MainWindow, RemovalCommandAsksThenDeletesEveryReceivedFileAndCountsThem)
{
    const Shown question{QStringLiteral("question"), QStringLiteral("Upozornění."),
                         QStringLiteral("Odstranit stažené soubory?")};
    storeSettings([](auto&) {});
    // A subdirectory and three files, one of them hidden, are set in the import directory.
    QDir().mkpath(importDirectory + QStringLiteral("podadresar"));
    const QStringList files{QStringLiteral("a.xml"), QStringLiteral("výsledky.11n"),
                            QStringLiteral(".skryty")};
    for (const QString& name : files) {
        QFile file(importDirectory + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TfrLumoMail& main = open();

    // Answering No leaves all three files.
    answerYes = false;
    main.ToolButton7->trigger();
    EXPECT_EQ(shown, QList<Shown>{question});
    // QDir::Hidden is needed in the listing, or the hidden file would not be counted.
    EXPECT_EQ(QDir(importDirectory).entryList(QDir::Files | QDir::Hidden).size(), 3);

    shown.clear();
    answerYes = true;
    // The menu command asks the same question as the tool button; answered Yes, it deletes the two
    // visible files and reports a count of 2.
    main.Odstranitsoubory1->trigger();
    EXPECT_EQ(shown, (QList<Shown>{question,
                                   {QStringLiteral("information"), QStringLiteral("Upozornění"),
                                    QStringLiteral("Byla smazáno 2 souborů.")}}));
    // A hidden file is one still being written (a run's or the practice software's).
    EXPECT_EQ(QDir(importDirectory).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".skryty")});
    // The subdirectory is left in place.
    EXPECT_TRUE(QDir(importDirectory + QStringLiteral("podadresar")).exists());
}

TEST_F(MainWindow, UkoncitEndsAtOnceAlsoByItsShortcutInATextPane)
{
    storeSettings([](auto&) {}, "tajne");
    TfrLumoMail& main = openAndActivate();
    // halts counts how often the window ended the program; the command ends it at once, with no
    // question.
    main.Ukonit1->trigger();
    EXPECT_EQ(halts, 1);

    main.memMail->setFocus();
    // Ctrl+X typed in memMail, a text pane, still reaches Ukonit1 and ends the program a second
    // time.
    QTest::keyClick(main.memMail, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(halts, 2);
}

} // namespace
} // namespace WindowTest
