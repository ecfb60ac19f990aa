#include "viewer/textops.h"

#include <algorithm>
#include <array>

namespace Viewer {
namespace {

// Offset of the first `separator` at or after `from`, or the text's size when there is none.
qsizetype findSeparator(QByteArrayView text, char separator, qsizetype from)
{
    const qsizetype at = text.indexOf(separator, from);
    return at < 0 ? text.size() : at;
}

// Offset where field n (n >= 1) starts, or -1 when the text has fewer fields.
qsizetype fieldStart(QByteArrayView text, char separator, int n)
{
    qsizetype start = 0;
    for (int k = 1; k < n; ++k) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            return -1;
        start = at + 1;
    }
    return start;
}

// Up to n characters from `pos`, fewer or none where the text is shorter.
QByteArrayView piece(QByteArrayView text, qsizetype pos, qsizetype n)
{
    if (pos >= text.size())
        return {};
    return text.sliced(pos, std::min(n, text.size() - pos));
}

// Written into one buffer of the final size: the tree's records are made this way,
// hundreds of thousands of them.
template <typename Texts> QByteArray joined(const Texts& texts, char separator)
{
    if (texts.size() == 0)
        return {};
    qsizetype size = qsizetype(texts.size()) - 1;
    for (const auto& text : texts)
        size += text.size();
    QByteArray result(size, Qt::Uninitialized);
    char* out = result.data();
    bool first = true;
    for (const auto& text : texts) {
        if (!first)
            *out++ = separator;
        first = false;
        out = std::copy(text.begin(), text.end(), out);
    }
    return result;
}

} // namespace

int FieldCount(QByteArrayView text, char separator)
{
    return 1 + int(text.count(separator));
}

QByteArray FieldAt(QByteArrayView text, char separator, int n)
{
    const qsizetype start = fieldStart(text, separator, std::max(n, 1));
    if (start < 0)
        return {};
    return text.sliced(start, findSeparator(text, separator, start) - start).toByteArray();
}

QByteArray FieldRange(QByteArrayView text, char separator, int first, int last)
{
    // 64-bit arithmetic: counting the repeats below keeps a first far below 1 from overflowing.
    const qint64 lastField = std::min<qint64>(last, FieldCount(text, separator));
    if (lastField < first)
        return {};

    QByteArray result;
    // Field numbers below 1 all name the first field, so each repeats it.
    const qint64 belowOne = std::min<qint64>(lastField, 0) - first + 1;
    if (belowOne > 0) {
        const QByteArrayView firstField = text.first(findSeparator(text, separator, 0));
        for (qint64 k = 0; k < belowOne; ++k) {
            if (k > 0)
                result += separator;
            result += firstField;
        }
    }
    if (lastField >= 1) {
        if (belowOne > 0)
            result += separator;
        // Fields from..lastField lie next to each other in the text: one slice holds them
        // together with the separators between them.
        const int from = std::max(first, 1);
        const qsizetype start = fieldStart(text, separator, from);
        qsizetype end = start - 1; // where the separator before field `from` would be
        for (qint64 k = from; k <= lastField; ++k)
            end = findSeparator(text, separator, end + 1);
        result += text.sliced(start, end - start);
    }
    return result;
}

QByteArray JoinFields(const QByteArrayList& texts, char separator)
{
    return joined(texts, separator);
}

QByteArray JoinFields(std::initializer_list<QByteArrayView> texts, char separator)
{
    return joined(texts, separator);
}

QByteArray TranslateChars(QByteArrayView text, QByteArrayView alphabet, QByteArrayView replacement)
{
    // Most texts hold none of the alphabet's characters: they need no table.
    const auto inAlphabet = [&](char c) {
        return alphabet.contains(c);
    };
    const char* const firstFound = std::find_if(text.begin(), text.end(), inAlphabet);
    if (firstFound == text.end())
        return text.toByteArray();

    // What each byte becomes: itself, a replacement byte, or nothing (Deleted).
    constexpr int Deleted = -1;
    std::array<int, 256> action;
    for (int byte = 0; byte < 256; ++byte)
        action[byte] = byte;
    std::array<bool, 256> seen{};
    for (qsizetype k = 0; k < alphabet.size(); ++k) {
        const auto byte = static_cast<unsigned char>(alphabet[k]);
        if (seen[byte])
            continue; // only the first occurrence counts
        seen[byte] = true;
        action[byte] =
            k < replacement.size() ? static_cast<unsigned char>(replacement[k]) : Deleted;
    }

    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = std::copy(text.begin(), firstFound, result.data());
    for (const char* in = firstFound; in != text.end(); ++in) {
        const int to = action[static_cast<unsigned char>(*in)];
        if (to != Deleted)
            *out++ = static_cast<char>(to);
    }
    result.truncate(out - result.constData());
    return result;
}

QByteArray DateToDisplay(QByteArrayView text)
{
    if (text.isEmpty())
        return {};
    QByteArray result;
    result.reserve(10);
    result += piece(text, 6, 2);
    result += '.';
    result += piece(text, 4, 2);
    result += '.';
    result += piece(text, 0, 4);
    return result;
}

QByteArray PadRight(QByteArrayView text, int width, char fill)
{
    QByteArray result = text.toByteArray();
    if (result.size() < width)
        result.append(width - result.size(), fill);
    return result;
}

QByteArray PadLeft(QByteArrayView text, int width, char fill)
{
    if (text.size() >= width)
        return text.toByteArray();
    QByteArray result(width - text.size(), fill);
    result += text;
    return result;
}

} // namespace Viewer
