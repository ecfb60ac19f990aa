// A watch over the parts of a message that a MIME parser holds in memory: the header
// fields of the message and of each part, and the text outside the parts (the preamble
// before a multipart's first part and the epilogue after its last). The content of the
// parts is not held (it stays in the message file) and is not counted.
//
// It is fed the message as it is retrieved, line by line (a long line may come in pieces),
// and follows the multipart boundaries as far as needed to tell headers, parts and the text
// outside them apart. Past a bound it reports the message as too large to take apart:
// such a message stays on the server. Its work is linear in the message's size, whatever
// its nesting and however many of its lines look like boundaries.
#pragma once

#include "mail/messagestart.h"
#include "mail/openboundaries.h"
#include "mail/receivedmessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <vector>

namespace Mail {

// Header bytes of one message, all its parts together. Real messages carry some tens of
// kilobytes (a long Received chain, DKIM signatures, 64 part headers); the parser keeps
// header text at many times its size.
inline constexpr qint64 MaxHeaderBytes = 1024 * 1024;
// Header fields of one message, all its parts together.
inline constexpr qint64 MaxHeaderFields = 10000;
// Preambles and epilogues of one message together: the text before the first part is shown
// in the message pane, which keeps 999 lines of at most 998 bytes.
inline constexpr qint64 MaxTextOutsideParts = 1024 * 1024;
// Levels of parts that GMime's parser descends: a multipart takes one level, an attached
// message two (its part and the message inside). A multipart or attached message at this
// depth is past it (GMIME_CRIT_NESTING_OVERFLOW), found by feeding the parser nested parts.
inline constexpr int MaxPartNesting = 1024;

class MessageShape {
public:
    // One piece of the message: a line with its line end, or a piece of a longer line.
    void feed(QByteArrayView piece);
    // None while every bound holds. Once it is not, the rest is not looked at.
    [[nodiscard]] MessageFault fault() const { return m_fault; }

private:
    enum class Region {
        BeforeHeaders, // lines passed over before the first header field
        Headers,
        Content,
        TextOutside,
    };

    enum class Field { Other, ContentType, TransferEncoding };

    void startOfLine(QByteArrayView line);
    void headerLine(QByteArrayView text);
    [[nodiscard]] QByteArray* collected();
    void endOfHeaders();
    void boundaryLine(QByteArrayView line);
    void count(qint64 bytes);

    Region m_region = Region::BeforeHeaders;
    bool m_atLineStart = true;
    MessageStart m_start;
    // Of the header block being read, unfolded, bounded; m_field is the one being read.
    QByteArray m_contentType;
    QByteArray m_transferEncoding;
    Field m_field = Field::Other;
    int m_headerDepth = 0;         // the nesting level of the header block being read
    OpenBoundaries m_boundaries;   // of the multiparts open
    std::vector<int> m_partDepths; // the nesting level of each open multipart's parts
    qint64 m_headerBytes = 0;
    qint64 m_headerFields = 0;
    qint64 m_textOutside = 0;
    MessageFault m_fault = MessageFault::None;
};

// The fault MessageShape finds in a whole message held in memory, fed as the POP3 session
// passes a message on: line by line, a long line in pieces.
[[nodiscard]] MessageFault shapeOf(QByteArrayView message);

// Writes on to `target`, watching the shape of what passes. What passes is held back and
// written in large pieces (a message comes line by line): flushToTarget() writes the rest.
class ShapeWatchingDevice : public QIODevice {
public:
    explicit ShapeWatchingDevice(QIODevice& target) : m_target(target)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        m_held.reserve(2 * heldLimit);
    }
    [[nodiscard]] const MessageShape& shape() const { return m_shape; }

    // False when the target refused some of it.
    [[nodiscard]] bool flushToTarget()
    {
        const bool written = m_target.write(m_held) == m_held.size();
        m_held.resize(0); // keeps the allocation for the next piece
        return written;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        m_shape.feed(QByteArrayView(data, length));
        m_held.append(data, length);
        if (m_held.size() >= heldLimit && !flushToTarget())
            return -1;
        return length;
    }

private:
    static constexpr qsizetype heldLimit = 256 * 1024;

    QIODevice& m_target;
    MessageShape m_shape;
    QByteArray m_held;
};

} // namespace Mail
