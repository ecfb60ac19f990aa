// The chart of one row of a patient's trend: its values over time, the reference range as a
// band, values outside it in the transcript's colours, and values given only as a bound
// ("<0.5") marked at that bound.
#pragma once

#include "viewer/trend.h"

#include <QChart>
#include <QColor>
#include <QString>
#include <memory>

namespace Viewer {

// The object names of the chart's series.
inline constexpr char ValuesSeriesName[] = "values"; // QLineSeries, every charted value
inline constexpr char RangeSeriesName[] = "range";   // QAreaSeries, lower to upper limit
inline constexpr char AboveSeriesName[] = "above";   // QScatterSeries, marked H
inline constexpr char BelowSeriesName[] = "below";   // QScatterSeries, marked L
inline constexpr char BoundSeriesName[] = "bounds";  // QScatterSeries, "<" and ">" values

// The transcript's colour of a value with this mark.
[[nodiscard]] QColor markQColor(int mark);

// The chart of `row`, with a time axis and a value axis. Series without points are left out.
[[nodiscard]] std::unique_ptr<QChart> makeTrendChart(const Trend& trend, std::size_t row);

// The values of `data` that the chart cannot show, one "caption: value" after another;
// empty when there are none.
[[nodiscard]] QString unchartedText(const ChartData& data);

} // namespace Viewer
