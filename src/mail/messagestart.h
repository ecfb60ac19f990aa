// Where a message's headers begin. A broken relay may put a line of its own before them
// ("Message from relay 10.1.1.1 follows"), a copy out of an mbox file its "From " line, and
// GMime gives up on a message whose first line is no header field. A few such lines are
// passed over; what shows no header field in its first lines is not a message.
#pragma once

#include <QByteArrayView>

namespace Mail {

// Leading lines passed over before a message's headers: a relay's banner or an mbox
// "From " line, with room for a few blank lines.
inline constexpr int MaxLinesBeforeHeaders = 8;
// The bytes at a line's start that decide whether it begins a header field: as long as a
// line of a message may be.
inline constexpr qsizetype HeaderFieldProbe = 998;

// True when `lineStart` (the first bytes of a line, at least HeaderFieldProbe of them when
// the line has that many) begins a header field as GMime reads one: a name of printable or
// 8-bit characters, white space allowed before its colon.
[[nodiscard]] bool startsHeaderField(QByteArrayView lineStart);

// Fed the start of each line of a message in order, tells where its headers begin.
class MessageStart {
public:
    enum class Verdict {
        LookingFurther, // a line passed over: feed the next
        HeadersStart,   // this line is the first header field
        NotAMessage,    // MaxLinesBeforeHeaders passed over and no header field yet
    };
    [[nodiscard]] Verdict lineStart(QByteArrayView lineStart);

private:
    int m_passedOver = 0;
};

} // namespace Mail
