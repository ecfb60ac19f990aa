// The runs where no mail server is needed, or only one that refuses or stalls: what a run
// does when it finds nothing, how the timer and the log are handled around a run, failures
// at the run boundary, runs that must not start, and the removal of received files.

#include "mail/mailreporting.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "tests/runs/runfixture.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/throwsmailerror.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RunsTest;
using namespace TestSupport;

namespace {

// A file that even root cannot delete (the immutable attribute), undone on destruction.
class UndeletableFile {
public:
    // Keeps in m_set whether setImmutable reported success. The destructor then undoes only what
    // was actually done, and the test can skip when the file system refuses the attribute.
    explicit UndeletableFile(QString path) : m_path(std::move(path))
    {
        m_set = setImmutable(m_path, true);
    }
    // The attribute is cleared only when it was set. Otherwise the file would stay undeletable,
    // even for root, after the test ends.
    ~UndeletableFile()
    {
        if (m_set)
            setImmutable(m_path, false);
    }
    // Copying is forbidden because each copy's destructor would clear the attribute. The first
    // copy destroyed would make the file deletable while the other still counts on it.
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;
    // DeleteReceivedTest skips its row when this is false, since then no file can be made to
    // resist deletion.
    [[nodiscard]] bool isSet() const { return m_set; }

private:
    QString m_path;
    bool m_set = false;
};

// Base for the runs that need no working server. Both ports point where nothing listens, so any
// connection attempt fails quickly and shows up in the error label.
class RunsWithoutServerTest : public RunsFixture {
protected:
    // Held as members so they live as long as the fixture and the port numbers copied into setup
    // stay those of these objects for the whole test.
    ClosedPort closedSmtp;
    ClosedPort closedPop;

    void SetUp() override
    {
        // Nothing listens: a run that tries to connect says so in the error label.
        setup.SMTP = closedSmtp.port();
        setup.POP3 = closedPop.port();
    }

    // Forwards the test certificates' CA file. The pump stays empty unless a test must act while
    // the run waits on the network.
    Runs::MailRuns& makeRuns(Platform::Pump pump = {})
    {
        return RunsFixture::makeRuns(testCertificates().caFile, std::move(pump));
    }
};

// --- Outgoing run that finds nothing to send ---

struct NothingCase : NamedRow {
    // Copied into setup.Opakovat. Rows with and without repetition expect the same events, because
    // telling the user is left to the window.
    bool opakovat;
    // Builds the export directory's content before the run. It may create nothing at all, which
    // leaves the directory missing.
    std::function<void(const QString& exportDir)> layout;
};

class NothingToSendTest : public RunsWithoutServerTest,
                          public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToSendTest, TellsItAndTouchesNothing)
{
    setup.Opakovat = GetParam().opakovat;
    GetParam().layout(exportDir());
    // Snapshot of every entry, so any file the run deletes or creates shows up as a difference.
    const QStringList before = entriesUnder(exportDir());
    Runs::MailRuns& runs = makeRuns();

    // A run that finds nothing still counts as a success, so the returned report converts to true.
    EXPECT_TRUE(runs.RunOutgoing());

    // Whether the user is told depends on the repetition: the window's to decide.
    EXPECT_EQ(told.events, (QByteArrayList{"run started", "nothing to send"}));
    // Exactly the opening and closing check lines. No line about sending, because no connection
    // was even tried.
    EXPECT_EQ(runLog.lines, (QByteArrayList{czech("Kontrola souborů v adresáři: ") + setup.Adr,
                                            czech("Kontrola ukončena")}));
    EXPECT_EQ(entriesUnder(exportDir()), before);
}

// Every entry made here lies outside what an outgoing run sends. These are a file directly in the
// root, one two levels down, a hidden file, a file in a hidden directory, an empty directory and a
// named pipe.
void unsendableOnly(const QString& root)
{
    writeFile(root + QStringLiteral("top.xml"), "directly in the export directory");
    writeFile(root + QStringLiteral("a/deeper/two-down.xml"), "two levels down");
    writeFile(root + QStringLiteral("a/.still-writing.xml"), "hidden");
    writeFile(root + QStringLiteral(".hidden/in-hidden.xml"), "in a hidden directory");
    QDir().mkpath(root + QStringLiteral("empty"));
    // The pipe sits in a subdirectory like a sendable file but is not a regular file. A run that
    // opened it for reading could block, so the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("a/pipe")).constData(), 0600), 0);
}

