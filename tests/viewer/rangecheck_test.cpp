/*
 * Table test of CompareWithRange(value, lower, upper), which gives 1 above the upper limit, -1
 * below the lower one and 0 otherwise, limits included. A value is marked only when it is a whole
 * number text: leading blanks, one sign, digits with at most one point, an optional exponent with
 * digits. Anything else gives 0. A limit that is not such a number counts as 0 for the lower one
 * and 999999999999999 for the upper one. Equality is decided beyond double precision, so
 * 5.6000000000000001 is above 5.6.
 */
#include "tests/support/rownames.h"
#include "viewer/rangecheck.h"

#include <gtest/gtest.h>
#include <string>

namespace Viewer {
namespace {

struct RangeCase : TestSupport::NamedRow {
    // The three numbers are passed as text, as they stand in a record, and the same parsing rules
    // hold for the limits.
    const char* value;
    const char* lower;
    const char* upper;
    // -1, 0 or 1.
    int expected;
};

class CompareWithRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(CompareWithRangeTest, MarksValue)
{
    const RangeCase& c = GetParam();
    // The row's name only labels the case; the call uses the three texts alone.
    EXPECT_EQ(CompareWithRange(c.value, c.lower, c.upper), c.expected);
}

// Worked cases: "39e-1" equals the lower limit 3.9 and gives 0. "-0" equals 0. "." alone is zero,
// so against 1 to 2 it gives -1. "1e400" is above 5 rather than failing, and "-1e-400" stays below
// 0 instead of rounding to zero. With both limits empty, -1 gives -1 and 1000000000000000 gives 1.
// An upper limit "5,6" is not a number, so 6 counts against 999999999999999 and gives 0. A lower
// limit " " counts as zero, so -1 gives -1.
INSTANTIATE_TEST_SUITE_P(
    Values, CompareWithRangeTest,
    testing::Values(
        // Plain comparisons.
        RangeCase{"above_upper", "6", "3.9", "5.6", 1},
        RangeCase{"below_lower", "3", "3.9", "5.6", -1},
        RangeCase{"within", "4.2", "3.9", "5.6", 0},
        RangeCase{"equal_to_upper", "5.6", "3.9", "5.6", 0},
        RangeCase{"equal_to_lower", "3.9", "3.9", "5.6", 0},
        RangeCase{"equal_to_upper_spelt_longer", "5.600", "3.9", "5.6", 0},
        RangeCase{"equal_to_lower_spelt_with_exponent", "39e-1", "3.9", "5.6", 0},
        RangeCase{"just_above_upper", "5.61", "3.9", "5.6", 1},
        RangeCase{"just_below_lower", "3.89", "3.9", "5.6", -1},
        RangeCase{"beyond_double_precision_above", "5.6000000000000001", "3.9", "5.6", 1},
        RangeCase{"beyond_double_precision_below", "3.8999999999999999", "3.9", "5.6", -1},
        RangeCase{"leading_zeros", "007", "3.9", "5.6", 1},
        RangeCase{"integer_limits", "150", "135", "145", 1},
        // Signs and the parts of a number.
        RangeCase{"plus_sign", "+6", "3.9", "5.6", 1},
        RangeCase{"negative_limits_below", "-3", "-2.5", "2.5", -1},
        RangeCase{"negative_limits_within", "-2.5", "-2.5", "2.5", 0},
        RangeCase{"negative_zero_equals_zero", "-0", "0", "1", 0},
        RangeCase{"negative_zero_limit", "0", "-0.0", "1", 0},
        RangeCase{"point_without_fraction", "6.", "3.9", "5.6", 1},
        RangeCase{"point_without_whole_part", ".5", "1", "2", -1},
        RangeCase{"signed_point_without_whole_part", "-.5", "-1", "0", 0},
        RangeCase{"point_alone_is_zero", ".", "1", "2", -1},
        RangeCase{"exponent", "6E0", "3.9", "5.6", 1},
        RangeCase{"exponent_small_e_with_plus", "1e+1", "3.9", "5.6", 1},
        RangeCase{"exponent_negative", "5.6e-1", "3.9", "5.6", -1},
        RangeCase{"huge_exponent", "1e400", "0", "5", 1},
        RangeCase{"tiny_negative", "-1e-400", "0", "1", -1},
        RangeCase{"leading_blanks", "  6", "3.9", "5.6", 1},
        RangeCase{"limits_with_leading_blanks", "6", " 3.9", "  5.6", 1},
        // Values that are not numbers are never marked.
        RangeCase{"decimal_comma_value", "5,2", "1", "2", 0},
        RangeCase{"less_than_value", "<0.5", "1", "2", 0},
        RangeCase{"greater_than_value", ">10", "1", "2", 0},
        RangeCase{"trailing_blank_value", "6 ", "3.9", "5.6", 0},
        RangeCase{"empty_value", "", "1", "2", 0}, RangeCase{"blank_value", "   ", "1", "2", 0},
        RangeCase{"sign_alone", "-", "1", "2", 0}, RangeCase{"plus_alone", "+", "1", "2", 0},
        RangeCase{"exponent_without_digits", "6e", "3.9", "5.6", 0},
        RangeCase{"exponent_sign_without_digits", "6e+", "3.9", "5.6", 0},
        RangeCase{"exponent_without_mantissa", "e5", "1", "2", 0},
        RangeCase{"two_points", "1.2.3", "3", "4", 0},
        RangeCase{"two_signs", "--6", "3.9", "5.6", 0},
        RangeCase{"blank_after_sign", "- 6", "1", "2", 0},
        RangeCase{"leading_tab", "\t6", "3.9", "5.6", 0},
        RangeCase{"hexadecimal", "0x10", "1", "2", 0},
        RangeCase{"infinity_word", "inf", "1", "2", 0},
        RangeCase{"mark_after_value", "6 H", "3.9", "5.6", 0},
        // Limits that are not numbers: lower 0, upper 999999999999999.
        RangeCase{"no_limits_negative", "-1", "", "", -1},
        RangeCase{"no_limits_zero", "0", "", "", 0},
        RangeCase{"no_limits_at_default_upper", "999999999999999", "", "", 0},
        RangeCase{"no_limits_above_default_upper", "1000000000000000", "", "", 1},
        RangeCase{"only_lower_above", "100", "3.9", "", 0},
        RangeCase{"only_lower_below", "1", "3.9", "", -1},
        RangeCase{"only_upper_above", "100", "", "5.6", 1},
        RangeCase{"only_upper_negative_below_zero", "-0.5", "", "5.6", -1},
        RangeCase{"decimal_comma_lower_counts_zero", "3", "3,9", "5.6", 0},
        RangeCase{"decimal_comma_upper_counts_default", "6", "3.9", "5,6", 0},
        RangeCase{"less_than_upper_counts_default", "6", "1", "<5", 0},
        RangeCase{"trailing_blank_upper_counts_default", "6", "1", "5.6 ", 0},
        RangeCase{"blank_lower_counts_zero", "-1", " ", "5", -1}),
    TestSupport::RowName{});

} // namespace
} // namespace Viewer
