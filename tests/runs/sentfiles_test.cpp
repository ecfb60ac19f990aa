// Only what was sent is deleted, and what a killed run sent is not sent again.
#include "mail/journal.h"
#include "mail/unansweredbatch.h"
#include "tests/runs/runfixture.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace RunsTest;
using namespace TestSupport;

namespace {

// One batch accepted; the server says so once `acceptance` opens, and the client waits.
Script acceptingServer(const std::shared_ptr<Gate>& acceptance, const QByteArray& user,
                       const QByteArray& queueId = "4Xb3kL1zq9z7")
{
    return {send("220 test ESMTP"),
            expect("EHLO "),
            send("250 test"),
            expectExactly("MAIL FROM:<" + user + ">"),
            send("250 ok"),
            expectExactly("RCPT TO:<data@lumo.example>"),
            send("250 ok"),
            expectExactly("DATA"),
            send("354 go"),
            receiveUntilDot(),
            holdUntilOpened(acceptance),
            send("250 2.0.0 Ok: queued as " + queueId),
            expectExactly("QUIT"),
            send("221 bye"),
            closeConnection()};
}

class SentFilesTest : public RunsFixture {
protected:
    void SetUp() override { setup.POPpovolit = false; }

    // Opened by the client's pump once the server holds the first message; the servers that
    // come after it in a test answer at once.
    std::shared_ptr<Gate> acceptance = std::make_shared<Gate>();

    // Runs one outgoing run against `server`; `whileAccepting` is done once the server
    // holds the whole message and before it accepts it.
    void send(ScriptedServer& server, const std::function<void()>& whileAccepting = {})
    {
        setup.SMTP = server.port();
        bool done = false;
        Runs::MailRuns& runs = makeRuns(testCertificates().caFile, [&] {
            if (!done && server.messages().size() == 1) {
                done = true;
                if (whileAccepting)
                    whileAccepting();
                acceptance->open();
            }
        });
        EXPECT_TRUE(runs.RunOutgoing());
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
        if (whileAccepting) {
            EXPECT_TRUE(done) << "the client never waited for the acceptance";
        }
    }

