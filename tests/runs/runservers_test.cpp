// The runs against the real test servers: batches go through Postfix into the drop
// Maildir, where they are decoded and counted; the provider's mailbox is filled directly
// in its Maildir and fetched through Dovecot.

#include "tests/runs/runfixture.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testmailboxes.h"

#include <sys/stat.h>

using namespace RunsTest;

namespace {

// Base for runs against the real test servers. It takes hosts, ports and accounts from the
// environment file the mailboxes object reads.
class RunServersTest : public RunsFixture {
protected:
    TestMailboxes mailboxes{QStringLiteral(LUMO_TEST_SERVERS_ENV)};

    void SetUp() override
    {
        // Precondition: the servers answer and both mailboxes start empty. Otherwise counts would
        // include earlier messages.
        ASSERT_TRUE(mailboxes.readyAndEmpty());
        setup.Host = setting("LUMO_TEST_HOST").toUtf8();
        setup.SMTP = setting("LUMO_TEST_SMTPS_PORT").toInt();
        setup.POP3 = setting("LUMO_TEST_POP3S_PORT").toInt();
        setup.Username = setting("LUMO_TEST_PROVIDER_USER").toUtf8();
        // ID holds the provider account's password. Tests change it to force a failed login.
        setup.ID = setting("LUMO_TEST_PROVIDER_PASSWORD").toUtf8();
    }

    QString setting(const char* key) const { return mailboxes.setting(key); }

    // The CA comes from the environment. The drop user is passed as the batches' recipient, so
    // sent messages land in the drop Maildir.
    Runs::MailRuns& makeRuns()
    {
        return RunsFixture::makeRuns(setting("LUMO_TEST_CA"), {},
                                     setting("LUMO_TEST_DROP_USER").toUtf8());
    }

    QList<Delivered> dropMessages(int atLeast = 0) const { return mailboxes.dropMessages(atLeast); }
    void putIntoMailbox(const QByteArray& message) { mailboxes.putIntoMailbox(message); }
    QStringList mailboxFiles(const char* userKey) const { return mailboxes.mailboxFiles(userKey); }
    // Read straight from disk to check what the run saved, not what the pane holds.
    QByteArray memoFile() const
    {
        return readFile(programDirectory() + QStringLiteral("memo.txt"));
    }
};

// The export tree of numbered files: subdirectory k holds the given number of files.
// Returns the paths in the order the run finds them.
QStringList writeExportTree(const QString& root, const QList<int>& perSubdirectory)
{
    QStringList paths;
    for (int k = 0; k < perSubdirectory.size(); ++k) {
        for (int i = 0; i < perSubdirectory[k]; ++i) {
            // Subdirectories d1, d2, … and files named with three-digit zero padding, e.g. i = 7
            // gives f007.xml. Sorting by name then matches creation order.
            const QString path =
                root + QStringLiteral("d%1/f%2.xml").arg(k + 1).arg(i, 3, 10, QLatin1Char('0'));
            // Each file's content names its subdirectory and index, so every attachment is
            // distinct and its position in the list can be found.
            writeFile(path, "<data subdirectory=\"" + QByteArray::number(k + 1) + "\" file=\"" +
                                QByteArray::number(i) + "\"/>\n");
            paths << path;
        }
    }
    return paths;
}

// Pairs each file name without its directory with its bytes, the same form a decoded message's
// attachments take.
QList<Attachment> asAttachments(const QStringList& paths)
{
    QList<Attachment> attachments;
    for (const QString& path : paths)
        attachments.append({QFileInfo(path).fileName(), readFile(path)});
    return attachments;
}

qsizetype countOf(const QByteArrayList& events, const QByteArray& e)
{
    return events.count(e);
}

// --- Outgoing ---

struct BatchCase : TestSupport::NamedRow {
    // Number of files in each subdirectory d1, d2, ….
    QList<int> perSubdirectory;
    // Expected batch sizes in sending order.
    QList<int> batches;
};

class BatchTest : public RunServersTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, FilesGoOutInBatchesOfAtMost64AndAreDeleted)
{
    const BatchCase& c = GetParam();
    const QStringList paths = writeExportTree(exportDir(), c.perSubdirectory);
    const QList<Attachment> files = asAttachments(paths);
    Runs::MailRuns& runs = makeRuns();

