// lumomail-cli run against the real test servers: what it prints and its exit status.

#include "platform/windows1250.h"
#include "tests/cli/clirun.h"
#include "tests/support/encodedwordreader.h"
#include "tests/support/printers.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcerts.h"
#include "tests/support/testmailboxes.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CliSupport;
using RunsTest::Attachment;

namespace {

class CliRunTest : public CliFixture {
protected:
    // Test servers and mailboxes, configured through the environment variable that
    // `LUMO_TEST_SERVERS_ENV` names; `setting()` reads values from that configuration.
    RunsTest::TestMailboxes mailboxes{QStringLiteral(LUMO_TEST_SERVERS_ENV)};

    void SetUp() override
    {
        // An empty mailbox at the start means counts such as `dropMessages(1)` refer only to what
        // this test sent.
        ASSERT_TRUE(mailboxes.readyAndEmpty());
        QDir().mkpath(programDirectory());
        QDir().mkpath(exportDir());
        QDir().mkpath(importDir());
        // `ca.pem` in the program directory is the CA the command trusts for both servers;
        // `UntrustedCertificateIsRefusedNamingItsIssuer` replaces it.
        ASSERT_TRUE(QFile::copy(mailboxes.setting("LUMO_TEST_CA"),
                                programDirectory() + QStringLiteral("ca.pem")));
        set("Adr", exportDir());
        set("AdrImp", importDir());
        set("Jmeno", QString::fromUtf8("MUDr. Jiří Řezníček"));
        set("Username", mailboxes.setting("LUMO_TEST_PROVIDER_USER"));
        set("Host", mailboxes.setting("LUMO_TEST_HOST"));
        set("SMTP", mailboxes.setting("LUMO_TEST_SMTPS_PORT"));
        set("POP3", mailboxes.setting("LUMO_TEST_POP3S_PORT"));
        set("SMTPpovolit", QStringLiteral("on"));
        set("POPpovolit", QStringLiteral("on"));
    }

    // Feeds the password on standard input, ending with a newline. A wrong password is also stored
    // with status 0, so refusals are only seen later, at `run`.
    void login(const QString& password)
    {
        const CliRun result = run({QStringLiteral("login")}, password.toUtf8() + '\n');
        ASSERT_EQ(result.status, 0) << result.err.constData();
    }
};

// The line after the first line `line` of `out`; empty when there is none.
QByteArray lineAfter(const QByteArray& out, const QByteArray& line)
{
    const QByteArrayList printed = out.split('\n');
    // `indexOf` finds a whole line equal to `line`, not a prefix.
    const qsizetype at = printed.indexOf(line);
    // Empty when `line` is absent or last. For "a\nb\n" the split is a, b and an empty piece, so
    // the line after b is that empty piece.
    return at >= 0 && at + 1 < printed.size() ? printed[at + 1] : QByteArray();
}

// A directory where nothing can be created, even by root (the immutable attribute where
// write permission does not stop the user); undone on destruction.
class ReadOnlyDirectory {
public:
    // `chmod` to 0555 first. If a probe file can still be created (as root can, despite the mode
    // bits), the immutable attribute is set as well, and its success is remembered.
    explicit ReadOnlyDirectory(const QString& path)
        : m_directory(path), m_path(QFile::encodeName(path))
    {
        ::chmod(m_path.constData(), 0555);
        if (canCreate())
            m_immutable = TestSupport::setImmutable(m_directory, true);
    }
    // The immutable attribute also blocks `chmod`, so it is cleared before the mode is restored to
    // 0755, and only when this object set it.
    ~ReadOnlyDirectory()
    {
        if (m_immutable)
            TestSupport::setImmutable(m_directory, false);
        ::chmod(m_path.constData(), 0755);
    }
    // Copying is deleted so the attribute and mode are restored once, by one object.
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
    // Judged by trying to create a file, not by the mode bits, since for root those do not stop
    // writes.
    [[nodiscard]] bool isSet() const { return !canCreate(); }

private:
    bool canCreate() const
    {
        // The probe is unlinked right after creation, so a successful check leaves the directory
        // as it was.
        const QByteArray probe = m_path + "/.probe";
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.constData());
        return true;
    }
    QString m_directory;
    QByteArray m_path;
    bool m_immutable = false;
};

