// A delivery report fetched from the mailbox: kept whole in the folder of returned
// messages, never taken apart into the import directory, told in Czech, and the returned
// batch's files marked in the journal.
#include "mail/journal.h"
#include "mail/returnedbatch.h"
#include "tests/mail/deliveryreports.h"
#include "tests/mail/mailtestfixture.h"
#include "tests/mail/receivefixture.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testfiles.h"
#include "tests/support/throwsmailerror.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

using namespace MailTest;
using namespace TestSupport;
using Mail::JournalEntry;

namespace {

// Central European time for the run log's dates, in a form that needs no time zone files.
class PragueTime {
public:
    // Saves TZ and whether it was set at all, then sets a POSIX rule of UTC+1 with summer time
    // (UTC+2) from the last Sunday of March to the last Sunday of October at 03:00, and calls
    // tzset so the C library reads it. A file is sent at 07:30 UTC in May, which falls in summer
    // time, so the run log shows 9:30.
    PragueTime() : m_was(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
    }
    // Restores the earlier state exactly, unsetting TZ if it was absent before, and calls tzset
    // again so later tests run in the zone they started with.
    ~PragueTime()
    {
        if (m_had)
            qputenv("TZ", m_was);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_was;
    bool m_had;
};

// Built the same way as the account the sending code records for each file, so the Returned
// entries written for a bounce can be compared with these seeded entries field by field.
const QByteArray account = user + "@127.0.0.1";

// Makes an outgoing journal entry with a fixed send time and values that tell the parts apart:
// part 1 gets size 101 and a digest of 64 'b' characters, part 2 gets size 102 and 64 'c'
// characters.
JournalEntry sent(const QByteArray& queueId, int part, int parts, const QString& path)
{
    return {QDateTime(QDate(2026, 5, 4), QTime(7, 30), QTimeZone::utc()),
            JournalEntry::Direction::Out,
            100 + part,
            QByteArray(64, char('a' + part)),
            queueId,
            part,
            parts,
            account,
            path};
}

// The TZ setting lasts as long as the fixture object, so SetUp and every receive in a test log
// their dates in Central European time.
class ReturnedTest : public ReceiveTest {
protected:
    PragueTime prague;
    // Two files of the batch that comes back, one of another batch.
    const std::vector<JournalEntry> batch{
        sent("4Xb3kL1zq9z7", 1, 2, QStringLiteral("/export/novak.xml")),
        sent("4Xb3kL1zq9z7", 2, 2, QStringLiteral("/export/dvorak.xml")),
    };
    // A different queue id with one part; because the tests expect exactly two Returned lines,
    // marking this file would be caught.
    const JournalEntry other = sent("7Yc2pQ", 1, 1, QStringLiteral("/export/jiny.xml"));

    // Ends with a slash so kept names can be appended; folder().chopped(1) gives the bare folder
    // path where later tests put a file in its way.
    QString folder() const
    {
        return programDirectory() + QLatin1String(Mail::ReturnedFolderName) + QLatin1Char('/');
    }
    // Hidden files are listed too, so a report saved under a dot name still counts.
    QStringList kept() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden); }

    // Seeds the journal with three Out entries in the order batch[0], batch[1], other; the
    // pipelining test relies on received entries following at indices 3 and 4.
    void SetUp() override
    {
        QDir().mkpath(importDir());
        QDir().mkpath(programDirectory());
        Mail::Journal(programDirectory()).append({batch[0], batch[1], other});
    }

    // An ASSERT here returns only from this helper, and the test body goes on afterwards. An empty
    // failures list means the client followed the script exactly, including which DELEs it sent.
    void receive(const Script& script)
    {
        ScriptedServer server(testCertificates().localhost, script);
        receivedCount_ = prepare(server.port()).ReceiveMail(messages, true);
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
    }

    // Keeps only Returned entries, in journal order, so they line up index by index with batch.
    std::vector<JournalEntry> returnedLines() const
    {
        std::vector<JournalEntry> lines;
        for (const JournalEntry& entry : Mail::Journal(programDirectory()).readAll().entries) {
            if (entry.direction == JournalEntry::Direction::Returned)
                lines.push_back(entry);
        }
        return lines;
    }
};

