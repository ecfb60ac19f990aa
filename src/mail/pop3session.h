// The POP3 client's commands over one MailConnection.
//
// Life cycle: readGreeting() (+OK) → capabilities() (a negative reply is accepted) →
// user() → pass() → stat() → uniqueIds() when offersUniqueIds() → for each message:
// sendRetrieve() and readRetrieved() into a file, then, once everything of it is safely
// stored, sendDelete() and readDeleted() → quit(). Deletions take effect only at QUIT: a
// connection lost before it leaves every message in the mailbox.
// A negative reply where a positive one is needed throws MailError of kind Refused.
//
// Each command is sent and its reply read in two calls. Without PIPELINING the read follows
// its command at once. When the server offers PIPELINING (RFC 2449), RETR and DELE may be
// sent ahead of their replies and the replies read later, in the order of the commands:
// the next RETR goes out while a message is being stored, and a DELE's reply is read after
// the next message (deletionReplyPending() tells when one is owed). quit() first reads every
// reply still owed, so the server reaches QUIT, and commits the deletions, whatever the
// caller left pending.
#pragma once

#include "mail/mailconnection.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <deque>
#include <functional>

namespace Mail {

// The largest message retrieved: 4 GiB less a byte, the largest file FAT32 holds, since
// the message is stored in the import directory, which may be on a FAT32 stick. Real
// messages of the data exchange are far smaller; the bound stops a server that sends
// without end before it fills the disk.
inline constexpr qint64 MaxMessageBytes = (qint64(4) << 30) - 1;

class Pop3Session {
public:
    explicit Pop3Session(MailConnection& connection) : m_connection(connection) {}

    void readGreeting();
    // CAPA; notes whether the server offers PIPELINING and UIDL.
    void capabilities();
    [[nodiscard]] bool pipelining() const { return m_pipelining; }
    [[nodiscard]] bool offersUniqueIds() const { return m_uniqueIds; }
    void user(const QByteArray& name);
    // The password never reaches the traffic log.
    void pass(const QByteArray& password);
    // The number of messages in the mailbox.
    [[nodiscard]] int stat();
    // UIDL: the unique id of each message by its number, for the messages 1 to `kept` of
    // the `count` the mailbox holds (a listing longer than the mailbox is refused as not
    // POP3), so that what is held stays bounded whatever the server counts. Empty when the
    // server refuses; a line that is not "number id" (RFC 1939: 1 to 70 printable
    // characters) is passed over, leaving that message without an id.
    [[nodiscard]] QHash<int, QByteArray> uniqueIds(int count, int kept);
    // LIST: the size in bytes of the messages 1 to `kept`, read as uniqueIds() reads its
    // listing. Empty when the server refuses.
    [[nodiscard]] QHash<int, qint64> sizes(int count, int kept);
    void quit();
    // The last negative reply, made safe to show; empty before the first.
    [[nodiscard]] const QByteArray& lastRefusal() const { return m_lastRefusal; }

    // A read must match the oldest command whose reply is still owed.
    // RETR of message `number`.
    void sendRetrieve(int number);
    // The RETR's reply: the message, dot-unstuffed, with its lines as sent, into `sink`.
    // False when the server refuses to send it. Past `sizeLimit` bytes it throws
    // MessageTooLarge, with the server still sending: the connection can only be closed
    // then.
    [[nodiscard]] bool readRetrieved(QIODevice& sink, const TransferProgress& progress,
                                     qint64 sizeLimit = MaxMessageBytes);
    // DELE of message `number`.
    void sendDelete(int number);
    // The DELE's reply; false when the server refuses.
    [[nodiscard]] bool readDeleted();
    // True when the oldest reply still owed is a DELE's.
    [[nodiscard]] bool deletionReplyPending() const;

private:
    enum class Pending { Retrieve, Delete };

    void takePending(Pending expected);
    // Sends `command` and reads its listing of "number value" lines; `take` is given the
    // lines of the messages 1 to `kept`. False when the server refuses.
    bool readListing(QByteArrayView command, int count, int kept,
                     const std::function<void(int number, const QByteArray& value)>& take);
    void readMessageData(QIODevice& sink, const TransferProgress& progress, qint64 sizeLimit);
    // One status line; true for "+OK".
    bool readStatus(QByteArray* line = nullptr);
    // A negative reply throws MailError of kind `refused` unless its response code says
    // otherwise.
    void expectOk(QByteArrayView command, Reason what, MailErrorKind refused,
                  QByteArrayView logAs = {});
    [[nodiscard]] static MailErrorKind refusalKind(const QByteArray& reply,
                                                   MailErrorKind otherwise);

    MailConnection& m_connection;
    bool m_pipelining = false;
    bool m_uniqueIds = false;
    QByteArray m_lastRefusal;
    std::deque<Pending> m_pending; // commands sent whose replies are still to be read
};

// Lines of message data are read in pieces of this size at most; a longer line is passed
// on in pieces, so memory stays bounded whatever the server sends.
inline constexpr qsizetype MessageLinePiece = 64 * 1024;

} // namespace Mail
