// lumomail-cli run against hostile and broken servers, one named row each: the fixed Czech
// texts, the reason line right after the failure line (also on standard error), the exit
// status, and that no file moved.

#include "tests/cli/clirun.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcerts.h"

#include <QFile>

using namespace CliSupport;
using namespace TestSupport;

namespace {

// Which protocol the row's server plays; the test switches that direction on, sets its port to the
// server's and switches the other direction off.
enum class Direction { Outgoing, Incoming };

// One scripted server with the failure line it must produce, a fragment of the reason line after
// it, and the expected exit status.
struct HostileCase : NamedRow {
    Direction direction;
    Script script;
    const char* failure;   // the fixed text of the run log and, completed, the error label
    const char* reasonHas; // what the reason line must hold
    int status;
};

// The account the fixture logs in with; the login scripts expect these exact bytes, base64-encoded
// for SMTP and plain for POP3.
const QByteArray user = "lekar@lumo.example";
const QByteArray password = "heslo-42";

// Repeats one line count times with CR LF after each; lines("220-more", 2) gives
// "220-more\r\n220-more\r\n".
QByteArray lines(const QByteArray& line, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += line + "\r\n";
    return text;
}

// The greeting and an EHLO reply that offers only AUTH LOGIN; the login script that follows
// expects exactly that command.
Script smtpGreeting()
{
    return {send("220 test ESMTP"), expect("EHLO "), send("250-test", "250 AUTH LOGIN")};
}
Script smtpLogin()
{
    // Both 334 prompts carry base64 text, and each answer must be the base64 of the user name or
    // the password, byte for byte.
    return {expectExactly("AUTH LOGIN"), send("334 VXNlcm5hbWU6"), expectExactly(user.toBase64()),
            send("334 UGFzc3dvcmQ6"), expectExactly(password.toBase64())};
}
Script smtpQuit()
{
    return {expectExactly("QUIT"), send("221 bye"), closeConnection()};
}
// CAPA is refused, and the script then expects USER and PASS with the plain credentials.
Script popLogin()
{
    return {send("+OK ready"), expectExactly("CAPA"),
            send("-ERR no"),   expectExactly("USER " + user),
            send("+OK"),       expectExactly("PASS " + password)};
}

constexpr char connectFailed[] = "Chyba při připojení k serveru.";
constexpr char userFailed[] = "Chyba při ověřovaní uživatele.";

class HostileServerTest : public CliFixture, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override
    {
        // The directories exist before the settings point at them, and the test CA is copied into
        // the program directory as ca.pem.
        QDir().mkpath(programDirectory());
        QDir().mkpath(exportDir());
        QDir().mkpath(importDir());
        ASSERT_TRUE(
            QFile::copy(testCertificates().caFile, programDirectory() + QStringLiteral("ca.pem")));
        set("Adr", exportDir());
        set("AdrImp", importDir());
        set("Jmeno", QStringLiteral("MUDr. Novak"));
        set("Username", QString::fromLatin1(user));
        set("Host", QStringLiteral("127.0.0.1"));
        // Stores the password once per test; each login script expects the same credentials.
        const CliRun login = run({QStringLiteral("login")}, password + '\n');
        ASSERT_EQ(login.status, 0) << login.err.constData();
    }
};

TEST_P(HostileServerTest, SaysWhyGivesTheStatusAndMovesNoFile)
{
    const HostileCase& c = GetParam();
    // Serves the row's script with the test localhost certificate on a port of its own, read back
    // just below.
    ScriptedServer server(testCertificates().localhost, c.script);
    const bool outgoing = c.direction == Direction::Outgoing;
    set("SMTPpovolit", QLatin1String(outgoing ? "on" : "off"));
    set("POPpovolit", QLatin1String(outgoing ? "off" : "on"));
    set(outgoing ? "SMTP" : "POP3", QString::number(server.port()));
    // A waiting export file, which a run that fails must leave where it is with its contents
    // unchanged.
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    // Only the rows that expect the time-out's reason wait out a silent server.
    if (QByteArray(c.reasonHas) == "neodpovídá déle než")
        idleLimit = silentServerIdleLimit;

    const CliRun result = run({QStringLiteral("run")});

    // Waits for the server to finish its script before checking, so failures() holds every
    // expectation the client broke.
    ASSERT_TRUE(server.waitUntilDone());
    EXPECT_EQ(server.failures(), QStringList());
    EXPECT_EQ(result.status, c.status) << result.out.constData() << result.err.constData();
    // The failure line, then the reason line.
    const QByteArrayList printed = result.out.split('\n');
    // The failure text must stand as a whole line, and the reason must be the very next line.
    const qsizetype at = printed.indexOf(QByteArray(c.failure));
    ASSERT_GE(at, 0) << result.out.constData();
    ASSERT_LT(at + 1, printed.size());
    const QByteArray& reason = printed[at + 1];
    EXPECT_TRUE(reason.startsWith("Důvod: ")) << reason.constData();
    EXPECT_TRUE(reason.contains(c.reasonHas)) << reason.constData();
    EXPECT_LE(reason.size(), 2 * 1024); // bounded, whatever the server sent
    EXPECT_TRUE(result.out.contains("\nerror: " + QByteArray(c.failure) +
                                    " Nebyla přenesena žádná data.\n"))
        << result.out.constData();
    // Standard error: one line with the failure and the same reason.
    EXPECT_TRUE(isOneErrorLine(result, "lumomail-cli: run: the ")) << result.err.constData();
    // The error line repeats the failure text and the same reason line, joined by one space.
    EXPECT_TRUE(result.err.contains(QByteArray(c.failure) + ' ' + reason))
        << result.err.constData();
    // The password may appear in neither stream, whatever point the script fails at.
    EXPECT_FALSE(result.out.contains(password));
    EXPECT_FALSE(result.err.contains(password));
    // No file moved: the export file waits for the next run, nothing arrived.
    EXPECT_EQ(readFile(exportDir() + QStringLiteral("a/1.xml")), "waiting");
    EXPECT_EQ(entriesUnder(importDir()), QStringList());
    EXPECT_TRUE(server.messages().isEmpty());
}

