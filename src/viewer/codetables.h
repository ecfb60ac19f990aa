// Code tables of the result transcript.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Viewer {

// The material of a result in Windows-1250: "U" Moč, "S" Sérum, "B" and any code whose part
// before the first "(" is "B" Krev; empty for any other code. Exact and case-sensitive.
[[nodiscard]] QByteArray MaterialName(QByteArrayView code);

} // namespace Viewer
