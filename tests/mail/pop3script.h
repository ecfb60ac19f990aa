// Scripted POP3 dialogues: the server's side of a run that logs in as the test provider,
// retrieves messages and deletes them; and the client's mail object that meets them.
#pragma once

#include "tests/mail/mailtestfixture.h"
#include "tests/support/scriptedserver.h"

#include <QByteArray>
#include <QDir>

namespace MailTest {

using TestSupport::closeConnection;
using TestSupport::expectExactly;
using TestSupport::Script;
using TestSupport::ScriptStep;
using TestSupport::send;
using TestSupport::sendRaw;

inline const QByteArray user = "lekar@lumo.example";
inline const QByteArray password = "heslo-42";

// RETR's answer: the message, dot-stuffed, and the closing dot.
inline ScriptStep retrieved(const QByteArray& message)
{
    QByteArray stuffed = message;
    stuffed.replace("\r\n.", "\r\n..");
    if (stuffed.startsWith('.'))
        stuffed.prepend('.');
    return sendRaw("+OK message follows\r\n" + stuffed + ".\r\n");
}

inline Script loggedIn(int count, bool pipelining = false)
{
    return {send("+OK POP3 ready"),
            expectExactly("CAPA"),
            pipelining ? send("+OK", "USER", "PIPELINING", ".") : send("+OK", "USER", "."),
            expectExactly("USER " + user),
            send("+OK"),
            expectExactly("PASS " + password),
            send("+OK logged in"),
            expectExactly("STAT"),
            send("+OK " + QByteArray::number(count) + " 1000")};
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

// A mail object that fetches from a scripted server into an import directory.
class ReceiveFixture : public MailFixture {
protected:
    RecordedMemo messages; // the message pane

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
};

} // namespace MailTest
