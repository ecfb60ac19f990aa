// The outgoing message: multipart/mixed with a text part and one base64 part per file.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>
#include <vector>

namespace Mail {

struct OutgoingMessage {
    QByteArray from;           // "Display Name <address>", Windows-1250
    QByteArrayList recipients; // the same form, in the order they were added
    QByteArray subject;        // Windows-1250
    QByteArray body;           // Windows-1250, lines separated by CR LF or LF
    QStringList attachments;   // full paths, read now, in this order
};

// One attached file as it was read into the message: its size and SHA-256 (lower-case
// hexadecimal), taken while the bytes passed, so they are those of what was sent.
struct ComposedFile {
    qint64 size = 0;
    QByteArray sha256;
};

// Writes the message as SMTP DATA expects it: CR LF line ends, lines starting with "."
// doubled, ending with CR LF (the final "." is the session's). Files are streamed, never
// held whole in memory. Gives one ComposedFile per attachment, in order. Throws MailError
// of kind File when an attachment cannot be read, or the output cannot be written.
std::vector<ComposedFile> composeMessage(const OutgoingMessage& message, int outputFd);

// The address part of "Display Name <address>" (or the text itself when it has no angle
// brackets), for the SMTP envelope.
[[nodiscard]] QByteArray addressOf(const QByteArray& mailbox);

} // namespace Mail
