/*
 * Tests sending mail through a scripted TLS server that plays an SMTP dialogue built from the
 * Script helpers below (greeting, login, envelope, data, quit). SendTest::prepare sets up a
 * TSecureMail with host, port, credentials, recipient and one small attachment, then each test
 * calls SendMail and checks the server's transcript and stored messages, along with the journal,
 * run log, traffic log, display error and lastFailure. Parameterized suites cover queue-id
 * parsing, failure replies at each step, files that change while being sent, certificate and
 * connection failures, attachment names as two readers see them, and the base64 layout of files of
 * boundary sizes.
 */
#include "mail/receivedmessage.h"
#include "mail/smtpsession.h"
#include "tests/mail/mailtestfixture.h"
#include "tests/support/encodedwordreader.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testfiles.h"
#include "tests/support/throwsmailerror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <functional>

using namespace MailTest;
using namespace TestSupport;

namespace {

const QByteArray user = "lekar@lumo.example";
// Tests check that this never shows up in the run log or the traffic log, either as plain text or
// in base64.
const QByteArray password = "heslo-42";

// AUTH LOGIN carries the user name and the password in base64, so the login script expects these
// exact encodings.
QByteArray b64(const QByteArray& text)
{
    return text.toBase64();
}

// The dialogue of a server that accepts everything, up to a chosen point.
Script greeting()
{
    // The server advertises AUTH LOGIN, which the client must choose, as the login script shows.
    return {send("220 test ESMTP"), expect("EHLO "),
            send("250-test greets you", "250-AUTH PLAIN LOGIN", "250 8BITMIME")};
}
Script login()
{
    // Each 334 challenge is answered with one base64 line, first the user name and then the
    // password; 235 ends authentication.
    return {expectExactly("AUTH LOGIN"), send("334 VXNlcm5hbWU6"),     expectExactly(b64(user)),
            send("334 UGFzc3dvcmQ6"),    expectExactly(b64(password)), send("235 welcome")};
}
Script envelope()
{
    // MAIL FROM carries the bare address from user, not the display name set in EmailFrom, and
    // RCPT TO carries the address from inside the angle brackets passed to setEmailTo.
    return {expectExactly("MAIL FROM:<" + user + ">"), send("250 ok"),
            expectExactly("RCPT TO:<data@lumo.example>"), send("250 ok")};
}
Script quit()
{
    return {expectExactly("QUIT"), send("221 bye"), closeConnection()};
}
// A server that takes the message.
Script accepted()
{
    // receiveUntilDot collects the message up to the lone dot line; messages() later returns these
    // bodies.
    return greeting() + login() + envelope() +
           Script{expectExactly("DATA"), send("354 go ahead"), receiveUntilDot(),
                  send("250 queued")} +
           quit();
}

class SendTest : public MailFixture {
protected:
    QString attachment;

    // userName can be empty, as in the row where the server refuses an unauthenticated sender. The
    // attachment is written with EXPECT so the object is still returned if the file cannot be
    // opened.
    Mail::TSecureMail& prepare(quint16 port, const QByteArray& userName = user)
    {
        Mail::TSecureMail& m = makeMail();
        m.setEmailTo("Lumo data <data@lumo.example>");
        m.Host = "127.0.0.1";
        m.PortSMTP = port;
        m.UserName = userName;
        m.Password = password;
        m.EmailFrom = czech("MUDr. Novák <") + user + ">";
        m.Subject = "Odeslani dat do Lumo";
        m.Body = "Pocet souboru: 1";
        // The path is kept so tests can remove the file or compare it with journal entries.
        attachment = dir.filePath(QStringLiteral("vysledky.xml"));
        QFile file(attachment);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<dasta/>\n");
        file.close();
        m.AddAttachment(attachment);
        return m;
    }
};

} // namespace

