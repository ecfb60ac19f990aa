#include "mail/messageshape.h"

#include <QRegularExpression>
#include <algorithm>

namespace Mail {

namespace {

// A Content-Type value is short; what is longer cannot name a boundary we need.
constexpr qsizetype contentTypeLimit = 4096;

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line;
}

// The boundary of a multipart Content-Type value; empty for any other type.
QByteArray multipartBoundary(const QByteArray& contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/"))
        return {};
    static const QRegularExpression boundary(
        QStringLiteral(R"re(;\s*boundary\s*=\s*(?:"([^"]*)"|([^;\s]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = boundary.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return {};
    return (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2)).toLatin1();
}

bool isEmbeddedMessage(const QByteArray& contentType)
{
    return contentType.trimmed().toLower().startsWith("message/rfc822");
}

} // namespace

void MessageShape::feed(QByteArrayView piece)
{
    const bool lineStart = m_atLineStart;
    m_atLineStart = piece.endsWith('\n');
    if (lineStart)
        startOfLine(piece);
    else if (m_inContentType && m_contentType.size() < contentTypeLimit)
        m_contentType += withoutLineEnd(piece).toByteArray();
    count(piece.size());
}

void MessageShape::startOfLine(QByteArrayView line)
{
    if (m_region != Region::Headers) {
        if (line.startsWith("--"))
            boundaryLine(withoutLineEnd(line));
        return;
    }
    const QByteArrayView text = withoutLineEnd(line);
    if (text.isEmpty()) {
        endOfHeaders();
        return;
    }
    if (text.front() == ' ' || text.front() == '\t') { // a folded continuation
        if (m_inContentType && m_contentType.size() < contentTypeLimit)
            m_contentType += text.toByteArray();
        return;
    }
    ++m_headerFields;
    m_inContentType =
        text.size() >= 13 && text.first(13).compare("content-type:", Qt::CaseInsensitive) == 0;
    if (m_inContentType)
        m_contentType =
            text.sliced(13).first(std::min(text.size() - 13, contentTypeLimit)).toByteArray();
}

void MessageShape::endOfHeaders()
{
    m_inContentType = false;
    const QByteArray boundary = multipartBoundary(m_contentType);
    const bool embedded = isEmbeddedMessage(m_contentType);
    m_contentType.clear();
    if (embedded)
        return; // the content starts with the embedded message's own headers
    if (!boundary.isEmpty()) {
        m_boundaries.append(boundary);
        m_region = Region::TextOutside; // the preamble
    } else {
        m_region = Region::Content;
    }
}

bool MessageShape::boundaryLine(QByteArrayView line)
{
    for (qsizetype level = m_boundaries.size() - 1; level >= 0; --level) {
        const QByteArray delimiter = "--" + m_boundaries[level];
        if (!line.startsWith(delimiter))
            continue;
        const QByteArrayView rest = line.sliced(delimiter.size());
        if (rest.startsWith("--")) { // the multipart's end: its epilogue follows
            m_boundaries.resize(level);
            m_region = Region::TextOutside;
            return true;
        }
        if (!rest.trimmed().isEmpty())
            continue;
        m_boundaries.resize(level + 1);
        m_region = Region::Headers; // a part starts
        return true;
    }
    return false;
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

} // namespace Mail
