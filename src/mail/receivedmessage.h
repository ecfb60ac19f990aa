// A message retrieved from the mailbox, decoded by GMime from its temporary file. The
// decoded parts refer into that file, and the body text is read from it line by line, so
// neither a large attachment nor a large text is held in memory.
#pragma once

#include "mail/attachmentstore.h"
#include "mail/deliveryreport.h"

#include <QByteArrayList>
#include <QString>
#include <functional>
#include <memory>

namespace Mail {

// Why a message cannot be taken apart whole. Such a message must stay on the server:
// deleting it would lose what could not be reached.
enum class MessageFault {
    None,
    NestedTooDeep,            // more levels of parts than the MIME parser descends
    MultipartWithoutEnds,     // a multipart without a boundary: its parts cannot be found
    PartWithoutHeaders,       // a part with neither headers nor content: the parser gave up
    HeadersTooLarge,          // more header text or fields than MessageShape allows
    TextOutsidePartsTooLarge, // more preamble and epilogue text than MessageShape allows
    NotAMessage,              // no header field in its first lines: no parts can be found
};

class ReceivedMessage {
public:
    // Parses the message in the file `fd` (read from its start; the descriptor stays the
    // caller's and must stay open while the message is used). Lines before the first header
    // field are passed over as MessageStart says.
    explicit ReceivedMessage(int fd);
    ~ReceivedMessage();
    ReceivedMessage(const ReceivedMessage&) = delete;
    ReceivedMessage& operator=(const ReceivedMessage&) = delete;

    // None when every part was reached; otherwise the parts may be incomplete.
    [[nodiscard]] MessageFault fault() const;

    // The body text, Windows-1250, split into lines: the text of a message without parts;
    // for a multipart message, the text before its first part. Text without a declared
    // charset is read line by line as UTF-8 when it is valid UTF-8, else as Windows-1250.
    // At most MaxBodyLines lines, each cut to MaxMemoLineBytes with a visible mark.
    [[nodiscard]] QByteArrayList bodyLines() const;

    // What the message reports when it is a delivery status notification, or none.
    [[nodiscard]] std::optional<DeliveryReport> deliveryReport() const;

    struct Part {
        bool hasTransferEncoding = false; // a Content-Transfer-Encoding header with a value
        bool isAttachment = false;        // neither text nor multipart, or disposition "attachment"
        // Decoded from RFC 2047 / RFC 2231; raw 8-bit names as UTF-8 when valid, else as
        // Windows-1250. Empty when none, except for an attached message (also one sent
        // encoded): AttachedMessageName.
        QString fileName;
        // Hands the decoded content to a sink; false when it cannot be taken whole.
        ContentWriter writeContent;
    };
    // The leaf parts in message order (nested multiparts flattened; an attached message
    // is one part, the message as it came, decoded when it was sent encoded).
    [[nodiscard]] const std::vector<Part>& parts() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Lines of a message's text kept for the message pane, which keeps no more than this.
inline constexpr qsizetype MaxBodyLines = 999;

// The made-up name of an attached message that brings none.
inline constexpr char AttachedMessageName[] = "zprava.eml";

// Whether message/`subtype` is a message attached whole (GMime parses it as a message of its
// own unless its content is encoded; then it is a part like a file).
[[nodiscard]] bool isMessageSubtype(QByteArrayView subtype);

} // namespace Mail
