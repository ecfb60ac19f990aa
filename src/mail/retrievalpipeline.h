// The order of an incoming run's RETR and DELE commands on one POP3 connection, and which
// of the listed messages are asked for at all.
//
// Without PIPELINING each command's reply is read at once. With it the next RETR goes out
// as soon as a message has come in, so that the server sends it while this one is stored,
// and a DELE's reply arrives after the next message. The order of what reaches the disk is
// the same either way: a message is marked for deletion only once it is stored, and a
// message sent ahead is read whole before the connection is quit.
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

class RetrievalPipeline {
public:
    // Retrieves `numbers` in their order. `deleteRefused` is called with the server's reply
    // for each DELE it refuses.
    RetrievalPipeline(Pop3Session& pop3, std::vector<int> numbers,
                      std::function<void(const QByteArray& refusal)> deleteRefused);

    [[nodiscard]] const std::vector<int>& numbers() const { return m_numbers; }
    // The server's reply to the last command it refused.
    [[nodiscard]] const QByteArray& lastRefusal() const { return m_pop3.lastRefusal(); }

    // The message numbers()[index] into `sink`, asked for unless it was asked for ahead;
    // then the reply of an earlier DELE and, pipelined, the RETR of the next message. False
    // when the server refuses to send it. Throws what Pop3Session::readRetrieved throws.
    [[nodiscard]] bool retrieve(size_t index, QIODevice& sink, const TransferProgress& progress,
                                qint64 sizeLimit);
    // Marks a stored message for deletion; its reply is read at once unless pipelined.
    void markDeleted(int number);
    // Reads the reply of the last DELE where it is still owed.
    void finish();

private:
    Pop3Session& m_pop3;
    std::vector<int> m_numbers;
    std::function<void(const QByteArray& refusal)> m_deleteRefused;
    bool m_pipelined;
};

} // namespace Mail
