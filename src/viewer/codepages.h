// The seven Czech code pages of received line-format files, and their conversion into
// Windows-1250, the code page in which the viewer holds all text.
//
// Only a national repertoire of 87 characters above 0x7F is carried (the Czech, Slovak,
// Polish and Hungarian letters, ß, ÷ and a few marks); every other byte above 0x7F becomes a
// blank. The tables are constants of the program.
#pragma once

#include "settings/codepageindex.h"

#include <QByteArray>
#include <array>
#include <cstdint>

namespace Viewer {

using CodePageTable = std::array<std::uint8_t, 256>;

// The table mapping a byte of the code page `index` (Settings::CodePageIndex) to a Windows-1250
// byte. An index outside 0 to 6 names no code page and gets the table of index 0 (Windows-1250).
[[nodiscard]] const CodePageTable& codePageTable(int index);

// Each byte replaced through the table of `source` (into `destination` 0, Windows-1250,
// the only destination: any other value counts as 0); the length does not change. Sources
// outside 0 to 6 count as 0.
[[nodiscard]] QByteArray ConvertCodePage(QByteArrayView text, int source, int destination = 0);

} // namespace Viewer
