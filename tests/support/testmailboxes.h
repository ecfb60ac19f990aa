// The Maildirs of the real test servers as the run tests see them: the drop mailbox's
// messages decoded into their attachments, and messages put into the provider's mailbox
// for a POP3 fetch.
#pragma once

#include "mail/receivedmessage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <pwd.h>
#include <unistd.h>

namespace RunsTest {

struct Attachment {
    QString name;
    QByteArray content;
    bool operator==(const Attachment&) const = default;
};

inline void PrintTo(const Attachment& a, std::ostream* os)
{
    *os << a.name.toStdString() << ": " << a.content.left(40).toStdString();
}

// A message as a mailbox got it.
struct Delivered {
    QByteArray raw;
    QByteArray body; // the text part, trimmed
    QList<Attachment> attachments;
};

inline Delivered decodeMessage(const QString& path)
{
    Delivered delivered;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return delivered;
    delivered.raw = file.readAll();
    const Mail::ReceivedMessage message(file.handle());
    for (const auto& part : message.parts()) {
        QByteArray content;
        if (!part.writeContent([&content](const char* data, std::size_t length) {
                content.append(data, qsizetype(length));
                return true;
            }))
            continue;
        if (part.isAttachment)
            delivered.attachments.append({part.fileName, content});
        else
            delivered.body = content.trimmed();
    }
    return delivered;
}

// A message with its text before the first part and base64 attachments, as the data
// exchange server sends them.
inline QByteArray dataMessage(const char* textUtf8, const QList<Attachment>& attachments)
{
    QByteArray message = "From: Lumo data <data@lumo.example>\n"
                         "To: lekar@lumo.example\n"
                         "Subject: Data z Lumo\n"
                         "MIME-Version: 1.0\n"
                         "Content-Type: multipart/mixed; boundary=\"=-part-=\"\n\n" +
                         QByteArray(textUtf8) + '\n';
    for (const Attachment& a : attachments) {
        message += "\n--=-part-=\nContent-Type: application/octet-stream\n"
                   "Content-Transfer-Encoding: base64\n"
                   "Content-Disposition: attachment; filename=\"" +
                   a.name.toUtf8() + "\"\n\n" + a.content.toBase64() + '\n';
    }
    return message + "\n--=-part-=--\n";
}

class TestMailboxes {
public:
    // `serversEnv`: servers.env of the running servers (KEY=value lines).
    explicit TestMailboxes(const QString& serversEnv)
    {
        QFile file(serversEnv);
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                m_settings.insert(QString::fromUtf8(line.left(equals)),
                                  QString::fromUtf8(line.mid(equals + 1)));
        }
    }

    [[nodiscard]] bool running() const { return !m_settings.isEmpty(); }
    [[nodiscard]] QString setting(const char* key) const
    {
        return m_settings.value(QLatin1String(key));
    }

    // Empties every mailbox; true when that worked.
    [[nodiscard]] bool reset() const
    {
        return QProcess::execute(QStringLiteral("bash"), {setting("LUMO_TEST_RESET_MAILBOXES"),
                                                          setting("LUMO_TEST_SERVERS_DIR")}) == 0;
    }

    // Running servers with every mailbox emptied: where each test starts.
    [[nodiscard]] testing::AssertionResult readyAndEmpty() const
    {
        if (!running())
            return testing::AssertionFailure() << "the test mail servers are not running";
        if (!reset())
            return testing::AssertionFailure() << "the test mailboxes could not be emptied";
        return testing::AssertionSuccess();
    }

    [[nodiscard]] QString mailbox(const char* userKey) const
    {
        return setting("LUMO_TEST_MAILDIR") + QLatin1Char('/') + setting(userKey);
    }

    [[nodiscard]] QStringList mailboxFiles(const char* userKey) const
    {
        QStringList files;
        for (const char* sub : {"/new/", "/cur/"}) {
            const QString folder = mailbox(userKey) + QLatin1String(sub);
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                files << folder + name;
        }
        return files;
    }

    [[nodiscard]] bool postfixQueueEmpty() const
    {
        const QString spool = setting("LUMO_TEST_SERVERS_DIR") + QStringLiteral("/postfix-spool/");
        for (const char* queue : {"maildrop", "incoming", "active", "deferred", "hold"}) {
            QDirIterator it(spool + QLatin1String(queue), QDir::Files,
                            QDirIterator::Subdirectories);
            if (it.hasNext())
                return false;
        }
        return true;
    }

    // What reached the drop mailbox, once Postfix has delivered everything it accepted (and
    // at least `atLeast` messages, giving up after twenty seconds).
    [[nodiscard]] QList<Delivered> dropMessages(int atLeast = 0) const
    {
        QStringList files;
        for (int attempt = 0; attempt < 200; ++attempt) {
            files = mailboxFiles("LUMO_TEST_DROP_USER");
            if (postfixQueueEmpty() && files.size() >= atLeast)
                break;
            QThread::msleep(100);
        }
        QList<Delivered> messages;
        for (const QString& file : files)
            messages << decodeMessage(file);
        return messages;
    }

    // Puts a message into the provider's mailbox the way a delivery agent does; a message
    // put later is newer.
    void putIntoMailbox(const QByteArray& message)
    {
        ++m_put;
        const QString name = QStringLiteral("%1.M%2P1.lumotest").arg(1700000000 + m_put).arg(m_put);
        const QString box = mailbox("LUMO_TEST_PROVIDER_USER");
        const QString temporary = box + QStringLiteral("/tmp/") + name;
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << temporary.toStdString();
        ASSERT_EQ(file.write(message), message.size());
        file.close();
        const passwd* mail = ::getpwnam("mail");
        ASSERT_NE(mail, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(temporary).constData(), mail->pw_uid, mail->pw_gid), 0);
        ASSERT_TRUE(QFile::rename(temporary, box + QStringLiteral("/new/") + name));
    }

private:
    QHash<QString, QString> m_settings;
    int m_put = 0;
};

} // namespace RunsTest