// Five rows, named by RowName. MissingExport's layout creates nothing, so the run meets an export
// directory that does not exist.
INSTANTIATE_TEST_SUITE_P(Runs, NothingToSendTest,
                         ::testing::Values(NothingCase{"EmptyExport", false,
                                                       [](const QString& d) {
                                                           QDir().mkpath(d);
                                                       }},
                                           NothingCase{"MissingExport", false,
                                                       [](const QString&) {
                                                       }},
                                           NothingCase{"OnlyEntriesThatAreNeverSent", false,
                                                       unsendableOnly},
                                           NothingCase{"EmptyExportWithRepetition", true,
                                                       [](const QString& d) {
                                                           QDir().mkpath(d);
                                                       }},
                                           NothingCase{"OnlyEntriesThatAreNeverSentWithRepetition",
                                                       true, unsendableOnly}),
                         RowName{});

// --- Scheduling ---

TEST_F(RunsWithoutServerTest, TickWithBothDirectionsOffDoesNothingAtAll)
{
    // With both directions off, the tick must be a no-op. The log keeps its earlier line and the
    // timer stays as it was.
    setup.SMTPpovolit = false;
    setup.POPpovolit = false;
    // A waiting file proves no outgoing run started despite there being something to send.
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    Runs::MailRuns& runs = makeRuns();
    // Seeded so that an unwanted clear of the log would be visible.
    runLog.lines = {"line of an earlier run"};
    // Switched on so that a tick that stopped the timer would be caught.
    timer.switchOn();

    runs.Timer1Timer();

    EXPECT_EQ(runLog.clears, 0);
    EXPECT_EQ(runLog.lines, QByteArrayList{"line of an earlier run"});
    EXPECT_EQ(told.events, QByteArrayList());
    EXPECT_TRUE(timer.isOn());
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

TEST_F(RunsWithoutServerTest, TickWithOnlyIncomingClearsTheLogOnceAndRunsOnlyIncoming)
{
    setup.SMTPpovolit = false;
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    Runs::MailRuns& runs = makeRuns();
    runLog.lines = {"line of an earlier run"};
    // Stays -1 if the receiving status is never shown, so the check below also fails when incoming
    // never started.
    int clearsWhenReceiving = -1;
    // Captures the clear count at the moment receiving starts. A value of 1 means the log was
    // cleared once, before the incoming run, and not again.
    told.duringStatus = [&] {
        if (told.statusLabel == czech("Příjem zahájen."))
            clearsWhenReceiving = runLog.clears;
    };

    runs.Timer1Timer();

    EXPECT_EQ(runLog.clears, 1);
    EXPECT_EQ(clearsWhenReceiving, 1);
    EXPECT_FALSE(runLog.lines.contains("line of an earlier run"));
    // No file-check line means the outgoing run was skipped because SMTP is off.
    EXPECT_FALSE(runLog.lines.join('\n').contains(czech("Kontrola souborů")));
    // The POP3 port is closed, so receiving ends in the connection error.
    EXPECT_EQ(told.errorLabel,
              czech("Chyba při připojení k serveru. Nebyla přenesena žádná data."));
    // The export file stays because outgoing never ran.
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

struct TimerCase : NamedRow {
    bool opakovat;
    bool onBefore;
};

class TimerAroundRunTest : public RunsWithoutServerTest,
                           public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerAroundRunTest, IsOffDuringTheRunAndOnAfterItExactlyWithRepetition)
{
    setup.Opakovat = GetParam().opakovat;
    setup.POPpovolit = false;
    // An existing but empty export directory makes the outgoing run log exactly its two check
    // lines, one call of onLine each.
    QDir().mkpath(exportDir());
    Runs::MailRuns& runs = makeRuns();
    // Set so the test can check that the run only switches the timer and leaves its interval
    // alone.
    timer.setInterval(60000);
    timer.setOn(GetParam().onBefore);
    QList<bool> onWhileLogging;
    // Samples the timer each time a log line is written, which happens only inside the run.
    runLog.onLine = [&](const QByteArray&) {
        onWhileLogging << timer.isOn();
    };

    runs.Timer1Timer();

    // Two samples, both off: the timer is stopped before the first line and not restarted until
    // after the last.
    EXPECT_EQ(onWhileLogging, (QList<bool>{false, false}));
    // After the run the timer's state equals the repetition setting, whatever it was before the
    // tick.
    EXPECT_EQ(timer.isOn(), GetParam().opakovat);
    EXPECT_EQ(timer.interval(), 60000);
}

// The two rows cross the settings, so the state after the run cannot come from the state before
// it.
INSTANTIATE_TEST_SUITE_P(Runs, TimerAroundRunTest,
                         ::testing::Values(TimerCase{"RepetitionSwitchesItOn", true, false},
                                           TimerCase{"WithoutRepetitionItStaysOff", false, true}),
                         RowName{});

// --- Failures at the run boundary ---

enum class Direction { Outgoing, Incoming };

struct FailureCase : NamedRow {
    Direction direction;
    bool logView;
};

class RunFailureTest : public RunsWithoutServerTest,
                       public ::testing::WithParamInterface<FailureCase> {
protected:
    // Makes the chosen run fail inside: the traffic log cannot be opened when sending;
    // memo.txt cannot be replaced after the (failed) mailbox visit.
    void breakRun(Direction direction)
    {
        // A waiting file makes the outgoing run get as far as opening the traffic log. For
        // incoming it is the file the checks expect to survive.
        writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
        if (direction == Direction::Outgoing) {
            setup.LogFile = true;
            // A directory where the log file must go makes opening it for writing fail.
            QDir().mkpath(programDirectory() + QStringLiteral("Lumomail.log"));
        } else {
            // A directory named memo.txt makes replacing the memo file fail.
            QDir().mkpath(programDirectory() + QStringLiteral("memo.txt"));
            // An inserted line marks the pane as changed, which makes the run try to save the
            // memo.
            pane.insertLine(1, "typed by the user");
        }
    }
};

TEST_P(RunFailureTest, ShowsTheFixedTextKeepsTheFilesAndRearmsTheTimer)
{
    const FailureCase& c = GetParam();
    setup.LogView = c.logView;
    // Repetition is on so the test can show the timer is switched on again after a failed run.
    setup.Opakovat = true;
    // Only the direction under test is enabled, so the other one cannot mask or add failures.
    setup.SMTPpovolit = c.direction == Direction::Outgoing;
    setup.POPpovolit = c.direction == Direction::Incoming;
    breakRun(c.direction);
    Runs::MailRuns& runs = makeRuns();

    // The direction chosen by the row decides which run is called.
    const Runs::RunReport report =
        c.direction == Direction::Outgoing ? runs.RunOutgoing() : runs.RunIncoming();
    const bool completed = report.completed;

    const QByteArray text = c.direction == Direction::Outgoing
                                ? czech("Chyba při odesíláni dat. Za 1 minutu další pokus.")
                                : czech("Chyba při importu dat.");
    EXPECT_FALSE(completed);
    EXPECT_EQ(told.errorLabel, text);
    // The fixed text reaches the log only when LogView is set.
    EXPECT_EQ(runLog.lines.contains(text), c.logView);
    if (!c.logView) {
        // Without LogView nothing at all is logged, including the reason line.
        EXPECT_EQ(runLog.lines, QByteArrayList());
    }
    // Why, on the line after the fixed text: the file that could not be written.
    const std::optional<Runs::RunFailure>& failure = report.failure;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text, text);
    const QString broken = c.direction == Direction::Outgoing ? QStringLiteral("Lumomail.log")
                                                              : QStringLiteral("memo.txt");
    // The reason names what could not be written. Its prefix differs between the traffic log and a
    // plain file.
    EXPECT_TRUE(failure->reason.startsWith(
        czech(c.direction == Direction::Outgoing ? "Důvod: záznam komunikace " : "Důvod: soubor ")))
        << failure->reason.constData();
    // The path is compared in Windows-1250, the encoding the run uses for its texts.
    EXPECT_TRUE(failure->reason.contains(Platform::toWindows1250(programDirectory() + broken)))
        << failure->reason.constData();
    // An outgoing failure comes from the mail layer and keeps its mail error kind. An incoming one
    // is a file-write failure of the run itself.
    if (c.direction == Direction::Outgoing) {
        EXPECT_EQ(failure->kind, Runs::RunFailure::Kind::Mail);
        EXPECT_EQ(failure->mailKind, Mail::MailErrorKind::FileUnwritable);
    } else {
        EXPECT_EQ(failure->kind, Runs::RunFailure::Kind::FileWrite);
    }
    if (c.logView) {
        // With the log shown, the reason follows the fixed text directly. For example, if the text
        // is at index 3, the reason must be at index 4.
        const qsizetype at = runLog.lines.indexOf(text);
        ASSERT_LT(at + 1, runLog.lines.size());
        EXPECT_EQ(runLog.lines[at + 1], failure->reason);
    }
    EXPECT_TRUE(timer.isOn());
    // The run has ended and released its running state, so a later tick is not refused.
    EXPECT_FALSE(runs.isRunning());
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
    // The steps after the failure are skipped: nothing is told as received, so the count
    // and the icon stay.
    for (const QByteArray& e : told.events)
        EXPECT_FALSE(e.startsWith("received ")) << e.constData();
}

