/*
 * Receiving runs end to end: each test scripts the server side of a POP3 dialogue with
 * ScriptedServer and runs a TSecureMail against it through the fixture's prepare() or receive().
 * It then checks the import directory, the memo lines, the run log, the display, the journal and
 * the count ReceiveMail returns. The tests cover attachment names and collisions, and refetching
 * after a killed run, judged by the journal's entries and by placement intents. They also cover
 * failures at login, retrieval and deletion, pipelining and commits, size bounds, messages the
 * parser cannot walk, and charsets. Smaller tests drive Pop3Session, fittedName, saveAttachment
 * with each Placement, and shapeOf directly. A FAT image mounted through FUSE tests placement
 * where hard links are missing.
 */
#include "mail/attachmentstore.h"
#include "mail/messageshape.h"
#include "mail/placementintents.h"
#include "mail/pop3session.h"
#include "tests/mail/receivefixture.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testfiles.h"
#include "tests/support/throwsmailerror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace MailTest;
using namespace TestSupport;
using TestSupport::readFile;

TEST_F(ReceiveTest, SavesAttachmentsAndInsertsTextsNewestMessageFirst)
{
    // Message 1: text "A" and a.xml. Message 2 has the same file name with other content, so its
    // file must be renumbered.
    const QByteArray first = multipart("A\r\n", {attachmentPart("filename=\"a.xml\"", "<one/>")});
    // Only "B" of this text reaches the memo: the MIME notice, the blank line and the last line
    // are not taken.
    const QByteArray second =
        multipart("This message is in MIME format.\r\n\r\nB\r\nCommuniGate Pro\r\n",
                  {attachmentPart("filename=\"a.xml\"", "<two/>")});
    receive(loggedIn(2) + fetched(1, first) + fetched(2, second) + quit());

    EXPECT_EQ(receivedCount_, 2);
    EXPECT_FALSE(mail_->lastFailure().has_value());
    // The second a.xml takes the first free number, a.xml_1, so the earlier file is never
    // overwritten.
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("a.xml_1")}));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml")), QByteArray("<one/>"));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_1")), QByteArray("<two/>"));
    // prepare() seeds the memo with one empty line, and message 2's text sits above message 1's.
    EXPECT_EQ(messages.lines, (QByteArrayList{"", "B", "A"}));
    const QByteArray base = Platform::toWindows1250(importDir()) + "a.xml";
    // The rename is logged with full paths in their Windows-1250 form.
    EXPECT_TRUE(runLog.lines.contains("Soubor " + base + czech(" přejmenován na ") + base + "_1"));
    EXPECT_TRUE(runLog.lines.contains(czech("Počet přijatých zpráv: 2")));
}

TEST_F(ReceiveTest, NumberIsAppendedToTheNameTheAttachmentBrings)
{
    // Both the name and its first numbered form already exist before the run.
    QDir().mkpath(importDir());
    for (const char* name : {"a.xml", "a.xml_1"}) {
        QFile file(importDir() + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    receive(loggedIn(1) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "new")})) +
            quit());
    EXPECT_EQ(fileContent(QStringLiteral("a.xml")), QByteArray("kept"));
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_1")), QByteArray("kept"));
    // The numbering goes on past what exists, to _2, and leaves both older files as they were.
    EXPECT_EQ(fileContent(QStringLiteral("a.xml_2")), QByteArray("new"));
}

struct NameCase : NamedRow {
    QByteArray part;
    // Expected saved name; empty means nothing is saved and the count stays 0.
    QString savedAs; // empty: not saved
};

class ReceiveNameTest : public ReceiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReceiveNameTest, SavesUnderTheDecodedSafeName)
{
    receive(loggedIn(1) + fetched(1, multipart("", {GetParam().part})) + quit());
    if (GetParam().savedAs.isEmpty()) {
        EXPECT_EQ(importedNames(), QStringList());
        EXPECT_EQ(receivedCount_, 0);
    } else {
        EXPECT_EQ(importedNames(), QStringList{GetParam().savedAs});
        EXPECT_EQ(fileContent(GetParam().savedAs), QByteArray("data"));
        EXPECT_EQ(receivedCount_, 1);
    }
}

// Names come from RFC 2231 percent-encoding, RFC 2047 encoded-words, or the type's name parameter.
// Path characters, a leading dot and control bytes become "_": "..\lab/x:y*z?.xml" gives
// "_._lab_x_y_z_.xml". A text part with only a name is body text. Raw 8-bit names are read as
// UTF-8 where valid, and otherwise as Windows-1250.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveNameTest,
    ::testing::Values(
        NameCase{"Plain", attachmentPart("filename=\"v.11n\"", "data"), QStringLiteral("v.11n")},
        NameCase{"Rfc2231Czech",
                 attachmentPart("filename*=utf-8''v%C3%BDsledky%20%C4%8D.1.xml", "data"),
                 QString::fromUtf8("výsledky č.1.xml")},
        NameCase{"Rfc2047Czech",
                 attachmentPart("filename=\"=?iso-8859-2?Q?p=F8=EDjem.xml?=\"", "data"),
                 QString::fromUtf8("příjem.xml")},
        NameCase{"NameParameterOfTheType",
                 "Content-Type: application/octet-stream; name=\"typ.bin\"\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n" +
                     QByteArray("data").toBase64() + "\r\n",
                 QStringLiteral("typ.bin")},
        NameCase{"PathInTheName", attachmentPart("filename=\"..\\\\lab/x:y*z?.xml\"", "data"),
                 QStringLiteral("_._lab_x_y_z_.xml")},
        NameCase{"TextWithNameIsNoFile",
                 "Content-Type: text/plain; name=\"poznamka.txt\"\r\n"
                 "Content-Transfer-Encoding: 7bit\r\n\r\nnote\r\n",
                 QString()},
        NameCase{"TextAttachmentIsAFile",
                 attachmentPart("filename=\"zprava.txt\"", "data", "text/plain"),
                 QStringLiteral("zprava.txt")},
        // Visible to the practice software, to "Odstranit stažené soubory" and safe from the
        // clean-up of the program's own temporary files.
        NameCase{"DotDot", attachmentPart("filename=\"..\"", "data"), QStringLiteral("_.")},
        NameCase{"HiddenName", attachmentPart("filename=\".hidden.xml\"", "data"),
                 QStringLiteral("_hidden.xml")},
        NameCase{"ParentPath", attachmentPart("filename=\"../x.xml\"", "data"),
                 QStringLiteral("_._x.xml")},
        NameCase{"TemporaryPattern", attachmentPart("filename=\".lumomail-Ab12Cd.part\"", "data"),
                 QStringLiteral("_lumomail-Ab12Cd.part")},
        NameCase{"ControlCharactersRfc2231",
                 attachmentPart("filename*=utf-8''a%0Ab%1Bc%7Fd.xml", "data"),
                 QStringLiteral("a_b_c_d.xml")},
        NameCase{"ControlCharactersRfc2047",
                 attachmentPart("filename=\"=?utf-8?Q?a=0Ab=1Bc=09d.xml?=\"", "data"),
                 QStringLiteral("a_b_c_d.xml")},
        NameCase{"Raw8BitUtf8", attachmentPart("filename=\"p\xc5\x99\xc3\xadjem.xml\"", "data"),
                 QString::fromUtf8("příjem.xml")},
        NameCase{"Raw8BitWindows1250", attachmentPart("filename=\"p\xf8\xedjem_\xe8.xml\"", "data"),
                 QString::fromUtf8("příjem_č.xml")}),
    RowName{});

TEST_F(ReceiveTest, EmptyMailboxCountsZeroAndQuits)
{
    // An empty mailbox still runs through QUIT, and no count line is logged for it.
    receive(loggedIn(0) + quit());
    EXPECT_EQ(receivedCount_, 0);
    EXPECT_FALSE(runLog.lines.join('\n').contains(czech("Počet přijatých zpráv")));
}

