// A message composed on a thread of its own while the connection is made. Opening the files
// of a batch and laying out its message take tens of milliseconds, which the handshake and
// the server's greeting would otherwise only wait for.
#pragma once

#include "mail/messagecomposer.h"

#include <future>
#include <memory>

namespace Mail {

class ComposingAhead {
public:
    explicit ComposingAhead(OutgoingMessage message);
    // Waits for the composing to end: the files it opened are closed with the message.
    ~ComposingAhead();
    ComposingAhead(const ComposingAhead&) = delete;
    ComposingAhead& operator=(const ComposingAhead&) = delete;

    // The message, once; throws what composing it threw (a MailError of kind FileUnreadable
    // for a file that cannot be opened).
    [[nodiscard]] std::unique_ptr<ComposedMessage> take();

private:
    std::future<std::unique_ptr<ComposedMessage>> m_message;
};

} // namespace Mail