// Four rows: each direction, with and without the log view.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunFailureTest,
    ::testing::Values(FailureCase{"OutgoingWithLog", Direction::Outgoing, true},
                      FailureCase{"OutgoingWithoutLog", Direction::Outgoing, false},
                      FailureCase{"IncomingWithLog", Direction::Incoming, true},
                      FailureCase{"IncomingWithoutLog", Direction::Incoming, false}),
    RowName{});

TEST_F(RunFailureTest, DebugLetsTheFailureOutWithTheTimerOff)
{
    // In debug mode the failure is not turned into the fixed text but escapes as the mail error.
    debug = true;
    setup.Opakovat = true;
    breakRun(Direction::Outgoing);
    Runs::MailRuns& runs = makeRuns();
    // Switched on to show the escaping failure leaves it off, not rearmed, despite repetition
    // being set.
    timer.switchOn();

    EXPECT_TRUE(throwsMailError([&] { runs.Timer1Timer(); }, Mail::MailErrorKind::FileUnwritable));

    EXPECT_FALSE(timer.isOn());
    EXPECT_FALSE(runLog.lines.contains(czech("Chyba při odesíláni dat. Za 1 minutu další pokus.")));
    EXPECT_NE(told.errorLabel, czech("Chyba při odesíláni dat. Za 1 minutu další pokus."));
    // The exception leaves the tick before its incoming run, so receiving never starts.
    EXPECT_FALSE(told.events.contains(czech("status Příjem zahájen.")))
        << "the incoming run of the same tick is skipped";
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
    // The run is over: the next one starts (and fails) again instead of being refused.
    EXPECT_FALSE(runs.isRunning());
    // Had the failure left the run marked as running, this call would be refused instead of
    // throwing the same error again.
    EXPECT_TRUE(throwsMailError([&] { runs.RunOutgoing(); }, Mail::MailErrorKind::FileUnwritable));
}

