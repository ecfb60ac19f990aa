// The outgoing message: multipart/mixed with a text part and one base64 part per file.
#pragma once

#include "mail/attachmentsource.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QStringList>
#include <memory>
#include <vector>

namespace Mail {

struct OutgoingMessage {
    QByteArray from;           // "Display Name <address>", Windows-1250
    QByteArrayList recipients; // the same form, in the order they were added
    QByteArray subject;        // Windows-1250
    QByteArray body;           // Windows-1250, lines separated by CR LF or LF
    QStringList attachments;   // full paths, in this order
    QByteArray messageId;      // without angle brackets; empty: a new one is made
};

// The message as SMTP DATA expects it (CR LF line ends, lines starting with "." doubled,
// ending with CR LF; the final "." is the session's), produced while it is read: the files
// are read and encoded piece by piece as the message goes out, never held whole in memory
// nor staged anywhere.
//
// Making it opens every attachment, so a file that is gone or unreadable throws MailError
// of kind FileUnreadable before anything is sent. A file that fails later (a read error, a
// file that shrank or grew meanwhile) makes read() give -1, with errorString() saying which
// file and why: the caller must then not end the message.
class ComposedMessage : public QIODevice {
public:
    explicit ComposedMessage(const OutgoingMessage& message);
    ~ComposedMessage() override;

    [[nodiscard]] bool isSequential() const override { return true; }
    // One entry per attachment, in order; complete once the whole message was read.
    [[nodiscard]] std::vector<ComposedFile> files() const;
    // The Message-ID it carries, without angle brackets.
    [[nodiscard]] const QByteArray& messageId() const { return m_messageId; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Puts the next stretch of the message into m_out; false at the message's end.
    bool produce();

    // The message is texts[0], the first file's lines, texts[1], …, the last file's lines,
    // texts[n].
    QByteArrayList m_texts;
    std::vector<std::unique_ptr<AttachmentSource>> m_sources;
    qsizetype m_step = 0; // even: texts[step / 2]; odd: sources[step / 2]
    // What goes out next: a text, or the lines of a piece of a file in m_encoded, whose
    // memory is kept from piece to piece so that no piece pays for fresh pages.
    QByteArrayView m_out;
    qsizetype m_outPos = 0;
    QByteArray m_encoded;
    std::unique_ptr<char[]> m_piece; // what the files are read into, one after another
    QByteArray m_messageId;
};

// The address part of "Display Name <address>" (or the text itself when it has no angle
// brackets), for the SMTP envelope.
[[nodiscard]] QByteArray addressOf(const QByteArray& mailbox);

} // namespace Mail
