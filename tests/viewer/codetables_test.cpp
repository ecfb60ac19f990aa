/*
 * Checks MaterialName against a table of codes, each row giving a code and the expected name in
 * UTF-8. Only the capital codes U, S and B are named. B is also named when a bracket follows it
 * directly, even an unclosed one or two bracketed parts. Lower case, a leading blank, a blank
 * before the bracket, a second letter, a qualifier on U or S, and the empty code all give an empty
 * name.
 */
#include "platform/windows1250.h"
#include "tests/support/rownames.h"
#include "viewer/codetables.h"

#include <gtest/gtest.h>
#include <string>

namespace Viewer {
namespace {

// Aggregate order matters: the row's name from NamedRow comes first, then the code, then the
// expected name.
struct MaterialCase : TestSupport::NamedRow {
    const char* code;
    const char* expected; // UTF-8
};

class MaterialNameTest : public testing::TestWithParam<MaterialCase> {};

TEST_P(MaterialNameTest, NamesMaterial)
{
    const MaterialCase& c = GetParam();
    // The expectation is converted from UTF-8, so MaterialName must return the name in
    // Windows-1250; an empty expectation stays empty.
    EXPECT_EQ(MaterialName(c.code), Platform::windows1250(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MaterialNameTest,
    testing::Values(MaterialCase{"urine", "U", "Moč"}, MaterialCase{"serum", "S", "Sérum"},
                    MaterialCase{"blood", "B", "Krev"},
                    MaterialCase{"blood_with_qualifier", "B(arterial)", "Krev"},
                    MaterialCase{"blood_with_open_bracket_only", "B(", "Krev"},
                    MaterialCase{"blood_with_two_brackets", "B(a)(b)", "Krev"},
                    MaterialCase{"small_b", "b", ""}, MaterialCase{"small_u", "u", ""},
                    MaterialCase{"serum_with_qualifier", "S(x)", ""},
                    MaterialCase{"urine_with_qualifier", "U(x)", ""},
                    MaterialCase{"bracket_first", "(B)", ""},
                    MaterialCase{"blank_before_blood", " B", ""},
                    MaterialCase{"blood_with_blank_before_bracket", "B (x)", ""},
                    MaterialCase{"two_letters", "BB", ""}, MaterialCase{"empty", "", ""},
                    MaterialCase{"name_instead_of_code", "Krev", ""}),
    TestSupport::RowName{});

} // namespace
} // namespace Viewer
