/*
 * Sends POP3 commands over the shared MailConnection and reads their replies, turning each status
 * line into true for +OK, false for -ERR (kept in m_lastRefusal) or a Protocol error for anything
 * else. Commands that must succeed go through expectOk, which maps a refusal's response code to an
 * error kind. CAPA, UIDL and LIST read their multi-line answers under bounds taken from the count
 * the mailbox reported. RETR and DELE are queued in m_pending as they are sent, and each read
 * first checks the oldest queued command, so replies are consumed strictly in command order.
 * Message data is unstuffed and streamed to a caller's device, and quit() drains whatever is still
 * owed before sending QUIT.
 */
#include "mail/pop3session.h"

#include <algorithm>
#include <stdexcept>

namespace Mail {

namespace {

// Progress is reported once per this many bytes of message data.
constexpr qint64 workUnitBytes = 64 * 1024;

// Takes whatever is written and keeps nothing.
class DiscardingDevice : public QIODevice {
public:
    // Opened write-only at construction so that write() accepts data at all; writeData claims
    // every byte, so the write check in readMessageData always passes for it.
    DiscardingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};

} // namespace

// RFC 2449 response codes: [IN-USE] and [SYS/TEMP] say that the same command may succeed
// later, [AUTH] that the credentials are wrong (RFC 3206).
MailErrorKind Pop3Session::refusalKind(const QByteArray& reply, MailErrorKind otherwise)
{
    // Skips "-ERR" and looks at what follows: for "-ERR [IN-USE] locked", mid(4) gives " [IN-USE]
    // locked", which becomes "[IN-USE] LOCKED".
    const QByteArray code = reply.mid(4).trimmed().toUpper();
    if (code.startsWith("[IN-USE]") || code.startsWith("[SYS/TEMP]"))
        return MailErrorKind::RefusedTemporarily;
    if (code.startsWith("[AUTH]"))
        return MailErrorKind::LoginRefused;
    return otherwise;
}

bool Pop3Session::readStatus(QByteArray* line)
{
    const QByteArray reply = m_connection.readReplyLine();
    if (line)
        *line = reply;
    // A line starting with neither +OK nor -ERR means the peer is not speaking POP3, so it throws
    // rather than returning false.
    if (reply.startsWith("+OK"))
        return true;
    if (reply.startsWith("-ERR")) {
        m_lastRefusal = sanitizedServerText(reply);
        return false;
    }
    throw MailError(MailErrorKind::Protocol, reason(Reason::ReplyNotPop3),
                    sanitizedServerText(reply));
}

void Pop3Session::expectOk(QByteArrayView command, Reason what, MailErrorKind refused,
                           QByteArrayView logAs)
{
    m_connection.sendLine(command, logAs);
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(refusalKind(reply, refused), reason(what), sanitizedServerText(reply));
    }
}

void Pop3Session::readGreeting()
{
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(refusalKind(reply, MailErrorKind::Refused),
                        reason(Reason::RefusedConnection), sanitizedServerText(reply));
    }
}

void Pop3Session::capabilities()
{
    m_connection.sendLine("CAPA");
    if (!readStatus())
        return; // servers without CAPA (RFC 2449) answer -ERR, which is fine
    // The list ends with a line holding a single dot. It is bounded like any reply.
    for (int count = 0; count < 1000; ++count) {
        const QByteArray line = m_connection.readReplyLine();
        if (line == ".")
            return;
        const QByteArray capability = line.trimmed().toUpper();
        // Compared as the whole trimmed line, so "pipelining" counts but a line with arguments
        // such as "SASL PLAIN" matches neither.
        if (capability == "PIPELINING")
            m_pipelining = true;
        else if (capability == "UIDL")
            m_uniqueIds = true;
    }
    // Reached after 1000 lines without the closing dot.
    throw MailError(MailErrorKind::Protocol, reason(Reason::CapabilitiesWithoutEnd));
}

void Pop3Session::user(const QByteArray& name)
{
    expectOk("USER " + name, Reason::RefusedUserName, MailErrorKind::LoginRefused);
}

void Pop3Session::pass(const QByteArray& password)
{
    expectOk("PASS " + password, Reason::RefusedLogin, MailErrorKind::LoginRefused, "PASS ****");
}

int Pop3Session::stat()
{
    m_connection.sendLine("STAT");
    QByteArray reply;
    if (!readStatus(&reply)) {
        throw MailError(refusalKind(reply, MailErrorKind::Refused), reason(Reason::RefusedStat),
                        sanitizedServerText(reply));
    }
    // "+OK count size"
    const QByteArrayList words = reply.simplified().split(' ');
    bool ok = false;
    // For "+OK 3 1200", words[1] is "3"; a bare "+OK" leaves ok false and throws StatWithoutCount.
    const int count = words.size() > 1 ? words[1].toInt(&ok) : 0;
    if (!ok || count < 0) {
        throw MailError(MailErrorKind::Protocol, reason(Reason::StatWithoutCount),
                        sanitizedServerText(reply));
    }
    return count;
}