    const Runs::RunReport report = runs.RunOutgoing();
    // The error label is printed if the run fails, to show why.
    EXPECT_TRUE(report) << told.errorLabel.constData();
    EXPECT_EQ(report.filesSent, paths.size());

    // Waits for as many messages as batches, then checks that no more arrived.
    QList<Delivered> messages = dropMessages(int(c.batches.size()));
    ASSERT_EQ(messages.size(), c.batches.size());
    // In batch order: by the position of their first file.
    std::sort(messages.begin(), messages.end(), [&](const Delivered& a, const Delivered& b) {
        return files.indexOf(a.attachments.value(0)) < files.indexOf(b.attachments.value(0));
    });
    qsizetype first = 0;
    for (qsizetype m = 0; m < messages.size(); ++m) {
        SCOPED_TRACE(m);
        const int size = c.batches[m];
        // Each message holds the next slice of files. For {40, 25}, the first takes 64 files
        // across both subdirectories and the second takes the remaining 1.
        EXPECT_EQ(messages[m].attachments, files.mid(first, size));
        // The body states the batch's own file count.
        EXPECT_EQ(messages[m].body, "Pocet souboru: " + QByteArray::number(size));
        EXPECT_TRUE(messages[m].raw.contains("Subject: Odeslani dat do Lumo\n"));
        first += size;
    }
    QStringList subdirectories;
    for (int k = 1; k <= c.perSubdirectory.size(); ++k)
        subdirectories << QStringLiteral("d%1/").arg(k);
    // Sent files are deleted, but their subdirectories stay even when empty.
    EXPECT_EQ(entriesUnder(exportDir()), subdirectories) << "files deleted, directories kept";
    // One start status per batch, since each batch is a separate send.
    EXPECT_EQ(countOf(told.events, event("status", czech("Odesílání zahájeno."))),
              c.batches.size());
    // The final status carries only the last batch's count, e.g. 1 for 65 files.
    EXPECT_EQ(told.statusLabel, czech("Odesílání ukončeno. (Počet souborů:") +
                                    QByteArray::number(c.batches.last()) + ')');
    EXPECT_FALSE(told.events.contains("nothing to send"));
}

// 64 fits one message exactly, 65 spills one file into a second message, and 128 fills two.
INSTANTIATE_TEST_SUITE_P(
    Runs, BatchTest,
    ::testing::Values(BatchCase{"SixtyFourFilesInOneMessage", {64}, {64}},
                      BatchCase{"SixtyFiveFilesInTwoMessages", {40, 25}, {64, 1}},
                      BatchCase{"HundredTwentyEightFilesInTwoFullMessages", {100, 28}, {64, 64}}),
    TestSupport::RowName{});

// Each batch makes a connection of its own; Postfix takes the TLS session of the connection
// before, so a run of many batches does not pay a full handshake for each.
TEST_F(RunServersTest, BatchesAfterTheFirstResumeTheTlsSession)
{
    // 130 files give batches of 64, 64 and 2, so three connections.
    writeExportTree(exportDir(), {65, 65});
    Runs::MailRuns& runs = makeRuns();

    EXPECT_TRUE(runs.RunOutgoing()) << told.errorLabel.constData();

    EXPECT_EQ(dropMessages(3).size(), 3);
    QByteArrayList protocols;
    // Each connection logs one protocol line. Collecting them shows how each TLS session started.
    for (const QByteArray& line : runLog.lines) {
        if (line.startsWith("SSL protocol: "))
            protocols.append(line);
    }
    ASSERT_EQ(protocols.size(), 3) << runLog.lines.join('\n').constData();
    // Every connection but the first must report a resumed session.
    for (const QByteArray& line : protocols.mid(1))
        EXPECT_TRUE(line.endsWith(", session resumed")) << protocols.join('\n').constData();
}