TEST_F(ReceiveTest, RefusedRetrievalStaysAndRefusedDeletionIsReported)
{
    // RETR 1 is refused, so the script expects no DELE 1 and goes on to RETR 2. The DELE of
    // message 2 is then refused.
    receive(loggedIn(2) + Script{expectExactly("RETR 1"), send("-ERR locked")} +
            Script{expectExactly("RETR 2"),
                   retrieved(multipart("", {attachmentPart("filename=\"b.xml\"", "b")})),
                   expectExactly("DELE 2"), send("-ERR cannot")} +
            quit());
    // The file of message 2 counts, although the server would not delete it.
    EXPECT_EQ(receivedCount_, 1);
    // The deletion error is logged as one line, with the reason and the server's answer on the
    // next line.
    const qsizetype at = runLog.lines.indexOf(czech("Chyba při mazáni zprávy na serveru."));
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 1, runLog.lines.size());
    EXPECT_EQ(
        runLog.lines[at + 1],
        czech("Důvod: server odmítl smazat zprávu (příkaz DELE); odpověď serveru: -ERR cannot"));
    EXPECT_EQ(display.error,
              czech("Chyba při mazáni zprávy na serveru. Nebyla přenesena žádná data."));
}

TEST_F(ReceiveTest, WithoutDeletionEveryMessageStays)
{
    // The second argument false means no DELE is expected, and the message's text is still shown.
    receive(loggedIn(1) + fetched(1, multipart("x\r\n", {}), false) + quit(), false);
    EXPECT_EQ(messages.lines, (QByteArrayList{"", "x"}));
}

TEST_F(ReceiveTest, PartWithoutTransferEncodingBeeps)
{
    receive(loggedIn(1) + fetched(1, multipart("", {"Content-Type: text/plain\r\n\r\nhello\r\n"})) +
            quit());
    // One part without Content-Transfer-Encoding gives one beep.
    EXPECT_EQ(display.beeps, 1);
}

TEST_F(ReceiveTest, SinglePartMessageGivesItsTextAsBody)
{
    // The quoted-printable body is in ISO-8859-2. The last line starts with a dot, which
    // retrieved() doubles on the wire, so the client must undo the stuffing.
    const QByteArray message = "From: a@b\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=iso-8859-2\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                               "Dobr=FD den\r\n\r\n.te=E8ka\r\n";
    receive(loggedIn(1) + fetched(1, message) + quit());
    // The blank line between the two lines is not taken into the memo.
    EXPECT_EQ(messages.lines, (QByteArrayList{"", czech("Dobrý den"), czech(".tečka")}));
}

// A run killed after saving a message's files but before QUIT leaves the message in the
// mailbox. Here the "kill" is a connection dropped at DELE; the next run meets the message
// again.
struct RefetchCase : NamedRow {
    QByteArrayList uidlReply; // the answer to UIDL; empty: CAPA does not offer it
    QByteArray contentThen;   // of vysledky.xml when the message comes again
    // Whether the second run deletes: it is passed to receive() and adds the DELE step.
    bool deleteThen;
    // Import names after the second run.
    QStringList filesAfter;
    // Files the second run counts as received.
    int countThen;
};

class ReceiveRefetchTest : public ReceiveTest, public ::testing::WithParamInterface<RefetchCase> {
protected:
    Script session(const QByteArray& vysledky, const Script& afterRetrieval)
    {
        const RefetchCase& c = GetParam();
        // CAPA offers UIDL whenever a reply is given, even the -ERR one, so the client asks for
        // UIDL and meets the refusal.
        Script script{send("+OK POP3 ready"),
                      expectExactly("CAPA"),
                      c.uidlReply.isEmpty() ? send("+OK", "USER", ".")
                                            : send("+OK", "USER", "UIDL", "."),
                      expectExactly("USER " + user),
                      send("+OK"),
                      expectExactly("PASS " + password),
                      send("+OK logged in"),
                      expectExactly("STAT"),
                      send("+OK 1 1000")};
        if (!c.uidlReply.isEmpty()) {
            QByteArray reply;
            for (const QByteArray& line : c.uidlReply)
                reply += line + "\r\n";
            // The reply lines are joined with CRLF and sent raw, so "+OK", "1 uid-17" and "."
            // arrive as one multi-line answer.
            script.insert(script.end(), {expectExactly("UIDL"), sendRaw(reply)});
        }
        script = script + listed(1);
        // Two files; only vysledky.xml's content varies between runs.
        const QByteArray message =
            multipart("Data\r\n", {attachmentPart("filename=\"vysledky.xml\"", vysledky),
                                   attachmentPart("filename=\"lab.11n\"", "lab")});
        script.insert(script.end(), {expectExactly("RETR 1"), retrieved(message)});
        return script + afterRetrieval;
    }
};

TEST_P(ReceiveRefetchTest, SavesAgainOnlyWhatTheJournalCannotVouchFor)
{
    const RefetchCase& c = GetParam();
    {
        // First run: the server drops the connection at DELE. The files are saved and journalled,
        // but the message stays in the mailbox.
        ScriptedServer server(testCertificates().localhost,
                              session("<v/>", {expectExactly("DELE 1"), drop()}));
        Mail::TSecureMail& m = prepare(server.port());
        EXPECT_TRUE(
            throwsMailError([&] { m.ReceiveMail(messages, true); }, Mail::MailErrorKind::Network));
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
    }
    ASSERT_EQ(importedNames(),
              (QStringList{QStringLiteral("lab.11n"), QStringLiteral("vysledky.xml")}));

    // In the second run, DELE is expected only where the row deletes.
    Script then = c.deleteThen ? Script{expectExactly("DELE 1"), send("+OK")} : Script{};
    receive(session(c.contentThen, then + quit()), c.deleteThen);

    EXPECT_EQ(importedNames(), c.filesAfter);
    EXPECT_EQ(receivedCount_, c.countThen);
    // In every row the first vysledky.xml keeps its content; a changed copy goes to
    // vysledky.xml_1.
    EXPECT_EQ(fileContent(QStringLiteral("vysledky.xml")), QByteArray("<v/>"));
    EXPECT_EQ(messages.lines, (QByteArrayList{"", "Data"}))
        << "the text of a run that died never reached memo.txt, so it is copied again";

    // Every saved file has its line: the UIDL where the server gave one, the content's hash.
    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    // Two entries from the first run, plus one for each file the second run saves.
    ASSERT_EQ(journal.entries.size(), size_t(2 + c.countThen));
    for (const Mail::JournalEntry& entry : journal.entries) {
        EXPECT_EQ(entry.direction, Mail::JournalEntry::Direction::In);
        // uid-17 is recorded only where the UIDL reply has a listing line. The "-ERR not now"
        // reply and a CAPA without UIDL leave the id empty.
        EXPECT_EQ(entry.serverId, c.uidlReply.size() > 1 ? QByteArray("uid-17") : QByteArray());
        EXPECT_EQ(
            entry.sha256,
            QCryptographicHash::hash(readFile(entry.path), QCryptographicHash::Sha256).toHex())
            << entry.path.toStdString();
        EXPECT_EQ(entry.parts, 2);
    }
}

// Without a usable UIDL, both files are saved again as _1. A known UIDL with the same content
// gives only a DELE and a count of 0, but without deletion everything is saved again. A known UIDL
// with changed content saves only vysledky.xml again.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveRefetchTest,
    ::testing::Values(
        RefetchCase{"WithoutUidlEveryFileIsSavedAgain",
                    {},
                    "<v/>",
                    true,
                    {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"),
                     QStringLiteral("vysledky.xml"), QStringLiteral("vysledky.xml_1")},
                    2},
        RefetchCase{"UidlRefusedEveryFileIsSavedAgain",
                    {"-ERR not now"},
                    "<v/>",
                    true,
                    {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"),
                     QStringLiteral("vysledky.xml"), QStringLiteral("vysledky.xml_1")},
                    2},
        RefetchCase{"KnownUidlIsOnlyDeleted",
                    {"+OK", "1 uid-17", "."},
                    "<v/>",
                    true,
                    {QStringLiteral("lab.11n"), QStringLiteral("vysledky.xml")},
                    0},
        RefetchCase{"KnownUidlWithNodeleteIsSavedAgain",
                    {"+OK", "1 uid-17", "."},
                    "<v/>",
                    false,
                    {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"),
                     QStringLiteral("vysledky.xml"), QStringLiteral("vysledky.xml_1")},
                    2},
        RefetchCase{"KnownUidlWithOtherContentSavesWhatDiffers",
                    {"+OK", "1 uid-17", "."},
                    "<changed/>",
                    true,
                    {QStringLiteral("lab.11n"), QStringLiteral("vysledky.xml"),
                     QStringLiteral("vysledky.xml_1")},
                    1}),
    RowName{});

