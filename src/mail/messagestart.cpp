/*
 * Tells whether a line begins a header field, and counts the lines passed over before the first
 * one.
 */
#include "mail/messagestart.h"

namespace Mail {

namespace {

bool isNameCharacter(char c)
{
    const auto byte = uchar(c);
    return byte > ' ' && byte != 0x7F && byte != ':';
}

} // namespace

bool startsHeaderField(QByteArrayView lineStart)
{
    // A line whose colon comes after HeaderFieldProbe bytes does not count. Example: "Subject : x"
    // has a name, one space, then a colon, so it is true.
    const QByteArrayView probe = lineStart.first(std::min(lineStart.size(), HeaderFieldProbe));
    qsizetype at = 0;
    while (at < probe.size() && isNameCharacter(probe[at]))
        ++at;
    if (at == 0)
        return false;
    while (at < probe.size() && (probe[at] == ' ' || probe[at] == '\t'))
        ++at;
    return at < probe.size() && probe[at] == ':';
}

MessageStart::Verdict MessageStart::lineStart(QByteArrayView lineStart)
{
    if (startsHeaderField(lineStart))
        return Verdict::HeadersStart;
    // The ninth line without a header field gives NotAMessage.
    return ++m_passedOver > MaxLinesBeforeHeaders ? Verdict::NotAMessage : Verdict::LookingFurther;
}

} // namespace Mail