TEST_F(RunServersTest, OnlyVisibleFilesOneLevelDownAreSentAndDeleted)
{
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "<one/>");
    writeFile(exportDir() + QStringLiteral("a/2.xml"), "<two/>");
    writeFile(exportDir() + QStringLiteral("b/3.xml"), "<three/>");
    writeFile(exportDir() + QStringLiteral("top.xml"), "directly in the export directory");
    writeFile(exportDir() + QStringLiteral("a/deeper/4.xml"), "two levels down");
    writeFile(exportDir() + QStringLiteral("a/.5.xml"), "still being written");
    writeFile(exportDir() + QStringLiteral(".hidden/6.xml"), "in a hidden directory");
    writeFile(exportDir() + QStringLiteral("onlyhidden/.7.xml"), "hidden");
    QDir().mkpath(exportDir() + QStringLiteral("empty"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(exportDir() + QStringLiteral("b/pipe")).constData(), 0600),
              0);
    // Everything except the three visible files one level down must survive, including the pipe in
    // b.
    QStringList kept = entriesUnder(exportDir());
    for (const char* sent : {"a/1.xml", "a/2.xml", "b/3.xml"})
        kept.removeOne(QLatin1String(sent));
    Runs::MailRuns& runs = makeRuns();

    EXPECT_TRUE(runs.RunOutgoing());

    const QList<Delivered> messages = dropMessages(1);
    ASSERT_EQ(messages.size(), 1);
    // Files are attached in the order found: a's two files, then b's.
    EXPECT_EQ(messages[0].attachments, (QList<Attachment>{{QStringLiteral("1.xml"), "<one/>"},
                                                          {QStringLiteral("2.xml"), "<two/>"},
                                                          {QStringLiteral("3.xml"), "<three/>"}}));
    EXPECT_EQ(messages[0].body, "Pocet souboru: 3");
    EXPECT_EQ(entriesUnder(exportDir()), kept);
    EXPECT_EQ(told.statusLabel, czech("Odesílání ukončeno. (Počet souborů:3)"));
    ASSERT_FALSE(runLog.lines.isEmpty());
    // The run opens and closes its log with the check lines.
    EXPECT_EQ(runLog.lines.first(), czech("Kontrola souborů v adresáři: ") + setup.Adr);
    EXPECT_EQ(runLog.lines.last(), czech("Kontrola ukončena"));
}

TEST_F(RunServersTest, RefusedMessagesLeaveEveryFileAndTheRunGoesOn)
{
    // A wrong password makes the server refuse every batch's login.
    setup.ID = "wrong";
    // 65 files give two batches, so the run goes on after the first refusal.
    writeExportTree(exportDir(), {40, 25});
    const QStringList before = entriesUnder(exportDir());
    Runs::MailRuns& runs = makeRuns();

    EXPECT_FALSE(runs.RunOutgoing());

    EXPECT_EQ(dropMessages().size(), 0);
    // Refused batches delete nothing.
    EXPECT_EQ(entriesUnder(exportDir()), before);
    // Both batches were tried; the last one's count closes the run.
    EXPECT_EQ(countOf(told.events, event("status", czech("Odesílání zahájeno."))), 2);
    // The authentication error is logged once for each batch.
    EXPECT_EQ(runLog.lines.count(czech("Chyba při ověřovaní uživatele.")), 2);
    EXPECT_EQ(told.statusLabel, czech("Odesílání ukončeno. (Počet souborů:1)"));
    EXPECT_EQ(told.errorLabel,
              czech("Chyba při ověřovaní uživatele. Nebyla přenesena žádná data."));
}

TEST_F(RunServersTest, DebugSendsButKeepsTheFiles)
{
    // Debug mode sends normally but skips deleting the sent files.
    debug = true;
    writeExportTree(exportDir(), {3});
    const QStringList before = entriesUnder(exportDir());
    Runs::MailRuns& runs = makeRuns();

    EXPECT_TRUE(runs.RunOutgoing());

    const QList<Delivered> messages = dropMessages(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].attachments.size(), 3);
    EXPECT_EQ(entriesUnder(exportDir()), before);
}

// --- Incoming ---

