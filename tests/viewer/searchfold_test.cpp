/*
 * Table-driven tests fix the behaviour of foldForSearch and of searching with it. The first table
 * maps raw text to its folded form: lower case, diacritics removed, whether they come as
 * precomposed letters or as combining marks, and slashes dropped, while blanks, digits and other
 * punctuation stay. The second table folds a patient line and a typed piece the same way. It then
 * expects the piece to be a substring of the line exactly when the row says found.
 */
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "viewer/searchfold.h"

#include <gtest/gtest.h>

namespace Viewer {
namespace {

// One fold row: the leading string passed to the NamedRow base becomes the test name through
// RowName, then the input and its expected fold.
struct FoldCase : TestSupport::NamedRow {
    const char* text; // UTF-8
    const char* folded;
};

class FoldForSearchTest : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldForSearchTest, LowerCaseWithoutDiacriticsOrSlash)
{
    // Both sides are decoded from UTF-8 before comparing, so a fold that left a multi-byte letter
    // in place would show up as a mismatch, not as equal bytes.
    EXPECT_EQ(foldForSearch(QString::fromUtf8(GetParam().text)),
              QString::fromUtf8(GetParam().folded));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FoldForSearchTest,
    testing::Values(FoldCase{"empty", "", ""}, FoldCase{"plain_lower_stays", "novak", "novak"},
                    FoldCase{"capitals", "NOVÁK JAN  5501011111", "novak jan  5501011111"},
                    FoldCase{"carons_and_acutes", "Šťastná", "stastna"},
                    FoldCase{"every_czech_mark", "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ áčďéěíňóřšťúůýž",
                             "acdeeinorstuuyz acdeeinorstuuyz"},
                    // A combining caron after a plain letter, as some programs write it.
                    FoldCase{"decomposed_input", "S\u030Ct\u030Castna\u0301", "stastna"},
                    FoldCase{"slash_of_a_birth_number", "550101/1111", "5501011111"},
                    FoldCase{"other_punctuation_stays", "Dvořák-Nová, Ing.", "dvorak-nova, ing."},
                    FoldCase{"german_and_slovak", "Müller Ľubomír Ôsmy", "muller lubomir osmy"}),
    TestSupport::RowName{});

struct FindCase : TestSupport::NamedRow {
    const char* patient; // a patient line as the tree shows it
    const char* typed;
    bool found;
};

class FoldedSearchTest : public testing::TestWithParam<FindCase> {};

TEST_P(FoldedSearchTest, TypedTextIsFoundInThePatientLine)
{
    // Typed text and patient line go through the same fold before contains(). A slash on either
    // side therefore vanishes, so a birth number typed with a slash still matches the stored one
    // without it, and the reverse. A mark never adds a letter, so "novaak" is not found in
    // "novak".
    const QString key = foldForSearch(QString::fromUtf8(GetParam().patient));
    EXPECT_EQ(key.contains(foldForSearch(QString::fromUtf8(GetParam().typed))), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Patients, FoldedSearchTest,
    testing::Values(
        FindCase{"name_without_marks", "ŠŤASTNÁ MARIE  6555011234", "stastna", true},
        FindCase{"name_part_in_capitals", "NOVÁK JAN  5501011111", "NOVAK", true},
        FindCase{"name_with_marks_typed", "Novák Jan  5501011111", "nOVÁk", true},
        FindCase{"first_name", "NOVÁK JAN  5501011111", "jan", true},
        FindCase{"birth_number_with_slash", "NOVÁK JAN  5501011111", "550101/1111", true},
        FindCase{"birth_number_without_slash", "NOVÁK JAN  550101/1111", "5501011111", true},
        FindCase{"birth_number_part", "NOVÁK JAN  5501011111", "0101", true},
        FindCase{"other_name", "NOVÁK JAN  5501011111", "dvorak", false},
        FindCase{"marks_do_not_make_a_letter", "NOVÁK JAN", "novaak", false},
        FindCase{"other_birth_number", "NOVÁK JAN  5501011111", "5501011112", false}),
    TestSupport::RowName{});

} // namespace
} // namespace Viewer
