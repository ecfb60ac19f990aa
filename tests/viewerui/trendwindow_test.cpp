/*
 * Tests the trend window of one patient. The fixture reads a directory of trend test data into a
 * PatientTree through the reader, then opens and shows a TrendWindow on the tree's first patient.
 * Each test selects a table row, finds the chart's series by object name and compares their
 * points, colours and the label of values left off the chart. Dates become whole days after the
 * first value, so the expectations hold whatever the data's absolute times are. The last test
 * reaches the same window through the context action of the viewer's tree.
 */
#include "viewer/viewerreader.h"
#include "viewerui/trendchart.h"
#include "viewerui/trendwindow.h"
#include "viewerui/viewfiles.h"

#include <QAreaSeries>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Viewer::PatientTree;

// The root directory comes from the LUMO_VIEWER_TEST_DATA build macro, and every trend case lives
// in its "trend" folder.
QString trendData(const char* name)
{
    return QStringLiteral(LUMO_VIEWER_TEST_DATA "/trend/") + QString::fromUtf8(name);
}

// (days since the first value, value) of each point.
std::vector<std::pair<qint64, double>> pointsOf(const QXYSeries* series, const QDateTime& first)
{
    // A point's x is milliseconds since the epoch, so a point one week after the first value gives
    // 7.
    std::vector<std::pair<qint64, double>> points;
    for (const QPointF& point : series->points())
        points.emplace_back(first.daysTo(QDateTime::fromMSecsSinceEpoch(qint64(point.x()))),
                            point.y());
    return points;
}

using Points = std::vector<std::pair<qint64, double>>;

class TrendWindowTest : public testing::Test {
protected:
    // Declared before window so it is destroyed after it, since the window is built on a patient
    // held in this tree.
    PatientTree tree;
    std::unique_ptr<TrendWindow> window;

    // Reads every file of the directory with code page 0 and opens the trend of the first patient
    // found; call it before selectRow, series or firstTime.
    void open(const char* directory)
    {
        Viewer::TViewerReader reader(tree);
        reader.LoadFiles(trendData(directory), 0);
        ASSERT_FALSE(tree.isEmpty());
        window = std::make_unique<TrendWindow>(*tree.patients().front());
        window->show();
    }

    // Selecting a table row is what puts that analyte on the chart.
    void selectRow(int row) { window->tvTrend->selectRow(row); }

    // Null when the chart holds no series of that type and name, which lets a test check that a
    // series is absent.
    template <typename Series> const Series* series(const char* name) const
    {
        return window->chvTrend->chart()->findChild<Series*>(QLatin1String(name));
    }

    QDateTime firstTime() const
    {
        const auto* axis =
            qobject_cast<QDateTimeAxis*>(window->chvTrend->chart()->axes(Qt::Horizontal).value(0));
        // The tests treat the axis as starting one day before the first value, so that value lands
        // at day 0; without a date-time axis the result is invalid.
        return axis ? axis->min().addDays(1) : QDateTime();
    }
};

TEST_F(TrendWindowTest, ChartsValuesRangeAndMarksOfTheSelectedAnalyte)
{
    open("nonnumeric");
    selectRow(0); // CRP (S) [mg/l]: 12 H, <0.5, 3.2 a week apart, range 0 to 5
    const QDateTime first = firstTime();
    ASSERT_TRUE(first.isValid());

    const auto* values = series<QLineSeries>(Viewer::ValuesSeriesName);
    ASSERT_NE(values, nullptr);
    // The bound "<0.5" is charted at 0.5, and "12 H" at 12.
    EXPECT_EQ(pointsOf(values, first), (Points{{0, 12}, {7, 0.5}, {14, 3.2}}));

    const auto* range = series<QAreaSeries>(Viewer::RangeSeriesName);
    ASSERT_NE(range, nullptr);
    // The reference range becomes a band of constant height drawn at each date of a value.
    EXPECT_EQ(pointsOf(range->upperSeries(), first), (Points{{0, 5}, {7, 5}, {14, 5}}));
    EXPECT_EQ(pointsOf(range->lowerSeries(), first), (Points{{0, 0}, {7, 0}, {14, 0}}));

    const auto* above = series<QScatterSeries>(Viewer::AboveSeriesName);
    ASSERT_NE(above, nullptr);
    // Only 12 lies above the upper limit of 5, and nothing lies below 0, so the chart has no below
    // series.
    EXPECT_EQ(pointsOf(above, first), (Points{{0, 12}}));
    EXPECT_EQ(above->color(), QColor(255, 0, 0));
    EXPECT_EQ(series<QScatterSeries>(Viewer::BelowSeriesName), nullptr);

    const auto* bounds = series<QScatterSeries>(Viewer::BoundSeriesName);
    ASSERT_NE(bounds, nullptr);
    // "<0.5" appears only among the bound points, not among the values outside the range.
    EXPECT_EQ(pointsOf(bounds, first), (Points{{7, 0.5}}));
    EXPECT_TRUE(window->lblUncharted->text().isEmpty());
}

