// A message retrieved from the mailbox, decoded by GMime from its temporary file. The
// decoded parts refer into that file, so a large attachment is never held in memory.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <functional>
#include <memory>

namespace Mail {

class ReceivedMessage {
public:
    // Parses the message in the file `fd` (read from its start; the descriptor stays the
    // caller's and must stay open while the message is used).
    explicit ReceivedMessage(int fd);
    ~ReceivedMessage();
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;

    // The body text, Windows-1250, split into lines: the text of a message without parts;
    // for a multipart message, the text before its first part.
    [[nodiscard]] QByteArrayList bodyLines() const;

    struct Part {
        bool hasTransferEncoding = false; // a Content-Transfer-Encoding header with a value
        bool isAttachment = false;        // neither text nor multipart, or disposition "attachment"
        QString fileName;                 // decoded from RFC 2047 / RFC 2231; empty when none
        // Writes the decoded content to the file `fd`; false when it cannot be written.
        std::function<bool(int fd)> writeContent;
    };
    // The leaf parts in message order (nested multiparts flattened).
    [[nodiscard]] const std::vector<Part>& parts() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Mail