TEST_F(ReceiveTest, MessageKilledBetweenItsFilesGetsOnlyTheRest)
{
    // The first file was saved and recorded, then the run died.
    QDir().mkpath(importDir());
    // vysledky.xml is on disk with the same content the message brings.
    writeFile(importDir() + QStringLiteral("vysledky.xml"), "<v/>");
    // A journal entry of direction In for vysledky.xml under uid-9, with the SHA-256 of its
    // content, stands for the file the killed run recorded.
    Mail::JournalEntry first{QDateTime::currentDateTimeUtc(),
                             Mail::JournalEntry::Direction::In,
                             4,
                             QCryptographicHash::hash("<v/>", QCryptographicHash::Sha256).toHex(),
                             "uid-9",
                             1,
                             2,
                             user + "@127.0.0.1",
                             importDir() + QStringLiteral("vysledky.xml")};
    QDir().mkpath(programDirectory());
    Mail::Journal(programDirectory()).append({first});

    const QByteArray message = multipart("", {attachmentPart("filename=\"vysledky.xml\"", "<v/>"),
                                              attachmentPart("filename=\"lab.11n\"", "lab")});
    receive(loggedInWithUids({"uid-9"}) + fetched(1, message) + quit());

    // Only lab.11n is new; vysledky.xml is vouched for by the journal and is not saved a second
    // time.
    EXPECT_EQ(importedNames(),
              (QStringList{QStringLiteral("lab.11n"), QStringLiteral("vysledky.xml")}));
    EXPECT_EQ(receivedCount_, 1);
}

// A file in the import directory counts as saved from a message only where the journal
// records it, or where a run killed between placing it and recording it noted the intent
// to place it: the same result sent again is a new delivery, whatever files hold it.
struct UnrecordedFileCase : NamedRow {
    QList<std::pair<QString, QByteArray>> filesBefore; // name, content
    QByteArrayList intentsBefore;                      // "uid name" of a killed run
    QByteArrayList uids;                               // of the messages, each with vysledky.xml
    // Names in the import directory after the run, sorted.
    QStringList filesAfter;
    // The count ReceiveMail returns.
    int received;
};

class ReceiveUnrecordedFileTest : public ReceiveTest,
                                  public ::testing::WithParamInterface<UnrecordedFileCase> {};

TEST_P(ReceiveUnrecordedFileTest, OnlyAnIntentMakesAFileCountAsSaved)
{
    const UnrecordedFileCase& c = GetParam();
    QDir().mkpath(importDir());
    QDir().mkpath(programDirectory());
    // Files present before the run, none of them in the journal.
    for (const auto& [name, content] : c.filesBefore)
        writeFile(importDir() + name, content);
    Mail::PlacementIntents intents(programDirectory());
    // Each "uid name" is split at its space into the message id and a file name in the import
    // directory. Each intent carries the hash of "<v/>".
    for (const QByteArray& intent : c.intentsBefore) {
        const QByteArrayList words = intent.split(' ');
        intents.note({QDateTime::currentDateTimeUtc(), Mail::JournalEntry::Direction::In, 4,
                      QCryptographicHash::hash("<v/>", QCryptographicHash::Sha256).toHex(),
                      words[0], 1, 2, user + "@127.0.0.1",
                      importDir() + QString::fromUtf8(words[1])});
    }

    const QByteArray message = multipart("", {attachmentPart("filename=\"vysledky.xml\"", "<v/>"),
                                              attachmentPart("filename=\"lab.11n\"", "lab")});
    Script fetches;
    // Each uid gets the same two-file message, numbered 1 and up.
    for (int number = 1; number <= c.uids.size(); ++number)
        fetches = fetches + fetched(number, message);
    receive(loggedInWithUids(c.uids) + fetches + quit());

    EXPECT_EQ(importedNames(), c.filesAfter);
    EXPECT_EQ(receivedCount_, c.received);
    // Every file of the messages is in the journal, each under a name of its own.
    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    // Two entries per message: a file recognised by its intent is journalled as well, though it is
    // not counted as received.
    ASSERT_EQ(journal.entries.size(), size_t(2 * c.uids.size()));
    QSet<QString> paths;
    for (const Mail::JournalEntry& entry : journal.entries) {
        paths.insert(entry.path);
        EXPECT_EQ(
            entry.sha256,
            QCryptographicHash::hash(readFile(entry.path), QCryptographicHash::Sha256).toHex())
            << entry.path.toStdString();
    }
    // No two entries share a path, so each file is recorded once.
    EXPECT_EQ(paths.size(), 2 * c.uids.size());
    EXPECT_FALSE(
        QFileInfo::exists(programDirectory() + QLatin1String(Mail::PlacementIntentsFileName)))
        << "the server committed the deletions: no intent is needed any more";
}

// A killed run's intent vouches for vysledky.xml_1 only. lab.11n, with other content and no
// intent, is saved again as lab.11n_1, while vysledky.xml with "<older/>" is left alone. Equal
// content alone vouches for nothing, within one run or across runs. An intent under uid-1 does not
// cover uid-2.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveUnrecordedFileTest,
    ::testing::Values(
        UnrecordedFileCase{"KilledRunPlacedButDidNotRecord",
                           {{QStringLiteral("vysledky.xml"), "<older/>"},
                            {QStringLiteral("vysledky.xml_1"), "<v/>"},
                            {QStringLiteral("lab.11n"), "other lab"}},
                           {"uid-5 vysledky.xml_1"},
                           {"uid-5"},
                           {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"),
                            QStringLiteral("vysledky.xml"), QStringLiteral("vysledky.xml_1")},
                           1},
        UnrecordedFileCase{"SameResultTwiceInOneRun",
                           {},
                           {},
                           {"uid-1", "uid-2"},
                           {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"),
                            QStringLiteral("vysledky.xml"), QStringLiteral("vysledky.xml_1")},
                           4},
        UnrecordedFileCase{
            "SameResultAgainInALaterRun",
            {{QStringLiteral("vysledky.xml"), "<v/>"}, {QStringLiteral("lab.11n"), "lab"}},
            {},
            {"uid-2"},
            {QStringLiteral("lab.11n"), QStringLiteral("lab.11n_1"), QStringLiteral("vysledky.xml"),
             QStringLiteral("vysledky.xml_1")},
            2},
        UnrecordedFileCase{"IntentOfAnotherMessage",
                           {{QStringLiteral("vysledky.xml"), "<v/>"}},
                           {"uid-1 vysledky.xml"},
                           {"uid-2"},
                           {QStringLiteral("lab.11n"), QStringLiteral("vysledky.xml"),
                            QStringLiteral("vysledky.xml_1")},
                           2}),
    RowName{});