// True when `lines` appear among the lines of `out` in this order.
::testing::AssertionResult printsInOrder(const QByteArray& out, const QByteArrayList& lines)
{
    const QByteArrayList printed = out.split('\n');
    // `at` carries the search position, so each expected line must appear after the previous
    // match.
    qsizetype at = 0;
    for (const QByteArray& line : lines) {
        at = printed.indexOf(line, at);
        if (at < 0)
            return ::testing::AssertionFailure()
                   << "no line \"" << line.constData() << "\" in order in:\n"
                   << out.constData();
        // Moving past the match means a repeated expected line needs that many printed
        // occurrences. For example {"x", "x"} requires two "x" lines.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Without a stored password, `run` refuses with `Configuration` before anything is sent. It names
// the login command, prints nothing on standard output, and leaves the waiting file.
TEST_F(CliRunTest, WithoutAStoredPasswordSaysHowToStoreOne)
{
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    const CliRun result = run({QStringLiteral("run")});
    EXPECT_EQ(result.status, Cli::Configuration);
    EXPECT_EQ(result.err, QByteArray("lumomail-cli: no mailbox password is stored; store it with: "
                                     "lumomail-cli login\n"));
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

TEST_F(CliRunTest, SendsAndReceivesAndPrintsWhatItDid)
{
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "<one/>");
    writeFile(exportDir() + QStringLiteral("a/2.xml"), "<two/>");
    writeFile(exportDir() + QStringLiteral("b/3.xml"), "<three/>");
    mailboxes.putIntoMailbox(
        RunsTest::dataMessage("Zpráva", {{QStringLiteral("vysledky.xml"), "<v/>"}}));

    // Sending and receiving are both on in the store, so one run does both.
    const CliRun result = run({QStringLiteral("run")});

    EXPECT_EQ(result.status, 0) << result.out.constData() << result.err.constData();
    EXPECT_EQ(result.err, QByteArray());
    // Sending's lines come before receiving's. The files from both subdirectories are counted as
    // three, and the run ends by printing the view command for the import directory.
    EXPECT_TRUE(printsInOrder(result.out, {"Kontrola souborů v adresáři: " + exportDir().toUtf8(),
                                           "status: Odesílání zahájeno.",
                                           "status: Odesílání ukončeno. (Počet souborů:3)",
                                           "Kontrola ukončena", "status: Příjem zahájen.",
                                           "status: Přijímání ukončeno. (Počet souborů:1)",
                                           "Oznámení. Přijímání ukončeno. (Počet souborů:1)",
                                           "lumomail-cli view " + importDir().toUtf8()}));

    // The three files from two subdirectories arrive as one message with three attachments.
    const QList<RunsTest::Delivered> sent = mailboxes.dropMessages(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].attachments, (QList<Attachment>{{QStringLiteral("1.xml"), "<one/>"},
                                                      {QStringLiteral("2.xml"), "<two/>"},
                                                      {QStringLiteral("3.xml"), "<three/>"}}));
    // The sent files are gone while their subdirectories stay.
    EXPECT_EQ(entriesUnder(exportDir()), (QStringList{QStringLiteral("a/"), QStringLiteral("b/")}));
    EXPECT_EQ(entriesUnder(importDir()), QStringList{QStringLiteral("vysledky.xml")});
    EXPECT_EQ(readFile(importDir() + QStringLiteral("vysledky.xml")), "<v/>");
    // The message pane lives in memo.txt between runs of the command.
    EXPECT_EQ(readFile(programDirectory() + QStringLiteral("memo.txt")),
              Platform::windows1250("\r\nZpráva\r\n"));
}

// Out through Postfix into the drop mailbox, read there by GMime and by a reader of encoded
// words only, then back through Dovecot into this program's own import directory.
TEST_F(CliRunTest, CzechFileNameArrivesForEveryKindOfReceiver)
{
    // The name holds spaces, an en dash and Czech letters, all of which the attachment name must
    // carry intact.
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    const QString name = QString::fromUtf8("výsledky č.1 – Příliš žluťoučký kůň.xml");
    writeFile(exportDir() + QStringLiteral("a/") + name, "<v/>");
    const CliRun sending = run({QStringLiteral("run")});
    ASSERT_EQ(sending.status, 0) << sending.out.constData() << sending.err.constData();

    const QList<RunsTest::Delivered> sent = mailboxes.dropMessages(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].attachments, (QList<Attachment>{{name, "<v/>"}}));
    // Also decodable by a reader that knows only encoded words.
    EXPECT_EQ(TestSupport::encodedWordReaderName(sent[0].raw), name);

    // The sent message is put into the provider's mailbox. With sending off, the second run only
    // receives it.
    mailboxes.putIntoMailbox(sent[0].raw);
    set("SMTPpovolit", QStringLiteral("off"));
    const CliRun receiving = run({QStringLiteral("run")});
    ASSERT_EQ(receiving.status, 0) << receiving.out.constData() << receiving.err.constData();
    // The file is saved under the same name.
    EXPECT_EQ(entriesUnder(importDir()), QStringList{name});
    EXPECT_EQ(readFile(importDir() + name), "<v/>");
}

