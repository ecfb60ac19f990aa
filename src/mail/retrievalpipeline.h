// The order of an incoming run's RETR and DELE commands on one POP3 connection, and which
// of the listed messages are asked for at all.
//
// Without PIPELINING each command's reply is read at once. With it RETRs go out ahead of the
// message being read, as many as the server listed to fit in RetrievalReadAhead (at least
// the next one), so that the server sends them while this one is stored and the round trips
// do not add up; a DELE's reply arrives after the messages asked for before it. The order
// of what reaches the disk is the same either way: a message is marked for deletion only
// once it is stored, and a message sent ahead is read whole before the connection is quit.
#pragma once

#include "mail/pop3session.h"

#include <QHash>
#include <QIODevice>
#include <functional>
#include <vector>

namespace Mail {

// Of the messages 1 to `handled`, those to retrieve: a message the server lists (LIST) as
// larger than `limit` stays on the server, and `passOver` is told its number and size.
[[nodiscard]] std::vector<int> messagesToRetrieve(int handled, const QHash<int, qint64>& sizes,
                                                  qint64 limit,
                                                  const std::function<void(int, qint64)>& passOver);

// The listed bytes of the messages asked for ahead, and their number, at most.
inline constexpr qint64 RetrievalReadAhead = 256 * 1024;
inline constexpr size_t MaxRetrievalsAhead = 32;

class RetrievalPipeline {
public:
    // Retrieves `numbers` in their order; `sizes` are those LIST gave. `deleteRefused` is
    // called with the server's reply for each DELE it refuses.
    RetrievalPipeline(Pop3Session& pop3, std::vector<int> numbers, QHash<int, qint64> sizes,
                      std::function<void(const QByteArray& refusal)> deleteRefused);

    [[nodiscard]] const std::vector<int>& numbers() const { return m_numbers; }
    [[nodiscard]] bool pipelined() const { return m_pipelined; }
    // The server's reply to the last command it refused.
    [[nodiscard]] const QByteArray& lastRefusal() const { return m_pop3.lastRefusal(); }

    // The message numbers()[index] into `sink`, asked for unless it was asked for ahead
    // (pipelined, with the next messages that fit in the read-ahead); then the replies of
    // the DELEs sent after it. False
    // when the server refuses to send it. Throws what Pop3Session::readRetrieved throws.
    [[nodiscard]] bool retrieve(size_t index, QIODevice& sink, const TransferProgress& progress,
                                qint64 sizeLimit);
    // Marks a stored message for deletion; its reply is read at once unless pipelined.
    void markDeleted(int number);
    // Reads the replies of the DELEs still owed.
    void finish();

private:
    // RETR for the messages after `index` not asked for yet that fit in the read-ahead.
    void askAhead(size_t index);

    Pop3Session& m_pop3;
    std::vector<int> m_numbers;
    QHash<int, qint64> m_sizes;
    size_t m_asked = 0; // numbers()[0 .. m_asked) were asked for
    std::function<void(const QByteArray& refusal)> m_deleteRefused;
    bool m_pipelined;
};

} // namespace Mail
