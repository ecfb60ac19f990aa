#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "update/updatelogic.h"

#include <gtest/gtest.h>

namespace Update {
namespace {

struct DayCase : TestSupport::NamedRow {
    QDate date;
    std::int32_t expected;
};

class DayNumberTest : public testing::TestWithParam<DayCase> {};

TEST_P(DayNumberTest, CountsDaysSinceTheThirtiethOfDecember1899)
{
    EXPECT_EQ(dayNumber(GetParam().date), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Dates, DayNumberTest,
                         testing::Values(DayCase{"day_zero", QDate(1899, 12, 30), 0},
                                         DayCase{"day_before_zero", QDate(1899, 12, 29), -1},
                                         DayCase{"first_of_1900", QDate(1900, 1, 1), 2},
                                         DayCase{"first_of_2023", QDate(2023, 1, 1), 44927},
                                         DayCase{"leap_day_2024", QDate(2024, 2, 29), 45351}),
                         TestSupport::RowName{});

struct DueCase : TestSupport::NamedRow {
    std::int32_t lastUpdate;
    bool opakovat;
    bool noUpdate;
    bool expected;
};

constexpr std::int32_t today = 45000;

class CheckDueTest : public testing::TestWithParam<DueCase> {};

TEST_P(CheckDueTest, DecidesWhetherTheCheckAtStartRuns)
{
    const DueCase& c = GetParam();
    EXPECT_EQ(isCheckDue(c.lastUpdate, today, c.opakovat, c.noUpdate), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckDueTest,
    testing::Values(DueCase{"never_checked", 0, false, false, true},
                    DueCase{"checked_31_days_ago", today - 31, false, false, true},
                    DueCase{"checked_30_days_ago", today - 30, false, false, false},
                    DueCase{"checked_today", today, false, false, false},
                    DueCase{"checked_in_the_future", today + 5, false, false, false},
                    DueCase{"checked_a_year_ago", today - 365, false, false, true},
                    DueCase{"largest_day_number", INT32_MAX, false, false, false},
                    DueCase{"opakovat_never_checked", 0, true, false, false},
                    DueCase{"opakovat_checked_31_days_ago", today - 31, true, false, false},
                    DueCase{"noupdate_never_checked", 0, false, true, false},
                    DueCase{"noupdate_checked_31_days_ago", today - 31, false, true, false}),
    TestSupport::RowName{});

struct LineCase : TestSupport::NamedRow {
    QByteArray text;
    QByteArray expected;
};

class FirstLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(FirstLineTest, KeepsTheLineUnaltered)
{
    EXPECT_EQ(firstLine(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, FirstLineTest,
                         testing::Values(LineCase{"crlf", "01.010\r\n01.009\r\n", "01.010"},
                                         LineCase{"lf", "01.010\nrest", "01.010"},
                                         LineCase{"cr", "01.010\rrest", "01.010"},
                                         LineCase{"no_line_end", "01.010", "01.010"},
                                         LineCase{"blanks_kept", " 01.010 \r\n", " 01.010 "},
                                         LineCase{"empty_first_line", "\r\n01.010\r\n", ""},
                                         LineCase{"empty_file", "", ""},
                                         LineCase{"windows_1250_bytes", "verze\x9a\r\n",
                                                  "verze\x9a"}),
                         TestSupport::RowName{});

struct UrlCase : TestSupport::NamedRow {
    const char* base;
    QByteArray version;
    const char* expectedVersionFile;
    const char* expectedInstaller;
};

class ServerUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ServerUrlTest, AppendsTheResourcePaths)
{
    const UrlCase& c = GetParam();
    const QUrl base(QString::fromLatin1(c.base));
    EXPECT_EQ(versionFileUrl(base).toString(QUrl::FullyEncoded),
              QString::fromLatin1(c.expectedVersionFile));
    const QUrl installer = installerUrl(base, c.version);
    EXPECT_EQ(installer.toString(QUrl::FullyEncoded), QString::fromLatin1(c.expectedInstaller));
    EXPECT_EQ(signatureUrl(installer).toString(QUrl::FullyEncoded),
              QString::fromLatin1(c.expectedInstaller) + QStringLiteral(".sig"));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ServerUrlTest,
    testing::Values(UrlCase{"host_only", "https://update.example", "01.010",
                            "https://update.example/update/lumomail/versionnew.txt",
                            "https://update.example/update/lumomail/01.010/setup.exe"},
                    UrlCase{"trailing_slash", "https://update.example/", "01.010",
                            "https://update.example/update/lumomail/versionnew.txt",
                            "https://update.example/update/lumomail/01.010/setup.exe"},
                    UrlCase{"port_and_path", "https://127.0.0.1:8443/mirror", "01.010",
                            "https://127.0.0.1:8443/mirror/update/lumomail/versionnew.txt",
                            "https://127.0.0.1:8443/mirror/update/lumomail/01.010/setup.exe"},
                    UrlCase{"version_with_blank", "https://update.example", "01.010 ",
                            "https://update.example/update/lumomail/versionnew.txt",
                            "https://update.example/update/lumomail/01.010%20/setup.exe"},
                    UrlCase{"version_with_query_mark", "https://update.example", "1?x#y",
                            "https://update.example/update/lumomail/versionnew.txt",
                            "https://update.example/update/lumomail/1%3Fx%23y/setup.exe"}),
    TestSupport::RowName{});

} // namespace
} // namespace Update