TEST_F(SendTest, AcceptedMessageGoesOutWithLoginAndEndsWithQuit)
{
    ScriptedServer server(testCertificates().localhost, accepted());
    Mail::TSecureMail& m = prepare(server.port());
    const bool sendOK = m.SendMail();

    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_TRUE(sendOK);
    EXPECT_TRUE(display.error.isEmpty());
    ASSERT_EQ(server.messages().size(), 1);
    const QByteArray message = server.messages().front();
    EXPECT_TRUE(message.contains("Subject: Odeslani dat do Lumo\r\n"));
    EXPECT_TRUE(message.contains("Content-Type: multipart/mixed"));
    EXPECT_TRUE(message.contains("Pocet souboru: 1"));
    EXPECT_TRUE(message.contains("filename=\"vysledky.xml\""));
    // The run log shows the connection's steps but never the password.
    EXPECT_TRUE(runLog.lines.contains("Connected."));
    // The whole run log is joined so the password cannot hide on any single line.
    EXPECT_FALSE(runLog.lines.join('\n').contains(password));
}

TEST_F(SendTest, AcceptedMessageIsJournalledWithTheQueueIdAndTheHashOfWhatWasSent)
{
    ScriptedServer server(testCertificates().localhost,
                          greeting() + login() + envelope() +
                              Script{expectExactly("DATA"), send("354 go ahead"), receiveUntilDot(),
                                     send("250 2.0.0 Ok: queued as 4Xb3kL1zq9z7")} +
                              quit());
    Mail::TSecureMail& m = prepare(server.port());
    const QString second = dir.filePath(QStringLiteral("druhy.xml"));
    // 200000 'x' bytes followed by a lone-dot-like line and a line starting with two dots; the
    // journal's size and hash must still be those of the file, not of the dot-stuffed wire form.
    writeFile(second, QByteArray(200000, 'x') + "\n.\r\n..end");
    m.AddAttachment(second);
    const bool sendOK = m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());
    ASSERT_TRUE(sendOK);

    const Mail::JournalContents journal = Mail::Journal(programDirectory()).readAll();
    ASSERT_EQ(journal.entries.size(), 2u);
    const QStringList files{attachment, second};
    // Both files share the queue id from the 250 reply and are numbered as part 1 and part 2 of 2;
    // the time must be within 60 seconds of now.
    for (int i = 0; i < 2; ++i) {
        const Mail::JournalEntry& entry = journal.entries[size_t(i)];
        const QByteArray content = readFile(files[i]);
        EXPECT_EQ(entry.direction, Mail::JournalEntry::Direction::Out);
        EXPECT_EQ(entry.path, files[i]);
        EXPECT_EQ(entry.size, content.size());
        EXPECT_EQ(entry.sha256,
                  QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(entry.serverId, QByteArray("4Xb3kL1zq9z7"));
        EXPECT_EQ(entry.part, i + 1);
        EXPECT_EQ(entry.parts, 2);
        EXPECT_EQ(entry.account, user + "@127.0.0.1");
        EXPECT_LE(qAbs(entry.time.secsTo(QDateTime::currentDateTimeUtc())), 60);
    }
}

struct QueueIdCase : NamedRow {
    QByteArrayList lines;
    QByteArray id;
};

class QueueIdTest : public ::testing::TestWithParam<QueueIdCase> {};

TEST_P(QueueIdTest, IsTakenFromTheAcceptingReply)
{
    // queueId is read from a 250 reply whose text lines are given without the code.
    EXPECT_EQ((Mail::SmtpReply{250, GetParam().lines}.queueId()), GetParam().id);
}

// The id is the word after "queued as" on any line of the reply; when there is none the whole
// reply including "250 " is kept. In the last row the literal is split so \x01 is not read
// together with B as the single hex escape \x01B; the control byte becomes '?', giving "A?B".
INSTANTIATE_TEST_SUITE_P(
    Send, QueueIdTest,
    ::testing::Values(
        QueueIdCase{"Postfix", {"2.0.0 Ok: queued as 4Xb3kL1zq9z7"}, "4Xb3kL1zq9z7"},
        QueueIdCase{"PostfixLongIds", {"2.0.0 Ok: queued as 4Xb3kL1zq9z7z8"}, "4Xb3kL1zq9z7z8"},
        QueueIdCase{"OtherWordsAfterTheId", {"Ok queued as ABC123 (local)"}, "ABC123"},
        QueueIdCase{"SecondLineOfTheReply", {"Ok", "queued as XY9"}, "XY9"},
        QueueIdCase{"NoIdKeepsTheWholeReply", {"OK id=1aBcD-0001"}, "250 OK id=1aBcD-0001"},
        QueueIdCase{"NothingAfterTheWords", {"queued as "}, "250 queued as "},
        QueueIdCase{"ControlCharactersMadeSafe",
                    {"queued as A\x01"
                     "B"},
                    "A?B"}),
    RowName{});