bool Pop3Session::readListing(QByteArrayView command, int count, int kept,
                              const std::function<void(int, const QByteArray&)>& take)
{
    m_connection.sendLine(command);
    if (!readStatus())
        return false;
    // One line a message and the closing dot; a longer listing is not the mailbox counted.
    for (qint64 lines = 0; lines <= qint64(count); ++lines) {
        const QByteArray line = m_connection.readReplyLine();
        if (line == ".")
            return true;
        const QByteArrayList words = line.trimmed().split(' ');
        bool ok = false;
        const int number = words.value(0).toInt(&ok);
        // Malformed or out-of-range lines are passed over but still count toward the bound; number
        // <= kept caps the entries handed to take at kept.
        if (ok && words.size() == 2 && number >= 1 && number <= count && number <= kept)
            take(number, words[1]);
    }
    throw MailError(MailErrorKind::Protocol,
                    reason(Reason::ListingTooLong, QString::fromLatin1(command)));
}

QHash<int, QByteArray> Pop3Session::uniqueIds(int count, int kept)
{
    QHash<int, QByteArray> ids;
    const bool listed = readListing("UIDL", count, kept, [&](int number, const QByteArray& id) {
        // 0x21 to 0x7E is visible ASCII: no space and no control byte.
        const bool printable =
            std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
        if (!id.isEmpty() && id.size() <= 70 && printable)
            ids.insert(number, id);
    });
    // A refused command gives an empty hash, just as a listing whose lines were all passed over
    // does.
    return listed ? ids : QHash<int, QByteArray>();
}

QHash<int, qint64> Pop3Session::sizes(int count, int kept)
{
    QHash<int, qint64> sizes;
    const bool listed = readListing("LIST", count, kept, [&](int number, const QByteArray& size) {
        bool ok = false;
        const qint64 bytes = size.toLongLong(&ok);
        if (ok && bytes >= 0)
            sizes.insert(number, bytes);
    });
    return listed ? sizes : QHash<int, qint64>();
}

void Pop3Session::sendRetrieve(int number)
{
    m_connection.sendLine("RETR " + QByteArray::number(number));
    m_pending.push_back(Pending::Retrieve);
}

bool Pop3Session::readRetrieved(QIODevice& sink, const TransferProgress& progress, qint64 sizeLimit)
{
    // Throws logic_error when the oldest owed reply is a DELE's, before anything is read from the
    // connection.
    takePending(Pending::Retrieve);
    if (!readStatus())
        return false;
    readMessageData(sink, progress, sizeLimit);
    return true;
}

void Pop3Session::sendDelete(int number)
{
    m_connection.sendLine("DELE " + QByteArray::number(number));
    m_pending.push_back(Pending::Delete);
}

bool Pop3Session::readDeleted()
{
    takePending(Pending::Delete);
    return readStatus();
}

bool Pop3Session::deletionReplyPending() const
{
    return !m_pending.empty() && m_pending.front() == Pending::Delete;
}

void Pop3Session::takePending(Pending expected)
{
    if (m_pending.empty() || m_pending.front() != expected)
        throw std::logic_error("Pop3Session: a reply read out of the order of the commands");
    m_pending.pop_front();
}

void Pop3Session::readMessageData(QIODevice& sink, const TransferProgress& progress,
                                  qint64 sizeLimit)
{
    progress.begin();
    qint64 sinceLastWork = 0;
    qint64 stored = 0;
    bool atLineStart = true;
    while (true) {
        // A line longer than MessageLinePiece arrives as several pieces; atLineStart limits the
        // dot check to the first piece of a line, so a dot inside a long line stays.
        QByteArrayView piece = m_connection.readDataLine(MessageLinePiece);
        if (atLineStart && piece.startsWith('.')) {
            if (piece == ".\r\n" || piece == ".\n")
                return;
            // For "..From\r\n" the first dot is dropped, leaving ".From\r\n".
            piece = piece.sliced(1); // RFC 1939 byte-stuffing
        }
        atLineStart = piece.endsWith('\n');
        stored += piece.size();
        // Checked before writing, so at most sizeLimit bytes ever reach the sink.
        if (stored > sizeLimit)
            throw MessageTooLarge();
        if (sink.write(piece.data(), piece.size()) != piece.size()) {
            throw MailError(MailErrorKind::FileUnwritable,
                            reason(Reason::ReceivedMessageUnwritable, sink.errorString()));
        }
        sinceLastWork += piece.size();
        // The counter restarts at zero rather than at the surplus, so one work() call is made each
        // time the bytes since the last call reach 64 KiB.
        if (sinceLastWork >= workUnitBytes) {
            sinceLastWork = 0;
            progress.work();
        }
    }
}

void Pop3Session::quit()
{
    // The replies still owed come first: a message sent ahead is read and dropped (it stays
    // in the mailbox, not being marked), so that the server gets to QUIT.
    while (!m_pending.empty()) {
        if (m_pending.front() == Pending::Delete) {
            (void)readDeleted();
            continue;
        }
        // A retrieved message is read into a device that keeps nothing, with empty progress
        // callbacks; a refused RETR returns false and the loop goes on.
        DiscardingDevice discard;
        (void)readRetrieved(discard, {[] {},
                                      [] {
                                      }});
    }
    // With every owed reply consumed, the next status line read is QUIT's own.
    expectOk("QUIT", Reason::RefusedQuit, MailErrorKind::Refused);
}

} // namespace Mail
