// Failures of the mail layer: a small closed set of kinds, our sentence, and the server's
// own reply where there is one.
#pragma once

#include "platform/reasontexts.h"

#include <QByteArray>
#include <stdexcept>
#include <string>

namespace Mail {

// The reasons are worded in one table (platform/reasontexts.h).
using Platform::Reason;
using Platform::reason;

// Kept apart down to the front end, which tells the practice (and lumomail-cli's exit status)
// what happened: cli/exitstatus.cpp maps each kind to an exit status.
enum class MailErrorKind {
    Unreachable,        // the name not resolved, no connection, the TLS handshake failed
    Certificate,        // the server's certificate was not verified
    Timeout,            // the server did not answer for the idle limit
    Network,            // a connection that stood was closed or broke
    Protocol,           // a reply that does not follow the protocol
    LoginRefused,       // the server refused the user name or password
    Refused,            // the server refused a command for good (SMTP 5xx, POP3 -ERR)
    RefusedTemporarily, // the server refused for now (SMTP 4xx, POP3 [IN-USE], [SYS/TEMP])
    FileUnreadable,     // a local file to be sent could not be read
    FileUnwritable,     // a received file or a temporary file could not be written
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

// A failure as it was reported: its kind, the fixed text and the reason line given after
// it (Windows-1250).
struct MailFailure {
    MailErrorKind kind;
    QByteArray text;
    QByteArray reason;
};

// A message longer than the bound a retrieval was given. The server is still sending it.
class MessageTooLarge : public MailError {
public:
    MessageTooLarge() : MailError(MailErrorKind::Protocol, reason(Reason::MessageTooLarge)) {}
};

// A server's text made safe to show and log: control characters become "?".
[[nodiscard]] QByteArray sanitizedServerText(QByteArrayView text);

} // namespace Mail