// texts picks which failure line the run log must contain; the other line must be absent.
struct FailureCase : NamedRow {
    Script script;
    QByteArray userName;
    enum { Connect, User } texts;
    Mail::MailErrorKind kind;
    const char* reasonHas; // what the reason line after the failure line holds
    // 1 only where the server read the message to its dot before refusing or stalling.
    int messagesSeen;      // messages the server read to their end (and refused)
};

class SendFailureTest : public SendTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendFailureTest, ReportsItsTextsAndKeepsNothingOpen)
{
    // Timeout rows use silentServerIdleLimit as the idle limit, so a stalled server runs into the
    // client's time limit.
    if (GetParam().kind == Mail::MailErrorKind::Timeout)
        idleLimit = TestSupport::silentServerIdleLimit;
    ScriptedServer server(testCertificates().localhost, GetParam().script);
    Mail::TSecureMail& m = prepare(server.port(), GetParam().userName);
    const bool sendOK = m.SendMail();

    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_FALSE(sendOK);
    // No entry is written when the server did not accept a message.
    EXPECT_EQ(Mail::Journal(programDirectory()).readAll().entries.size(), 0u)
        << "nothing was accepted";
    const QByteArray text = GetParam().texts == FailureCase::Connect
                                ? czech("Chyba při připojení k serveru.")
                                : czech("Chyba při ověřovaní uživatele.");
    const QByteArray other = GetParam().texts == FailureCase::Connect
                                 ? czech("Chyba při ověřovaní uživatele.")
                                 : czech("Chyba při připojení k serveru.");
    EXPECT_TRUE(runLog.lines.contains(text));
    EXPECT_FALSE(runLog.lines.contains(other));
    EXPECT_EQ(display.error, text + czech(" Nebyla přenesena žádná data."));
    // The reason line follows the failure line.
    const qsizetype at = runLog.lines.indexOf(text);
    ASSERT_TRUE(at >= 0 && at + 1 < runLog.lines.size());
    EXPECT_TRUE(runLog.lines[at + 1].startsWith(czech("Důvod: "))) << runLog.lines[at + 1].data();
    EXPECT_TRUE(runLog.lines[at + 1].contains(czech(GetParam().reasonHas)))
        << runLog.lines[at + 1].data();
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, GetParam().kind);
    EXPECT_EQ(m.lastFailure()->reason, runLog.lines[at + 1]);
    EXPECT_EQ(server.messages().size(), GetParam().messagesSeen);
}