// Statuses in these rows: 69 where the server breaks its protocol, sends too many or over-long
// lines or closes mid-reply, 75 where it stays silent, answers try later or reports the mailbox in
// use, and 77 where the login is refused; a refused POP3 login carries the connect failure text, a
// refused SMTP login the user failure text.
INSTANTIATE_TEST_SUITE_P(
    Run, HostileServerTest,
    ::testing::Values(
        HostileCase{"SmtpReplyThatIsNotSmtp",
                    Direction::Outgoing,
                    {send("HTTP/1.1 400 Bad Request"), stall()},
                    connectFailed,
                    "neodpovídá protokolu SMTP; odpověď serveru: HTTP/1.1 400 Bad Request",
                    69},
        HostileCase{"SmtpCodeChangeInsideAMultiLineReply",
                    Direction::Outgoing,
                    {send("220-test ESMTP", "250 but this is not the greeting"), stall()},
                    connectFailed,
                    "změnil kód odpovědi",
                    69},
        HostileCase{"SmtpTooManyReplyLines",
                    Direction::Outgoing,
                    {sendRaw(lines("220-more", 300) + "220 end\r\n"), stall()},
                    connectFailed,
                    "příliš mnoho řádků",
                    69},
        HostileCase{"SmtpOverLongLine",
                    Direction::Outgoing,
                    {sendRaw("220 " + QByteArray(9000, 'x') + "\r\n"), stall()},
                    connectFailed,
                    "delší než 8192 bajtů",
                    69},
        HostileCase{"SmtpGreetingThatNeverComes",
                    Direction::Outgoing,
                    {stall()},
                    connectFailed,
                    "neodpovídá déle než",
                    75},
        HostileCase{"SmtpClosedInTheMiddleOfAReply",
                    Direction::Outgoing,
                    {sendRaw("220-test\r\n220-still gree"), closeConnection()},
                    connectFailed,
                    "bylo přerušeno",
                    69},
        HostileCase{"SmtpLoginRefused", Direction::Outgoing,
                    smtpGreeting() + smtpLogin() +
                        Script{send("535 5.7.8 Error: authentication failed")} + smtpQuit(),
                    userFailed, "odpověď serveru: 535 5.7.8 Error: authentication failed", 77},
        HostileCase{"SmtpSenderRefusedForNow", Direction::Outgoing,
                    smtpGreeting() + smtpLogin() +
                        Script{send("235 ok"), expectExactly("MAIL FROM:<" + user + ">"),
                               send("451 4.3.0 try again later")} +
                        smtpQuit(),
                    userFailed, "odpověď serveru: 451 4.3.0 try again later", 75},
        HostileCase{"Pop3ReplyThatIsNotPop3",
                    Direction::Incoming,
                    {send("* OK IMAP4rev1 ready"), stall()},
                    connectFailed,
                    "neodpovídá protokolu POP3; odpověď serveru: * OK IMAP4rev1 ready",
                    69},
        HostileCase{"Pop3EndlessCapabilityList",
                    Direction::Incoming,
                    {send("+OK ready"), expectExactly("CAPA"),
                     sendRaw("+OK\r\n" + lines("X-MORE", 1100)), stall()},
                    connectFailed,
                    "seznam schopností serveru nemá konec",
                    69},
        HostileCase{"Pop3StatWithoutACount", Direction::Incoming,
                    popLogin() + Script{send("+OK in"), expectExactly("STAT"), send("+OK"),
                                        expectExactly("QUIT"), send("+OK bye"), closeConnection()},
                    userFailed, "neuvádí počet zpráv; odpověď serveru: +OK", 69},
        HostileCase{"Pop3GreetingThatNeverComes",
                    Direction::Incoming,
                    {stall()},
                    connectFailed,
                    "neodpovídá déle než",
                    75},
        HostileCase{"Pop3ClosedInTheMiddleOfAReply",
                    Direction::Incoming,
                    {send("+OK ready"), expectExactly("CAPA"), sendRaw("+OK\r\nUIDL\r\nTO"),
                     closeConnection()},
                    connectFailed,
                    "bylo přerušeno",
                    69},
        HostileCase{"Pop3LoginRefused", Direction::Incoming,
                    popLogin() + Script{send("-ERR [AUTH] Authentication failed."), stall()},
                    connectFailed, "odpověď serveru: -ERR [AUTH] Authentication failed.", 77},
        HostileCase{"Pop3MailboxInUse", Direction::Incoming,
                    popLogin() + Script{send("-ERR [IN-USE] Mailbox is locked"), stall()},
                    connectFailed, "odpověď serveru: -ERR [IN-USE] Mailbox is locked", 75}),
    RowName{});

} // namespace
