// Windows-1250 <-> Unicode: the conversion at the edges where core text (single-byte
// Windows-1250) meets Qt strings, files in UTF-8 and widgets.
#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// Every byte maps to one character. The five bytes that Windows-1250 leaves undefined
// (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls of the same value, as Windows does,
// so that any byte string survives a round trip.
[[nodiscard]] QString fromWindows1250(QByteArrayView bytes);

// A character that Windows-1250 cannot hold becomes "?".
[[nodiscard]] QByteArray toWindows1250(QStringView text);

// A text written in the source as UTF-8 (the program's Czech texts), as Windows-1250.
[[nodiscard]] QByteArray windows1250(const char* utf8);

} // namespace Platform
