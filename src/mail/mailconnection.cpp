/*
 * Wraps a TLS stream so that each command, reply and data line goes to or comes from the server
 * and is mirrored in the traffic log. Every stream call runs through guarded(), which turns a
 * NetFailure into a MailError of the matching kind. It also calls the disconnection hook when a
 * connection that stood before the call is gone after it. Sent data is logged line by line, and an
 * unfinished line is held in m_partialLogLine until a later sendData completes it.
 */
#include "mail/mailconnection.h"

namespace Mail {

// Each byte below 0x20 and DEL becomes '?', while bytes from 0x80 up are kept, so Windows-1250
// letters survive; "a\tb" becomes "a?b".
QByteArray sanitizedServerText(QByteArrayView text)
{
    QByteArray safe = text.toByteArray();
    for (char& c : safe) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return safe;
}

namespace {

MailErrorKind kindOf(Platform::NetError error)
{
    switch (error) {
    case Platform::NetError::Resolve:
    case Platform::NetError::Connect:
    case Platform::NetError::Handshake:
        return MailErrorKind::Unreachable;
    case Platform::NetError::Certificate:
        return MailErrorKind::Certificate;
    case Platform::NetError::Timeout:
        return MailErrorKind::Timeout;
    case Platform::NetError::LineTooLong:
        return MailErrorKind::Protocol;
    // Closed and Io fall through to Network: a connection that stood and then broke.
    case Platform::NetError::Closed:
    case Platform::NetError::Io:
        break;
    }
    return MailErrorKind::Network;
}

} // namespace

MailConnection::MailConnection(Platform::TlsOptions options, TrafficLog& log,
                               std::function<void()> onDisconnected)
    : m_stream(std::move(options)), m_log(log), m_onDisconnected(std::move(onDisconnected))
{}

template <typename Call> auto MailConnection::guarded(Call&& call)
{
    // Read before the call, so the hook runs only when this call took down a standing connection,
    // not when a connect attempt fails.
    const bool wasConnected = m_stream.isConnected();
    try {
        return call();
    } catch (const Platform::NetFailure& failure) {
        if (wasConnected && !m_stream.isConnected() && m_onDisconnected)
            m_onDisconnected();
        throw MailError(kindOf(failure.kind()), failure.what());
    }
}

void MailConnection::connect(const QByteArray& host, quint16 port)
{
    guarded([&] { m_stream.connect(host, port); });
}

bool MailConnection::isConnected() const
{
    return m_stream.isConnected();
}

void MailConnection::close()
{
    // Returning early keeps the hook from running a second time for a connection already down.
    if (!m_stream.isConnected())
        return;
    m_stream.close();
    if (m_onDisconnected)
        m_onDisconnected();
}

void MailConnection::sendLine(QByteArrayView line, QByteArrayView logAs)
{
    // The line is logged before it is written, so it appears in the log even when the write fails.
    m_log.sent(logAs.isNull() ? line : logAs);
    QByteArray wire = line.toByteArray();
    wire += "\r\n";
    guarded([&] { m_stream.write(wire); });
}

QByteArray MailConnection::readReplyLine()
{
    QByteArray line = guarded([&] { return m_stream.readLine(MaxReplyLine); });
    if (!line.endsWith('\n')) {
        throw MailError(MailErrorKind::Protocol,
                        reason(Reason::ReplyLineTooLong, QString::number(MaxReplyLine)));
    }
    // Accepts a bare LF as well as CR LF.
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    m_log.received(line);
    return line;
}

QByteArrayView MailConnection::readDataLine(qsizetype maxLength)
{
    const QByteArrayView line = guarded([&] { return m_stream.readLineView(maxLength); });
    // The line end is trimmed only for the log; the returned view keeps it.
    if (m_log.isOpen()) {
        QByteArrayView logged = line;
        if (logged.endsWith("\r\n"))
            logged.chop(2);
        else if (logged.endsWith('\n'))
            logged.chop(1);
        m_log.received(logged);
    }
    return line;
}

void MailConnection::sendData(QByteArrayView data)
{
    if (m_log.isOpen())
        logDataLines(data);
    guarded([&] { m_stream.write(data); });
}

void MailConnection::logDataLines(QByteArrayView data)
{
    while (!data.isEmpty()) {
        const qsizetype end = data.indexOf('\n');
        if (end < 0) {
            // The unfinished line waits for the next sendData: "ab" followed by "c\r\n" logs the
            // single line "abc".
            m_partialLogLine += data;
            return;
        }
        m_partialLogLine += data.first(end + 1);
        data = data.sliced(end + 1);
        QByteArrayView line = m_partialLogLine;
        line.chop(line.endsWith("\r\n") ? 2 : 1);
        m_log.sent(line);
        m_partialLogLine.clear();
    }
}

} // namespace Mail