// A name too long for the file system was shortened when the killed run placed it: the
// intent names the very name it was given, so it is recognised all the same.
TEST_F(ReceiveTest, KilledRunsShortenedNameIsRecognisedByItsIntent)
{
    QDir().mkpath(importDir());
    QDir().mkpath(programDirectory());
    // 300 letters plus ".xml" make 304 bytes, past the 255-byte limit.
    const QString longName = QString(300, QLatin1Char('v')) + QStringLiteral(".xml");
    // The same shortening the client applies, so `placed` is the name the killed run would have
    // given the file.
    const QString placed = importDir() + Mail::fittedName(longName, {}, 255);
    writeFile(placed, "<v/>");
    Mail::PlacementIntents(programDirectory())
        .note({QDateTime::currentDateTimeUtc(), Mail::JournalEntry::Direction::In, 4,
               QCryptographicHash::hash("<v/>", QCryptographicHash::Sha256).toHex(), "uid-7", 1, 1,
               user + "@127.0.0.1", placed});

    const QByteArray message =
        multipart("", {attachmentPart("filename=\"" + longName.toUtf8() + '"', "<v/>")});
    receive(loggedInWithUids({"uid-7"}) + fetched(1, message) + quit());

    // Nothing new is written beside the shortened file.
    EXPECT_EQ(importedNames().size(), 1) << importedNames().join(u' ').toStdString();
    // The intent makes the file count as saved, so nothing counts as received.
    EXPECT_EQ(receivedCount_, 0);
    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    ASSERT_EQ(journal.entries.size(), 1u);
    // The intent is turned into a journal entry under the very path it named.
    EXPECT_EQ(journal.entries[0].path, placed);
}

struct LoginFailure : NamedRow {
    Script script;
    bool connectTexts; // else the user texts
};

class ReceiveLoginTest : public ReceiveTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(ReceiveLoginTest, ReportsItsTextsAndLeavesTheCountAtMinusOne)
{
    receive(GetParam().script);
    EXPECT_TRUE(mail_->lastFailure().has_value());
    // A failure before the mailbox is read leaves the count at -1, not 0.
    EXPECT_EQ(receivedCount_, -1);
    const QByteArray text = GetParam().connectTexts ? czech("Chyba při připojení k serveru.")
                                                    : czech("Chyba při ověřovaní uživatele.");
    // The text is logged once, and the display adds the note that no data was transferred.
    EXPECT_EQ(runLog.lines.count(text), 1);
    EXPECT_EQ(display.error, text + czech(" Nebyla přenesena žádná data."));
}

// A refused greeting, a USER refused after a failed CAPA, a refused password, and a drop after the
// greeting all expect the connect text. A refused STAT expects the user text, and the client still
// says QUIT.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveLoginTest,
    ::testing::Values(
        LoginFailure{"GreetingRefused", {send("-ERR busy"), stall()}, true},
        LoginFailure{"WithoutCapaUserRefused",
                     {send("+OK hi"), expectExactly("CAPA"), send("-ERR unknown command"),
                      expectExactly("USER " + user), send("-ERR no"), stall()},
                     true},
        LoginFailure{"WrongPassword",
                     {send("+OK hi"), expectExactly("CAPA"), send("+OK", "."),
                      expectExactly("USER " + user), send("+OK"), expectExactly("PASS " + password),
                      send("-ERR [AUTH] failed"), stall()},
                     true},
        LoginFailure{"DroppedAfterGreeting", {send("+OK hi"), drop()}, true},
        LoginFailure{"StatRefused",
                     Script{send("+OK hi"), expectExactly("CAPA"), send("-ERR"),
                            expectExactly("USER " + user), send("+OK"),
                            expectExactly("PASS " + password), send("+OK"), expectExactly("STAT"),
                            send("-ERR mailbox locked")} +
                         quit(),
                     false}),
    RowName{});

TEST_F(ReceiveTest, LostConnectionInTheLoopKeepsWhatWasSavedAndTheRestOnTheServer)
{
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "a")})) +
            Script{expectExactly("RETR 2"), sendRaw("+OK\r\nFrom: x\r\nSubject: half"), drop()});
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_TRUE(
        throwsMailError([&] { m.ReceiveMail(messages, true); }, Mail::MailErrorKind::Network));
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    // ReceiveMail left as an exception: the files it saved are those the journal records.
    EXPECT_EQ(Mail::Journal(programDirectory()).readAll().entries.size(), 1u);
    // Nothing of the cut message reaches the import directory.
    EXPECT_EQ(importedNames(), QStringList{QStringLiteral("a.xml")}) << "no partial file";
}

// With PIPELINING the next RETR goes out before a message is stored, and the stored
// messages are deleted together once their files and journal lines are synced: the script
// follows the order the server sees.
TEST_F(ReceiveTest, PipeliningFetchesAheadAndDeletesOnlyStoredMessages)
{
    // With pipelining, RETR 2 and RETR 3 go out before message 1 is stored. The refused RETR 2 is
    // skipped, and DELE 1 and DELE 3 are sent together only after both are stored.
    receive(loggedIn(3, true) +
            Script{expectExactly("RETR 1"),
                   retrieved(multipart("", {attachmentPart("filename=\"a.xml\"", "a")})),
                   expectExactly("RETR 2"), send("-ERR locked"), expectExactly("RETR 3"),
                   retrieved(multipart("", {attachmentPart("filename=\"c.xml\"", "c")})),
                   expectExactly("DELE 1"), send("+OK deleted"), expectExactly("DELE 3"),
                   send("-ERR cannot")} +
            quit());
    // DELE 3 is refused, yet both files count.
    EXPECT_EQ(receivedCount_, 2);
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("c.xml")}));
    EXPECT_EQ(fileContent(QStringLiteral("c.xml")), QByteArray("c"));
    EXPECT_EQ(display.error,
              czech("Chyba při mazáni zprávy na serveru. Nebyla přenesena žádná data."));
}

// A part without Content-Transfer-Encoding makes the display beep just before the part is
// saved; there the test takes the import directory away, so that saving fails.
QByteArray unsavablePart(const QByteArray& name)
{
    // No Content-Transfer-Encoding, so the display beeps for this part.
    return "Content-Type: application/xml\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n<b/>\r\n";
}

TEST_F(ReceiveTest, PipeliningReadsTheMessageSentAheadBeforeQuittingOnAFailure)
{
    // The first message cannot be saved while the second is already on its way: that one
    // is read and dropped, neither is deleted, and the server gets its QUIT.
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2, true) +
            Script{expectExactly("RETR 1"), retrieved(multipart("", {unsavablePart("a.xml")})),
                   expectExactly("RETR 2"),
                   retrieved(multipart("", {attachmentPart("filename=\"b.xml\"", "b")}))} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    // The import directory is taken away at the beep, and `moved` is where its files can be listed
    // afterwards.
    const QString moved = takeImportDirectoryAwayAtTheBeep();
    EXPECT_TRUE(throwsMailError([&] { m.ReceiveMail(messages, true); },
                                Mail::MailErrorKind::FileUnwritable));
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    // Empty: the first message could not be saved, and the second was read off the connection but
    // not stored.
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList{});
}

// Up to MessagesPerCommit stored messages share the syncs before their DELEs; the next
// commit holds the rest.
TEST_F(ReceiveTest, PipeliningDeletesStoredMessagesInCommitsOfBoundedSize)
{
    // One more than a commit holds, so the deletions take two commits.
    const int count = Mail::MessagesPerCommit + 1;
    Script script = loggedIn(count, true);
    for (int number = 1; number <= count; ++number) {
        const QByteArray name = "r" + QByteArray::number(number) + ".xml";
        script.push_back(expectExactly("RETR " + QByteArray::number(number)));
        // The filename is a bare token, unquoted.
        script.push_back(retrieved(multipart("", {attachmentPart("filename=" + name, name)})));
    }
    // The script expects every RETR before any DELE, then DELE 1 onwards in order.
    for (int number = 1; number <= count; ++number)
        script.insert(script.end(),
                      {expectExactly("DELE " + QByteArray::number(number)), send("+OK deleted")});
    receive(script + quit());
    EXPECT_EQ(receivedCount_, count);
    EXPECT_EQ(importedNames().size(), count);
    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    ASSERT_EQ(journal.entries.size(), size_t(count));
    // Journal entries follow the messages' order, so the last entry is the last message's file.
    EXPECT_EQ(journal.entries.back().path, importDir() + QStringLiteral("r%1.xml").arg(count));
}