    QString file(const char* name) const { return exportDir() + QLatin1String(name); }
};

// Returns once the clock that stamps file times has passed `nanoseconds`.
void waitForTheClockToPass(qint64 nanoseconds)
{
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec > nanoseconds)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QByteArray base64Lines(const QByteArray& content)
{
    return content.toBase64();
}

struct ChangeCase : NamedRow {
    std::function<void(const QString& path)> change;
    QByteArray contentAfter;
};

class ChangedWhileSentTest : public SentFilesTest,
                             public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedWhileSentTest, StaysAndGoesOutWithTheNextRun)
{
    const ChangeCase& c = GetParam();
    writeFile(file("a/1.xml"), "<jedna/>");
    writeFile(file("a/2.xml"), "<dva/>");
    {
        ScriptedServer server(testCertificates().localhost,
                              acceptingServer(acceptance, setup.Username));
        send(server, [&] { c.change(file("a/2.xml")); });
        ASSERT_EQ(server.messages().size(), 1);
        EXPECT_TRUE(server.messages()[0].contains(base64Lines("<dva/>")));
    }
    EXPECT_FALSE(QFile::exists(file("a/1.xml")));
    ASSERT_TRUE(QFile::exists(file("a/2.xml"))) << "a file that is not the one sent was deleted";
    EXPECT_EQ(readFile(file("a/2.xml")), c.contentAfter);
    EXPECT_TRUE(runLog.lines.contains(czech("Soubor ") + Platform::toWindows1250(file("a/2.xml")) +
                                      czech(" se během odesílání změnil; zůstává a odejde při "
                                            "příštím odesílání.")))
        << runLog.lines.join('\n').toStdString();

    ScriptedServer next(testCertificates().localhost,
                        acceptingServer(acceptance, setup.Username, "5Yc4"));
    send(next);
    ASSERT_EQ(next.messages().size(), 1);
    EXPECT_TRUE(next.messages()[0].contains(base64Lines(c.contentAfter)));
    EXPECT_FALSE(QFile::exists(file("a/2.xml")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ChangedWhileSentTest,
    ::testing::Values(ChangeCase{"RewrittenInPlaceWithTheSameSize",
                                 [](const QString& path) {
                                     QFile rewritten(path);
                                     ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
                                     rewritten.write("<DVA/>");
                                 },
                                 "<DVA/>"},
                      ChangeCase{"ReplacedByARename",
                                 [](const QString& path) {
                                     QSaveFile replaced(path);
                                     ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
                                     replaced.write("<dva/>");
                                     ASSERT_TRUE(replaced.commit());
                                 },
                                 "<dva/>"},
                      ChangeCase{"WrittenOnAfterItsLastPiece",
                                 [](const QString& path) {
                                     QFile appended(path);
                                     ASSERT_TRUE(appended.open(QIODevice::Append));
                                     appended.write("<tri/>");
                                 },
                                 "<dva/><tri/>"}),
    RowName{});

// What a run killed between the acceptance and the deletions leaves behind: the journal's
// lines of the accepted batch, with each file's identity, and the files not yet deleted.
// (tests/runs/kill-at-deletion kills a real run there.)
TEST_F(SentFilesTest, FilesAKilledRunSentAreDeletedNotSentAgain)
{
    writeFile(file("a/2.xml"), "<dva/>");
    const auto identity = Mail::identityOfPath(file("a/2.xml"));
    ASSERT_TRUE(identity);
    Mail::Journal(programDirectory())
        .append(
            {{QDateTime::currentDateTimeUtc(), Mail::JournalEntry::Direction::Out, 6,
              QCryptographicHash::hash("<dva/>", QCryptographicHash::Sha256).toHex(),
              "4Xb3kL1zq9z7", 2, 2, "lekar@lumo.example@127.0.0.1", file("a/2.xml"), identity}});

    // Nothing to send: no connection at all (none is listening).
    ClosedPort closed;
    setup.SMTP = closed.port();
    makeRuns(testCertificates().caFile);
    EXPECT_TRUE(runs->RunOutgoing());
    EXPECT_FALSE(QFile::exists(file("a/2.xml")));
    EXPECT_TRUE(runLog.lines.contains(czech("Soubor ") + Platform::toWindows1250(file("a/2.xml")) +
                                      czech(" už byl odeslán (server zprávu přijal: "
                                            "4Xb3kL1zq9z7), nyní byl smazán.")))
        << runLog.lines.join('\n').toStdString();

    // The same name and content exported again: a new file, sent. (Written at least one
    // tick of the file system's clock later, as any real export is.)
    waitForTheClockToPass(identity->changedNs);
    writeFile(file("a/2.xml"), "<dva/>");
    ScriptedServer again(testCertificates().localhost,
                         acceptingServer(acceptance, setup.Username, "6Zd5"));
    send(again);
    ASSERT_EQ(again.messages().size(), 1);
    EXPECT_TRUE(again.messages()[0].contains(base64Lines("<dva/>")));
    EXPECT_FALSE(QFile::exists(file("a/2.xml")));
}

QByteArray messageIdOf(const QByteArray& message)
{
    for (const QByteArray& line : message.split('\n')) {
        if (line.toLower().startsWith("message-id:"))
            return line.mid(11).trimmed();
    }
    return {};
}

// The server got the end of the message and its answer never came: it may have the message
// or not. The files stay, and the next run sends them as the very same message.
TEST_F(SentFilesTest, MessageWhoseAnswerNeverCameGoesOutAgainAsItself)
{
    writeFile(file("a/1.xml"), "<jedna/>");
    writeFile(file("a/2.xml"), "<dva/>");
    Script unanswered = acceptingServer(acceptance, setup.Username);
    unanswered.resize(10); // up to the whole message
    unanswered.push_back(drop());
    QByteArray firstId;
    {
        ScriptedServer server(testCertificates().localhost, unanswered);
        setup.SMTP = server.port();
        EXPECT_FALSE(makeRuns(testCertificates().caFile).RunOutgoing());
        ASSERT_TRUE(server.waitUntilDone());
        ASSERT_EQ(server.messages().size(), 1);
        firstId = messageIdOf(server.messages()[0]);
    }
    ASSERT_FALSE(firstId.isEmpty());
    const QString record = programDirectory() + QLatin1String(Mail::UnansweredBatchFileName);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "it names the practice's files";
    EXPECT_TRUE(QFile::exists(file("a/1.xml")));
    EXPECT_TRUE(QFile::exists(file("a/2.xml")));

    // A run that cannot reach the server changes nothing of it, and the file exported
    // meanwhile never goes out under that Message-ID.
    writeFile(file("b/3.xml"), "<tri/>");
    {
        ClosedPort closed;
        setup.SMTP = closed.port();
        EXPECT_FALSE(makeRuns(testCertificates().caFile).RunOutgoing());
    }

    ScriptedServer again(testCertificates().localhost,
                         acceptingServer(acceptance, setup.Username, "8Bf7"), 2);
    send(again);
    ASSERT_EQ(again.messages().size(), 2);
    EXPECT_EQ(messageIdOf(again.messages()[0]), firstId);
    EXPECT_TRUE(again.messages()[0].contains(base64Lines("<jedna/>")));
    EXPECT_TRUE(again.messages()[0].contains(base64Lines("<dva/>")));
    EXPECT_FALSE(again.messages()[0].contains(base64Lines("<tri/>")));
    EXPECT_NE(messageIdOf(again.messages()[1]), firstId);
    EXPECT_TRUE(again.messages()[1].contains(base64Lines("<tri/>")));
    EXPECT_FALSE(QFile::exists(file("a/1.xml")));
    EXPECT_FALSE(QFile::exists(file("a/2.xml")));
    EXPECT_FALSE(QFile::exists(file("b/3.xml")));
    EXPECT_FALSE(QFile::exists(programDirectory() + QLatin1String(Mail::UnansweredBatchFileName)));
}

// The journal line alone proves nothing: a file of that name whose content differs, or
// whose identity does, is sent.
TEST_F(SentFilesTest, OnlyTheSameFileWithTheSameContentCountsAsSent)
{
    writeFile(file("a/1.xml"), "<jedna/>");
    const auto identity = Mail::identityOfPath(file("a/1.xml"));
    ASSERT_TRUE(identity);
    const QByteArray otherContent =
        QCryptographicHash::hash("<JEDNA/>", QCryptographicHash::Sha256).toHex();
    Mail::Journal(programDirectory())
        .append(
            {{QDateTime::currentDateTimeUtc(), Mail::JournalEntry::Direction::Out, 8, otherContent,
              "7Ae6", 1, 1, "lekar@lumo.example@127.0.0.1", file("a/1.xml"), identity}});

    ScriptedServer server(testCertificates().localhost,
                          acceptingServer(acceptance, setup.Username));
    send(server);
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages()[0].contains(base64Lines("<jedna/>")));
    EXPECT_FALSE(QFile::exists(file("a/1.xml")));
}

} // namespace
