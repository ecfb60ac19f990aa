// Round trips through the real test servers: Postfix takes the message over SMTPS with
// AUTH LOGIN and delivers it into Maildirs, Dovecot serves them over POP3S.

#include "mail/journal.h"
#include "mail/receivedmessage.h"
#include "mail/returnedbatch.h"
#include "tests/mail/mailtestfixture.h"
#include "tests/support/printers.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <fcntl.h>
#include <unistd.h>

using namespace MailTest;

namespace {

// servers.env of the running test servers (tests/servers/start writes it), as KEY=value lines.
QHash<QString, QString> serverSettings()
{
    // A missing or unreadable env file yields an empty map, which SetUp turns into a failure.
    QHash<QString, QString> settings;
    QFile file(QStringLiteral(LUMO_TEST_SERVERS_ENV));
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // equals > 0 skips lines without '=' and those with an empty key, including the empty
        // piece after the last '\n'. The value keeps any further '=' characters.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            settings.insert(QString::fromUtf8(line.left(equals)),
                            QString::fromUtf8(line.mid(equals + 1)));
    }
    return settings;
}

class MailServersTest : public MailFixture {
protected:
    QHash<QString, QString> servers = serverSettings();

    void SetUp() override
    {
        // GTEST_FAIL returns from SetUp, so the reset script does not run without settings.
        if (servers.isEmpty())
            GTEST_FAIL() << "the test mail servers are not running: no " LUMO_TEST_SERVERS_ENV;
        // Empties the mailboxes through the servers' reset script before each test; the checks for
        // no files rely on this.
        ASSERT_EQ(QProcess::execute(QStringLiteral("bash"),
                                    {servers.value(QStringLiteral("LUMO_TEST_RESET_MAILBOXES")),
                                     servers.value(QStringLiteral("LUMO_TEST_SERVERS_DIR"))}),
                  0);
    }

    // Returns empty bytes for a missing key, which toInt at 352 turns into port 0.
    QByteArray setting(const char* key) const { return servers.value(QLatin1String(key)).toUtf8(); }

    // makeMail replaces the fixture's single mail object, so a reference from an earlier call must
    // not be used after the next one; receiveIntoImport makes such a call.
    Mail::TSecureMail& connectedMail(const QByteArray& password)
    {
        Mail::TSecureMail& m = makeMail(servers.value(QStringLiteral("LUMO_TEST_CA")));
        m.Host = setting("LUMO_TEST_HOST");
        m.PortSMTP = setting("LUMO_TEST_SMTPS_PORT").toInt();
        m.PortPOP = setting("LUMO_TEST_POP3S_PORT").toInt();
        m.UserName = setting("LUMO_TEST_PROVIDER_USER");
        m.Password = password;
        m.EmailFrom = czech("MUDr. Jiří Řezníček <") + m.UserName + ">";
        m.Subject = "Odeslani dat do Lumo";
        return m;
    }

    // The files of a mailbox's Maildir, waiting up to ten seconds for `count` of them.
    QStringList mailboxFiles(const char* userKey, int count) const
    {
        // Maildir keeps messages under new and cur, and both are listed because a message may be
        // in either.
        const QString box = servers.value(QStringLiteral("LUMO_TEST_MAILDIR")) + QLatin1Char('/') +
                            servers.value(QLatin1String(userKey));
        QStringList files;
        // 100 attempts of 100 ms each make the ten seconds. A count of 0 is met on the first pass,
        // so "nothing arrived" checks take one snapshot without waiting.
        for (int attempt = 0; attempt < 100; ++attempt) {
            files.clear();
            for (const char* sub : {"/new", "/cur"}) {
                QDirIterator it(box + QLatin1String(sub), QDir::Files);
                while (it.hasNext())
                    files << it.next();
            }
            if (files.size() >= count)
                break;
            QThread::msleep(100);
        }
        return files;
    }

    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }

    std::int32_t receivedCount_ = 0; // what the last receiveIntoImport's ReceiveMail returned

    // Fetches the provider's mailbox into importDir(), deleting on the server.
    Mail::TSecureMail& receiveIntoImport(RecordedMemo& messages)
    {
        QDir().mkpath(importDir());
        Mail::TSecureMail& m = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
        // PopDir is stored in Windows-1250, so the path is converted before being handed over.
        m.PopDir = Platform::toWindows1250(importDir());
        messages.lines = {QByteArray()};
        // The count is kept on the fixture because the method returns the mail object instead.
        receivedCount_ = m.ReceiveMail(messages, true);
        return m;
    }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("export")));
        const QString path = dir.filePath(QStringLiteral("export/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
};

// Contents that catch encoding slips: every byte value, lines starting with dots, CR and
// LF on their own, a missing final line end.
const QByteArray binary = [] {
    // 7 is odd, so i * 7 % 256 hits all 256 byte values once in each run of 256; 4096 bytes
    // contain each value 16 times. For example, i = 37 gives 259 % 256 = 3.
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(char(i * 7 % 256));
    return bytes;
}();
// Starts with a lone "." line and lines of dots that SMTP data must escape, mixes CRLF, LF and CR,
// and ends without a line end.
const QByteArray dotted = ".\r\n..\r\n.x\nline\rlast.";

} // namespace

