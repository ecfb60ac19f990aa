/*
 * Parameterised tests pin down the byte-string helpers of textops. These are splitting on a
 * separator and counting, picking and joining fields, translating characters by position in an
 * alphabet, reordering a compact date, and padding to a width. The edge rows carry the contract
 * callers rely on: fields count from one, indexes below one clamp to the first field, and indexes
 * past the end yield an empty result without failing. Empty fields between separators are kept,
 * and padding never shortens its input.
 */
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "viewer/textops.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Viewer {
namespace {

struct CountCase : TestSupport::NamedRow {
    const char* text;
    int expected;
};

class FieldCountTest : public testing::TestWithParam<CountCase> {};

// The count is always separators plus one, so the empty text has one empty field and a trailing
// separator adds an empty last field ("a|b|" gives 3).
TEST_P(FieldCountTest, CountsSeparatorsPlusOne)
{
    EXPECT_EQ(FieldCount(GetParam().text, '|'), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldCountTest,
                         testing::Values(CountCase{"empty", "", 1},
                                         CountCase{"only_separator", "|", 2},
                                         CountCase{"no_separator", "abc", 1},
                                         CountCase{"three_fields", "a|b|c", 3},
                                         CountCase{"trailing_separator", "a|b|", 3}),
                         TestSupport::RowName{});

struct FieldCase : TestSupport::NamedRow {
    const char* text;
    int n;
    const char* expected;
};

class FieldAtTest : public testing::TestWithParam<FieldCase> {};

// FieldAt is one-based. Zero or any negative n returns the first field, and any n past the last
// field, up to INT_MAX, returns an empty array instead of failing.
TEST_P(FieldAtTest, ReturnsField)
{
    EXPECT_EQ(FieldAt(GetParam().text, '|', GetParam().n), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldAtTest,
                         testing::Values(FieldCase{"second", "a|b|c", 2, "b"},
                                         FieldCase{"last", "a|b|c", 3, "c"},
                                         FieldCase{"past_last", "a|b|c", 4, ""},
                                         FieldCase{"far_past_last", "a|b|c", INT_MAX, ""},
                                         FieldCase{"zero_is_first", "a|b|c", 0, "a"},
                                         FieldCase{"negative_is_first", "a|b|c", -7, "a"},
                                         FieldCase{"after_trailing_separator", "a|b|", 3, ""},
                                         FieldCase{"empty_between", "a||c", 2, ""},
                                         FieldCase{"whole_text", "abc", 1, "abc"},
                                         FieldCase{"empty_text", "", 1, ""}),
                         TestSupport::RowName{});

struct RangeCase : TestSupport::NamedRow {
    const char* text;
    int first;
    int last;
    const char* expected;
};

class FieldRangeTest : public testing::TestWithParam<RangeCase> {};

// FieldRange clamps first and last to at least one but not to the field count. Each index from
// first to last yields its field, empty when past the end, and the pieces are joined with the
// separator.
TEST_P(FieldRangeTest, JoinsFields)
{
    const RangeCase& c = GetParam();
    EXPECT_EQ(FieldRange(c.text, ' ', c.first, c.last), QByteArray(c.expected));
}

// Traced: "a b c" with 0..2 reads index 0 as field 1, then fields 1 and 2, giving "a a b". In "a
// c " the fields are a, empty, c, empty, so 2..4 joins to " c ". With last below first nothing is
// produced.
INSTANTIATE_TEST_SUITE_P(Texts, FieldRangeTest,
                         testing::Values(RangeCase{"rest_after_first", "LB 12 X", 2, 1000, "12 X"},
                                         RangeCase{"rest_of_single_field", "LB", 2, 1000, ""},
                                         RangeCase{"to_int_max", "a b c", 2, INT_MAX, "b c"},
                                         RangeCase{"one_field", "a b c", 2, 2, "b"},
                                         RangeCase{"all_fields", "a b c", 1, 3, "a b c"},
                                         RangeCase{"last_before_first", "a b c", 3, 2, ""},
                                         RangeCase{"first_past_count", "a b", 3, 5, ""},
                                         RangeCase{"empty_fields_kept", "a  c ", 2, 4, " c "},
                                         RangeCase{"zero_repeats_first", "a b c", 0, 2, "a a b"},
                                         RangeCase{"all_below_one", "a b", -1, 0, "a a"}),
                         TestSupport::RowName{});

struct JoinCase : TestSupport::NamedRow {
    std::vector<const char*> texts;
    const char* expected;
};

class JoinFieldsTest : public testing::TestWithParam<JoinCase> {};

// The texts are copied into a QByteArrayList because JoinFields takes that type. The separator
// goes only between neighbours, so three empty texts still give two separators and an empty list
// gives an empty array.
TEST_P(JoinFieldsTest, PutsSeparatorBetweenNeighbours)
{
    QByteArrayList texts;
    for (const char* t : GetParam().texts)
        texts.append(t);
    EXPECT_EQ(JoinFields(texts, '|'), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Lists, JoinFieldsTest,
                         testing::Values(JoinCase{"empty_list", {}, ""},
                                         JoinCase{"one_text", {"x"}, "x"},
                                         JoinCase{"three_texts", {"a", "bc", "d"}, "a|bc|d"},
                                         JoinCase{"empty_texts", {"", "", ""}, "||"}),
                         TestSupport::RowName{});

struct TranslateCase : TestSupport::NamedRow {
    const char* text;
    const char* alphabet;
    const char* replacement;
    const char* expected;
};

class TranslateCharsTest : public testing::TestWithParam<TranslateCase> {};

// A byte found in the alphabet is replaced by the byte at the same position of the replacement. If
// the replacement is too short for that position, the byte is deleted. Bytes outside the alphabet
// pass through.
TEST_P(TranslateCharsTest, ReplacesOrDeletes)
{
    const TranslateCase& c = GetParam();
    EXPECT_EQ(TranslateChars(c.text, c.alphabet, c.replacement), QByteArray(c.expected));
}

// "abcd" with alphabet "abc" and replacement "X" maps a to X and deletes b and c, giving "Xd".
// With a repeated alphabet byte only its first position counts. Bytes above 0x7F are matched as
// plain bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, TranslateCharsTest,
    testing::Values(TranslateCase{"delete_blanks", "a b c", " ", "", "abc"},
                    TranslateCase{"replace_by_position", "abcab", "ab", "xy", "xycxy"},
                    TranslateCase{"delete_past_replacement", "abcd", "abc", "X", "Xd"},
                    TranslateCase{"first_occurrence_wins", "a", "aa", "xy", "x"},
                    TranslateCase{"outside_alphabet_stays", "hello", "xyz", "123", "hello"},
                    TranslateCase{"bytes_above_7f",
                                  "\xE8"
                                  "a\x9A",
                                  "\xE8\x9A", "cs", "cas"},
                    TranslateCase{"empty_text", "", "a", "b", ""}),
    TestSupport::RowName{});

struct DateCase : TestSupport::NamedRow {
    const char* text;
    const char* expected;
};

class DateToDisplayTest : public testing::TestWithParam<DateCase> {};

TEST_P(DateToDisplayTest, ReordersPieces)
{
    EXPECT_EQ(DateToDisplay(GetParam().text), QByteArray(GetParam().expected));
}

// "2022092" has only one day digit, so the day is "2" and the result is "2.09.2022". "20" is
// shorter than a year and is moved whole into the year slot.
INSTANTIATE_TEST_SUITE_P(Texts, DateToDisplayTest,
                         testing::Values(DateCase{"full_date", "20220921", "21.09.2022"},
                                         DateCase{"year_only", "2022", "..2022"},
                                         DateCase{"year_and_month", "202209", ".09.2022"},
                                         DateCase{"one_day_digit", "2022092", "2.09.2022"},
                                         DateCase{"short_year", "20", "..20"},
                                         DateCase{"longer_text", "2022092199", "21.09.2022"},
                                         DateCase{"empty", "", ""}),
                         TestSupport::RowName{});

struct PadCase : TestSupport::NamedRow {
    const char* text;
    int width;
    char fill;
    const char* right;
    const char* left;
};

class PadTest : public testing::TestWithParam<PadCase> {};

// Each row checks both directions with the same width and fill. When the text is already at least
// as wide, or the width is negative, both return it unchanged.
TEST_P(PadTest, FillsUpToWidth)
{
    const PadCase& c = GetParam();
    EXPECT_EQ(PadRight(c.text, c.width, c.fill), QByteArray(c.right));
    EXPECT_EQ(PadLeft(c.text, c.width, c.fill), QByteArray(c.left));
}

INSTANTIATE_TEST_SUITE_P(Texts, PadTest,
                         testing::Values(PadCase{"shorter", "abc", 5, ' ', "abc  ", "  abc"},
                                         PadCase{"digit_blank", "7", 3, ' ', "7  ", "  7"},
                                         PadCase{"zero_fill", "7", 3, '0', "700", "007"},
                                         PadCase{"equal_width", "abc", 3, ' ', "abc", "abc"},
                                         PadCase{"never_shortened", "abc", 2, ' ', "abc", "abc"},
                                         PadCase{"negative_width", "ab", -1, ' ', "ab", "ab"},
                                         PadCase{"empty_text", "", 3, '*', "***", "***"}),
                         TestSupport::RowName{});

// Called without a fill argument, both pad functions fill with a blank.
TEST(PadDefaultsTest, FillIsBlank)
{
    EXPECT_EQ(PadRight("ab", 4), QByteArray("ab  "));
    EXPECT_EQ(PadLeft("ab", 4), QByteArray("  ab"));
}

} // namespace
} // namespace Viewer
