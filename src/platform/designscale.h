// Sizes of windows laid out in pixels at a fixed resolution, as their designs give them.
#pragma once

#include <QtGlobal>

namespace Platform {

// 100 %: the Windows default and the resolution at which Qt counts the sizes of widgets.
inline constexpr int StandardDpi = 96;
// 150 %: the settings dialog and the viewer were laid out at it.
inline constexpr int LargeDpi = 144;

// `pixels` of a design made at `designDpi` pixels per inch, on a screen of `screenDpi` (a
// widget's logicalDpiX() or logicalDpiY()), to the nearest pixel.
[[nodiscard]] constexpr int designedPixels(int pixels, int designDpi, int screenDpi)
{
    return qRound(double(pixels) * screenDpi / designDpi);
}

} // namespace Platform