// --- Runs that must not start ---

TEST_F(RunsWithoutServerTest, TickWhileTheRunWaitsOnTheNetworkIsRefusedQuietly)
{
    setup.POPpovolit = false;
    // Copied first because the script below compares the client's commands against it.
    const QByteArray user = setup.Username;
    // Holds the client in a network wait after the message until the pump has run.
    const auto pumped = std::make_shared<Gate>();
    // A full successful SMTP exchange. Its only pause is after the message data, which keeps the
    // client waiting on the network while the pump runs.
    ScriptedServer server(testCertificates().localhost,
                          {send("220 test ESMTP"),
                           expect("EHLO "),
                           send("250-test", "250 AUTH LOGIN"),
                           expectExactly("AUTH LOGIN"),
                           send("334 VXNlcm5hbWU6"),
                           expectExactly(user.toBase64()),
                           send("334 UGFzc3dvcmQ6"),
                           expectExactly(setup.ID.toBase64()),
                           send("235 ok"),
                           expectExactly("MAIL FROM:<" + user + ">"),
                           send("250 ok"),
                           expectExactly("RCPT TO:<data@lumo.example>"),
                           send("250 ok"),
                           expectExactly("DATA"),
                           send("354 go"),
                           receiveUntilDot(),
                           holdUntilOpened(pumped),
                           send("250 queued"),
                           expectExactly("QUIT"),
                           send("221 bye"),
                           closeConnection()});
    // Only SMTP is redirected to the scripted server. POP3 is off for this test.
    setup.SMTP = server.port();
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "one");
    int nestedTicks = 0;
    qsizetype eventsBefore = 0;
    qsizetype eventsAfter = 0;
    // The pump stands in for the window's event loop during the network wait.
    Runs::MailRuns& outer = makeRuns([&] {
        // What the window's event loop does when Timer1 fires during the wait; once, so
        // that a run that does start cannot nest without end.
        if (nestedTicks++ > 0)
            return;
        // Counts the run events before and after a nested tick, so any event that tick produced
        // shows up as a difference.
        eventsBefore = told.runEvents().size();
        // A tick arriving while the outer run is still waiting for the server's reply.
        runs->Timer1Timer();
        eventsAfter = told.runEvents().size();
        // Lets the server send its reply, so the outer run can finish.
        pumped->open();
    });

    EXPECT_TRUE(outer.RunOutgoing());

    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    ASSERT_GT(nestedTicks, 0) << "the pump never ran";
    // The nested tick added no event, so it was refused without telling the user anything.
    EXPECT_EQ(eventsAfter, eventsBefore);
    // One clear only: the refused tick did not clear the log of the running one.
    EXPECT_EQ(runLog.clears, 1);
    // One connection and one message show the nested tick started no second run.
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(server.messages().size(), 1);
    // The file is deleted only after the server accepted the message.
    EXPECT_FALSE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

