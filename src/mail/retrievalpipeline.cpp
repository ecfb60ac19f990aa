/*
 * Picks which listed messages an incoming run fetches, and orders their RETR and DELE commands on
 * one Pop3Session. retrieve sends its own RETR unless it was sent ahead, tops up the read-ahead
 * when the server pipelines, reads the message, then drains the DELE replies owed. Without
 * pipelining, markDeleted reads each DELE reply at once. With it, the replies wait behind the
 * messages asked for before them and are read by the next retrieve or by finish. m_asked records
 * how far the numbers have been asked for.
 */
#include "mail/retrievalpipeline.h"

#include <utility>

namespace Mail {

std::vector<int> messagesToRetrieve(int handled, const QHash<int, qint64>& sizes, qint64 limit,
                                    const std::function<void(int, qint64)>& passOver)
{
    std::vector<int> numbers;
    numbers.reserve(size_t(handled));
    for (int number = 1; number <= handled; ++number) {
        // A number LIST did not give gets size -1, which never exceeds the limit, so an unlisted
        // message is still retrieved.
        const qint64 size = sizes.value(number, -1);
        if (size > limit)
            passOver(number, size);
        else
            numbers.push_back(number);
    }
    return numbers;
}

RetrievalPipeline::RetrievalPipeline(Pop3Session& pop3, std::vector<int> numbers,
                                     QHash<int, qint64> sizes,
                                     std::function<void(const QByteArray&)> deleteRefused)
    : m_pop3(pop3), m_numbers(std::move(numbers)), m_sizes(std::move(sizes)),
      m_deleteRefused(std::move(deleteRefused)), m_pipelined(pop3.pipelining())
{}

bool RetrievalPipeline::retrieve(size_t index, QIODevice& sink, const TransferProgress& progress,
                                 qint64 sizeLimit)
{
    if (m_asked <= index) {
        m_pop3.sendRetrieve(m_numbers[index]);
        m_asked = index + 1;
    }
    if (m_pipelined)
        askAhead(index);
    const bool retrieved = m_pop3.readRetrieved(sink, progress, sizeLimit);
    // Replies to DELEs sent after this message's RETR come behind it on the connection, so they
    // can be read only now.
    finish();
    return retrieved;
}

void RetrievalPipeline::askAhead(size_t index)
{
    const auto listedSize = [this](size_t at) {
        // A message not listed counts as large: nothing more is asked for beside it.
        return m_sizes.value(m_numbers[at], RetrievalReadAhead);
    };
    // ahead sums the listed sizes already asked for past index. Example: at index 0 with message 1
    // listed at 300 KiB, message 1 is still sent because it is the next one, but message 2 is not,
    // since 300 KiB already exceeds RetrievalReadAhead.
    qint64 ahead = 0;
    for (size_t next = index + 1; next < m_asked; ++next)
        ahead += listedSize(next);
    // The next message is always asked for, the later ones while they fit.
    while (m_asked < m_numbers.size() &&
           (m_asked == index + 1 || (m_asked - index <= MaxRetrievalsAhead &&
                                     ahead + listedSize(m_asked) <= RetrievalReadAhead))) {
        ahead += listedSize(m_asked);
        m_pop3.sendRetrieve(m_numbers[m_asked++]);
    }
}

void RetrievalPipeline::markDeleted(int number)
{
    m_pop3.sendDelete(number);
    if (!m_pipelined)
        finish();
}

void RetrievalPipeline::finish()
{
    while (m_pop3.deletionReplyPending()) {
        if (!m_pop3.readDeleted())
            m_deleteRefused(m_pop3.lastRefusal());
    }
}

} // namespace Mail