// Every file waiting for its commit holds a descriptor: a message of more files than a
// process may hold open is committed in steps, and deleted after its last file.
TEST_F(ReceiveTest, MessageOfMoreFilesThanDescriptorsIsCommittedInSteps)
{
    // Three commits' worth of files in a single message.
    const int files = 3 * Mail::FilesPerCommit;
    QByteArrayList parts;
    for (int file = 1; file <= files; ++file) {
        const QByteArray name = "f" + QByteArray::number(file) + ".xml";
        parts << attachmentPart("filename=" + name, name);
    }
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit lowered = before;
    // The limit is FilesPerCommit + 200 descriptors. That is below 3 × FilesPerCommit whenever
    // FilesPerCommit exceeds 100, so the files cannot all be held open at once.
    lowered.rlim_cur = rlim_t(Mail::FilesPerCommit + 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    receive(loggedIn(1) + fetched(1, multipart("", parts)) + quit());
    ::setrlimit(RLIMIT_NOFILE, &before);

    // Every file is saved and counted despite the lowered limit.
    EXPECT_EQ(receivedCount_, files);
    EXPECT_EQ(importedNames().size(), files);
    // One journal entry per file: the steps together record the whole message.
    EXPECT_EQ(Mail::Journal(programDirectory()).readAll().entries.size(), size_t(files));
}

// quit() reads the replies still owed before QUIT's own: here the server refuses QUIT,
// which only a client that read the message first can notice.
TEST(Pop3SessionTest, QuitReadsTheRepliesStillOwedFirst)
{
    // No CAPA or login: the session sends RETR right after the greeting, and the test drives
    // Pop3Session directly.
    ScriptedServer server(testCertificates().localhost,
                          {send("+OK POP3 ready"), expectExactly("RETR 1"),
                           retrieved(multipart("x\r\n", {})), expectExactly("QUIT"),
                           send("-ERR not now"), closeConnection()});
    Mail::TrafficLog log{QString()};
    Platform::TlsOptions options;
    options.caFile = testCertificates().caFile;
    Mail::MailConnection connection(options, log, [] {});
    connection.connect("127.0.0.1", server.port());
    Mail::Pop3Session pop3(connection);
    pop3.readGreeting();
    // Sends RETR without reading its answer, so the message reply is still owed when quit() is
    // called.
    pop3.sendRetrieve(1);
    // quit() must read the message, then QUIT's "-ERR not now", and throw on that answer.
    EXPECT_THROW(pop3.quit(), Mail::MailError);
    connection.close();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
}

// LIST tells the sizes before anything is retrieved: a message over the bound is passed
// over, stays on the server, and the run goes on, so that the deletions of the others
// stand.
TEST_F(ReceiveTest, MessageListedOverTheBoundIsPassedOverAndTheRunGoesOn)
{
    // Bounds the size a message may have to be retrieved at all.
    messageSizeLimit = 1000;
    const QByteArray small = multipart("", {attachmentPart("filename=\"a.xml\"", "<a/>")});
    Script script = loggedIn(3);
    // Drops STAT and its answer from loggedIn(3): with a size limit set, the script expects LIST
    // right after login.
    script.resize(script.size() - 2); // LIST answered below
    // Message 2 is listed at 5000000 bytes, so the script has no RETR 2; messages 1 and 3 are
    // retrieved and deleted.
    receive(script +
            Script{expectExactly("LIST"), send("+OK", "1 200", "2 5000000", "3 300", "."),
                   expectExactly("RETR 1"), retrieved(small), expectExactly("DELE 1"), send("+OK"),
                   expectExactly("RETR 3"), retrieved(small), expectExactly("DELE 3"),
                   send("+OK")} +
            quit());

    // The two copies of a.xml from messages 1 and 3.
    EXPECT_EQ(importedNames(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("a.xml_1")}));
    EXPECT_TRUE(runLog.lines.contains(czech("Zpráva 2 zůstává na serveru: je příliš velká (5000000 "
                                            "bajtů, přijímá se nejvýše 1000 bajtů).")))
        << runLog.lines.join('\n').toStdString();
}

// A mailbox that claims billions of messages: the ids kept are those of the messages a run
// takes, whatever the listing holds.
TEST(Pop3SessionTest, ListingsKeepOnlyTheMessagesARunTakes)
{
    ScriptedServer server(testCertificates().localhost,
                          {send("+OK POP3 ready"), expectExactly("UIDL"),
                           send("+OK", "1 a", "2 b", "3 c", "4 d", "."), expectExactly("LIST"),
                           send("+OK", "1 10", "2 20", "3 30", "4 40", "."), closeConnection()});
    Mail::TrafficLog log{QString()};
    Platform::TlsOptions options;
    options.caFile = testCertificates().caFile;
    Mail::MailConnection connection(options, log, [] {});
    connection.connect("127.0.0.1", server.port());
    Mail::Pop3Session pop3(connection);
    pop3.readGreeting();
    // The count passed is 2147483647 and the run takes 2, so only ids 1 and 2 are kept from the
    // four-line listing.
    const QHash<int, QByteArray> ids = pop3.uniqueIds(2147483647, 2);
    EXPECT_EQ(ids, (QHash<int, QByteArray>{{1, "a"}, {2, "b"}}));
    // Taking 3 keeps sizes 1 to 3 of the four listed.
    const QHash<int, qint64> sizes = pop3.sizes(2147483647, 3);
    EXPECT_EQ(sizes, (QHash<int, qint64>{{1, 10}, {2, 20}, {3, 30}}));
    connection.close();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
}

TEST_F(ReceiveTest, FileThatCannotBeSavedStopsWithoutDeletingItsMessage)
{
    // The first message is stored and deleted; the second cannot be saved, so it is not
    // deleted, and QUIT commits the first deletion only.
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "a")})) +
            Script{expectExactly("RETR 2"), retrieved(multipart("", {unsavablePart("b.xml")}))} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    const QString moved = takeImportDirectoryAwayAtTheBeep();
    EXPECT_TRUE(throwsMailError([&] { m.ReceiveMail(messages, true); },
                                Mail::MailErrorKind::FileUnwritable));
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    // Only message 1's file was saved; the directory moved at the beep shows it.
    EXPECT_EQ(QDir(moved).entryList(QDir::Files), QStringList{QStringLiteral("a.xml")});
}

// Names longer than the file system takes (255 bytes here) are shortened, keeping the
// extension and the "_k", and the run goes on.
struct LongNameCase : NamedRow {
    QString attachmentName;
    QStringList present; // already in the import directory
    // The name the file is expected under, which the run also logs as the target of the rename.
    QString savedAs;
};