TEST_F(RunServersTest, ReceivedFilesAreSavedUnderFreeNamesAndAnnounced)
{
    // An existing file of the same name forces the received copies to take free names.
    writeFile(importDir() + QStringLiteral("vysledky.xml"), "left from before");
    putIntoMailbox(dataMessage("První zpráva", {{QStringLiteral("vysledky.xml"), "<one/>"}}));
    // Two messages with three attachments, two of them sharing the existing file's name.
    putIntoMailbox(dataMessage("Druhá zpráva\nřádek 2", {{QStringLiteral("vysledky.xml"), "<two/>"},
                                                         {QStringLiteral("lab.11n"), "lab"}}));
    Runs::MailRuns& runs = makeRuns();

    const Runs::RunReport report = runs.RunIncoming();
    EXPECT_TRUE(report) << told.errorLabel.constData();

    EXPECT_EQ(readFile(importDir() + QStringLiteral("vysledky.xml")), "left from before");
    // Free names add _1, _2, … in order of arrival. The existing file is untouched.
    EXPECT_EQ(readFile(importDir() + QStringLiteral("vysledky.xml_1")), "<one/>");
    EXPECT_EQ(readFile(importDir() + QStringLiteral("vysledky.xml_2")), "<two/>");
    EXPECT_EQ(readFile(importDir() + QStringLiteral("lab.11n")), "lab");
    // Four entries: the old file and the three received ones, nothing else.
    EXPECT_EQ(entriesUnder(importDir()).size(), 4);
    // The rename lines use the import path as configured, in Windows-1250.
    const QByteArray base = setup.AdrImp + "vysledky.xml";
    EXPECT_TRUE(runLog.lines.contains("Soubor " + base + czech(" přejmenován na ") + base + "_1"));
    EXPECT_TRUE(runLog.lines.contains("Soubor " + base + czech(" přejmenován na ") + base + "_2"));

    // Newest message on top, saved before this run's separating line went in.
    EXPECT_EQ(memoFile(), czech("\r\nDruhá zpráva\r\nřádek 2\r\nPrvní zpráva\r\n"));
    EXPECT_EQ(pane.content, (QByteArrayList{"", "", czech("Druhá zpráva"), czech("řádek 2"),
                                            czech("První zpráva")}));

    // Three files, counted over both messages.
    EXPECT_EQ(report.filesReceived, 3);
    // Run events in order. The empty error event clears the label before the count is told.
    EXPECT_EQ(told.runEvents(),
              (QByteArrayList{"run started", "receiving", event("status", czech("Příjem zahájen.")),
                              "error ", "received 3"}));
    // Fetched messages are deleted from the provider's mailbox.
    EXPECT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER"), QStringList()) << "deleted on the server";
}

// The window shows its notice and viewer, modal, while it handles "received".
TEST_F(RunServersTest, TickWhileTheReceivedFilesAreShownIsRefusedQuietly)
{
    // A waiting export file shows the nested tick sent nothing.
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    putIntoMailbox(dataMessage("", {{QStringLiteral("a.xml"), "a"}}));
    Runs::MailRuns& runs = makeRuns();
    qsizetype nestedEvents = -1;
    int nestedClears = -1;
    // Runs a tick while the run is telling what it received, measuring any events or clears that
    // tick adds.
    told.duringReceived = [&] {
        const qsizetype events = told.events.size();
        const int clears = runLog.clears;
        runs.Timer1Timer();
        nestedEvents = told.events.size() - events;
        nestedClears = runLog.clears - clears;
    };

    EXPECT_TRUE(runs.RunIncoming());

    // The tick was refused without a word and without clearing the log.
    EXPECT_EQ(nestedEvents, 0);
    EXPECT_EQ(nestedClears, 0);
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
    // The waiting file was not sent: the drop mailbox stays empty.
    EXPECT_EQ(dropMessages().size(), 0);
}

TEST_F(RunServersTest, EveryRunTellsWhatItReceivedAndSavesAChangedPane)
{
    setup.Opakovat = true;
    putIntoMailbox(dataMessage("Zpráva", {{QStringLiteral("a.xml"), "a"}}));
    Runs::MailRuns& runs = makeRuns();

    // The first run receives one file and changes the pane.
    EXPECT_EQ(runs.RunIncoming().filesReceived, 1);
    EXPECT_EQ(told.runEvents(),
              (QByteArrayList{"run started", "receiving", event("status", czech("Příjem zahájen.")),
                              "error ", "received 1"}));

    // The pane has changed: every later run saves it and adds a separating line, even when
    // nothing arrives.
    told.events.clear();
    // The second run finds an empty mailbox, yet still saves the changed pane.
    EXPECT_EQ(runs.RunIncoming().filesReceived, 0);
    // The saved memo is the pane before this run's separating line. The pane then gains one more
    // empty line at the top.
    EXPECT_EQ(memoFile(), czech("\r\n\r\nZpráva\r\n"));
    EXPECT_EQ(pane.content, (QByteArrayList{"", "", "", czech("Zpráva")}));
    EXPECT_TRUE(told.events.contains("received 0"));
}

