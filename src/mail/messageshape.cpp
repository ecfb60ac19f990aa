#include "mail/messageshape.h"

#include "mail/pop3session.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>

namespace Mail {

namespace {

// A header value that matters here is short; what is longer cannot name a boundary we need.
constexpr qsizetype fieldValueLimit = 4096;

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line;
}

void appendBounded(QByteArray& value, QByteArrayView more)
{
    value += more.first(std::min(more.size(), fieldValueLimit - value.size()));
}

// The value of the field that `text` starts when the field is named `name` (lower case).
// GMime accepts white space between the name and its colon, so this does too.
std::optional<QByteArrayView> valueOfField(QByteArrayView text, QByteArrayView name)
{
    if (text.size() <= name.size() ||
        text.first(name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    qsizetype at = name.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at == text.size() || text[at] != ':')
        return std::nullopt;
    return text.sliced(at + 1);
}

// "type/subtype" of a Content-Type value, lower case.
QByteArray mediaType(const QByteArray& contentType)
{
    const qsizetype end = contentType.indexOf(';');
    return (end < 0 ? contentType : contentType.first(end)).trimmed().toLower();
}

// The boundary parameter of a Content-Type value; empty when it has none.
QByteArray boundaryParameter(const QByteArray& contentType)
{
    static const QRegularExpression boundary(
        QStringLiteral(R"re(;\s*boundary\s*=\s*(?:"([^"]*)"|([^;\s]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = boundary.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return {};
    return (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2)).toLatin1();
}

// Encoded content is data to GMime, whatever its type: an encoded message is a file part.
bool isEncoded(const QByteArray& transferEncoding)
{
    static constexpr std::array<QByteArrayView, 5> encoded{"base64", "quoted-printable", "uuencode",
                                                           "x-uuencode", "x-uue"};
    const QByteArray encoding = transferEncoding.trimmed().toLower();
    return std::find(encoded.begin(), encoded.end(), QByteArrayView(encoding)) != encoded.end();
}

// A message whose content GMime parses as a message of its own, headers first.
bool isAttachedMessage(const QByteArray& type, const QByteArray& transferEncoding)
{
    return type.startsWith("message/") && isMessageSubtype(QByteArrayView(type).sliced(8)) &&
           !isEncoded(transferEncoding);
}

} // namespace

void MessageShape::feed(QByteArrayView piece)
{
    if (m_fault != MessageFault::None)
        return;
    const bool lineStart = m_atLineStart;
    m_atLineStart = piece.endsWith('\n');
    if (lineStart)
        startOfLine(piece);
    else if (QByteArray* value = collected())
        appendBounded(*value, withoutLineEnd(piece));
    count(piece.size());
}

void MessageShape::startOfLine(QByteArrayView line)
{
    switch (m_region) {
    case Region::BeforeHeaders:
        switch (m_start.lineStart(line)) {
        case MessageStart::Verdict::LookingFurther:
            return;
        case MessageStart::Verdict::NotAMessage:
            m_fault = MessageFault::NotAMessage;
            return;
        case MessageStart::Verdict::HeadersStart:
            m_region = Region::Headers;
            break;
        }
        break;
    case Region::Headers:
        break;
    case Region::Content:
    case Region::TextOutside:
        if (line.startsWith("--"))
            boundaryLine(withoutLineEnd(line));
        return;
    }
    headerLine(withoutLineEnd(line));
}

QByteArray* MessageShape::collected()
{
    if (m_region != Region::Headers)
        return nullptr;
    switch (m_field) {
    case Field::ContentType:
        return &m_contentType;
    case Field::TransferEncoding:
        return &m_transferEncoding;
    case Field::Other:
        break;
    }
    return nullptr;
}

void MessageShape::headerLine(QByteArrayView text)
{
    if (text.isEmpty()) {
        endOfHeaders();
        return;
    }
    if (text.front() == ' ' || text.front() == '\t') { // a folded continuation
        if (QByteArray* value = collected())
            appendBounded(*value, text);
        return;
    }
    ++m_headerFields;
    const auto contentType = valueOfField(text, "content-type");
    const auto encoding =
        contentType ? std::nullopt : valueOfField(text, "content-transfer-encoding");
    m_field = contentType ? Field::ContentType : encoding ? Field::TransferEncoding : Field::Other;
    if (QByteArray* value = collected()) {
        value->clear();
        appendBounded(*value, contentType ? *contentType : *encoding);
    }
}

void MessageShape::endOfHeaders()
{
    const QByteArray type = mediaType(m_contentType);
    const bool attachedMessage = isAttachedMessage(type, m_transferEncoding);
    const QByteArray boundary =
        type.startsWith("multipart/") ? boundaryParameter(m_contentType) : QByteArray();
    m_field = Field::Other;
    m_contentType.clear();
    m_transferEncoding.clear();
    if (!attachedMessage && boundary.isEmpty()) {
        m_region = Region::Content;
        return;
    }
    // One level more for the parser to descend; past its last it gives up on the message.
    if (m_headerDepth >= MaxPartNesting) {
        m_fault = MessageFault::NestedTooDeep;
        return;
    }
    if (attachedMessage) {
        m_headerDepth += 2; // the content starts with the attached message's own headers
        return;
    }
    m_boundaries.push(boundary);
    m_partDepths.push_back(m_headerDepth + 1);
    m_region = Region::TextOutside; // the preamble
}

void MessageShape::boundaryLine(QByteArrayView line)
{
    const auto delimiter = m_boundaries.delimiterOf(line);
    if (!delimiter)
        return;
    if (delimiter->closes) {
        m_boundaries.closeFrom(delimiter->level);
        m_partDepths.resize(delimiter->level);
        m_region = Region::TextOutside; // its epilogue
        return;
    }
    m_boundaries.closeFrom(delimiter->level + 1);
    m_partDepths.resize(delimiter->level + 1);
    m_headerDepth = m_partDepths.back();
    m_region = Region::Headers; // a part starts
}

void MessageShape::count(qint64 bytes)
{
    if (m_region == Region::Headers)
        m_headerBytes += bytes;
    else if (m_region == Region::TextOutside)
        m_textOutside += bytes;
    if (m_fault != MessageFault::None)
        return;
    if (m_headerBytes > MaxHeaderBytes || m_headerFields > MaxHeaderFields)
        m_fault = MessageFault::HeadersTooLarge;
    else if (m_textOutside > MaxTextOutsideParts)
        m_fault = MessageFault::TextOutsidePartsTooLarge;
}

MessageFault shapeOf(QByteArrayView message)
{
    MessageShape shape;
    for (qsizetype at = 0; at < message.size();) {
        const qsizetype end = message.indexOf('\n', at);
        const qsizetype stop = std::min(end < 0 ? message.size() : end + 1, at + MessageLinePiece);
        shape.feed(message.sliced(at, stop - at));
        at = stop;
    }
    return shape.fault();
}

} // namespace Mail
