#include "mail/composingahead.h"

#include <QThread>

namespace Mail {

ComposingAhead::ComposingAhead(OutgoingMessage message)
{
    QThread* const caller = QThread::currentThread();
    m_message = std::async(std::launch::async, [message = std::move(message), caller] {
        auto composed = std::make_unique<ComposedMessage>(message);
        // Read and deleted by the caller's thread from here on.
        composed->moveToThread(caller);
        return composed;
    });
}

ComposingAhead::~ComposingAhead()
{
    if (m_message.valid())
        m_message.wait();
}

std::unique_ptr<ComposedMessage> ComposingAhead::take()
{
    return m_message.get();
}

} // namespace Mail