class ReceiveLongNameTest : public ReceiveTest,
                            public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(ReceiveLongNameTest, ShortensKeepingTheExtensionAndTheNumber)
{
    QDir().mkpath(importDir());
    for (const QString& name : GetParam().present) {
        QFile file(importDir() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    // Sent percent-encoded in RFC 2231 form, so the long UTF-8 name arrives whole.
    const QByteArray encoded = GetParam().attachmentName.toUtf8().toPercentEncoding();
    // Message 2 shows that the run goes on after the shortened save.
    receive(loggedIn(2) +
            fetched(1, multipart("", {attachmentPart("filename*=utf-8''" + encoded, "data")})) +
            fetched(2, multipart("", {attachmentPart("filename=\"next.xml\"", "next")})) + quit());
    EXPECT_EQ(fileContent(GetParam().savedAs), QByteArray("data"));
    EXPECT_EQ(fileContent(QStringLiteral("next.xml")), QByteArray("next"));
    EXPECT_EQ(receivedCount_, 2);
    // The rename is logged from the full path under the attachment's name to the shortened one,
    // both in Windows-1250 form.
    const QByteArray logged =
        czech(" přejmenován na ") + Platform::toWindows1250(importDir() + GetParam().savedAs);
    EXPECT_TRUE(runLog.lines.contains(
        "Soubor " + Platform::toWindows1250(importDir() + GetParam().attachmentName) + logged))
        << runLog.lines.join('\n').toStdString();
}

// 304 bytes are cut to 251 + 4 = 255. 130 two-byte letters are cut to 125, which with ".xml" make
// 254 bytes, since 126 letters would make 256. A 255-byte name that already exists needs "_1", so
// its stem drops to 249 letters: 249 + 4 + 2 = 255.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveLongNameTest,
    ::testing::Values(LongNameCase{"AsciiOver255",
                                   QString(300, u'n') + QStringLiteral(".xml"),
                                   {},
                                   QString(251, u'n') + QStringLiteral(".xml")},
                      // 2 bytes a letter: 130 letters are 260 bytes.
                      LongNameCase{"CzechOver255Bytes",
                                   QString(130, u'č') + QStringLiteral(".xml"),
                                   {},
                                   QString(125, u'č') + QStringLiteral(".xml")},
                      LongNameCase{"TooLongOnlyWithTheNumber",
                                   QString(251, u'a') + QStringLiteral(".xml"),
                                   {QString(251, u'a') + QStringLiteral(".xml")},
                                   QString(249, u'a') + QStringLiteral(".xml_1")}),
    RowName{});

// The extension and the number are kept, and the stem takes what is left of the byte limit.
TEST(AttachmentNameTest, FittedNameCutsWholeCharactersAndKeepsTheExtension)
{
    EXPECT_EQ(Mail::fittedName(QStringLiteral("kratke.xml"), QStringLiteral("_1"), 255),
              QStringLiteral("kratke.xml_1"));
    // "abcdef.xml" into 10 bytes: ".xml" and "_12" take 7, leaving 3 bytes of the stem.
    EXPECT_EQ(Mail::fittedName(QStringLiteral("abcdef.xml"), QStringLiteral("_12"), 10),
              QStringLiteral("abc.xml_12"))
        << "3 bytes of the stem, the extension, the number";
    // A letter of two bytes is never split.
    EXPECT_EQ(Mail::fittedName(QString::fromUtf8("ččč.x"), QString(), 5), QString::fromUtf8("č.x"));
    // A character outside the basic plane (4 bytes, a surrogate pair) is cut whole.
    EXPECT_EQ(Mail::fittedName(QString::fromUtf8("a😀😀.x"), QString(), 6), QString::fromUtf8("a.x"));
    // An extension too long to keep is cut like the rest.
    EXPECT_EQ(Mail::fittedName(QStringLiteral("a.") + QString(20, u'e'), QString(), 8),
              QStringLiteral("a.eeeeee"));
}

TEST_F(ReceiveTest, ForwardedMessagesAreSavedUnderTheirNameOrAMadeUpOne)
{
    const QByteArray inner = "From: lab@example.cz\r\nSubject: vysledky\r\n"
                             "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHodnoty\r\n";
    // The named forward is 7bit, with its filename in the disposition.
    const QByteArray named = "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\n"
                             "Content-Disposition: attachment; filename=\"puvodni.eml\"\r\n\r\n" +
                             inner;
    // The unnamed 8bit forward has no name of its own, so the client makes one up.
    const QByteArray unnamed =
        "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + inner;
    receive(loggedIn(1) + fetched(1, multipart("", {named, unnamed})) + quit());
    // Sorted by name: the disposition's filename, then zprava.eml as the made-up name.
    EXPECT_EQ(importedNames(),
              (QStringList{QStringLiteral("puvodni.eml"), QStringLiteral("zprava.eml")}));
    for (const QString& name : importedNames()) {
        const QByteArray saved = fileContent(name);
        EXPECT_TRUE(saved.contains("Subject: vysledky")) << saved.constData();
        EXPECT_TRUE(saved.contains("Hodnoty")) << saved.constData();
    }
    EXPECT_EQ(receivedCount_, 2);
}

// 2000 levels of multiparts: past the MIME parser's nesting bound.
QByteArray nestedTooDeep()
{
    // The ids of the multiparts are left to nestedMultiparts; only the depth is given.
    return nestedMultiparts(2000);
}

TEST_P(ReceiveUnwalkableTest, MessageStaysOnTheServerAndTheRunGoesOn)
{
    // Message 1 gets no DELE; message 2 shows the run goes on past it.
    receive(loggedIn(2) + Script{expectExactly("RETR 1"), retrieved(GetParam().message)} +
            fetched(2, multipart("", {attachmentPart("filename=\"next.xml\"", "next")})) + quit());
    EXPECT_EQ(importedNames(), QStringList{QStringLiteral("next.xml")});
    EXPECT_EQ(messages.lines, QByteArrayList{""}) << "nothing of it taken";
    // The log names the message number and the reason, ended with a full stop.
    EXPECT_TRUE(runLog.lines.contains(czech("Zpráva 1 zůstává na serveru: ") +
                                      czech(GetParam().reason) + '.'))
        << runLog.lines.join('\n').toStdString();
}

// MaxHeaderFields filler fields overflow the top-level header. A part header holds MaxHeaderBytes
// bytes of value plus its field name. "Uvod\r\n" is 6 bytes, and MaxTextOutsideParts / 6 + 1
// copies pass the preamble bound by 1 to 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveUnwalkableTest,
    ::testing::Values(
        UnwalkableCase{"NestedTooDeep", nestedTooDeep(), "její části jsou vnořeny příliš hluboko"},
        UnwalkableCase{"MultipartWithoutBoundary",
                       "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n"
                       "--x\r\n" +
                           attachmentPart("filename=\"lost.xml\"", "lost") + "--x--\r\n",
                       "její části nelze oddělit, chybí jejich hranice"},
        UnwalkableCase{"TooManyHeaderFields",
                       QByteArray("X-Filler: a\r\n").repeated(int(Mail::MaxHeaderFields)) +
                           multipart("", {attachmentPart("filename=\"lost.xml\"", "lost")}),
                       "její záhlaví jsou příliš velká"},
        UnwalkableCase{"HugePartHeader",
                       multipart("", {"X-Long: " + QByteArray(Mail::MaxHeaderBytes, 'h') + "\r\n" +
                                      attachmentPart("filename=\"lost.xml\"", "lost")}),
                       "její záhlaví jsou příliš velká"},
        UnwalkableCase{
            "HugePreamble",
            multipart(QByteArray("Uvod\r\n").repeated(int(Mail::MaxTextOutsideParts / 6 + 1)),
                      {attachmentPart("filename=\"lost.xml\"", "lost")}),
            "text mimo její části je příliš velký"}),
    RowName{});

struct CharsetCase : NamedRow {
    QByteArray contentType;
    QByteArray body;
};

class ReceiveCharsetTest : public ReceiveTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(ReceiveCharsetTest, SinglePartTextShowsCzechLetters)
{
    // A single 8bit text part, whose charset comes from the row.
    const QByteArray message = "From: a@b\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: " +
                               GetParam().contentType +
                               "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + GetParam().body;
    receive(loggedIn(1) + fetched(1, message) + quit());
    EXPECT_EQ(messages.lines, (QByteArrayList{"", czech("Příjem dat: žluťoučký kůň")}));
}

// Without a charset, both Windows-1250 bytes and UTF-8 bytes must come out the same. A declared
// ISO-8859-2 or UTF-8 charset is honoured.
INSTANTIATE_TEST_SUITE_P(
    Receive, ReceiveCharsetTest,
    ::testing::Values(
        CharsetCase{"NoCharsetWindows1250", "text/plain",
                    czech("Příjem dat: žluťoučký kůň") + "\r\n"},
        CharsetCase{"NoCharsetUtf8", "text/plain", QByteArray("Příjem dat: žluťoučký kůň\r\n")},
        CharsetCase{"DeclaredIso88592", "text/plain; charset=iso-8859-2",
                    QByteArray("P\xf8\xedjem dat: \xbelu\xbbou\xe8k\xfd k\xf9\xf2\r\n")},
        CharsetCase{"DeclaredUtf8", "text/plain; charset=utf-8",
                    QByteArray("Příjem dat: žluťoučký kůň\r\n")}),
    RowName{});

