// Text as UTF-16LE bytes after a byte order mark: how regedit on Windows exports the
// registry. Every UTF-16 unit is written as it is, lone surrogates too.
#pragma once

#include <QByteArray>
#include <QStringView>

namespace TestSupport {

inline QByteArray utf16leWithBom(QStringView text)
{
    QByteArray bytes("\xFF\xFE");
    bytes.reserve(2 + 2 * text.size());
    for (const QChar unit : text) {
        bytes.append(char(unit.unicode() & 0xFF));
        bytes.append(char(unit.unicode() >> 8));
    }
    return bytes;
}

} // namespace TestSupport
