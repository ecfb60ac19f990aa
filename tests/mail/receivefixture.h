// The receiving side's test helpers: messages built from parts, the POP3 dialogue of a
// scripted server that hands them out, and a TSecureMail that receives into an import
// directory of its own.
#pragma once

#include "mail/messageshape.h"
#include "tests/mail/mailtestfixture.h"
#include "tests/support/rownames.h"
#include "tests/support/scriptedserver.h"
#include "tests/support/testcerts.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace MailTest {

using TestSupport::closeConnection;
using TestSupport::expectExactly;
using TestSupport::Script;
using TestSupport::ScriptedServer;
using TestSupport::ScriptStep;
using TestSupport::send;
using TestSupport::sendRaw;
using TestSupport::testCertificates;

inline const QByteArray user = "lekar@lumo.example";
inline const QByteArray password = "heslo-42";

// A multipart message whose preamble is `preamble` and which carries the given parts
// (each a complete part: headers, blank line, content).
inline QByteArray multipart(const QByteArray& preamble, const QByteArrayList& parts)
{
    QByteArray message = "From: server@lumo.example\r\nTo: " + user +
                         "\r\nSubject: data\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n" +
                         preamble;
    for (const QByteArray& part : parts)
        message += "\r\n--XX\r\n" + part;
    return message + "\r\n--XX--\r\n";
}

inline QByteArray attachmentPart(const QByteArray& nameParameter, const QByteArray& content,
                                 const QByteArray& type = "application/xml")
{
    return "Content-Type: " + type +
           "\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; " +
           nameParameter + "\r\n\r\n" + content.toBase64() + "\r\n";
}

// A multipart message with `depth` multiparts nested one in the other inside it, the
// innermost carrying `innermost` (a complete part).
inline QByteArray
nestedMultiparts(int depth,
                 const QByteArray& innermost = attachmentPart("filename=\"deep.xml\"", "deep"))
{
    QByteArray parts;
    for (int i = 0; i < depth; ++i)
        parts += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                 QByteArray::number(i + 1) + "\r\n\r\n";
    parts += "--b" + QByteArray::number(depth) + "\r\n" + innermost + "--b" +
             QByteArray::number(depth) + "--\r\n";
    for (int i = depth - 1; i >= 0; --i)
        parts += "--b" + QByteArray::number(i) + "--\r\n";
    return "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b0\r\n\r\n"
           "Text\r\n" +
           parts;
}

// RETR's answer: the message, dot-stuffed, and the closing dot.
inline ScriptStep retrieved(const QByteArray& message)
{
    QByteArray stuffed = message;
    stuffed.replace("\r\n.", "\r\n..");
    if (stuffed.startsWith('.'))
        stuffed.prepend('.');
    return sendRaw("+OK message follows\r\n" + stuffed + ".\r\n");
}

// LIST's answer: every message of the mailbox 100 bytes long.
inline Script listed(int count)
{
    QByteArray listing = "+OK\r\n";
    for (int number = 1; number <= count; ++number)
        listing += QByteArray::number(number) + " 100\r\n";
    return {expectExactly("LIST"), sendRaw(listing + ".\r\n")};
}

inline Script loggedIn(int count, bool pipelining = false)
{
    Script script{send("+OK POP3 ready"),
                  expectExactly("CAPA"),
                  pipelining ? send("+OK", "USER", "PIPELINING", ".") : send("+OK", "USER", "."),
                  expectExactly("USER " + user),
                  send("+OK"),
                  expectExactly("PASS " + password),
                  send("+OK logged in"),
                  expectExactly("STAT"),
                  send("+OK " + QByteArray::number(count) + " 1000")};
    return count > 0 ? script + listed(count) : script;
}

// Logged in to a server that offers UIDL and names its messages 1, 2, … by `uids`; LIST
// answered too.
inline Script loggedInWithUids(const QByteArrayList& uids)
{
    QByteArray listing = "+OK\r\n";
    for (qsizetype i = 0; i < uids.size(); ++i)
        listing += QByteArray::number(i + 1) + ' ' + uids[i] + "\r\n";
    const QByteArray count = QByteArray::number(uids.size());
    return Script{send("+OK POP3 ready"),
                  expectExactly("CAPA"),
                  send("+OK", "UIDL", "."),
                  expectExactly("USER " + user),
                  send("+OK"),
                  expectExactly("PASS " + password),
                  send("+OK"),
                  expectExactly("STAT"),
                  send("+OK " + count + " 100"),
                  expectExactly("UIDL"),
                  sendRaw(listing + ".\r\n")} +
           listed(int(uids.size()));
}

inline Script fetched(int number, const QByteArray& message, bool deleted = true)
{
    Script steps{expectExactly("RETR " + QByteArray::number(number)), retrieved(message)};
    if (deleted)
        steps.insert(steps.end(),
                     {expectExactly("DELE " + QByteArray::number(number)), send("+OK deleted")});
    return steps;
}

inline Script quit()
{
    return {expectExactly("QUIT"), send("+OK bye"), closeConnection()};
}

class ReceiveTest : public MailFixture {
protected:
    RecordedMemo messages;

    QString importDir() const { return dir.path() + QStringLiteral("/import/"); }

    Mail::TSecureMail& prepare(quint16 port)
    {
        QDir().mkpath(importDir());
        Mail::TSecureMail& m = makeMail();
        m.Host = "127.0.0.1";
        m.PortPOP = port;
        m.UserName = user;
        m.Password = password;
        m.PopDir = Platform::toWindows1250(importDir());
        messages.lines = {QByteArray()};
        return m;
    }

    QByteArray fileContent(const QString& name) const
    {
        QFile file(importDir() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QStringList importedNames() const
    {
        return QDir(importDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    void receive(const Script& script, bool deleteOnServer = true)
    {
        ScriptedServer server(testCertificates().localhost, script);
        mail_ = &prepare(server.port());
        receivedCount_ = mail_->ReceiveMail(messages, deleteOnServer);
        ASSERT_TRUE(server.waitUntilDone());
        EXPECT_EQ(server.failures(), QStringList());
    }

    // Where the import directory goes when the display beeps, so that saving then fails.
    QString takeImportDirectoryAwayAtTheBeep()
    {
        const QString moved = dir.path() + QStringLiteral("/moved");
        display.onBeep = [this, moved] {
            QDir().rename(importDir(), moved);
        };
        return moved;
    }

    Mail::TSecureMail* mail_ = nullptr;
    std::int32_t receivedCount_ = 0; // what the last receive()'s ReceiveMail returned
};

// A message that must stay on the server, and the reason the run log gives: the table of
// ReceiveUnwalkableTest (receive_test.cpp), whose rows may be instantiated elsewhere too.
struct UnwalkableCase : TestSupport::NamedRow {
    QByteArray message;
    const char* reason; // UTF-8
};

class ReceiveUnwalkableTest : public ReceiveTest,
                              public ::testing::WithParamInterface<UnwalkableCase> {};

using Mail::shapeOf;

} // namespace MailTest