// The UIDL of each message in the provider's mailbox, as a client other than ours (curl)
// reads them.
QByteArrayList uniqueIdsByCurl(const RunsTest::TestMailboxes& mailboxes)
{
    QProcess curl;
    // Asks the POP3S server for UIDL through curl, trusting the servers' CA, so the ids come from
    // a client independent of the command under test.
    curl.start(
        QStringLiteral("curl"),
        {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--cacert"),
         mailboxes.setting("LUMO_TEST_CA"), QStringLiteral("-u"),
         mailboxes.setting("LUMO_TEST_PROVIDER_USER") + QLatin1Char(':') +
             mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"),
         QStringLiteral("pop3s://%1:%2/")
             .arg(mailboxes.setting("LUMO_TEST_HOST"), mailboxes.setting("LUMO_TEST_POP3S_PORT")),
         QStringLiteral("-X"), QStringLiteral("UIDL")});
    // After 30 seconds or a nonzero exit, curl's error text is returned as the list's only
    // element, so the caller's failure message shows it.
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return {QByteArray("curl failed: ") + curl.readAllStandardError()};
    QByteArrayList ids;
    for (const QByteArray& line : curl.readAllStandardOutput().split('\n')) {
        const QByteArrayList words = line.simplified().split(' ');
        // Listing lines are "number id" (for example "1 abc"). Lines with other word counts are
        // skipped.
        if (words.size() == 2)
            ids << words[1];
    }
    return ids;
}

// The journal's table row of `run` whose FILE ends with `name`, split at its blanks.
QByteArrayList journalRow(const CliRun& run, const QByteArray& name)
{
    for (const QByteArray& line : run.out.split('\n')) {
        // The match needs the slash before `name`, so `novak.xml` does not match
        // `vysledky-novak.xml`. When no row matches, the empty list fails the caller's size check.
        if (line.endsWith('/' + name))
            return line.simplified().split(' ');
    }
    return {};
}