// Greeting, EHLO/HELO, a drop after the greeting and a stall before it are connect failures;
// everything from login on uses the user-failure text. After a refused RCPT, DATA or message the
// script expects RSET and then QUIT.
INSTANTIATE_TEST_SUITE_P(
    Send, SendFailureTest,
    ::testing::Values(
        FailureCase{"GreetingRefused",
                    {send("554 go away"), stall()},
                    user,
                    FailureCase::Connect,
                    Mail::MailErrorKind::Refused,
                    "server odmítl spojení; odpověď serveru: 554 go away",
                    0},
        FailureCase{"EhloAndHeloRefused",
                    {send("220 hi"), expect("EHLO "), send("500 what"), expect("HELO "),
                     send("500 no"), stall()},
                    user,
                    FailureCase::Connect,
                    Mail::MailErrorKind::Refused,
                    "server odmítl příkaz HELO; odpověď serveru: 500 no",
                    0},
        FailureCase{"DroppedAfterGreeting",
                    {send("220 hi"), drop()},
                    user,
                    FailureCase::Connect,
                    Mail::MailErrorKind::Network,
                    "bylo přerušeno",
                    0},
        FailureCase{"StalledBeforeGreeting",
                    {stall()},
                    user,
                    FailureCase::Connect,
                    Mail::MailErrorKind::Timeout,
                    "neodpovídá déle než ",
                    0},
        FailureCase{"LoginRefused",
                    greeting() +
                        Script{expectExactly("AUTH LOGIN"), send("334 VXNlcm5hbWU6"),
                               expectExactly(b64(user)), send("334 UGFzc3dvcmQ6"),
                               expectExactly(b64(password)), send("535 5.7.8 bad credentials")} +
                        quit(),
                    user, FailureCase::User, Mail::MailErrorKind::LoginRefused,
                    "server odmítl přihlášení; odpověď serveru: 535 5.7.8 bad credentials", 0},
        FailureCase{"UnauthenticatedMessageRefused",
                    greeting() +
                        Script{expectExactly("MAIL FROM:<" + user + ">"), send("250 ok"),
                               expectExactly("RCPT TO:<data@lumo.example>"),
                               send("554 5.7.1 relay access denied"), expectExactly("RSET"),
                               send("250 reset")} +
                        quit(),
                    "", FailureCase::User, Mail::MailErrorKind::Refused,
                    "server odmítl adresáta; odpověď serveru: 554 5.7.1 relay access denied", 0},
        FailureCase{"RecipientRefused",
                    greeting() + login() +
                        Script{expectExactly("MAIL FROM:<" + user + ">"), send("250 ok"),
                               expectExactly("RCPT TO:<data@lumo.example>"),
                               send("550 no such user"), expectExactly("RSET"), send("250 ok")} +
                        quit(),
                    user, FailureCase::User, Mail::MailErrorKind::Refused,
                    "server odmítl adresáta; odpověď serveru: 550 no such user", 0},
        FailureCase{"DataRefused",
                    greeting() + login() + envelope() +
                        Script{expectExactly("DATA"), send("554 no"), expectExactly("RSET"),
                               send("250 ok")} +
                        quit(),
                    user, FailureCase::User, Mail::MailErrorKind::Refused,
                    "server odmítl zprávu; odpověď serveru: 554 no", 0},
        FailureCase{"MessageRefused",
                    greeting() + login() + envelope() +
                        Script{expectExactly("DATA"), send("354 go"), receiveUntilDot(),
                               send("552 too big"), expectExactly("RSET"), send("250 ok")} +
                        quit(),
                    user, FailureCase::User, Mail::MailErrorKind::Refused,
                    "server odmítl zprávu; odpověď serveru: 552 too big", 1},
        FailureCase{"DroppedAfterSender",
                    greeting() + login() +
                        Script{expectExactly("MAIL FROM:<" + user + ">"), drop()},
                    user, FailureCase::User, Mail::MailErrorKind::Network, "bylo přerušeno", 0},
        FailureCase{"StalledAfterMessage",
                    greeting() + login() + envelope() +
                        Script{expectExactly("DATA"), send("354 go"), receiveUntilDot(), stall()},
                    user, FailureCase::User, Mail::MailErrorKind::Timeout, "neodpovídá déle než ",
                    1}),
    RowName{});