TEST_F(ReceiveTest, LongTextLinesAreCutWithAMark)
{
    // 3 MiB with no line end inside.
    const QByteArray longLine(3 * 1024 * 1024, 'x');
    const QByteArray message = "From: a@b\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/plain\r\n\r\nZacatek\r\n" +
                               longLine + "\r\nKonec\r\n";
    // Message 2's preamble is half of MaxTextOutsideParts, inside the bound, so it is taken but
    // cut in the memo.
    receive(
        loggedIn(2) + fetched(1, message) +
        fetched(2, multipart(longLine.left(Mail::MaxTextOutsideParts / 2) + "\r\nUvod\r\n", {})) +
        quit());
    // A line is cut to MaxMemoLineBytes followed by the mark.
    const QByteArray cut = QByteArray(Mail::MaxMemoLineBytes, 'x') + czech(" […]");
    // Message 2's lines come first, then message 1's three lines.
    EXPECT_EQ(messages.lines, (QByteArrayList{"", cut, "Uvod", "Zacatek", cut, "Konec"}));
}

TEST_F(ReceiveTest, MessageTemporaryFilesLiveInTheImportDirectory)
{
    // A temporary directory that does not exist: nothing of the run may depend on it.
    const QByteArray before = qgetenv("TMPDIR");
    // TMPDIR points at a directory that does not exist, and it is put back afterwards, unset if it
    // was unset.
    qputenv("TMPDIR", dir.filePath(QStringLiteral("no-such-directory")).toUtf8());
    receive(loggedIn(1) + fetched(1, multipart("", {attachmentPart("filename=\"a.xml\"", "a")})) +
            quit());
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);
    // Saved, with no temporary file left beside it.
    EXPECT_EQ(importedNames(), QStringList{QStringLiteral("a.xml")}) << "and no leftover";
}

TEST_F(ReceiveTest, EndlessMessageIsCutOffAndStaysOnTheServer)
{
    // 256 × 1024 = 262144, the number the log line quotes.
    messageSizeLimit = 256 * 1024;
    // A raw answer with no closing dot, so only the size bound ends the retrieval.
    QByteArray endless = "+OK\r\nFrom: a@b\r\nSubject: s\r\n\r\n";
    // A little more than the bound; the client may drop the connection before the server
    // has written it all.
    while (endless.size() < 300 * 1024)
        endless += QByteArray(1000, 'y') + "\r\n";
    ScriptedServer server(testCertificates().localhost,
                          loggedIn(1) +
                              Script{expectExactly("RETR 1"), sendUntilClosed(endless), stall()});
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_TRUE(
        throwsMailError([&] { m.ReceiveMail(messages, true); }, Mail::MailErrorKind::Protocol));
    ASSERT_TRUE(server.waitUntilDone()) << "the connection was dropped";
    EXPECT_EQ(server.failures(), QStringList());
    // The message stays on the server, and nothing is saved.
    EXPECT_TRUE(runLog.lines.contains(czech("Zpráva 1 zůstává na serveru: je větší než 262144 "
                                            "bajtů, spojení bylo přerušeno.")))
        << runLog.lines.join('\n').toStdString();
    EXPECT_EQ(importedNames(), QStringList());
}

TEST_F(ReceiveTest, RefusalsOneAfterTheOtherEndTheRun)
{
    // STAT claims the largest count there is, and every RETR is refused.
    ScriptedServer server(testCertificates().localhost,
                          Script{send("+OK POP3 ready"), expectExactly("CAPA"), send("-ERR"),
                                 expectExactly("USER " + user), send("+OK"),
                                 expectExactly("PASS " + password), send("+OK"),
                                 expectExactly("STAT"), send("+OK 2147483647 0"),
                                 respondToAll("-ERR no such message")});
    Mail::TSecureMail& m = prepare(server.port());
    const std::int32_t receivedCount = m.ReceiveMail(messages, true);
    ASSERT_TRUE(server.waitUntilDone());
    // The refused message is not asked for a second time.
    EXPECT_EQ(server.transcript().count("RETR 1"), 1);
    const auto transcript = server.transcript();
    // The run stops after MaxRefusalsInARow refusals in a row, however many messages STAT claims.
    EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                            [](const QByteArray& line) { return line.startsWith("RETR "); }),
              Mail::MaxRefusalsInARow);
    // QUIT is still sent after the refusals.
    EXPECT_TRUE(server.transcript().contains("QUIT"));
    EXPECT_TRUE(m.lastFailure().has_value());
    // 0 and not -1: the login succeeded.
    EXPECT_EQ(receivedCount, 0);
    EXPECT_EQ(display.error, czech("Chyba při ověřovaní uživatele. Nebyla přenesena žádná data."));
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, Mail::MailErrorKind::Refused);
    EXPECT_EQ(m.lastFailure()->reason,
              czech("Důvod: server ") + QByteArray::number(Mail::MaxRefusalsInARow) +
                  czech("× za sebou odmítl vydat zprávu; odpověď serveru: -ERR no such message"));
    const qsizetype at = runLog.lines.indexOf(m.lastFailure()->text);
    ASSERT_GE(at, 0);
    // The reason follows its text on the next log line.
    EXPECT_EQ(runLog.lines.value(at + 1), m.lastFailure()->reason);
}

TEST_F(ReceiveTest, TrafficLogIsClosedAfterAFailedConnection)
{
    // A port where nothing listens, so the connection fails.
    ClosedPort closed;
    Mail::TSecureMail& m = prepare(closed.port());
    m.LogFile = true;
    // The failed connection gives -1 with the traffic log switched on.
    EXPECT_EQ(m.ReceiveMail(messages, true), -1);
    const QString logPath = programDirectory() + TestSupport::trafficLogName;
    const qint64 sizeAfterFailure = QFileInfo(logPath).size();

    // Switched off, the log records nothing of the next connections.
    m.LogFile = false;
    ScriptedServer server(testCertificates().localhost, loggedIn(0) + quit());
    m.PortPOP = server.port();
    m.ReceiveMail(messages, true);
    ASSERT_TRUE(server.waitUntilDone());
    m.PortSMTP = closed.port();
    m.SendMail();
    // The same size shows the log was closed after the failure and nothing was appended later.
    EXPECT_EQ(QFileInfo(logPath).size(), sizeAfterFailure);
}

// Every placement keeps its promises where it works: never over an existing file, only the
// whole content under the final name, no temporary file left.
class PlacementTest : public ::testing::TestWithParam<Mail::Placement> {};

TEST_P(PlacementTest, SavesBesideAnExistingFileWithoutTouchingIt)
{
    QTemporaryDir dir;
    const QString directory = dir.path() + QLatin1Char('/');
    QFile existing(directory + QStringLiteral("a.xml"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    // The writer gets the sink and returns what the sink returns, having written three bytes.
    const auto write = [](const Mail::ContentSink& sink) {
        return sink("new", 3);
    };
    const Mail::SavedAttachment saved =
        Mail::saveAttachment(directory, QStringLiteral("a.xml"), write, GetParam());
    // The placement asked for is the one used.
    EXPECT_EQ(saved.placement, GetParam()) << "the file system here offers every primitive";
    EXPECT_EQ(saved.target, directory + QStringLiteral("a.xml_1"));
    EXPECT_EQ(readFile(directory + QStringLiteral("a.xml")), QByteArray("kept"));
    EXPECT_EQ(readFile(directory + QStringLiteral("a.xml_1")), QByteArray("new"));
    // Hidden files are listed too, so a leftover temporary file would show.
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("a.xml"), QStringLiteral("a.xml_1")}));
}

