/*
 * Tests build trends from received lab files and check the views made from them. LoadedTrend reads
 * a fixture directory into a PatientTree and builds the trend of the first patient. The table
 * tests compare the rendered text grid: one column per report in date order, undated ones last,
 * and rows split by analyte, specimen and unit. Other tests check single cells, the classification
 * of values into numbers, bounds and text, the split of a row into chart points and uncharted
 * values, and the diacritic-insensitive patient search.
 */
#include "platform/windows1250.h"
#include "tests/support/rownames.h"
#include "viewer/patientsearch.h"
#include "viewer/trend.h"
#include "viewer/viewerreader.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace Viewer;

// The first patient of the received files of trend/<directory>.
struct LoadedTrend {
    // Declared before trend, so the tree is filled first in the constructor body and the trend is
    // then built from it.
    PatientTree tree;
    Trend trend;

    explicit LoadedTrend(const char* directory)
    {
        TViewerReader reader(tree);
        reader.LoadFiles(QStringLiteral(LUMO_TEST_DATA "/trend/") + QString::fromUtf8(directory),
                         0);
        // The front patient is only dereferenced when the tree has one. An unreadable fixture
        // leaves trend default-built, and each test asserts on the tree or row count before using
        // it.
        if (!tree.isEmpty())
            trend = BuildTrend(*tree.patients().front());
    }
};

struct TableCase : TestSupport::NamedRow {
    const char* directory;
    const char* table; // UTF-8
};

class TrendTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(TrendTableTest, GroupsByAnalyteAndUnitInDateOrder)
{
    const LoadedTrend loaded(GetParam().directory);
    ASSERT_FALSE(loaded.tree.isEmpty());
    // trendTableText returns Windows-1250 bytes, so they are decoded before comparing with the
    // UTF-8 expected grid, blank-padded columns included.
    EXPECT_EQ(Platform::fromWindows1250(trendTableText(loaded.trend)),
              QString::fromUtf8(GetParam().table));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TrendTableTest,
    testing::Values(
        // Two glucose values of one report stay two rows; mg/dl never joins mmol/l, nor
        // urine serum; the later report comes first in the file.
        TableCase{"unit_change_splits_rows", "units",
                  "Vyšetření             15.01.2023 08:05  02.03.2023 07:30\n"
                  "Glukóza (S) [mmol/l]  3.5 L             6.1 H\n"
                  "Glukóza (S) [mmol/l]  4.4\n"
                  "Glukóza (U) [mmol/l]                    0.8\n"
                  "Glukóza (S) [mg/dl]                     110 H\n"},
        // A line-format file and a DASTA file of the same patient, oldest first across
        // both; the text reports of the line file make no column.
        TableCase{"dates_ordered_across_files", "dates",
                  "Vyšetření             01.09.2022 06:45  21.09.2022 15:09  25.09.2022 10:00\n"
                  "Glukóza (S) [mmol/l]  7.2 H             5.4               5.0\n"
                  "Glukóza (S) [mmol/l]                    81 H\n"},
        TableCase{"undated_report_last", "undated",
                  "Vyšetření                 04.05.2021 09:00  bez data BIOCHEMIE - OKB Beroun   "
                  "/rlb00603.xml/\n"
                  "Cholesterol (S) [mmol/l]  4.8               6.8 H\n"},
        TableCase{"non_numeric_values_kept", "nonnumeric",
                  "Vyšetření       01.02.2024 08:00  08.02.2024 08:00  15.02.2024 08:00\n"
                  "CRP (S) [mg/l]  12 H              <0.5              3.2\n"
                  "Bílkovina (U)   pozitivní         negativní\n"}),
    TestSupport::RowName{});

// Row 3 is the mg/dl glucose row of the units fixture, and cell 1 is the later report, shown as
// "110 H" in the table. Cell 0 is empty because the earlier report had no value in that unit. The
// limits stay as text and mark 1 goes with the H flag.
TEST(TrendCellTest, KeepsTheLimitsAndMarkOfEachValue)
{
    const LoadedTrend loaded("units");
    ASSERT_EQ(loaded.trend.rows.size(), 4u);
    const auto& cell = loaded.trend.rows[3].cells[1];
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->value, "110");
    EXPECT_EQ(cell->lowerLimit, "70");
    EXPECT_EQ(cell->upperLimit, "100");
    EXPECT_EQ(cell->mark, 1);
    EXPECT_FALSE(loaded.trend.rows[3].cells[0].has_value());
}

struct ChartValueCase : TestSupport::NamedRow {
    const char* value;
    ChartValueKind kind;
    double number;
};

class ChartValueTest : public testing::TestWithParam<ChartValueCase> {};

TEST_P(ChartValueTest, ReadsNumbersAndBounds)
{
    const ChartValue value = chartValue(GetParam().value);
    EXPECT_EQ(value.kind, GetParam().kind);
    // A text value carries no meaningful number, so the number is compared only for numbers and
    // bounds.
    if (value.kind != ChartValueKind::Text) {
        EXPECT_DOUBLE_EQ(value.number, GetParam().number);
    }
}