// Masks to the permission bits including setuid, setgid and sticky; a failed stat gives
// mode_t(-1), which never equals 0700 or 0600.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                     : mode_t(-1);
}

// The 9:30 is the 07:30 UTC send time of the seeded entries shown in summer time.
const QByteArray returnedText = czech("Dávka odeslaná 4. 5. 2026 v 9:30 se vrátila nedoručená.");
const QByteArray goneReason =
    czech("Důvod: adresát data@lumo.example, stav 5.1.1; odpověď serveru: mailbox unavailable");
const QByteArray resendText =
    czech("Data nebudou odeslána znovu sama; po odstranění příčiny je odešlete znovu.");

} // namespace

TEST_F(ReturnedTest, ReturnedBatchIsKeptWholeToldAndMarkedButNotImported)
{
    const QByteArray report = postfixBounce("4Xb3kL1zq9z7", {goneRecipient});
    receive(loggedIn(1) + fetched(1, report) + quit());

    EXPECT_EQ(QDir(importDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The bounce is not counted as a received message.
    EXPECT_EQ(receivedCount_, 0);
    ASSERT_EQ(kept().size(), 1);
    // The saved name ends with the queue id from the report, so it can be matched to its batch.
    EXPECT_TRUE(kept().front().endsWith(QStringLiteral("-4Xb3kL1zq9z7.eml")))
        << kept().front().toStdString();
    const QString keptFile = folder() + kept().front();
    EXPECT_EQ(readFile(keptFile), report) << "the message as it came, not taken apart";
    // The folder is accessible only to its owner, and the kept file can be read and written only
    // by its owner.
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    EXPECT_EQ(modeOf(keptFile), mode_t(0600));

    for (const QByteArray& line :
         {returnedText, goneReason, resendText,
          czech("Zpráva o doručení je uložena v ") + Platform::toWindows1250(keptFile) + '.',
          czech("Souborů dávky označených v deníku jako vrácené: 2")})
        EXPECT_TRUE(runLog.lines.contains(line)) << line.constData() << "\n"
                                                 << runLog.lines.join('\n').constData();
    // The messages shown to the user start with an empty line and hold only the bounce, reason and
    // resend lines; the file location and the marked-file count go to the run log alone.
    EXPECT_EQ(messages.lines, (QByteArrayList{"", returnedText, goneReason, resendText}));

    const std::vector<JournalEntry> returned = returnedLines();
    ASSERT_EQ(returned.size(), 2u);
    // Time is copied from the actual entry because it is set when the report is handled; every
    // other field must match the sent entry, and the marking time must be later than the send
    // time.
    for (std::size_t i = 0; i < returned.size(); ++i) {
        JournalEntry expected = batch[i];
        expected.direction = JournalEntry::Direction::Returned;
        expected.time = returned[i].time;
        EXPECT_EQ(Mail::journalLine(returned[i]), Mail::journalLine(expected));
        EXPECT_GT(returned[i].time, batch[i].time);
    }
}

TEST_F(ReturnedTest, ReportFetchedAgainIsKeptAgainButMarksTheFilesOnce)
{
    const QByteArray report = postfixBounce("4Xb3kL1zq9z7", {goneRecipient});
    receive(loggedIn(1) + fetched(1, report) + quit());
    receive(loggedIn(1) + fetched(1, report) + quit());
    // Each fetch saves a new file, but files already marked Returned are not marked a second time.
    EXPECT_EQ(kept().size(), 2) << "a kept report is never replaced";
    EXPECT_EQ(returnedLines().size(), 2u);
}

TEST_F(ReturnedTest, DelayedReportIsKeptAndLoggedOnly)
{
    // A delayed status (4.4.1) for the same queue id. The \x07 in the diagnostic shows up as '?'
    // in the log, and the part before the semicolon is dropped from the quoted server answer.
    const QByteArray report = reportMessage("delivery-status", postfixFields("4Xb3kL1zq9z7"),
                                            {{"data@lumo.example", "delayed", "4.4.1",
                                              "X-Postfix; connect to mx: Connection\x07 refused"}},
                                            returnedMessagePart("4Xb3kL1zq9z7"));
    receive(loggedIn(1) + fetched(1, report) + quit());

    EXPECT_EQ(QDir(importDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(kept().size(), 1);
    EXPECT_TRUE(runLog.lines.contains(czech("Dávka odeslaná 4. 5. 2026 v 9:30 zatím nebyla "
                                            "doručena; server se ji ještě pokusí doručit.")))
        << runLog.lines.join('\n').constData();
    EXPECT_TRUE(runLog.lines.contains(czech("Důvod: adresát data@lumo.example, stav 4.4.1; odpověď "
                                            "serveru: connect to mx: Connection? refused")))
        << runLog.lines.join('\n').constData();
    // A delay shows nothing to the user beyond the empty first line, and marks nothing.
    EXPECT_EQ(messages.lines, QByteArrayList{""});
    EXPECT_EQ(returnedLines().size(), 0u);
}

TEST_F(ReturnedTest, ReportOfABatchTheJournalDoesNotKnowSaysSo)
{
    // A queue id absent from the journal: the report is still kept, the log says no files can be
    // identified, and nothing is marked.
    receive(loggedIn(1) + fetched(1, postfixBounce("9ZZZ", {goneRecipient})) + quit());
    EXPECT_EQ(kept().size(), 1);
    EXPECT_TRUE(runLog.lines.contains(
        czech("Deník nezná odeslanou dávku s číslem zprávy 9ZZZ; vrácené soubory nelze určit.")))
        << runLog.lines.join('\n').constData();
    EXPECT_EQ(returnedLines().size(), 0u);
}

TEST_F(ReturnedTest, PipelinedMessagesBeforeAReportThatCannotBeKeptAreStillCommitted)
{
    // Messages 1 and 2 wait for their commit when message 3 fails: their files are still
    // saved and recorded, and their DELEs go out before QUIT; the report stays.
    writeFile(folder().chopped(1), "in the way");
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(3, true) +
            Script{expectExactly("RETR 1"),
                   retrieved(multipart("", {attachmentPart("filename=\"a.xml\"", "a")})),
                   expectExactly("RETR 2"),
                   retrieved(multipart("", {attachmentPart("filename=\"b.xml\"", "b")})),
                   expectExactly("RETR 3"),
                   retrieved(postfixBounce("4Xb3kL1zq9z7", {goneRecipient})),
                   expectExactly("DELE 1"), send("+OK deleted"), expectExactly("DELE 2"),
                   send("+OK deleted")} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    // ReceiveMail throws FileUnwritable for message 3, yet the script, which ends with DELE 1,
    // DELE 2 and QUIT and has no DELE 3, must still be matched exactly.
    EXPECT_TRUE(throwsMailError([&] { m.ReceiveMail(messages, true); },
                                Mail::MailErrorKind::FileUnwritable));
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.xml")}));
    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    // Indices 0 to 2 are the seeded sent files and 3 and 4 are a.xml and b.xml as saved in the
    // import directory.
    ASSERT_EQ(journal.entries.size(), 5u) << "the three sent files and the two received";
    EXPECT_EQ(journal.entries[3].path, importDir() + QStringLiteral("a.xml"));
    EXPECT_EQ(journal.entries[4].path, importDir() + QStringLiteral("b.xml"));
}

TEST_F(ReturnedTest, ReportThatCannotBeKeptStaysOnTheServer)
{
    // A file where the folder should be.
    writeFile(folder().chopped(1), "in the way");
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(1) + fetched(1, postfixBounce("4Xb3kL1zq9z7", {goneRecipient}), false) + quit());
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_TRUE(throwsMailError([&] { m.ReceiveMail(messages, true); },
                                Mail::MailErrorKind::FileUnwritable));
    ASSERT_TRUE(server.waitUntilDone());
    // The script holds no DELE, so an empty failures list shows the report was left on the server.
    EXPECT_EQ(server.failures(), QStringList()) << "no DELE";
    EXPECT_EQ(QDir(importDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(returnedLines().size(), 0u);
}