TEST_F(MailServersTest, BatchReachesTheDropMailboxByteExact)
{
    Mail::TSecureMail& m = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
    m.setEmailTo("Lumo data <" + setting("LUMO_TEST_DROP_USER") + ">");
    m.Body = "Pocet souboru: 3";
    // Names with Czech letters and a space check filename encoding on top of content.
    const QStringList names = {QString::fromUtf8("výsledky č.1.xml"), QStringLiteral("data.bin"),
                               QStringLiteral("tečky .11n")};
    const QByteArrayList contents = {QByteArray("<?xml version=\"1.0\"?>\n<dasta/>\n"), binary,
                                     dotted};
    for (int i = 0; i < names.size(); ++i)
        m.AddAttachment(writeFile(names[i], contents[i]));
    ASSERT_TRUE(m.SendMail()) << display.error.constData();

    const QStringList delivered = mailboxFiles("LUMO_TEST_DROP_USER", 1);
    ASSERT_EQ(delivered.size(), 1);
    // ReceivedMessage reads from a raw descriptor, closed by hand at 452.
    const int fd = ::open(QFile::encodeName(delivered.front()).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Mail::ReceivedMessage message(fd);
    EXPECT_EQ(message.bodyLines(), QByteArrayList());
    QStringList receivedNames;
    for (const auto& part : message.parts()) {
        if (!part.isAttachment)
            continue;
        receivedNames << part.fileName;
        // The name picks which expected content to compare; an unknown name stops the test.
        const int index = int(names.indexOf(part.fileName));
        ASSERT_GE(index, 0) << part.fileName.toStdString();
        QByteArray content;
        // Collects the decoded content chunk by chunk, returning true from each call.
        ASSERT_TRUE(part.writeContent([&content](const char* data, std::size_t length) {
            content.append(data, qsizetype(length));
            return true;
        }));
        EXPECT_EQ(content, contents[index]) << part.fileName.toStdString();
    }
    ::close(fd);
    EXPECT_EQ(receivedNames, names) << "one part per file, in the order they were added";
}

TEST_F(MailServersTest, WrongPasswordSendsNothingAndSaysSo)
{
    Mail::TSecureMail& m = connectedMail("wrong");
    m.setEmailTo("Lumo data <" + setting("LUMO_TEST_DROP_USER") + ">");
    m.AddAttachment(writeFile(QStringLiteral("a.xml"), "a"));
    EXPECT_FALSE(m.SendMail());
    // A wrong password must surface as an authentication error, not a connection error.
    EXPECT_TRUE(runLog.lines.contains(czech("Chyba při ověřovaní uživatele.")));
    EXPECT_FALSE(runLog.lines.contains(czech("Chyba při připojení k serveru.")));
    EXPECT_EQ(mailboxFiles("LUMO_TEST_DROP_USER", 0), QStringList());
}

TEST_F(MailServersTest, FileThatShrinksWhileSentNeverReachesTheDropMailbox)
{
    Mail::TSecureMail& m = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
    m.setEmailTo("Lumo data <" + setting("LUMO_TEST_DROP_USER") + ">");
    m.Body = "Pocet souboru: 2";
    m.AddAttachment(writeFile(QStringLiteral("a.xml"), binary));
    // 4 << 20 is 4 MiB; at 479 it is cut to 1 << 20, 1 MiB, while the message is being sent.
    const QString big = writeFile(QStringLiteral("velky.bin"), QByteArray(4 << 20, 'x'));
    m.AddAttachment(big);
    display.onStatus = [&](const QByteArray& status) {
        // The status with a count of 2 is taken as the moment to shrink the second file in the
        // middle of sending.
        if (status == "Work Unit count: 2")
            QFile::resize(big, 1 << 20);
    };
    EXPECT_FALSE(m.SendMail());
    EXPECT_EQ(display.error, czech("Chyba při ověřovaní uživatele. Nebyla přenesena žádná data."));
    ASSERT_TRUE(m.lastFailure());
    // The shrunk file must be reported as unreadable, not as a network or server failure.
    EXPECT_EQ(m.lastFailure()->kind, Mail::MailErrorKind::FileUnreadable);

    // A whole message sent after it is the only one Postfix delivers.
    display.onStatus = nullptr;
    m.ClearAttachments();
    m.Body = "Pocet souboru: 1";
    m.AddAttachment(writeFile(QStringLiteral("druhy.xml"), "whole"));
    ASSERT_TRUE(m.SendMail()) << display.error.constData();
    const QStringList delivered = mailboxFiles("LUMO_TEST_DROP_USER", 1);
    // Exactly one delivered message means the interrupted one never arrived.
    ASSERT_EQ(delivered.size(), 1);
    QFile file(delivered.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray message = file.readAll();
    EXPECT_TRUE(message.contains("filename=\"druhy.xml\"")) << message.left(2000).constData();
    EXPECT_FALSE(message.contains("velky.bin"));
}

TEST_F(MailServersTest, FilesMailedToTheProviderArriveInTheImportDirectory)
{
    // Sent through Postfix to the provider's own mailbox, then fetched through Dovecot.
    Mail::TSecureMail& sender = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
    sender.setEmailTo("Lekar <" + setting("LUMO_TEST_PROVIDER_USER") + ">");
    sender.Body = "Dobry den";
    sender.AddAttachment(writeFile(QString::fromUtf8("výsledky č.1.xml"), binary));
    sender.AddAttachment(writeFile(QStringLiteral("tecky.11n"), dotted));
    ASSERT_TRUE(sender.SendMail());
    sender.ClearAttachments();
    sender.Body = "Druha zprava";
    sender.AddAttachment(writeFile(QStringLiteral("tecky.11n"), "second"));
    ASSERT_TRUE(sender.SendMail());
    // Two messages must be in the provider's mailbox before fetching, or the counts below would
    // race delivery.
    ASSERT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER", 2).size(), 2);

    const QString import = importDir();
    RecordedMemo messages;
    Mail::TSecureMail& m = receiveIntoImport(messages);

    EXPECT_FALSE(m.lastFailure().has_value()) << display.error.constData();
    // Three is the number of files saved from the two messages; the log at 527 counts messages.
    EXPECT_EQ(receivedCount_, 3);
    const auto content = [&](const QString& name) {
        QFile file(import + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(content(QString::fromUtf8("výsledky č.1.xml")), binary);
    EXPECT_EQ(content(QStringLiteral("tecky.11n")), dotted);
    // The second tecky.11n finds the name taken and is saved with "_1" appended, leaving the first
    // untouched.
    EXPECT_EQ(content(QStringLiteral("tecky.11n_1")), QByteArray("second"));
    EXPECT_TRUE(runLog.lines.contains(czech("Počet přijatých zpráv: 2")));
    EXPECT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER", 0), QStringList())
        << "deleted on the server after the files were saved";
}

TEST_F(MailServersTest, BatchThatCannotBeDeliveredComesBackAndIsKeptNotImported)
{
    Mail::TSecureMail& sender = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
    sender.setEmailTo("Lumo data <" + setting("LUMO_TEST_UNDELIVERABLE_USER") + ">");
    sender.Body = "Pocet souboru: 1";
    const QString sentFile = writeFile(QStringLiteral("vysledky.xml"), "<dasta/>");
    sender.AddAttachment(sentFile);
    ASSERT_TRUE(sender.SendMail()) << display.error.constData();
    // Postfix's bounce, in the sender's own mailbox.
    ASSERT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER", 1).size(), 1);

    const QString import = importDir();
    RecordedMemo messages;
    Mail::TSecureMail& m = receiveIntoImport(messages);

    EXPECT_FALSE(m.lastFailure().has_value()) << display.error.constData();
    EXPECT_EQ(receivedCount_, 0);
    // Hidden files are listed too, so no leftover partial file can pass unnoticed.
    EXPECT_EQ(QDir(import).entryList(QDir::Files | QDir::Hidden), QStringList());
    // A bounce goes to the returned folder under the program directory instead of the import
    // directory.
    const QString folder = programDirectory() + QLatin1String(Mail::ReturnedFolderName);
    const QStringList kept = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(folder + QLatin1Char('/') + kept.front());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    const QByteArray report = keptFile.readAll();
    EXPECT_TRUE(report.contains("report-type=delivery-status")) << report.left(2000).constData();
    // The kept report still contains the original attachment, not only the delivery status.
    EXPECT_TRUE(report.contains("filename=\"vysledky.xml\"")) << "the batch comes back whole";

    const auto returned =
        std::find_if(runLog.lines.begin(), runLog.lines.end(), [](const QByteArray& line) {
            return line.startsWith(czech("Dávka odeslaná ")) &&
                   line.endsWith(czech(" se vrátila nedoručená."));
        });
    EXPECT_NE(returned, runLog.lines.end()) << runLog.lines.join('\n').constData();
    // The reason line lists recipient, status code and server reply together, and must appear in
    // the memo passed to ReceiveMail.
    EXPECT_TRUE(messages.lines.contains(czech("Důvod: adresát ") +
                                        setting("LUMO_TEST_UNDELIVERABLE_USER") + ", stav 5.1.1; " +
                                        czech("odpověď serveru: ") + "Mailbox unavailable"))
        << messages.lines.join('\n').constData();

    std::vector<Mail::JournalEntry> out;
    std::vector<Mail::JournalEntry> marked;
    // Every entry that is not Out goes to marked, so the size check at 575 also shows that no In
    // entry was written for the bounce.
    for (const Mail::JournalEntry& entry : Mail::Journal(programDirectory()).readAll().entries)
        (entry.direction == Mail::JournalEntry::Direction::Out ? out : marked).push_back(entry);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked.front().direction, Mail::JournalEntry::Direction::Returned);
    // The Returned entry matches its Out entry by server id and hash, and records the path of the
    // file that was sent.
    EXPECT_EQ(marked.front().serverId, out.front().serverId);
    EXPECT_EQ(marked.front().sha256, out.front().sha256);
    EXPECT_EQ(marked.front().path, sentFile);
    EXPECT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER", 0), QStringList())
        << "deleted on the server once kept";
}

// Postfix and Dovecot offer TLS 1.2 and 1.3 (tests/servers/start): the client takes 1.3.
TEST_F(MailServersTest, BothConnectionsSpeakTls13WhenTheServersOfferIt)
{
    Mail::TSecureMail& sender = connectedMail(setting("LUMO_TEST_PROVIDER_PASSWORD"));
    sender.setEmailTo("Lekar <" + setting("LUMO_TEST_PROVIDER_USER") + ">");
    sender.AddAttachment(writeFile(QStringLiteral("vysledky.xml"), "<dasta/>\n"));
    ASSERT_TRUE(sender.SendMail()) << display.error.constData();
    ASSERT_EQ(mailboxFiles("LUMO_TEST_PROVIDER_USER", 1).size(), 1);
    RecordedMemo messages;
    Mail::TSecureMail& receiver = receiveIntoImport(messages);
    ASSERT_FALSE(receiver.lastFailure().has_value()) << display.error.constData();
    EXPECT_EQ(receivedCount_, 1);

    QByteArrayList protocols;
    // One line per connection is expected, for SMTP and for POP3, each starting with the
    // negotiated protocol.
    for (const QByteArray& line : runLog.lines) {
        if (line.startsWith("SSL protocol: "))
            protocols.append(line);
    }
    ASSERT_EQ(protocols.size(), 2) << runLog.lines.join('\n').constData();
    for (const QByteArray& line : protocols)
        EXPECT_TRUE(line.startsWith("SSL protocol: TLSv1.3, cipher ")) << line.constData();
}

TEST_F(MailServersTest, WrongPopPasswordReportsTheConnectionTexts)
{
    Mail::TSecureMail& m = connectedMail("wrong");
    m.PopDir = Platform::toWindows1250(dir.path() + QStringLiteral("/"));
    RecordedMemo messages;
    const std::int32_t receivedCount = m.ReceiveMail(messages, true);
    EXPECT_TRUE(m.lastFailure().has_value());
    // -1 marks a failed fetch, as distinct from 0 messages received.
    EXPECT_EQ(receivedCount, -1);
    // On POP3 a wrong password is reported with the connection text, unlike the SMTP case at 462.
    EXPECT_EQ(display.error, czech("Chyba při připojení k serveru. Nebyla přenesena žádná data."));
}
