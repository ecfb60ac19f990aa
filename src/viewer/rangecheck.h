// Marking a laboratory value against its reference limits.
#pragma once

#include <QByteArrayView>

namespace Viewer {

// -1 when the value lies below the lower limit, 1 when above the upper limit, 0 when within
// (a value equal to a limit is within) or when the value is not a number. A limit that is not
// a number counts as 0 (lower) or 999999999999999 (upper).
//
// A number: optional leading blanks, an optional "+" or "-", digits with an optional decimal
// point (digits may be missing on either side of it; a sign alone is not a number), an
// optional exponent ("E" or "e", an optional sign, at least one digit), and nothing after.
// A decimal comma, "<", ">" or a trailing blank make a text not a number. Numbers are
// compared exactly as decimals, independent of any locale.
[[nodiscard]] int CompareWithRange(QByteArrayView value, QByteArrayView lowerLimit,
                                   QByteArrayView upperLimit);

// Whether `text` is a number as read above.
[[nodiscard]] bool IsNumber(QByteArrayView text);

} // namespace Viewer
