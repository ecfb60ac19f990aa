// The CodePage setting: which of the seven Czech code pages received line-format files are
// written in. The settings dialog lists them in this order; the viewer converts by it.
#pragma once

namespace Settings {

enum CodePageIndex : int {
    CpWindows1250 = 0,
    CpIso1 = 1, // a Czech layout on the ISO 8859-1 base
    CpIso2 = 2, // ISO 8859-2
    CpKoi8cs = 3,
    CpKamenicky = 4, // KEYBCS2
    CpPcLatin2 = 5,  // code page 852
    CpAscii = 6,
};
inline constexpr int CodePageCount = 7;

} // namespace Settings
