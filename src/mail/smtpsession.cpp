#include "mail/smtpsession.h"

#include "mail/readahead.h"

#include <algorithm>

namespace Mail {

namespace {

// Pieces of the message handed to the connection: full TLS records, few system calls.
constexpr qint64 dataChunk = 256 * 1024;

// Postfix's ids are a dozen characters; a reply kept whole instead is cut here, since the
// server chooses its length and it goes into every journal line of the message.
constexpr qsizetype maxQueueIdBytes = 200;

} // namespace

QByteArray SmtpReply::summary() const
{
    QByteArray text;
    for (const QByteArray& line : lines) {
        if (!text.isEmpty())
            text += " / ";
        text += QByteArray::number(code) + ' ' + line;
    }
    return sanitizedServerText(text);
}

QByteArray SmtpReply::queueId() const
{
    static constexpr QByteArrayView marker = "queued as ";
    for (const QByteArray& line : lines) {
        const qsizetype at = line.toLower().indexOf(marker);
        if (at < 0)
            continue;
        const QByteArray id = line.mid(at + marker.size()).trimmed().split(' ').value(0);
        if (!id.isEmpty())
            return sanitizedServerText(id).left(maxQueueIdBytes);
    }
    return summary().left(maxQueueIdBytes);
}

SmtpReply SmtpSession::readReply()
{
    SmtpReply reply;
    for (int count = 0; count < MaxReplyLines; ++count) {
        const QByteArray line = m_connection.readReplyLine();
        const bool wellFormed = line.size() >= 3 &&
                                std::all_of(line.begin(), line.begin() + 3,
                                            [](char c) { return c >= '0' && c <= '9'; }) &&
                                (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        if (!wellFormed) {
            throw MailError(MailErrorKind::Protocol, reason(Reason::ReplyNotSmtp),
                            sanitizedServerText(line));
        }
        const int code = line.left(3).toInt();
        if (count > 0 && code != reply.code) {
            throw MailError(MailErrorKind::Protocol, reason(Reason::ReplyCodeChanged),
                            sanitizedServerText(line));
        }
        reply.code = code;
        reply.lines.append(line.mid(4));
        if (line.size() == 3 || line[3] == ' ')
            return reply;
    }
    throw MailError(MailErrorKind::Protocol, reason(Reason::ReplyTooManyLines));
}

void SmtpSession::refuse(Reason what, const SmtpReply& reply, Refusal refusal)
{
    // RFC 5321: a 4xx reply is transient, the same command may succeed later. 530 and 535
    // (RFC 4954) refuse the login, or mail without one, whatever the command.
    MailErrorKind kind = MailErrorKind::Refused;
    if (reply.code >= 400 && reply.code < 500)
        kind = MailErrorKind::RefusedTemporarily;
    else if (refusal == Refusal::Login || reply.code == 530 || reply.code == 535)
        kind = MailErrorKind::LoginRefused;
    throw MailError(kind, reason(what), reply.summary());
}

SmtpReply SmtpSession::command(QByteArrayView line, std::initializer_list<int> expected,
                               Reason what, QByteArrayView logAs, Refusal refusal)
{
    m_connection.sendLine(line, logAs);
    SmtpReply reply = readReply();
    if (std::find(expected.begin(), expected.end(), reply.code) == expected.end())
        refuse(what, reply, refusal);
    return reply;
}

void SmtpSession::readGreeting()
{
    const SmtpReply reply = readReply();
    if (reply.code != 220)
        refuse(Reason::RefusedConnection, reply);
}

void SmtpSession::hello(const QByteArray& clientName)
{
    m_authLogin = false;
    m_connection.sendLine("EHLO " + clientName);
    const SmtpReply reply = readReply();
    if (reply.code != 250) {
        command("HELO " + clientName, {250}, Reason::RefusedHelo);
        return;
    }
    // "AUTH LOGIN PLAIN" (RFC 4954) or the older "AUTH=LOGIN" some servers still send.
    for (const QByteArray& line : reply.lines.mid(1)) {
        const QByteArray keyword = line.toUpper();
        if (!keyword.startsWith("AUTH ") && !keyword.startsWith("AUTH="))
            continue;
        const QByteArrayList mechanisms = keyword.mid(5).simplified().split(' ');
        if (mechanisms.contains("LOGIN"))
            m_authLogin = true;
    }
}

void SmtpSession::authLogin(const QByteArray& userName, const QByteArray& password)
{
    command("AUTH LOGIN", {334}, Reason::RefusedAuthLogin, {}, Refusal::Login);
    const SmtpReply reply =
        command(userName.toBase64(), {235, 334}, Reason::RefusedUserName, {}, Refusal::Login);
    if (reply.code == 334)
        command(password.toBase64(), {235}, Reason::RefusedLogin, "****", Refusal::Login);
}

void SmtpSession::mailFrom(const QByteArray& address)
{
    command("MAIL FROM:<" + address + '>', {250}, Reason::RefusedSender);
}

void SmtpSession::rcptTo(const QByteArray& address)
{
    m_connection.sendLine("RCPT TO:<" + address + '>');
    const SmtpReply reply = readReply();
    if (reply.code != 250 && reply.code != 251) {
        resetQuietly();
        refuse(Reason::RefusedRecipient, reply);
    }
}

SmtpReply SmtpSession::data(QIODevice& message, const TransferProgress& progress,
                            const std::function<void()>& beforeEnd)
{
    m_connection.sendLine("DATA");
    if (const SmtpReply reply = readReply(); reply.code != 354) {
        resetQuietly();
        refuse(Reason::RefusedMessage, reply);
    }
    progress.begin();
    {
        // The next piece is composed while this one goes out.
        ReadAhead pieces(message, dataChunk);
        for (;;) {
            QByteArrayView piece;
            try {
                piece = pieces.next();
            } catch (const MailError&) {
                // The connection is left mid-message: only dropping it keeps the server
                // from delivering a truncated message.
                m_connection.close();
                throw;
            }
            if (piece.isEmpty())
                break;
            m_connection.sendData(piece);
            progress.work();
        }
    }
    if (beforeEnd)
        beforeEnd();
    m_connection.sendLine(".");
    const SmtpReply reply = readReply();
    if (reply.code != 250) {
        resetQuietly();
        refuse(Reason::RefusedMessage, reply);
    }
    return reply;
}

void SmtpSession::reset()
{
    command("RSET", {250}, Reason::RefusedReset);
}

void SmtpSession::resetQuietly()
{
    try {
        reset();
    } catch (const MailError&) {
        // The transaction failed already; a server that also refuses RSET changes nothing.
    }
}

void SmtpSession::quit()
{
    command("QUIT", {221}, Reason::RefusedQuit);
}

} // namespace Mail
