#include "mail/retrievalpipeline.h"

#include <utility>

namespace Mail {

std::vector<int> messagesToRetrieve(int handled, const QHash<int, qint64>& sizes, qint64 limit,
                                    const std::function<void(int, qint64)>& passOver)
{
    std::vector<int> numbers;
    numbers.reserve(size_t(handled));
    for (int number = 1; number <= handled; ++number) {
        const qint64 size = sizes.value(number, -1);
        if (size > limit)
            passOver(number, size);
        else
            numbers.push_back(number);
    }
    return numbers;
}

RetrievalPipeline::RetrievalPipeline(Pop3Session& pop3, std::vector<int> numbers,
                                     std::function<void(const QByteArray&)> deleteRefused)
    : m_pop3(pop3), m_numbers(std::move(numbers)), m_deleteRefused(std::move(deleteRefused)),
      m_pipelined(pop3.pipelining())
{}

bool RetrievalPipeline::retrieve(size_t index, QIODevice& sink, const TransferProgress& progress,
                                 qint64 sizeLimit)
{
    if (index == 0 || !m_pipelined)
        m_pop3.sendRetrieve(m_numbers[index]);
    const bool retrieved = m_pop3.readRetrieved(sink, progress, sizeLimit);
    finish();
    if (m_pipelined && index + 1 < m_numbers.size())
        m_pop3.sendRetrieve(m_numbers[index + 1]);
    return retrieved;
}

void RetrievalPipeline::markDeleted(int number)
{
    m_pop3.sendDelete(number);
    if (!m_pipelined)
        finish();
}

void RetrievalPipeline::finish()
{
    if (m_pop3.deletionReplyPending() && !m_pop3.readDeleted())
        m_deleteRefused(m_pop3.lastRefusal());
}

} // namespace Mail