TEST_F(RunsWithoutServerTest, RunWhileAnotherProcessRunsIsRefusedWithItsText)
{
    setup.Opakovat = true;
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    Runs::MailRuns& runs = makeRuns();
    // Holds the lock on the program directory as another running instance would, so this run finds
    // it taken.
    Runs::RunLock other(programDirectory());
    ASSERT_TRUE(other.tryAcquire());

    // A refused run reports failure.
    EXPECT_FALSE(runs.RunOutgoing());

    const QByteArray text =
        czech("Jiná spuštěná instance programu právě odesílá nebo přijímá data.");
    EXPECT_EQ(told.errorLabel, text);
    EXPECT_TRUE(runLog.lines.contains(text));
    // Refused before looking at the export directory: no file-check line.
    EXPECT_FALSE(runLog.lines.join('\n').contains(czech("Kontrola souborů")));
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
    // Repetition is on, so the refused run still leaves the timer running for the next try.
    EXPECT_TRUE(timer.isOn());

    // Once the other process is done, the run goes ahead.
    other.release();
    told.events.clear();
    // The lock is free now, so the run starts. It then fails on the closed SMTP port, which is why
    // it still returns false.
    EXPECT_FALSE(runs.RunOutgoing()) << "nothing listens, so the batch is refused";
    // The sending status proves the run got past the lock this time.
    EXPECT_TRUE(told.events.contains(event("status", czech("Odesílání zahájeno."))));
}

// --- Removing received files ---

struct DeleteCase : NamedRow {
    // Paths relative to the import directory. One with a slash creates a subdirectory.
    QStringList files;     // created in the import directory
    QString undeletable;   // one of them that cannot be deleted; empty: none
    bool missingDirectory; // the import directory does not exist
    // The count DeleteReceivedFiles must return, which includes only files actually removed.
    int deleted;
    // Expected entries afterwards, not counting the pipe, which is added in the test body.
    QStringList remaining;
};

class DeleteReceivedTest : public RunsWithoutServerTest,
                           public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteReceivedTest, DeletesThePlainFilesDirectlyInsideAndCountsThem)
{
    const DeleteCase& c = GetParam();
    // Removed so the call meets an import directory that does not exist.
    if (c.missingDirectory)
        QDir(importDir()).removeRecursively();
    // Each file's name is its content. Intermediate directories come from the path.
    for (const QString& file : c.files)
        writeFile(importDir() + file, file.toUtf8());
    // A pipe can only be made in an existing directory. It is not a regular file, so it must
    // survive.
    if (!c.missingDirectory) {
        ASSERT_EQ(
            ::mkfifo(QFile::encodeName(importDir() + QStringLiteral("pipe")).constData(), 0600), 0);
    }
    // Lives until the end of the test, so the file stays undeletable during the call and is
    // released afterwards.
    std::unique_ptr<UndeletableFile> locked;
    if (!c.undeletable.isEmpty()) {
        locked = std::make_unique<UndeletableFile>(importDir() + c.undeletable);
        if (!locked->isSet())
            GTEST_SKIP() << "this file system cannot make a file undeletable for root";
    }

    // The count comes from the fresh object's own deletion pass.
    EXPECT_EQ(makeRuns().DeleteReceivedFiles(), c.deleted);

    QByteArrayList expected;
    // An undeletable file is told by its full path in Windows-1250. A successful deletion is not
    // told at all.
    if (!c.undeletable.isEmpty())
        expected << event("not deleted", Platform::toWindows1250(importDir() + c.undeletable));
    EXPECT_EQ(told.events, expected);
    QStringList remaining = c.remaining;
    // The pipe stays wherever it was created.
    if (!c.missingDirectory)
        remaining << QStringLiteral("pipe");
    // Sorted again because the pipe was appended after the row's list.
    remaining.sort();
    EXPECT_EQ(entriesUnder(importDir()), remaining);
}

