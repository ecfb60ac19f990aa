// A patient's laboratory results over time ("Vývoj výsledků"): the results of all the
// patient's reports, whatever sender and file they came from, as a table of one row per
// analyte and one column per report. All texts are Windows-1250, as in the tree.
#pragma once

#include "viewer/patienttree.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <vector>

namespace Viewer {

// One column: a report node (level 2) of the patient.
struct TrendReport {
    const TreeNode* node = nullptr;
    // From the report's "YYYYMMDDhhmm" (a missing or unreadable time of day is midnight);
    // invalid when the text holds no valid date.
    QDateTime when;
    // "DD.MM.YYYY hh:mm"; for a report without a date "bez data" and the sender line,
    // which names the file it came from.
    QByteArray caption;
};

// One result in one report.
struct TrendCell {
    QByteArray value; // as the file gives it
    QByteArray lowerLimit;
    QByteArray upperLimit;
    // As the transcript marks it (CompareWithRange): 1 above, -1 below, 0 within or not a
    // number.
    int mark = 0;
};

// One row: an analyte in one unit. The tree's result records name an analyte only by its
// name, so name and unit (blanks around them dropped) are the key; a value in another unit
// makes a row of its own and is never mixed into this one. An analyte named twice in one
// report goes on as a further row of the same key, so no value is lost.
struct TrendRow {
    QByteArray name;
    QByteArray material; // the sample's code (S serum, U urine, ...) where the file gives one
    QByteArray unit;
    std::vector<std::optional<TrendCell>> cells; // one per column of the trend
};

struct Trend {
    QByteArray patient; // the patient node's text
    // Dated reports from the oldest to the newest (equal times in tree order), then those
    // without a date in tree order.
    std::vector<TrendReport> reports;
    // In the order of first appearance from the oldest column on.
    std::vector<TrendRow> rows;
};

[[nodiscard]] Trend BuildTrend(const TreeNode& patient);

// The row's label: its name, the sample's code in parentheses and the unit in brackets, each
// when there is one.
[[nodiscard]] QByteArray rowCaption(const TrendRow& row);

// The table as plain text: a header line of the report captions, then one line per row; the
// columns padded with blanks to their widest text, a value followed by " H" or " L" as in the
// transcript. Lines end with "\n".
[[nodiscard]] QByteArray trendTableText(const Trend& trend);

// How a value stands on a chart.
enum class ChartValueKind {
    Number, // a plain number
    Bound,  // "<0.5", ">=1000": charted at its bound, flagged as such
    Text,   // anything else ("pozitivní", "5,4"): not charted, listed beside the chart
};

struct ChartValue {
    ChartValueKind kind = ChartValueKind::Text;
    double number = 0; // the number or the bound
};

// A number is what CompareWithRange reads as one; a bound is "<", "<=", ">" or ">="
// followed (after optional blanks) by such a number.
[[nodiscard]] ChartValue chartValue(QByteArrayView value);

// A dated value of a row that has a place on the time axis.
struct ChartPoint {
    QDateTime when;
    double value = 0;
    bool atBound = false; // value is the bound of "<…" or ">…"
    int mark = 0;         // as the cell's
    // The reference range of the report, where both limits are numbers.
    std::optional<double> lower;
    std::optional<double> upper;
};

// A value that has no place on the chart: not a number, or from a report without a date.
struct UnchartedValue {
    QByteArray caption; // the report's
    QByteArray value;
};

struct ChartData {
    std::vector<ChartPoint> points; // oldest first
    std::vector<UnchartedValue> uncharted;
};

[[nodiscard]] ChartData chartData(const Trend& trend, std::size_t row);

} // namespace Viewer
