// Splitting a line of separated fields into views of it, for parsers that read many lines
// and must not allocate for every field.
#pragma once

#include <QByteArrayView>
#include <array>
#include <cstring>

namespace Mail {

// Puts the first N fields of `text`, separated by `separator`, into `fields` as views into
// `text`; returns how many fields `text` has, which may be more than N (those are not kept).
template <std::size_t N>
qsizetype splitFields(QByteArrayView text, char separator, std::array<QByteArrayView, N>& fields)
{
    qsizetype count = 0;
    qsizetype from = 0;
    for (;;) {
        const auto* at = from < text.size()
                             ? static_cast<const char*>(std::memchr(text.data() + from, separator,
                                                                    size_t(text.size() - from)))
                             : nullptr;
        const qsizetype end = at ? qsizetype(at - text.data()) : text.size();
        if (std::size_t(count) < N)
            fields[std::size_t(count)] = text.sliced(from, end - from);
        ++count;
        if (!at)
            return count;
        from = end + 1;
    }
}

} // namespace Mail
