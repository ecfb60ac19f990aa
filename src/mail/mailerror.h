// Failures of the mail layer: a small closed set of kinds, our sentence, and the server's
// own reply where there is one.
#pragma once

#include <QByteArray>
#include <stdexcept>
#include <string>

namespace Mail {

enum class MailErrorKind {
    Network,  // connecting, TLS, a lost or stalled connection
    Protocol, // a reply that does not follow the protocol
    Refused,  // the server answered a command negatively
    File,     // a local file could not be read or written
};

class MailError : public std::runtime_error {
public:
    MailError(MailErrorKind kind, const std::string& message, QByteArray serverReply = {})
        : std::runtime_error(message), m_kind(kind), m_serverReply(std::move(serverReply))
    {}
    [[nodiscard]] MailErrorKind kind() const { return m_kind; }
    // The server's reply line(s), control characters made visible; empty when none.
    [[nodiscard]] const QByteArray& serverReply() const { return m_serverReply; }

private:
    MailErrorKind m_kind;
    QByteArray m_serverReply;
};

// A message longer than the bound a retrieval was given. The server is still sending it.
class MessageTooLarge : public MailError {
public:
    MessageTooLarge() : MailError(MailErrorKind::Protocol, "The message exceeds the size bound") {}
};

// A server's text made safe to show and log: control characters become "?".
[[nodiscard]] QByteArray sanitizedServerText(QByteArrayView text);

} // namespace Mail