// Leading and trailing blanks and an exponent still give a number. A leading < or > sign,
// optionally followed by = and a blank, gives a bound at the number after it. A decimal comma, a
// word or a lone sign stays text.
INSTANTIATE_TEST_SUITE_P(
    Values, ChartValueTest,
    testing::Values(ChartValueCase{"integer", "81", ChartValueKind::Number, 81},
                    ChartValueCase{"decimal_blanks", " 5.40 ", ChartValueKind::Number, 5.4},
                    ChartValueCase{"exponent", "1.2e3", ChartValueKind::Number, 1200},
                    ChartValueCase{"negative", "-2.5", ChartValueKind::Number, -2.5},
                    ChartValueCase{"below_bound", "<0.5", ChartValueKind::Bound, 0.5},
                    ChartValueCase{"at_most_blank", "<= 10", ChartValueKind::Bound, 10},
                    ChartValueCase{"above_bound", ">1000", ChartValueKind::Bound, 1000},
                    ChartValueCase{"decimal_comma", "5,4", ChartValueKind::Text, 0},
                    ChartValueCase{"word", "pozitivní", ChartValueKind::Text, 0},
                    ChartValueCase{"sign_alone", "<", ChartValueKind::Text, 0},
                    ChartValueCase{"empty", "", ChartValueKind::Text, 0}),
    TestSupport::RowName{});

TEST(ChartDataTest, ChartsNumbersAndBoundsAndListsTheRest)
{
    const LoadedTrend loaded("nonnumeric");
    ASSERT_EQ(loaded.trend.rows.size(), 2u);

    // Row 0 is CRP. "<0.5" is charted at 0.5 with atBound set, only "12 H" has mark 1, and every
    // point takes the row's 0 to 5 limits and its own report's time.
    const ChartData crp = chartData(loaded.trend, 0);
    ASSERT_EQ(crp.points.size(), 3u);
    const double values[] = {12, 0.5, 3.2};
    const bool atBound[] = {false, true, false};
    const int marks[] = {1, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(crp.points[i].value, values[i]);
        EXPECT_EQ(crp.points[i].atBound, atBound[i]);
        EXPECT_EQ(crp.points[i].mark, marks[i]);
        EXPECT_EQ(crp.points[i].when, loaded.trend.reports[i].when);
        EXPECT_EQ(crp.points[i].lower, 0.0);
        EXPECT_EQ(crp.points[i].upper, 5.0);
    }
    EXPECT_TRUE(crp.uncharted.empty());

    // The urine protein row holds only words, so it has no points. Each value is listed with a
    // caption made from its report's date and time.
    const ChartData protein = chartData(loaded.trend, 1);
    EXPECT_TRUE(protein.points.empty());
    ASSERT_EQ(protein.uncharted.size(), 2u);
    EXPECT_EQ(Platform::fromWindows1250(protein.uncharted[0].value), QStringLiteral("pozitivní"));
    EXPECT_EQ(protein.uncharted[1].caption, "08.02.2024 08:00");
}

TEST(ChartDataTest, ListsValuesOfUndatedReports)
{
    const LoadedTrend loaded("undated");
    // The dated value becomes a point. The undated report's value cannot be placed in time, so it
    // is listed uncharted with the undated caption.
    const ChartData cholesterol = chartData(loaded.trend, 0);
    ASSERT_EQ(cholesterol.points.size(), 1u);
    EXPECT_DOUBLE_EQ(cholesterol.points[0].value, 4.8);
    ASSERT_EQ(cholesterol.uncharted.size(), 1u);
    EXPECT_EQ(cholesterol.uncharted[0].value, "6.8");
    EXPECT_TRUE(cholesterol.uncharted[0].caption.startsWith("bez data"));
}

struct SearchCase : TestSupport::NamedRow {
    const char* piece;
    std::vector<const char*> patients; // UTF-8, in tree order
};

class PatientSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(PatientSearchTest, IgnoresCaseAndDiacritics)
{
    PatientTree tree;
    // The three patients are added as top-level nodes from Windows-1250 text, as loaded files
    // would hold them. The search result is compared in this tree order.
    for (const char* patient :
         {"DVOŘÁK JIŘÍ ING. 7501011234", "Dvorak Petr 6001012222", "NOVÁ EVA 8051010000"})
        tree.FindOrAddNode(nullptr, Platform::toWindows1250(QString::fromUtf8(patient)), true);
    std::vector<QString> found;
    // The typed piece is folded like the node text. "Dvořák P" thus becomes "dvorak p", which only
    // the line with that first-name initial contains, while plain "dvorak" also matches the line
    // written with marks.
    for (const TreeNode* node : findPatients(tree, QString::fromUtf8(GetParam().piece)))
        found.push_back(Platform::fromWindows1250(node->text()));
    std::vector<QString> expected;
    for (const char* patient : GetParam().patients)
        expected.push_back(QString::fromUtf8(patient));
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PatientSearchTest,
    testing::Values(SearchCase{"plain_letters_find_both",
                               "dvorak",
                               {"DVOŘÁK JIŘÍ ING. 7501011234", "Dvorak Petr 6001012222"}},
                    SearchCase{"diacritics_find_plain", "Dvořák P", {"Dvorak Petr 6001012222"}},
                    SearchCase{"birth_number", "805101", {"NOVÁ EVA 8051010000"}},
                    SearchCase{"none", "Svoboda", {}}),
    TestSupport::RowName{});

} // namespace