TEST_F(CliRunTest, JournalNamesTheSentAndTheReceivedFileWithHashAndServerId)
{
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    writeFile(exportDir() + QStringLiteral("a/zprava-novak.xml"), "<odeslano/>");
    mailboxes.putIntoMailbox(
        RunsTest::dataMessage("Výsledky", {{QStringLiteral("vysledky-novak.xml"), "<prijato/>"}}));
    // Read before the run receives the message, so the id is taken while it is still listed.
    const QByteArrayList uidl = uniqueIdsByCurl(mailboxes);
    ASSERT_EQ(uidl.size(), 1) << uidl.join('\n').constData();

    const CliRun sendAndReceive = run({QStringLiteral("run")});
    ASSERT_EQ(sendAndReceive.status, 0) << sendAndReceive.out.constData();
    const QList<RunsTest::Delivered> sent = mailboxes.dropMessages(1);
    ASSERT_EQ(sent.size(), 1);

    const CliRun found =
        run({QStringLiteral("journal"), QStringLiteral("--name"), QStringLiteral("NOVAK")});
    EXPECT_EQ(found.status, 0) << found.err.constData();
    // Heading plus one out row and one in row. `--name NOVAK` matches both files regardless of
    // letter case.
    EXPECT_EQ(found.out.count('\n'), 3) << found.out.constData();
    const auto sha256 = [](const QByteArray& content) {
        return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    };

    // time, direction, size, SHA-256, server id, part, file
    const QByteArrayList out = journalRow(found, "zprava-novak.xml");
    ASSERT_EQ(out.size(), 7) << found.out.constData();
    EXPECT_EQ(out[1], "out");
    // `<odeslano/>` is 11 bytes and `<prijato/>` 10.
    EXPECT_EQ(out[2], "11");
    EXPECT_EQ(out[3], sha256("<odeslano/>"));
    // Postfix names its queue id in the Received line it adds: "with ESMTPS id 4Xb3…".
    static const QRegularExpression postfixId(
        QStringLiteral("\\(Postfix\\) with ESMTPSA? id (\\w+)"));
    const QRegularExpressionMatch match = postfixId.match(QString::fromLatin1(sent[0].raw));
    ASSERT_TRUE(match.hasMatch()) << sent[0].raw.left(600).constData();
    EXPECT_EQ(out[4], match.captured(1).toLatin1());
    EXPECT_EQ(out[5], "1/1");
    EXPECT_EQ(out[6], exportDir().toUtf8() + "a/zprava-novak.xml");

    const QByteArrayList in = journalRow(found, "vysledky-novak.xml");
    ASSERT_EQ(in.size(), 7) << found.out.constData();
    EXPECT_EQ(in[1], "in");
    EXPECT_EQ(in[2], "10");
    EXPECT_EQ(in[3], sha256("<prijato/>"));
    // The in row's server id is the POP3 UIDL that curl read.
    EXPECT_EQ(in[4], uidl[0]);
    EXPECT_EQ(in[5], "1/1");
    EXPECT_EQ(in[6], importDir().toUtf8() + "vysledky-novak.xml");

    // Only received files are checked, so the one received file gives "1 unchanged".
    const CliRun verified = run({QStringLiteral("journal"), QStringLiteral("--verify")});
    EXPECT_EQ(verified.status, 0) << verified.out.constData();
    EXPECT_TRUE(
        verified.out.endsWith("1 unchanged, 0 changed or unreadable, 0 no longer present\n"))
        << verified.out.constData();
}

TEST_F(CliRunTest, RefusedBatchFailsAndKeepsItsFiles)
{
    set("POPpovolit", QStringLiteral("off"));
    login(QStringLiteral("wrong"));
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");

    const CliRun result = run({QStringLiteral("run")});

    EXPECT_EQ(result.status, Cli::NoPermission);
    EXPECT_TRUE(result.out.contains(
        "\nerror: Chyba při ověřovaní uživatele. Nebyla přenesena žádná data.\n"))
        << result.out.constData();
    EXPECT_TRUE(result.out.contains("\nstatus: Odesílání ukončeno. (Počet souborů:1)\n"));
    // Postfix's own refusal, right after the fixed text, and on standard error.
    const QByteArray reason = lineAfter(result.out, "Chyba při ověřovaní uživatele.");
    EXPECT_TRUE(reason.startsWith("Důvod: server odmítl přihlášení; odpověď serveru: 535 "))
        << result.out.constData();
    // Standard error joins the direction, the fixed text and the reason on one line.
    EXPECT_EQ(result.err, "lumomail-cli: run: the outgoing run failed: Chyba při ověřovaní "
                          "uživatele. " +
                              reason + '\n');
    // The refused password itself appears nowhere in the output.
    EXPECT_FALSE(result.out.contains("wrong"));
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
    // Nothing reached the drop mailbox, and the file stays for a later run.
    EXPECT_EQ(mailboxes.dropMessages().size(), 0);
}

TEST_F(CliRunTest, WrongPasswordAtTheMailboxGivesDovecotsRefusal)
{
    set("SMTPpovolit", QStringLiteral("off"));
    login(QStringLiteral("wrong"));
    mailboxes.putIntoMailbox(
        RunsTest::dataMessage("Zpráva", {{QStringLiteral("vysledky.xml"), "<v/>"}}));

    const CliRun result = run({QStringLiteral("run")});

    EXPECT_EQ(result.status, Cli::NoPermission);
    // A refused login reports the connection texts.
    EXPECT_TRUE(result.out.contains(
        "\nerror: Chyba při připojení k serveru. Nebyla přenesena žádná data.\n"))
        << result.out.constData();
    const QByteArray reason = lineAfter(result.out, "Chyba při připojení k serveru.");
    // Dovecot's refusal is quoted whole after the fixed text.
    EXPECT_EQ(reason, "Důvod: server odmítl přihlášení; odpověď serveru: -ERR [AUTH] "
                      "Authentication failed.")
        << result.out.constData();
    EXPECT_EQ(result.err, "lumomail-cli: run: the incoming run failed: Chyba při připojení k "
                          "serveru. " +
                              reason + '\n');
    // Nothing was imported after the refusal.
    EXPECT_EQ(entriesUnder(importDir()), QStringList());
}