INSTANTIATE_TEST_SUITE_P(Receive, PlacementTest,
                         ::testing::Values(Mail::Placement::HardLink,
                                           Mail::Placement::RenameNoReplace,
                                           Mail::Placement::ReserveThenRename),
                         [](const auto& info) {
                             switch (info.param) {
                             case Mail::Placement::HardLink:
                                 return std::string("HardLink");
                             case Mail::Placement::RenameNoReplace:
                                 return std::string("RenameNoReplace");
                             case Mail::Placement::ReserveThenRename:
                                 // The break leaves the switch, and the return after it covers
                                 // this case, so every path returns a name.
                                 break;
                             }
                             return std::string("ReserveThenRename");
                         });

// A FAT file system image mounted through FUSE (fusefat): no hard links, no rename that
// refuses to replace. The kernel's own vfat driver is used by none of the machines this
// runs on, and it offers RENAME_NOREPLACE anyway.
class FatImage {
public:
    explicit FatImage(const QString& directory)
    {
        // mkfs.vfat is looked for only in the system directories, which the user's PATH may lack;
        // fusefat is looked for on PATH.
        const QStringList system = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), system);
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        // Each missing tool leaves m_why set and m_mounted false, and the test skips with that
        // reason.
        if (mkfs.isEmpty() || fusefat.isEmpty() || !QFile::exists(QStringLiteral("/dev/fuse"))) {
            m_why = "mkfs.vfat, fusefat or /dev/fuse is missing (scripts/setup installs them)";
            return;
        }
        const QString image = directory + QStringLiteral("/fat.img");
        QFile file(image);
        // A 32 MiB image file.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024)) {
            m_why = "cannot make the image file";
            return;
        }
        file.close();
        m_mountPoint = directory + QStringLiteral("/fat");
        QDir().mkpath(m_mountPoint);
        // A FAT32 file system is made on the image, then mounted at "fat" below `directory`.
        if (QProcess::execute(mkfs, {QStringLiteral("-F"), QStringLiteral("32"), image}) != 0 ||
            QProcess::execute(
                fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, m_mountPoint}) != 0) {
            m_why = "this machine does not allow mounting a FUSE file system";
            m_mountPoint.clear();
            return;
        }
        // fusefat says it succeeded even where /dev/fuse is closed to the user.
        struct stat above {};
        struct stat mounted {};
        // A device number equal to the parent's means nothing was mounted there.
        if (::stat(QFile::encodeName(directory).constData(), &above) != 0 ||
            ::stat(QFile::encodeName(m_mountPoint).constData(), &mounted) != 0 ||
            above.st_dev == mounted.st_dev) {
            m_why = "the FUSE file system was not mounted (is /dev/fuse open to this user?)";
            m_mountPoint.clear();
            return;
        }
        m_mounted = true;
    }
    ~FatImage()
    {
        // Only a mount that succeeded is undone.
        if (!m_mounted)
            return;
        // Tries each unmount tool in turn and stops at the first that succeeds.
        for (const char* tool : {"fusermount3", "fusermount", "umount"}) {
            const QString path = QStandardPaths::findExecutable(QLatin1String(tool));
            // umount takes just the mount point; the fusermount tools take "-u" before it.
            const QStringList arguments = QLatin1String(tool) == QLatin1String("umount")
                                              ? QStringList{m_mountPoint}
                                              : QStringList{QStringLiteral("-u"), m_mountPoint};
            if (!path.isEmpty() && QProcess::execute(path, arguments) == 0)
                return;
        }
    }
    [[nodiscard]] bool mounted() const { return m_mounted; }
    [[nodiscard]] const char* whyNot() const { return m_why; }
    [[nodiscard]] QString directory() const { return m_mountPoint + QLatin1Char('/'); }

private:
    QString m_mountPoint;
    bool m_mounted = false;
    const char* m_why = "";
};

TEST_F(ReceiveTest, ImportDirectoryOnFatWithoutHardLinks)
{
    // Made under the fixture's directory; it is unmounted when it goes out of scope at the end of
    // the test.
    FatImage fat(dir.path());
    if (!fat.mounted())
        GTEST_SKIP() << "no FAT file system to test on: " << fat.whyNot();
    {
        QFile existing(fat.directory() + QStringLiteral("A.XML"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("kept");
    }
    // link() must fail, to show that this mount really has no hard links.
    ASSERT_NE(::link(QFile::encodeName(fat.directory() + QStringLiteral("A.XML")).constData(),
                     QFile::encodeName(fat.directory() + QStringLiteral("X.XML")).constData()),
              0)
        << "this file system must have no hard links";
    ScriptedServer server(
        testCertificates().localhost,
        loggedIn(2) +
            fetched(1, multipart("", {attachmentPart("filename=\"A.XML\"", "<one/>"),
                                      attachmentPart("filename=\"B.XML\"", "<two/>")})) +
            fetched(2, multipart("", {attachmentPart("filename=\"A.XML\"", "<three/>")})) + quit());
    Mail::TSecureMail& m = prepare(server.port());
    m.PopDir = Platform::toWindows1250(fat.directory());
    const std::int32_t receivedCount = m.ReceiveMail(messages, true);
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    // Three files across two messages are saved.
    EXPECT_EQ(receivedCount, 3) << runLog.lines.join('\n').constData();
    EXPECT_EQ(readFile(fat.directory() + QStringLiteral("A.XML")), QByteArray("kept"));
    // The existing A.XML stays, and the new files become A.XML_1 and, from message 2, A.XML_2.
    EXPECT_EQ(readFile(fat.directory() + QStringLiteral("A.XML_1")), QByteArray("<one/>"));
    EXPECT_EQ(readFile(fat.directory() + QStringLiteral("B.XML")), QByteArray("<two/>"));
    EXPECT_EQ(readFile(fat.directory() + QStringLiteral("A.XML_2")), QByteArray("<three/>"));
    // The existing file plus the three saved: no temporary file is left.
    EXPECT_EQ(QDir(fat.directory()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << "no temporary file left";

    const auto write = [](const Mail::ContentSink& sink) {
        return sink("four", 4);
    };
    // No placement is passed here, and on this file system the call is expected to use
    // ReserveThenRename.
    const Mail::SavedAttachment saved =
        Mail::saveAttachment(fat.directory(), QStringLiteral("C.XML"), write);
    EXPECT_EQ(saved.placement, Mail::Placement::ReserveThenRename);
    EXPECT_EQ(readFile(fat.directory() + QStringLiteral("C.XML")), QByteArray("four"));
}

// The content of parts is not held by the parser and so not bounded here; headers and text
// outside the parts are, also in nested multiparts and attached messages.
TEST(MessageShapeTest, CountsOnlyWhatTheParserHolds)
{
    // 6 MiB of part content is not counted.
    const QByteArray bigContent(6 * 1024 * 1024, 'c');
    EXPECT_EQ(shapeOf(multipart("Uvod\r\n", {attachmentPart("filename=\"a.bin\"", bigContent)})),
              Mail::MessageFault::None);
    // A 2 MiB line.
    const QByteArray bigLine = QByteArray(2 * 1024 * 1024, 'x') + "\r\n";
    // As the body of a single text part, the big line is not counted either.
    EXPECT_EQ(shapeOf("From: a@b\r\nContent-Type: text/plain\r\n\r\n" + bigLine),
              Mail::MessageFault::None)
        << "a single-part text is streamed";
    // The big line appears twice: inside the inner text part, which is not counted, and after the
    // inner close as its epilogue, which is.
    const QByteArray nested = "Content-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
                              "--in\r\nContent-Type: text/plain\r\n\r\n" +
                              bigLine + "--in--\r\n" + bigLine;
    EXPECT_EQ(shapeOf(multipart("", {nested})), Mail::MessageFault::TextOutsidePartsTooLarge)
        << "the inner epilogue";
    // In an attached message, the big line is a header field value.
    const QByteArray attached = "Content-Type: message/rfc822\r\n\r\n"
                                "From: c@d\r\nX-Big: " +
                                bigLine + "\r\nText\r\n";
    EXPECT_EQ(shapeOf(multipart("", {attached})), Mail::MessageFault::HeadersTooLarge)
        << "the attached message's headers";
}
