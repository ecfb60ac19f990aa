/*
 * Appends one line per event to a single log file. Each line holds the local time to the
 * millisecond, a kind tag (Stat, Sent or Recv), the text and CR LF. Entries are dropped while the
 * file is closed, so open() must come first.
 */
#include "mail/trafficlog.h"

#include "mail/mailerror.h"

#include <QDateTime>

namespace Mail {

void TrafficLog::open()
{
    if (m_file.isOpen())
        return;
    // Append keeps the lines of earlier connections.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw MailError(
            MailErrorKind::FileUnwritable,
            reason(Reason::TrafficLogUnopenable, m_file.fileName(), m_file.errorString()));
    }
}

void TrafficLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

void TrafficLog::status(QByteArrayView text)
{
    entry("Stat", text);
}

void TrafficLog::sent(QByteArrayView line)
{
    entry("Sent", line);
}

void TrafficLog::received(QByteArrayView line)
{
    entry("Recv", line);
}

void TrafficLog::entry(QByteArrayView kind, QByteArrayView text)
{
    if (!m_file.isOpen())
        return;
    QByteArray line = QDateTime::currentDateTime()
                          .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz "))
                          .toLatin1();
    // The line reads, for example, "<time> Sent: QUIT".
    line += kind;
    line += ": ";
    line += text;
    line += "\r\n";
    m_file.write(line);
}

} // namespace Mail
