// Texts folded for searching by what a user types: "stastna" finds "Šťastná", "novak" finds
// "NOVÁK" and "550101/1111" finds "5501011111".
#pragma once

#include <QString>

namespace Viewer {

// The text lower-cased, without diacritics (decomposed, combining marks dropped) and
// without "/" (a birth number is written with or without its slash). Folding both the
// searched texts and the typed text makes a plain QString::contains the search.
[[nodiscard]] QString foldForSearch(const QString& text);

} // namespace Viewer