// OnlyVisiblePlainFilesDirectlyInside deletes 2 files, a.xml and b.11n. The hidden file and the
// whole sub/ subtree stay.
INSTANTIATE_TEST_SUITE_P(
    Runs, DeleteReceivedTest,
    ::testing::Values(DeleteCase{"EmptyDirectory", {}, {}, false, 0, {}},
                      DeleteCase{"MissingDirectory", {}, {}, true, 0, {}},
                      DeleteCase{"OnlyVisiblePlainFilesDirectlyInside",
                                 {QStringLiteral("a.xml"), QStringLiteral("b.11n"),
                                  QStringLiteral(".hidden"), QStringLiteral("sub/c.xml"),
                                  QStringLiteral("sub/.d")},
                                 {},
                                 false,
                                 2,
                                 {QStringLiteral(".hidden"), QStringLiteral("sub/"),
                                  QStringLiteral("sub/.d"), QStringLiteral("sub/c.xml")}},
                      DeleteCase{"UndeletableFileIsReportedAndNotCounted",
                                 {QStringLiteral("a.xml"), QStringLiteral("b.xml")},
                                 QStringLiteral("a.xml"),
                                 false,
                                 1,
                                 {QStringLiteral("a.xml")}}),
    RowName{});

} // namespace

// memo.txt stays small whatever came: each line is cut with a mark, the file holds the
// newest lines up to its bound, and a huge file left by an older version loads bounded.
TEST(MemoFileTest, LinesAndFileAreBounded)
{
    // Holds memo.txt and is removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memo.txt"));
    // The form an over-long line takes: the first MaxMemoLineBytes bytes followed by the mark in
    // Windows-1250.
    const QByteArray cut = QByteArray(Mail::MaxMemoLineBytes, 'x') + Platform::windows1250(" […]");
    // A short top line, one 5 MiB line, then 1100 lines of 2000 bytes. That is about 2.2 MB even
    // without the huge line, enough to exceed the file bound.
    QByteArrayList lines{"Nahore", QByteArray(5 * 1024 * 1024, 'x')};
    for (int i = 0; i < 1100; ++i)
        lines.append(QByteArray(2000, 'y'));
    Runs::saveMemoFile(path, lines);
    // The written file respects the bound even though its input was several megabytes.
    EXPECT_LE(QFileInfo(path).size(), Runs::MaxMemoFileBytes);
    const auto loaded = Runs::loadMemoFile(path);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_GE(loaded->size(), 3);
    // Lines from the end are the ones dropped, since index 0 holds the newest.
    EXPECT_LT(loaded->size(), lines.size()) << "the oldest lines do not fit";
    EXPECT_EQ(loaded->at(0), QByteArray("Nahore"));
    // The 5 MiB line comes back cut to its bound with the mark.
    EXPECT_EQ(loaded->at(1), cut);

    // Written directly, bypassing saveMemoFile, to mimic a file that no save step ever bounded.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Three lines, the middle one 3 MiB of z, with CRLF separators.
    old.write("Prvni\r\n" + QByteArray(3 * 1024 * 1024, 'z') + "\r\nPosledni\r\n");
    old.close();
    const auto bounded = Runs::loadMemoFile(path);
    ASSERT_TRUE(bounded.has_value());
    // Loading stops at the bound. The line it cuts through is dropped rather than shortened, and
    // so is everything after it.
    EXPECT_EQ(*bounded, QByteArrayList{"Prvni"}) << "the line the bound cuts through is left out";
}
