/*
 * Tests the renderer, which turns parts of a patient tree into a Transcript of pieces, each a text
 * with a font style and a colour, with lines ended by CR LF. RenderReportTest builds a patient, a
 * sender and one report with its line records. It checks the report's plain text, its bold value
 * pieces and how often the beep option is called. RenderTreeTest renders a fixed tree at each
 * level, from a single header to all patients, and compares every piece, also with
 * FPrintingIdentities set. The last test checks how plainText turns line ends into "\n".
 */
#include "platform/windows1250.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "viewer/patienttree.h"
#include "viewer/renderer.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace Viewer {

// Lets gtest print a StyledPiece when a comparison fails; it sits in namespace Viewer beside the
// type, so argument-dependent lookup finds it, and the style and colour appear as their enum
// numbers.
void PrintTo(const StyledPiece& piece, std::ostream* os)
{
    *os << "{\"" << piece.text.toStdString() << "\", style " << int(piece.style) << ", colour "
        << int(piece.colour) << '}';
}

namespace {

// Four blanks and 80 "-".
#define RULE "    --------------------------------------------------------------------------------"

// ---- One report: plain text, the bold value pieces and the beeps ----

struct ValueLook {
    // The expected bold text, in UTF-8, with its padding and any H or L mark.
    const char* text;
    Colour colour;
};

// One report row: the name for the case, the report's text, its records in order, the expected
// plain text, the bold pieces and the beep count, which is zero unless the row gives it.
struct ReportCase : TestSupport::NamedRow {
    // Gives the date line after four blanks. Digits 1 to 4 are the year, 5 and 6 the month, 7 and
    // 8 the day, 9 and 10 the hour, 11 and 12 the minute, written as day.month.year hour:minute.
    // Missing digits leave their part empty: eight digits end in " :", ten end in "hour:", a year
    // alone keeps both points before it, and empty text writes only " :".
    const char* report;               // text of the report node
    // A result record is P|component|value|unit|lower|upper|material, split by position at every
    // pipe. A pipe inside the value therefore shifts each later field one column on, as in the row
    // pipe_in_value_shifts_fields.
    std::vector<const char*> records; // its line records, UTF-8
    // Written with "\n" because the comparison goes through plainText, which turns each CR LF into
    // one "\n".
    const char* expected;             // UTF-8, "\n" for each CR LF
    // The value piece is the value as written, followed by " H" above the upper limit or " L"
    // below the lower one, padded with blanks to ten characters but never cut. It is red for H,
    // YellowGreen for L and blue otherwise; a value that is not a number, such as "<0.5", stays
    // unmarked and blue.
    std::vector<ValueLook> values;    // the bold pieces, in order
    // How many times options.beep is called while the report renders.
    int beeps = 0;
};

class RenderReportTest : public testing::TestWithParam<ReportCase> {};

TEST_P(RenderReportTest, WritesTranscript)
{
    const ReportCase& c = GetParam();
    PatientTree tree;
    // The patient and sender only carry the report; RenderReport writes neither of them, so each
    // expected text starts at the report's date line.
    TreeNode* patient = tree.FindOrAddNode(nullptr, "NOVAK JAN  8001011234", true);
    TreeNode* sender = tree.FindOrAddNode(patient, "BIOCHEMIE - 1 Lab", true);
    TreeNode* report = tree.FindOrAddNode(sender, c.report, true);
    for (const char* record : c.records)
        tree.FindOrAddNode(report, Platform::windows1250(record), true, true);

    int beeps = 0;
    RenderOptions options;
    // Counts the calls instead of sounding anything, so the row can state how many beeps a report
    // gives.
    options.beep = [&beeps] {
        ++beeps;
    };
    Transcript transcript;
    // Writes the date line, then one line per record in order, then the rule. T records give six
    // blanks and everything after the first pipe, further pipes included; PT records give eight
    // blanks. A record of any other type, including lower-case "p", "Pt" and "t", a leading blank,
    // a plain name or an empty record, writes nothing.
    RenderReport(transcript, *report, options);

    EXPECT_EQ(plainText(transcript), Platform::windows1250(c.expected));
    std::vector<StyledPiece> bold;
    // Only the value piece of a result line is bold, so the bold pieces in order list each value
    // with its mark, padding and colour.
    for (const StyledPiece& piece : transcript) {
        if (piece.style == FontStyle::Bold)
            bold.push_back(piece);
    }
    std::vector<StyledPiece> expectedBold;
    for (const ValueLook& look : c.values)
        expectedBold.push_back({Platform::windows1250(look.text), FontStyle::Bold, look.colour});
    EXPECT_EQ(bold, expectedBold);
    EXPECT_EQ(beeps, c.beeps);
}

// Result line after six blanks: the component padded to 30, the value piece of 10, the unit padded
// to 10. Then each limit, with blanks deleted and split at points: the lower's whole part
// right-aligned in 5, a point, its fraction left-aligned in 3, then "-", then the upper the same
// with its whole part in 3. Three blanks and the MaterialName of the material end it. No column is
// cut, "3,9" without a point stays whole, and "1.2.3" shows only "1.2".
INSTANTIATE_TEST_SUITE_P(
    Reports, RenderReportTest,
    testing::Values(
        ReportCase{"result_above_upper",
                   "202209211509",
                   {"P|Glukóza|6|mmol/l|3.9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "Glukóza                       "
                   "6 H       "
                   "mmol/l    "
                   "    3.9  "
                   "-"
                   "  5.6  "
                   "   "
                   "Sérum\n" RULE "\n",
                   {{"6 H       ", Colour::Red}}},
        ReportCase{"result_below_lower",
                   "202209211509",
                   {"P|Glukóza|3|mmol/l|3.9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      Glukóza                       3 L       mmol/l    "
                   "    3.9  -  5.6     Sérum\n" RULE "\n",
                   {{"3 L       ", Colour::YellowGreen}}},
        ReportCase{"result_equal_to_upper",
                   "202209211509",
                   {"P|Glukóza|5.6|mmol/l|3.9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      Glukóza                       5.6       mmol/l    "
                   "    3.9  -  5.6     Sérum\n" RULE "\n",
                   {{"5.6       ", Colour::Blue}}},
        ReportCase{"no_limits_negative_value_below_zero",
                   "202209211509",
                   {"P|BE|-1|mmol/l|||B"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "BE                            "
                   "-1 L      "
                   "mmol/l    "
                   "     .   "
                   "-"
                   "   .   "
                   "   "
                   "Krev\n" RULE "\n",
                   {{"-1 L      ", Colour::YellowGreen}}},
        ReportCase{"decimal_comma_value_unmarked",
                   "202209211509",
                   {"P|Na|5,2|mmol/l|3.9|5.6|U"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "Na                            "
                   "5,2       "
                   "mmol/l    "
                   "    3.9  -  5.6     Moč\n" RULE "\n",
                   {{"5,2       ", Colour::Blue}}},
        ReportCase{"less_than_value_unmarked_and_shown_as_written",
                   "202209211509",
                   {"P|CRP|<0.5|mg/l|1|5|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "CRP                           "
                   "<0.5      "
                   "mg/l      "
                   "    1.   "
                   "-"
                   "  5.   "
                   "   Sérum\n" RULE "\n",
                   {{"<0.5      ", Colour::Blue}}},
        ReportCase{"trailing_blank_value_unmarked",
                   "202209211509",
                   {"P|K|6 |mmol/l|3.9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "K                             "
                   "6         "
                   "mmol/l        3.9  -  5.6     Sérum\n" RULE "\n",
                   {{"6         ", Colour::Blue}}},
        ReportCase{"blanks_in_limits_deleted",
                   "202209211509",
                   {"P|K|6|mmol/l| 3.9 |5. 6 |S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "K                             "
                   "6 H       "
                   "mmol/l        3.9  -  5.6     Sérum\n" RULE "\n",
                   {{"6 H       ", Colour::Red}}},
        ReportCase{"decimal_comma_lower_counts_zero",
                   "202209211509",
                   {"P|Ca|3|mmol/l|3,9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "Ca                            "
                   "3         "
                   "mmol/l    "
                   "  3,9.   "
                   "-"
                   "  5.6  "
                   "   Sérum\n" RULE "\n",
                   {{"3         ", Colour::Blue}}},
        ReportCase{"long_component_pushes_columns",
                   "202209211509",
                   {"P|ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789|1|u|0|2|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                   "1         "
                   "u         "
                   "    0.   "
                   "-"
                   "  2.   "
                   "   Sérum\n" RULE "\n",
                   {{"1         ", Colour::Blue}}},
        ReportCase{"long_value_pushes_columns",
                   "202209211509",
                   {"P|X|12345678.25|u|0|1|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "X                             "
                   "12345678.25 H"
                   "u         "
                   "    0.   "
                   "-"
                   "  1.   "
                   "   Sérum\n" RULE "\n",
                   {{"12345678.25 H", Colour::Red}}},
        ReportCase{"wide_limits_push_columns",
                   "202209211509",
                   {"P|Leu|5000|/ul|4000|10000|B"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "Leu                           "
                   "5000      "
                   "/ul       "
                   " 4000.   "
                   "-"
                   "10000.   "
                   "   Krev\n" RULE "\n",
                   {{"5000      ", Colour::Blue}}},
        ReportCase{"limit_with_two_points",
                   "202209211509",
                   {"P|X|2|u|1.2.3|4.5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "X                             "
                   "2         "
                   "u         "
                   "    1.2  "
                   "-"
                   "  4.5  "
                   "   Sérum\n" RULE "\n",
                   {{"2         ", Colour::Blue}}},
        ReportCase{"pipe_in_value_shifts_fields",
                   "202209211509",
                   {"P|Na|1|4|mmol/l|135|145|S"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "Na                            "
                   "1         "
                   "4         "
                   "mmol/l.   "
                   "-"
                   "135.   "
                   "   \n" RULE "\n",
                   {{"1         ", Colour::Blue}}},
        ReportCase{"blood_with_qualifier_and_unknown_material",
                   "202209211509",
                   {"P|A|1|u|0|2|B(arterial)", "P|B|1|u|0|2|b"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "A                             "
                   "1         "
                   "u             0.   -  2.      Krev\n"
                   "      "
                   "B                             "
                   "1         "
                   "u             0.   -  2.      \n" RULE "\n",
                   {{"1         ", Colour::Blue}, {"1         ", Colour::Blue}}},
        ReportCase{"result_record_of_type_only",
                   "202209211509",
                   {"P"},
                   "    21.09.2022 15:09\n"
                   "      "
                   "                              "
                   "          "
                   "          "
                   "     .   "
                   "-"
                   "   .   "
                   "   \n" RULE "\n",
                   {{"          ", Colour::Blue}}},
        ReportCase{"text_report_lines",
                   "202209211509",
                   {"T|Nález v normě.", "T|a|b", "T"},
                   "    21.09.2022 15:09\n"
                   "      Nález v normě.\n"
                   "      a|b\n"
                   "      \n" RULE "\n",
                   {}},
        ReportCase{"comment_lines_after_result",
                   "202209211509",
                   {"P|Glukóza|5|mmol/l|3.9|5.6|S", "PT|a|b", "PT|Odběr nalačno"},
                   "    21.09.2022 15:09\n"
                   "      Glukóza                       5         mmol/l    "
                   "    3.9  -  5.6     Sérum\n"
                   "        a|b\n"
                   "        Odběr nalačno\n" RULE "\n",
                   {{"5         ", Colour::Blue}}},
        ReportCase{"plain_and_unknown_records_show_nothing",
                   "202209211509",
                   {"Glukóza|5|mmol/l", "X|y", "", "p|A|1|u|0|2|S", "Pt|x", "t|x", " T|x"},
                   "    21.09.2022 15:09\n" RULE "\n",
                   {}},
        ReportCase{"mixed_marks_in_order",
                   "202209211509",
                   {"P|A|6|u|3.9|5.6|S", "P|B|4|u|3.9|5.6|S", "P|C|3|u|3.9|5.6|S"},
                   "    21.09.2022 15:09\n"
                   "      A                             6 H       u         "
                   "    3.9  -  5.6     Sérum\n"
                   "      B                             4         u         "
                   "    3.9  -  5.6     Sérum\n"
                   "      C                             3 L       u         "
                   "    3.9  -  5.6     Sérum\n" RULE "\n",
                   {{"6 H       ", Colour::Red},
                    {"4         ", Colour::Blue},
                    {"3 L       ", Colour::YellowGreen}}},
        ReportCase{"date_of_eight_digits", "20220921", {}, "    21.09.2022 :\n" RULE "\n", {}},
        ReportCase{"date_without_minute", "2022092115", {}, "    21.09.2022 15:\n" RULE "\n", {}},
        ReportCase{"date_of_year_only", "2022", {}, "    ..2022 :\n" RULE "\n", {}},
        ReportCase{"empty_date", "", {}, "     :\n" RULE "\n", {}},
        ReportCase{"rtg_beeps_once_per_line",
                   "202209211509",
                   {"T|RTG hrudníku", "PT|viz RTG", "P|RTG|1|u|0|2|S", "Glukóza|RTG|x", "T|rtg",
                    "T|RTG a RTG"},
                   "    21.09.2022 15:09\n"
                   "      RTG hrudníku\n"
                   "        viz RTG\n"
                   "      RTG                           1         u         "
                   "    0.   -  2.      Sérum\n"
                   "      rtg\n"
                   "      RTG a RTG\n" RULE "\n",
                   {{"1         ", Colour::Blue}},
                   5}),
    TestSupport::RowName{});

// ---- Whole trees: every piece with its style and colour ----

struct Piece {
    // UTF-8 here; converted to Windows-1250 before the comparison.
    const char* text; // UTF-8
    FontStyle style;
    Colour colour;
};
using Pieces = std::vector<Piece>;

// Appends the parts in the order given, so a whole transcript is written as its header and report
// pieces.
Pieces join(std::initializer_list<Pieces> parts)
{
    Pieces all;
    for (const Pieces& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Short name for the unstyled pieces below.
constexpr FontStyle None = FontStyle::None;

// A patient header is the patient node's own text and CR LF, underlined and red.
const Pieces novakLine = {{"NOVÁK JAN  8001011234\r\n", FontStyle::Underline, Colour::Red}};
// A sender header is two blanks before the sender node's text, grey and unstyled.
const Pieces biochemieLine = {{"  BIOCHEMIE - 12345 Nemocnice\r\n", None, Colour::Grey}};
const Pieces hematologieLine = {{"  HEMATOLOGIE - 67890 Poliklinika\r\n", None, Colour::Grey}};
// The rule of four blanks and 80 "-" that ends every report, black.
const Pieces rule = {{RULE "\r\n", None, Colour::Black}};
// The first report in full. The green date line comes first. The result line follows in three
// pieces around the bold red value, 6 being above 5.6. A blue line of eight blanks carries the PT
// record. The record "Glukóza|5|mmol/l" has no known type and writes nothing. Every row that
// renders this report in full expects one beep.
const Pieces firstReport = join({{{"    21.09.2022 15:09\r\n", None, Colour::Green},
                                  {"      Glukóza                       ", None, Colour::Black},
                                  {"6 H       ", FontStyle::Bold, Colour::Red},
                                  {"mmol/l    "
                                   "    3.9  "
                                   "-"
                                   "  5.6  "
                                   "   "
                                   "Sérum\r\n",
                                   None, Colour::Black},
                                  {"        kontrola RTG\r\n", None, Colour::Blue}},
                                 rule});
// The second report holds only a T record, written as a blue line after six blanks.
const Pieces secondReport = join({{{"    22.09.2022 08:00\r\n", None, Colour::Green},
                                   {"      Bez nálezu.\r\n", None, Colour::Blue}},
                                  rule});
// The third report: 120 is below 135, so the value gets " L" in YellowGreen. "B(venózní)" is named
// as blood, and the limits, having no point, show an empty fraction after "135." and "175.".
const Pieces thirdReport = join({{{"    23.09.2022 07:15\r\n", None, Colour::Green},
                                  {"      Hemoglobin                    ", None, Colour::Black},
                                  {"120 L     ", FontStyle::Bold, Colour::YellowGreen},
                                  {"g/l       "
                                   "  135.   "
                                   "-"
                                   "175.   "
                                   "   "
                                   "Krev\r\n",
                                   None, Colour::Black}},
                                 rule});
// The second patient, under its one sender and report. The eight-digit report text leaves the time
// empty. The empty lower limit shows only its point, and "<0.5" is not a number, so it stays
// unmarked and blue.
const Pieces dvorakAll =
    join({{{"DVOŘÁK PETR MUDr. 7502021234\r\n", FontStyle::Underline, Colour::Red},
           {"  LABORATOŘE OBECNĚ - 1 Lab\r\n", None, Colour::Grey},
           {"    24.09.2022 :\r\n", None, Colour::Green},
           {"      CRP                           ", None, Colour::Black},
           {"<0.5      ", FontStyle::Bold, Colour::Blue},
           {"mg/l      "
            "     .   "
            "-"
            "  5.   "
            "   "
            "Sérum\r\n",
            None, Colour::Black}},
          rule});
// The second patient with FPrintingIdentities set: the headers, the report's date line and the
// rule, with no result line.
const Pieces dvorakIdentities =
    join({{{"DVOŘÁK PETR MUDr. 7502021234\r\n", FontStyle::Underline, Colour::Red},
           {"  LABORATOŘE OBECNĚ - 1 Lab\r\n", None, Colour::Grey},
           {"    24.09.2022 :\r\n", None, Colour::Green}},
          rule});

// Which render function a row calls; AllPatients calls RenderPatient for each top-level node in
// tree order and needs no path.
enum class Call { PatientHeader, SenderHeader, Report, Sender, Patient, AllPatients };

struct TreeCase : TestSupport::NamedRow {
    Call call;
    // Walked with look-ups only in find, so each text must match a node added in SetUp.
    std::vector<const char*> path; // texts from the patient down to the node rendered, UTF-8
    // Copied into options.FPrintingIdentities, which leaves out every record line and every beep.
    bool printingIdentities;
    Pieces expected;
    int beeps;
};

class RenderTreeTest : public testing::TestWithParam<TreeCase> {
protected:
    // Two patients, added in this order. The first has two senders, the first of which has two
    // reports. Paths sharing their first texts reuse the same nodes, because adding without the
    // fourth argument returns an existing node of equal text. The records of each report are added
    // in the order they render.
    void SetUp() override
    {
        add({"NOVÁK JAN  8001011234", "BIOCHEMIE - 12345 Nemocnice", "202209211509",
             "P|Glukóza|6|mmol/l|3.9|5.6|S"});
        add({"NOVÁK JAN  8001011234", "BIOCHEMIE - 12345 Nemocnice", "202209211509",
             "PT|kontrola RTG"});
        add({"NOVÁK JAN  8001011234", "BIOCHEMIE - 12345 Nemocnice", "202209211509",
             "Glukóza|5|mmol/l"});
        add({"NOVÁK JAN  8001011234", "BIOCHEMIE - 12345 Nemocnice", "202209220800",
             "T|Bez nálezu."});
        add({"NOVÁK JAN  8001011234", "HEMATOLOGIE - 67890 Poliklinika", "202209230715",
             "P|Hemoglobin|120|g/l|135|175|B(venózní)"});
        add({"DVOŘÁK PETR MUDr. 7502021234", "LABORATOŘE OBECNĚ - 1 Lab", "20220924",
             "P|CRP|<0.5|mg/l||5|S"});
    }

    // Walks from the top, finding or adding each text under the node before it; texts are
    // converted because the tree holds Windows-1250.
    void add(const std::vector<const char*>& path)
    {
        TreeNode* node = nullptr;
        for (const char* text : path)
            node = m_tree.FindOrAddNode(node, Platform::windows1250(text), true);
    }

    // The same walk with the third argument false, so the fixture's tree is never changed by a
    // row's look-up.
    const TreeNode* find(const std::vector<const char*>& path)
    {
        TreeNode* node = nullptr;
        for (const char* text : path)
            node = m_tree.FindOrAddNode(node, Platform::windows1250(text), false);
        return node;
    }

    // Filled anew for each row by SetUp.
    PatientTree m_tree;
};

TEST_P(RenderTreeTest, WritesPieces)
{
    const TreeCase& c = GetParam();
    int beeps = 0;
    RenderOptions options;
    // With identities printed, reports give only their date line and rule, as the rows ending in
    // identities expect.
    options.FPrintingIdentities = c.printingIdentities;
    options.beep = [&beeps] {
        ++beeps;
    };

    Transcript transcript;
    // Each patient is rendered into the same transcript, so the pieces follow the tree order of
    // the patients.
    if (c.call == Call::AllPatients) {
        for (const auto& patient : m_tree.patients())
            RenderPatient(transcript, *patient, options);
    } else {
        const TreeNode* node = find(c.path);
        ASSERT_NE(node, nullptr);
        switch (c.call) {
        case Call::PatientHeader:
            // The header functions take any node below the one they describe and write that
            // patient's or sender's line. The rows pass report and line nodes to show this. They
            // take no options, so they never beep.
            RenderPatientHeader(transcript, *node);
            break;
        case Call::SenderHeader:
            RenderSenderHeader(transcript, *node);
            break;
        case Call::Report:
            // A report renders its date line, records and rule, without the headers above it.
            RenderReport(transcript, *node, options);
            break;
        case Call::Sender:
            RenderSender(transcript, *node, options);
            break;
        case Call::Patient:
        case Call::AllPatients:
            RenderPatient(transcript, *node, options);
            break;
        }
    }

    // Built piece by piece, so a row fails when the text is right but split into pieces
    // differently, styled or coloured otherwise.
    Transcript expected;
    for (const Piece& piece : c.expected)
        expected.push_back({Platform::windows1250(piece.text), piece.style, piece.colour});
    EXPECT_EQ(transcript, expected);
    EXPECT_EQ(beeps, c.beeps);
}

// The first patient's and first sender's texts, shared by many rows' paths.
const char* const Novak = "NOVÁK JAN  8001011234";
const char* const Biochemie = "BIOCHEMIE - 12345 Nemocnice";

// RenderSenderHeader given a patient writes nothing. RenderSender writes its header and then each
// report. RenderPatient writes the patient line, then each sender with its reports in the order
// they were added. With identities set, all patients give only headers, date lines and rules, and
// no beep.
INSTANTIATE_TEST_SUITE_P(
    Trees, RenderTreeTest,
    testing::Values(
        TreeCase{"patient_header_of_patient", Call::PatientHeader, {Novak}, false, novakLine, 0},
        TreeCase{"patient_header_of_line",
                 Call::PatientHeader,
                 {Novak, Biochemie, "202209211509", "PT|kontrola RTG"},
                 false,
                 novakLine,
                 0},
        TreeCase{"sender_header_of_sender",
                 Call::SenderHeader,
                 {Novak, Biochemie},
                 false,
                 biochemieLine,
                 0},
        TreeCase{"sender_header_of_report",
                 Call::SenderHeader,
                 {Novak, "HEMATOLOGIE - 67890 Poliklinika", "202209230715"},
                 false,
                 hematologieLine,
                 0},
        TreeCase{"sender_header_of_line",
                 Call::SenderHeader,
                 {Novak, Biochemie, "202209220800", "T|Bez nálezu."},
                 false,
                 biochemieLine,
                 0},
        TreeCase{"sender_header_of_patient_is_empty", Call::SenderHeader, {Novak}, false, {}, 0},
        TreeCase{"report", Call::Report, {Novak, Biochemie, "202209211509"}, false, firstReport, 1},
        TreeCase{"report_while_printing_identities",
                 Call::Report,
                 {Novak, Biochemie, "202209211509"},
                 true,
                 join({{{"    21.09.2022 15:09\r\n", None, Colour::Green}}, rule}),
                 0},
        TreeCase{"sender_with_two_reports",
                 Call::Sender,
                 {Novak, Biochemie},
                 false,
                 join({biochemieLine, firstReport, secondReport}),
                 1},
        TreeCase{"patient_with_two_senders",
                 Call::Patient,
                 {Novak},
                 false,
                 join({novakLine, biochemieLine, firstReport, secondReport, hematologieLine,
                       thirdReport}),
                 1},
        TreeCase{"all_patients",
                 Call::AllPatients,
                 {},
                 false,
                 join({novakLine, biochemieLine, firstReport, secondReport, hematologieLine,
                       thirdReport, dvorakAll}),
                 1},
        TreeCase{"identities_of_all_patients",
                 Call::AllPatients,
                 {},
                 true,
                 join({novakLine,
                       biochemieLine,
                       {{"    21.09.2022 15:09\r\n", None, Colour::Green}},
                       rule,
                       {{"    22.09.2022 08:00\r\n", None, Colour::Green}},
                       rule,
                       hematologieLine,
                       {{"    23.09.2022 07:15\r\n", None, Colour::Green}},
                       rule,
                       dvorakIdentities}),
                 0}),
    TestSupport::RowName{});

// ---- Plain text for the command line ----

TEST(RenderPlainTextTest, TurnsEachCrLfIntoOneLineEnd)
{
    // The second CR LF is split across two pieces, the "\r" ending one and the "\n" starting the
    // next, and the styles and colours differ.
    const Transcript transcript = {{"a\r\nb", FontStyle::None, Colour::Black},
                                   {"c\r", FontStyle::Bold, Colour::Red},
                                   {"\nd\r\n", FontStyle::None, Colour::Blue}};
    // Each CR LF, whole or split across pieces, becomes one "\n"; styles and colours are dropped
    // and the texts joined, so "b" and "c" meet.
    EXPECT_EQ(plainText(transcript), QByteArray("a\nbc\nd\n"));
}

} // namespace
} // namespace Viewer