TEST_F(CliRunTest, UntrustedCertificateIsRefusedNamingItsIssuer)
{
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    // Trusting another CA than the one that issued the servers' certificates.
    QFile::remove(programDirectory() + QStringLiteral("ca.pem"));
    // The test CA from `TestSupport` did not issue the servers' certificates, so the handshake
    // must fail.
    ASSERT_TRUE(QFile::copy(TestSupport::testCertificates().caFile,
                            programDirectory() + QStringLiteral("ca.pem")));

    const CliRun result = run({QStringLiteral("run")});

    EXPECT_EQ(result.status, Cli::NoPermission);
    const QByteArray reason = lineAfter(result.out, "Chyba při připojení k serveru.");
    // The reason line names the expected host, the certificate's subject, its issuer and its
    // validity start.
    EXPECT_TRUE(reason.startsWith("Důvod: certifikát serveru ")) << result.out.constData();
    EXPECT_TRUE(reason.contains("očekávaný název " + mailboxes.setting("LUMO_TEST_HOST").toUtf8() +
                                "; vydán pro "))
        << reason.constData();
    EXPECT_TRUE(reason.contains("vydal O = Lumo Mail tests, CN = Lumo Mail test CA"))
        << reason.constData();
    EXPECT_TRUE(reason.contains("; platný od ")) << reason.constData();
    // Standard error holds exactly two lines.
    EXPECT_EQ(result.err.count('\n'), 2) << result.err.constData();
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

TEST_F(CliRunTest, StoppedServerIsUnavailable)
{
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    writeFile(exportDir() + QStringLiteral("a/1.xml"), "waiting");
    // `stopped` is kept until the test ends, and both ports are set to it, so whichever direction
    // connects first finds nothing listening.
    const TestSupport::ClosedPort stopped;
    set("SMTP", QString::number(stopped.port()));
    set("POP3", QString::number(stopped.port()));

    const CliRun result = run({QStringLiteral("run")});

    // A connection failure is `Unavailable`, unlike the login and certificate refusals, which give
    // `NoPermission`.
    EXPECT_EQ(result.status, Cli::Unavailable);
    EXPECT_TRUE(lineAfter(result.out, "Chyba při připojení k serveru.")
                    .startsWith("Důvod: nelze se připojit k serveru "))
        << result.out.constData();
    EXPECT_TRUE(QFile::exists(exportDir() + QStringLiteral("a/1.xml")));
}

TEST_F(CliRunTest, ReadOnlyImportDirectoryIsAnIoErrorNamingThePath)
{
    set("SMTPpovolit", QStringLiteral("off"));
    login(mailboxes.setting("LUMO_TEST_PROVIDER_PASSWORD"));
    mailboxes.putIntoMailbox(
        RunsTest::dataMessage("Zpráva", {{QStringLiteral("vysledky.xml"), "<v/>"}}));
    // Kept read-only until the end of the test; the destructor restores it.
    const ReadOnlyDirectory readOnly(importDir());
    // Skipped, not failed, where neither the mode nor the immutable attribute stops file creation.
    if (!readOnly.isSet())
        GTEST_SKIP() << "this file system cannot make a directory read-only for this user";

    const CliRun result = run({QStringLiteral("run")});

    EXPECT_EQ(result.status, Cli::IoError);
    const QByteArray reason = lineAfter(result.out, "Chyba při importu dat.");
    EXPECT_TRUE(reason.startsWith("Důvod: v adresáři ")) << result.out.constData();
    EXPECT_TRUE(reason.contains(importDir().toUtf8())) << reason.constData();
    EXPECT_TRUE(
        result.err.contains("run: the incoming run failed: Chyba při importu dat. " + reason))
        << result.err.constData();
    // The message waits in the mailbox for the next run.
    EXPECT_EQ(mailboxes.mailboxFiles("LUMO_TEST_PROVIDER_USER").size(), 1);
}

} // namespace
