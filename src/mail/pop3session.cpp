#include "pop3session.h"

namespace Mail {

namespace {

// Progress is reported once per this many bytes of message data.
constexpr qint64 workUnitBytes = 64 * 1024;

} // namespace

bool Pop3Session::readStatus(QByteArray* line)
{
    const QByteArray reply = m_connection.readReplyLine();
    if (line)
        *line = reply;
    if (reply.startsWith("+OK"))
        return true;
    if (reply.startsWith("-ERR"))
        return false;
    throw MailError(MailErrorKind::Protocol, "The server's reply is not POP3",
                    sanitizedServerText(reply));
}

void Pop3Session::expectOk(QByteArrayView command, const char* what, QByteArrayView logAs)
{
    m_connection.sendLine(command, logAs);
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(MailErrorKind::Refused, std::string("The server refused ") + what,
                        sanitizedServerText(reply));
    }
}

void Pop3Session::readGreeting()
{
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(MailErrorKind::Refused, "The server refused the connection",
                        sanitizedServerText(reply));
    }
}

void Pop3Session::capabilities()
{
    m_connection.sendLine("CAPA");
    if (!readStatus())
        return; // servers without CAPA (RFC 2449) answer -ERR, which is fine
    // The list ends with a line holding a single dot. It is bounded like any reply.
    for (int count = 0; count < 1000; ++count) {
        if (m_connection.readReplyLine() == ".")
            return;
    }
    throw MailError(MailErrorKind::Protocol, "The server's capability list does not end");
}

void Pop3Session::user(const QByteArray& name)
{
    expectOk("USER " + name, "the user name");
}

void Pop3Session::pass(const QByteArray& password)
{
    expectOk("PASS " + password, "the login", "PASS ****");
}

int Pop3Session::stat()
{
    m_connection.sendLine("STAT");
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(MailErrorKind::Refused, "The server refused STAT",
                        sanitizedServerText(reply));
    }
    // "+OK count size"
    const QByteArrayList words = reply.simplified().split(' ');
    bool ok = false;
    const int count = words.size() > 1 ? words[1].toInt(&ok) : 0;
    if (!ok || count < 0) {
        throw MailError(MailErrorKind::Protocol, "The server's STAT reply has no message count",
                        sanitizedServerText(reply));
    }
    return count;
}

bool Pop3Session::retrieve(int number, QIODevice& sink, const TransferProgress& progress)
{
    m_connection.sendLine("RETR " + QByteArray::number(number));
    if (!readStatus())
        return false;
    progress.begin();
    qint64 sinceLastWork = 0;
    bool atLineStart = true;
    while (true) {
        QByteArray piece = m_connection.readDataLine(MessageLinePiece);
        if (atLineStart && piece.startsWith('.')) {
            if (piece == ".\r\n" || piece == ".\n")
                return true;
            piece.remove(0, 1); // RFC 1939 byte-stuffing
        }
        atLineStart = piece.endsWith('\n');
        if (sink.write(piece) != piece.size()) {
            throw MailError(MailErrorKind::File,
                            "Cannot store the message: " + sink.errorString().toStdString());
        }
        sinceLastWork += piece.size();
        if (sinceLastWork >= workUnitBytes) {
            sinceLastWork = 0;
            progress.work();
        }
    }
}

bool Pop3Session::markDeleted(int number)
{
    m_connection.sendLine("DELE " + QByteArray::number(number));
    return readStatus();
}

void Pop3Session::quit()
{
    expectOk("QUIT", "QUIT");
}

} // namespace Mail