TEST_F(RunServersTest, EmptyMailboxTellsNothingReceivedAndWritesNoMemo)
{
    Runs::MailRuns& runs = makeRuns();

    const Runs::RunReport report = runs.RunIncoming();

    EXPECT_TRUE(report) << told.errorLabel.constData();
    EXPECT_EQ(report.filesReceived, 0);
    EXPECT_EQ(told.runEvents(),
              (QByteArrayList{"run started", "receiving", event("status", czech("Příjem zahájen.")),
                              "error ", "received 0"}));
    // With an unchanged pane and nothing received, no memo file is written.
    EXPECT_FALSE(QFile::exists(programDirectory() + QStringLiteral("memo.txt")));
    // The pane keeps its single empty line and stays unmodified.
    EXPECT_EQ(pane.content, QByteArrayList{""});
    EXPECT_FALSE(pane.modified);
}

TEST_F(RunServersTest, FullPaneIsSavedAsItsNewest999Lines)
{
    setup.Opakovat = true;
    QByteArrayList lines;
    // 1500 numbered lines, more than the memo keeps.
    for (int i = 1; i <= 1500; ++i)
        lines << "radek " + QByteArray::number(i);
    pane.setLines(lines);
    putIntoMailbox(dataMessage("Nová zpráva", {}));
    Runs::MailRuns& runs = makeRuns();

    EXPECT_TRUE(runs.RunIncoming());

    QByteArrayList saved{"radek 1", czech("Nová zpráva")};
    saved << lines.mid(1, 997);
    ASSERT_EQ(saved.size(), 999);
    EXPECT_EQ(memoFile(), saved.join("\r\n") + "\r\n");
    // The pane is cut to the same lines and gets this run's empty separating line on top.
    EXPECT_EQ(pane.content, QByteArrayList{""} + saved);
}

// The mailbox not reached is told too (the window's count and picture stay as they were).
TEST_F(RunServersTest, FailedLoginTellsTheMailboxWasNotReached)
{
    // Wrong password: login fails before the mailbox is read.
    setup.ID = "wrong";
    putIntoMailbox(dataMessage("", {{QStringLiteral("a.xml"), "a"}}));
    Runs::MailRuns& runs = makeRuns();

    const Runs::RunReport report = runs.RunIncoming();

    EXPECT_FALSE(report);
    // -1 tells that the mailbox was not reached, unlike 0, which means an empty mailbox.
    EXPECT_EQ(report.filesReceived, -1);
    const QByteArrayList events = told.runEvents();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), "received -1");
    EXPECT_EQ(told.errorLabel,
              czech("Chyba při připojení k serveru. Nebyla přenesena žádná data."));
    // Nothing was saved to the import directory.
    EXPECT_EQ(entriesUnder(importDir()), QStringList());
    // The message is still on the server.
    EXPECT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER").size(), 1);
}

TEST_F(RunServersTest, ImportDirectoryThatCannotBeWrittenKeepsTheMessageInTheMailbox)
{
    setup.Opakovat = true;
    // A plain file where the import directory should be, so every write beneath it fails.
    writeFile(dir.filePath(QStringLiteral("not-a-directory")), "a file");
    // The import path is set to that file's name plus a slash, in Windows-1250.
    setup.AdrImp = Platform::toWindows1250(dir.filePath(QStringLiteral("not-a-directory/")));
    putIntoMailbox(dataMessage("Zpráva", {{QStringLiteral("a.xml"), "a"}}));
    Runs::MailRuns& runs = makeRuns();

    const Runs::RunReport report = runs.RunIncoming();
    EXPECT_FALSE(report);

    EXPECT_EQ(told.errorLabel, czech("Chyba při importu dat."));
    EXPECT_TRUE(runLog.lines.contains(czech("Chyba při importu dat.")));
    // No file counts as received, so at most 0.
    EXPECT_LE(report.filesReceived, 0);
    // Repetition is on, so the timer is rearmed after the import failure.
    EXPECT_TRUE(timer.isOn());
    // The message stays on the server because nothing could be saved.
    EXPECT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER").size(), 1) << "the message must not be lost";
}

} // namespace
