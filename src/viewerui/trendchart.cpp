/*
 * Builds the chart of one trend row from chartData: a line of all values, a band between the lower
 * and upper limits where a point has both, and scatter markers for points above, below or at a
 * measuring bound. Each point feeds its series and a running minimum and maximum, which set the
 * value axis with a margin, while the time axis runs from a day before the first point to a day
 * after the last. Series left without points are deleted instead of added, and each kept series is
 * attached to both axes once they are on the chart. unchartedText joins the values chartData could
 * not place.
 */
#include "viewerui/trendchart.h"

#include "platform/windows1250.h"
#include "viewer/renderer.h"

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace Viewer {
namespace {

// The axis shows local time: the report's clock reading as written, whatever the zone.
double timeOf(const ChartPoint& point)
{
    // Rebuilding the QDateTime from its date and time alone drops any zone or offset, so the clock
    // reading is taken as local time.
    return double(QDateTime(point.when.date(), point.when.time()).toMSecsSinceEpoch());
}

// The series has no parent: the chart takes it over in addSeries, and makeTrendChart deletes the
// ones it leaves out. The object name is one of the names in the header.
template <typename Series> Series* newSeries(const char* objectName, const QString& title)
{
    auto* series = new Series;
    series->setObjectName(QLatin1String(objectName));
    series->setName(title);
    return series;
}

QScatterSeries* scatter(const char* objectName, const QString& title, const QColor& colour,
                        QScatterSeries::MarkerShape shape)
{
    auto* series = newSeries<QScatterSeries>(objectName, title);
    series->setColor(colour);
    series->setBorderColor(colour);
    series->setMarkerShape(shape);
    series->setMarkerSize(11);
    return series;
}

} // namespace

// The mark goes through the renderer's markColour, so table, chart and transcript share one colour
// per mark; mark 0 is the colour of the value line.
QColor markQColor(int mark)
{
    const Rgb colour = rgb(markColour(mark));
    return {colour.red, colour.green, colour.blue};
}

std::unique_ptr<QChart> makeTrendChart(const Trend& trend, std::size_t row)
{
    auto chart = std::make_unique<QChart>();
    const ChartData data = chartData(trend, row);
    // A row beyond trend.rows, which TrendWindow passes when no row is selected, gets no title and
    // no unit.
    if (row < trend.rows.size())
        chart->setTitle(Platform::fromWindows1250(rowCaption(trend.rows[row])));

    auto* values = newSeries<QLineSeries>(ValuesSeriesName, QStringLiteral("Hodnoty"));
    values->setColor(markQColor(0));
    values->setPointsVisible(true);
    // Nameless edges of the band: they are never added to the chart themselves, only handed to the
    // area series.
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    auto* above = scatter(AboveSeriesName, QStringLiteral("Nad rozmezím (H)"), markQColor(1),
                          QScatterSeries::MarkerShapeCircle);
    auto* below = scatter(BelowSeriesName, QStringLiteral("Pod rozmezím (L)"), markQColor(-1),
                          QScatterSeries::MarkerShapeCircle);
    auto* bounds = scatter(BoundSeriesName, QStringLiteral("Hodnota udaná mezí měření"),
                           QColor(128, 128, 128), QScatterSeries::MarkerShapeRectangle);

    // The first widen overwrites both, so 0 and 1 matter only when there are no points, and then
    // the range is not set.
    double least = 0;
    double most = 1;
    bool first = true;
    const auto widen = [&](double value) {
        least = first ? value : std::min(least, value);
        most = first ? value : std::max(most, value);
        first = false;
    };
    for (const ChartPoint& point : data.points) {
        const double time = timeOf(point);
        values->append(time, point.value);
        widen(point.value);
        // A point with only one limit adds nothing to the band and does not widen the value axis.
        if (point.lower && point.upper) {
            lower->append(time, *point.lower);
            upper->append(time, *point.upper);
            widen(*point.lower);
            widen(*point.upper);
        }
        // A bound takes precedence over the mark: a "<0.5" marked L goes to the grey squares, not
        // to below.
        if (point.atBound)
            bounds->append(time, point.value);
        else if (point.mark > 0)
            above->append(time, point.value);
        else if (point.mark < 0)
            below->append(time, point.value);
    }

    auto* timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("dd.MM.yyyy"));
    timeAxis->setTitleText(QStringLiteral("Datum"));
    auto* valueAxis = new QValueAxis;
    if (row < trend.rows.size())
        valueAxis->setTitleText(Platform::fromWindows1250(trend.rows[row].unit));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);

    if (!data.points.empty()) {
        // A single day still gets a span, so the axis can be drawn.
        const QDateTime from =
            QDateTime::fromMSecsSinceEpoch(qint64(timeOf(data.points.front()))).addDays(-1);
        const QDateTime to =
            QDateTime::fromMSecsSinceEpoch(qint64(timeOf(data.points.back()))).addDays(1);
        timeAxis->setRange(from, to);
        // A tenth of the span, never under 0.5: values 4 to 6 give 3.5 to 6.5, values 0 to 100
        // give -10 to 110, a single value 5 gives 4.5 to 5.5.
        const double margin = std::max((most - least) * 0.1, 0.5);
        valueAxis->setRange(least - margin, most + margin);
    }

    QList<QAbstractSeries*> series;
    // upper and lower were appended together, so both have the same points; with none, nobody owns
    // them and they are deleted.
    if (!upper->points().isEmpty()) {
        auto* range = newSeries<QAreaSeries>(RangeSeriesName, QStringLiteral("Referenční rozmezí"));
        range->setUpperSeries(upper);
        range->setLowerSeries(lower);
        QColor band(0, 128, 0, 40);
        range->setColor(band);
        range->setBorderColor(band);
        series.append(range);
    } else {
        delete upper;
        delete lower;
    }
    // The range band, if any, is already first in the list, ahead of the line and the markers.
    for (QXYSeries* each : std::initializer_list<QXYSeries*>{values, above, below, bounds}) {
        if (each->points().isEmpty())
            delete each;
        else
            series.append(each);
    }
    // attachAxis needs both the series and the axis on the chart, so the axes are added first and
    // each series just before its attachment.
    for (QAbstractSeries* each : series) {
        chart->addSeries(each);
        each->attachAxis(timeAxis);
        each->attachAxis(valueAxis);
    }
    return chart;
}

// Each caption and value is joined in Windows-1250 before conversion; two values give "A: x; B:
// y".
QString unchartedText(const ChartData& data)
{
    QStringList pieces;
    for (const UnchartedValue& value : data.uncharted)
        pieces.append(Platform::fromWindows1250(value.caption + ": " + value.value));
    return pieces.join(QStringLiteral("; "));
}

} // namespace Viewer
