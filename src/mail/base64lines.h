// Base64 as MIME writes an attachment (RFC 2045): lines of 76 characters, each ending in
// CR LF, 57 bytes of the data a line.
#pragma once

#include <QByteArray>

namespace Mail {

inline constexpr qsizetype base64LineBytes = 57;

// Appends the base64 lines of `length` bytes to `out`: full lines, and a shorter last one.
// Uses the processor's vector instructions where it has them.
void appendBase64Lines(const char* data, qsizetype length, QByteArray& out);

// The same without vector instructions, for processors without them; tests set the two
// side by side.
void appendBase64LinesPortable(const char* data, qsizetype length, QByteArray& out);

} // namespace Mail