TEST_F(SendTest, ServerWithoutLoginGetsTheMessageWithoutAuth)
{
    // No AUTH is advertised, so the client goes straight to MAIL FROM even though credentials are
    // set.
    ScriptedServer server(
        testCertificates().localhost,
        Script{send("220 hi"), expect("EHLO "), send("250-hi", "250 SIZE 1000000")} + envelope() +
            Script{expectExactly("DATA"), send("354 go"), receiveUntilDot(), send("250 ok")} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    const bool sendOK = m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_TRUE(sendOK);
}

TEST_F(SendTest, HeloAfterRefusedEhloAndRecipientAnswered251)
{
    // A 502 to EHLO is followed by HELO, and a 251 reply to RCPT is taken as acceptance.
    ScriptedServer server(
        testCertificates().localhost,
        Script{send("220 hi"), expect("EHLO "), send("502 not here"), expect("HELO "),
               send("250 hello"), expectExactly("MAIL FROM:<" + user + ">"), send("250 ok"),
               expectExactly("RCPT TO:<data@lumo.example>"), send("251 will forward"),
               expectExactly("DATA"), send("354 go"), receiveUntilDot(), send("250 ok")} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    const bool sendOK = m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_TRUE(sendOK);
}

TEST_F(SendTest, FileGoneBeforeSendingFailsWithoutData)
{
    ScriptedServer server(testCertificates().localhost,
                          greeting() + login() + envelope() +
                              Script{expectExactly("RSET"), send("250 ok")} + quit());
    Mail::TSecureMail& m = prepare(server.port());
    // Removing the file after prepare makes the failure appear once the envelope is accepted: the
    // script expects RSET and QUIT with no DATA. The reason names the path in its Windows-1250
    // form.
    QFile::remove(attachment);
    const bool sendOK = m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_FALSE(sendOK);
    EXPECT_TRUE(server.messages().isEmpty());
    EXPECT_EQ(display.error, czech("Chyba při ověřovaní uživatele. Nebyla přenesena žádná data."));
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, Mail::MailErrorKind::FileUnreadable);
    EXPECT_TRUE(m.lastFailure()->reason.contains(Platform::toWindows1250(attachment)))
        << m.lastFailure()->reason.constData();
}

// A file that fails while its message is on the wire: the message is already partly sent,
// so only a connection dropped without the final "." keeps the server from delivering it.
struct FailingFileCase : NamedRow {
    // Done to the 4 MiB file once the first pieces of the message went out; none: the
    // second attachment is a directory, which opens but cannot be read.
    std::function<void(const QString& path)> change;
    // Text the failure reason must contain.
    const char* reasonHas;
};

class FailingFileTest : public SendTest, public ::testing::WithParamInterface<FailingFileCase> {};

// The server stalls after 354, so only the client's own handling ends the dialogue.
TEST_P(FailingFileTest, EndsTheConnectionWithoutEndingTheMessage)
{
    ScriptedServer server(testCertificates().localhost,
                          greeting() + login() + envelope() +
                              Script{expectExactly("DATA"), send("354 go"), stall()});
    Mail::TSecureMail& m = prepare(server.port());
    const QString big = dir.filePath(QStringLiteral("velky.bin"));
    // 4 << 20 is 4194304 bytes; the shrink row cuts it to 1 << 20, 1048576, the two numbers in its
    // reason text.
    TestSupport::writeFile(big, QByteArray(4 << 20, 'x'));
    m.AddAttachment(big);
    if (GetParam().change) {
        // The change is applied when this status appears, which the test takes as the moment the
        // file is being sent.
        display.onStatus = [&](const QByteArray& status) {
            if (status == "Work Unit count: 2")
                GetParam().change(big);
        };
    } else {
        // A directory opens but cannot be read, so sending fails at the second attachment.
        const QString unreadable = dir.filePath(QStringLiteral("adresar.xml"));
        ASSERT_TRUE(QDir().mkpath(unreadable));
        m.AddAttachment(unreadable);
    }
    const bool sendOK = m.SendMail();

    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_FALSE(sendOK);
    EXPECT_EQ(display.error, czech("Chyba při ověřovaní uživatele. Nebyla přenesena žádná data."));
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, Mail::MailErrorKind::FileUnreadable);
    EXPECT_TRUE(m.lastFailure()->reason.contains(czech(GetParam().reasonHas)))
        << m.lastFailure()->reason.constData();
    // Part of the message went out, then nothing: no end of data, no RSET, no QUIT.
    const QList<QByteArray> transcript = server.transcript();
    // More than 100 lines after DATA show that part of the message went out; no dot, RSET or QUIT
    // after it means the server has nothing to deliver.
    const qsizetype data = transcript.indexOf("DATA");
    ASSERT_GE(data, 0);
    EXPECT_GT(transcript.size(), data + 100);
    for (const QByteArray& line : transcript.mid(data + 1))
        ASSERT_TRUE(line != "." && line != "RSET" && line != "QUIT") << line.constData();
    EXPECT_TRUE(server.messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Send, FailingFileTest,
    ::testing::Values(FailingFileCase{"ShrinksWhileSent",
                                      [](const QString& path) { QFile::resize(path, 1 << 20); },
                                      "skončila během odesílání po 1048576 z 4194304 bajtů"},
                      FailingFileCase{"GrowsWhileSent",
                                      [](const QString& path) {
                                          // Appending 1 MiB makes the file larger than the size it
                                          // had when sending began. ASSERT inside the lambda
                                          // returns only from the lambda.
                                          QFile file(path);
                                          ASSERT_TRUE(file.open(QIODevice::Append));
                                          file.write(QByteArray(1 << 20, 'y'));
                                      },
                                      "se během odesílání zvětšila"},
                      // Half old, half new content must not go out as the file.
                      FailingFileCase{"RewrittenWithTheSameSizeWhileSent",
                                      [](const QString& path) {
                                          // ReadWrite opens without truncating, so overwriting the
                                          // first 1 MiB with 'z' keeps the size and changes only
                                          // the content.
                                          QFile file(path);
                                          ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                                          file.write(QByteArray(1 << 20, 'z'));
                                      },
                                      "byla během odesílání přepsána"},
                      FailingFileCase{"CannotBeReadAfterTheFirstFile", nullptr, "adresar.xml"}),
    RowName{});

struct UnreachableCase : NamedRow {
    const ServerIdentity* identity; // null: nothing listens
    Mail::MailErrorKind kind;
    const char* reasonHas;
};

class UnreachableTest : public SendTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableTest, FailsAtConnectingAndSendsNothing)
{
    // The ClosedPort lives for the whole test, so its port stays free of listeners in the
    // NothingListening row.
    std::unique_ptr<ScriptedServer> server;
    ClosedPort closed;
    quint16 port = closed.port();
    if (GetParam().identity) {
        // The server presents the row's certificate and its script sends 220, but the transcript
        // must stay empty: the client stops at the TLS handshake and sends no line.
        server = std::make_unique<ScriptedServer>(*GetParam().identity, Script{send("220 hi")});
        port = server->port();
    }
    Mail::TSecureMail& m = prepare(port);
    EXPECT_FALSE(m.SendMail());
    EXPECT_EQ(display.error, czech("Chyba při připojení k serveru. Nebyla přenesena žádná data."));
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, GetParam().kind);
    EXPECT_TRUE(m.lastFailure()->reason.contains(czech(GetParam().reasonHas)))
        << m.lastFailure()->reason.constData();
    if (server) {
        ASSERT_TRUE(server->waitUntilDone());
        EXPECT_TRUE(server->transcript().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Send, UnreachableTest,
    ::testing::Values(
        UnreachableCase{
            "CertificateForAnotherName", &testCertificates().wrongName,
            Mail::MailErrorKind::Certificate,
            "IP address mismatch (očekávaný název 127.0.0.1; vydán pro O = Lumo Mail tests, "
            "CN = wrong.example; vydal O = Lumo Mail tests, CN = Lumo Mail test "
            "CA; platný od "},
        UnreachableCase{"UntrustedCertificate", &testCertificates().untrusted,
                        Mail::MailErrorKind::Certificate, "; vydal "},
        UnreachableCase{"NothingListening", nullptr, Mail::MailErrorKind::Unreachable,
                        "nelze se připojit k serveru 127.0.0.1:"}),
    RowName{});

TEST_F(SendTest, PortZeroOrEmptyHostFailAtConnecting)
{
    // Port 0 fails as Unreachable. The error is then cleared so the second check sees only the
    // empty-host run's text.
    Mail::TSecureMail& m = prepare(0);
    EXPECT_FALSE(m.SendMail());
    ASSERT_TRUE(m.lastFailure());
    EXPECT_EQ(m.lastFailure()->kind, Mail::MailErrorKind::Unreachable);
    m.PortSMTP = 465;
    m.Host.clear();
    display.error.clear();
    EXPECT_FALSE(m.SendMail());
    EXPECT_EQ(display.error, czech("Chyba při připojení k serveru. Nebyla přenesena žádná data."));
}

TEST_F(SendTest, DebugLetsTheFailureOutUnchanged)
{
    // With debug set, the MailError is thrown out of SendMail instead of being turned into
    // lastFailure and a display error.
    debug = true;
    ScriptedServer server(testCertificates().localhost, {send("554 go away"), stall()});
    Mail::TSecureMail& m = prepare(server.port());
    EXPECT_TRUE(throwsMailError([&] { m.SendMail(); }, Mail::MailErrorKind::Refused));
    EXPECT_FALSE(m.lastFailure().has_value()); // not reported here
    EXPECT_TRUE(display.error.isEmpty());
}

TEST_F(SendTest, TrafficLogRecordsTheDialogueWithoutThePassword)
{
    ScriptedServer server(
        testCertificates().localhost,
        greeting() + login() + envelope() +
            Script{expectExactly("DATA"), send("354 go"), receiveUntilDot(), send("250 ok")} +
            quit());
    Mail::TSecureMail& m = prepare(server.port());
    // LogFile writes the traffic log to programDirectory() + trafficLogName. The credential lines
    // show as **** there, and neither the plain nor the base64 password appears.
    m.LogFile = true;
    m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());

    QFile log(programDirectory() + TestSupport::trafficLogName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Sent: AUTH LOGIN"));
    EXPECT_TRUE(text.contains("Recv: 235 welcome"));
    EXPECT_TRUE(text.contains("Sent: ****"));
    EXPECT_FALSE(text.contains(password));
    EXPECT_FALSE(text.contains(b64(password)));
}

TEST_F(SendTest, WithoutTrafficLogNoFileIsMade)
{
    ScriptedServer server(testCertificates().localhost, {send("554 no"), stall()});
    Mail::TSecureMail& m = prepare(server.port());
    m.SendMail();
    // Checked even on a failing send, where the log would hold the refusal if it were written.
    EXPECT_FALSE(QFile::exists(programDirectory() + TestSupport::trafficLogName));
}

TEST_F(SendTest, TrafficLogThatCannotBeOpenedStopsBeforeConnecting)
{
    ScriptedServer server(testCertificates().localhost, {send("220 hi")});
    Mail::TSecureMail& m = prepare(server.port());
    m.LogFile = true;
    // A directory at the log's path cannot be opened as a file, so SendMail throws FileUnwritable
    // before connecting; the server accepts no connection.
    QDir().mkpath(programDirectory() + TestSupport::trafficLogName); // a directory
    EXPECT_TRUE(throwsMailError([&] { m.SendMail(); }, Mail::MailErrorKind::FileUnwritable));
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

namespace {

// What GMime, which reads RFC 2231 and encoded words, reads as the attachment's name.
QString gmimeReaderName(const QByteArray& message)
{
    // Writes the message to a temporary file and parses it from the file handle. The "(cannot
    // write)" marker never matches a test name, and an empty result means no attachment was found.
    QTemporaryFile file;
    if (!file.open() || file.write(message) != message.size() || !file.flush())
        return QStringLiteral("(cannot write)");
    const Mail::ReceivedMessage parsed(file.handle());
    for (const auto& part : parsed.parts()) {
        if (part.isAttachment)
            return part.fileName;
    }
    return {};
}

struct SentNameCase : NamedRow {
    QString fileName;
};

class SendNameTest : public SendTest, public ::testing::WithParamInterface<SentNameCase> {};

} // namespace

TEST_P(SendNameTest, BothKindsOfReceiversReadTheName)
{
    ScriptedServer server(testCertificates().localhost, accepted());
    Mail::TSecureMail& m = prepare(server.port());
    // Drops the default attachment so the message carries only the file named by the row.
    m.ClearAttachments();
    const QString path = dir.filePath(GetParam().fileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<data/>");
    file.close();
    m.AddAttachment(path);
    const bool sendOK = m.SendMail();
    ASSERT_TRUE(server.waitUntilDone());
    ASSERT_TRUE(sendOK);
    ASSERT_EQ(server.messages().size(), 1);
    QByteArray message = server.messages().front();
    // The server keeps the message as it came on the wire, with leading dots doubled.
    message.replace("\r\n..", "\r\n."); // SMTP's dot-stuffing undone

    EXPECT_EQ(gmimeReaderName(message), GetParam().fileName);
    EXPECT_EQ(TestSupport::encodedWordReaderName(message), GetParam().fileName)
        << message.constData();
    // The name must travel in a form both readers accept, not in RFC 2231 parameters, and no line
    // may exceed 998 characters.
    EXPECT_FALSE(message.contains("filename*")) << "no RFC 2231 form";
    for (const QByteArray& line : message.split('\n'))
        EXPECT_LE(line.size(), 998) << "RFC 5322's line bound";
}

INSTANTIATE_TEST_SUITE_P(
    Send, SendNameTest,
    ::testing::Values(SentNameCase{"Plain", QStringLiteral("vysledky.xml")},
                      SentNameCase{"Czech", QString::fromUtf8("výsledky č.1.xml")},
                      SentNameCase{"LongAscii", QString(200, u'v') + QStringLiteral(".xml")},
                      SentNameCase{"LongCzech", QString::fromUtf8("Příjem ") + QString(110, u'ž') +
                                                    QStringLiteral(".xml")},
                      SentNameCase{"QuoteAndBackslash", QStringLiteral("a \"b\" \\c.xml")}),
    RowName{});

namespace {

// Files of these sizes in one message; the base64 lines hold 57 bytes each, and the files
// are read in pieces of 57 x 4096 bytes.
struct ShapeCase : NamedRow {
    // Sizes of the attachments, in order; a size of 0 gives an empty file.
    std::vector<qsizetype> sizes;
};

class SentShapeTest : public SendTest, public ::testing::WithParamInterface<ShapeCase> {};

// `content` in base64 lines of 76 characters and CR LF, the last one shorter.
QByteArray base64Lines(const QByteArray& content)
{
    // Each 57 bytes become one 76-character line; 58 bytes give a 76-character line and a
    // 4-character line, and an empty file gives no lines.
    QByteArray lines;
    for (qsizetype at = 0; at < content.size(); at += 57)
        lines += content.mid(at, 57).toBase64() + "\r\n";
    return lines;
}

} // namespace

TEST_P(SentShapeTest, EachFileGoesOutAsItsBase64LinesUpToTheNextDelimiter)
{
    ScriptedServer server(testCertificates().localhost, accepted());
    Mail::TSecureMail& m = prepare(server.port());
    m.ClearAttachments();
    std::vector<QByteArray> contents;
    for (size_t i = 0; i < GetParam().sizes.size(); ++i) {
        QByteArray content(GetParam().sizes[i], Qt::Uninitialized);
        // Every byte varies with its position and the file index, so a shifted, repeated or
        // swapped piece changes the encoding.
        for (qsizetype at = 0; at < content.size(); ++at)
            content[at] = char((at * 7 + qsizetype(i) * 13) % 251);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(i));
        TestSupport::writeFile(path, content);
        m.AddAttachment(path);
        contents.push_back(content);
    }
    ASSERT_TRUE(m.SendMail()) << display.error.constData();
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    ASSERT_EQ(server.messages().size(), 1);
    const QByteArray message = server.messages().front();

    // Takes the boundary from the first boundary parameter; each part's delimiter is CR LF, two
    // dashes and that boundary.
    const qsizetype typeAt = message.indexOf("boundary=\"");
    ASSERT_GE(typeAt, 0) << message.left(2000).constData();
    const qsizetype boundaryAt = typeAt + qsizetype(std::strlen("boundary=\""));
    const QByteArray delimiter =
        "\r\n--" + message.mid(boundaryAt, message.indexOf('"', boundaryAt) - boundaryAt);
    for (size_t i = 0; i < contents.size(); ++i) {
        const QByteArray name = "filename=\"f" + QByteArray::number(qsizetype(i)) + ".bin\"";
        const qsizetype header = message.indexOf(name);
        ASSERT_GE(header, 0) << name.constData();
        // The body starts after the blank line that ends the attachment's header and runs to the
        // next delimiter.
        const qsizetype body = message.indexOf("\r\n\r\n", header) + 4;
        const qsizetype end = message.indexOf(delimiter, body);
        ASSERT_GE(end, body) << name.constData();
        // The CR LF before the delimiter is the delimiter's (RFC 2046).
        EXPECT_EQ(message.mid(body, end - body), base64Lines(contents[i])) << name.constData();
    }
    // The sizes and hashes taken on the reading thread are those of the files.
    ASSERT_EQ(m.sentFiles().size(), contents.size());
    // sentFiles holds one record per attachment in order, and its sizes and SHA-256 digests must
    // match the contents written.
    for (size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(m.sentFiles()[i].size, contents[i].size());
        EXPECT_EQ(m.sentFiles()[i].sha256,
                  QCryptographicHash::hash(contents[i], QCryptographicHash::Sha256).toHex());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Send, SentShapeTest,
    ::testing::Values(ShapeCase{"EmptyFile", {0}},
                      ShapeCase{"AroundOneLine", {1, 56, 57, 58, 113, 114, 115}},
                      ShapeCase{"AroundThePieces", {57 * 4096 - 1, 57 * 4096, 57 * 4096 + 1}},
                      ShapeCase{"SeveralPiecesThenSmallOnes", {3 * 57 * 4096 + 57, 0, 2, 300000}}),
    RowName{});
