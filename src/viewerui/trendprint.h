// A patient's trend on paper: the table, split into as many column strips as the page width
// needs (each strip repeats the analyte column), then one page with the chart of each analyte
// that has charted values and the list of its values the chart cannot place.
#pragma once

#include "viewer/trend.h"

#include <QPrinter>

namespace Viewer {

// Job name of the print.
inline constexpr char16_t TrendJobName[] = u"Vývoj výsledků";

// Prints `trend` on `printer` (landscape). Needs a QApplication: the charts are widgets.
// Throws PrintError when the printer cannot be used.
void printTrend(QPrinter& printer, const Trend& trend);

} // namespace Viewer