TEST_F(TrendWindowTest, BelowRangeInTheLowColour)
{
    open("units");
    selectRow(0); // Glukóza (S) [mmol/l]: 3.5 L, then 6.1 H
    const QDateTime first = firstTime();
    const auto* below = series<QScatterSeries>(Viewer::BelowSeriesName);
    const auto* above = series<QScatterSeries>(Viewer::AboveSeriesName);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(pointsOf(below, first), (Points{{0, 3.5}}));
    EXPECT_EQ(below->color(), QColor(115, 169, 41));
    // The second glucose value comes 46 days after the first.
    EXPECT_EQ(pointsOf(above, first), (Points{{46, 6.1}}));
}

TEST_F(TrendWindowTest, TextValuesAreListedBesideAnEmptyChart)
{
    open("nonnumeric");
    selectRow(1); // Bílkovina (U): pozitivní, negativní
    // A text-only analyte gets no series at all, and its values are listed in the label instead.
    EXPECT_TRUE(window->chvTrend->chart()->series().isEmpty());
    EXPECT_EQ(
        window->lblUncharted->text(),
        QStringLiteral("Mimo graf: 01.02.2024 08:00: pozitivní; 08.02.2024 08:00: negativní"));
}

TEST_F(TrendWindowTest, TableCellsCarryTheTranscriptColours)
{
    open("nonnumeric");
    const QAbstractItemModel* model = window->tvTrend->model();
    ASSERT_EQ(model->rowCount(), 2);
    // One row per analyte and one column per date of the patient's reports.
    ASSERT_EQ(model->columnCount(), 3);
    const struct {
        int row, column;
        const char* text;
        QColor colour;
    } cells[] = {{0, 0, "12 H", QColor(255, 0, 0)},
                 {0, 1, "<0.5", QColor(0, 0, 255)},
                 {1, 0, "pozitivní", QColor(0, 0, 255)}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.text);
        const QModelIndex index = model->index(cell.row, cell.column);
        EXPECT_EQ(model->data(index, Qt::DisplayRole).toString(), QString::fromUtf8(cell.text));
        EXPECT_EQ(model->data(index, Qt::ForegroundRole).value<QColor>(), cell.colour);
    }
    // The urine protein has no value on the third date, so that cell holds no display data at all.
    EXPECT_FALSE(model->data(model->index(1, 2), Qt::DisplayRole).isValid());
    EXPECT_EQ(model->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
              QStringLiteral("CRP (S) [mg/l]"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("15.02.2024 08:00"));
}

// From the viewer window: the tree's context entry opens the trend of the selected node's
// patient, a report node standing for its patient.
TEST(ViewFilesTrendTest, ContextEntryOpensTheTrendOfThePatient)
{
    // An empty Environment is enough here, because nothing is printed or configured.
    TfrmViewFiles viewer({});
    viewer.LoadFiles(trendData("dates"), 0);
    viewer.show();
    ASSERT_EQ(viewer.tvData->topLevelItemCount(), 1);
    // The path goes patient, then sender, then report; the action must accept a report node and
    // open its patient.
    QTreeWidgetItem* report = viewer.tvData->topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(report, nullptr);
    viewer.tvData->setCurrentItem(report);
    EXPECT_TRUE(viewer.tvData->actions().contains(viewer.actTrend));
    viewer.actTrend->trigger();

    // The trend window is created as a child of the viewer, which is how findChild reaches it.
    auto* trend = viewer.findChild<TrendWindow*>();
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(trend->isVisible());
    EXPECT_EQ(trend->windowTitle(), QStringLiteral("Vývoj výsledků - DVOŘÁK JIŘÍ ING. 7501011234"));
    EXPECT_EQ(trend->tvTrend->model()->columnCount(), 3);
    trend->close();
}

} // namespace
