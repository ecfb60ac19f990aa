/*
 * Tests for how the viewer reads DASTA XML and line-format (.11n) files into a PatientTree, and
 * for the helpers it uses: sender-type captions, Windows-1250 capitals, directory loading, the
 * sender line bound, clearing the tree and sorting patients by locale. Most tests bind a fresh
 * TViewerReader to a PatientTree, read one or more files, turn the tree into indented UTF-8 text
 * with dumpTree and compare that text with a literal. One reader often reads several files in
 * turn, because fields such as the sender line and the last result's fields stay in the reader and
 * feed the next file, so file order matters to the expected text. Tree nodes hold Windows-1250
 * bytes, so test literals are written in UTF-8 and converted both ways through Platform.
 */
#include "platform/windows1250.h"
#include "tests/support/rownames.h"
#include "viewer/codepages.h"
#include "viewer/receiveddata.h"
#include "viewer/renderer.h"
#include "viewer/valuelimit.h"
#include "viewer/viewerreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace Viewer {
namespace {

using namespace Settings; // the code pages by their index in the settings

// Joins the test data directory given by LUMO_TEST_DATA with a UTF-8 relative name; nothing checks
// that the path exists, which lets rows name missing files and directories on purpose.
QString dataPath(const char* name)
{
    // QStringLiteral needs a literal, so the macro's string and "/" are pasted together at compile
    // time before the name is appended.
    return QStringLiteral(LUMO_TEST_DATA "/") + QString::fromUtf8(name);
}

// One node text per line (as UTF-8), indented two blanks per level.
std::string dumpTree(const PatientTree& tree)
{
    // Stays empty for an empty tree, which is what the rows that expect "" compare against.
    std::string out;
    // A std::function rather than a plain lambda so the lambda can call itself through the
    // captured reference; nodes are written before their children, in pre-order.
    std::function<void(const TreeNode&)> dump = [&](const TreeNode& node) {
        // A level-0 patient has no indent, its sender two blanks, the report date four and result
        // lines six; node bytes are Windows-1250, so they are converted back to UTF-8 to match the
        // literals.
        out += std::string(std::size_t(2 * node.level()), ' ') +
               Platform::fromWindows1250(node.text()).toStdString() + "\n";
        for (const auto& child : node.children())
            dump(*child);
    };
    // Only the top-level nodes are walked here; a report that lands at the top level, with no
    // patient, shows at indent 0 like a patient.
    for (const auto& patient : tree.patients())
        dump(*patient);
    return out;
}

// Sends a file to one of the two readers by its name alone, so ReaderTest rows can mix both
// formats in one list.
void readFile(TViewerReader& reader, const char* file)
{
    const QString path = dataPath(file);
    // QString::endsWith is case-sensitive by default, so only a lowercase ".11n" takes the
    // line-format path; anything else goes to the XML reader, including the "dasta" directory and
    // the missing files in the unreadable_files_add_nothing row.
    if (path.endsWith(QStringLiteral(".11n")))
        reader.ReadTextFile(path);
    else
        reader.ReadXmlFile(path);
}

// ---- SenderTypeCaption and capitals --------------------------------------------------

struct CaptionCase : TestSupport::NamedRow {
    // Converted to Windows-1250 before SenderTypeCaption sees it, as the reader would pass it.
    const char* senderLine; // UTF-8
    const char* expected;   // UTF-8
};

class CaptionTest : public testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionTest, MakesSenderText)
{
    // Round trip UTF-8 to Windows-1250, through SenderTypeCaption and back. As the rows show, the
    // first two characters pick an upper-case label, then " - " follows and then the rest after
    // the code and one blank: "LB 12345 Nemocnice" gives "BIOCHEMIE - 12345 Nemocnice". An unknown
    // or lower-case code gives an empty label, so the caption opens with " - ".
    EXPECT_EQ(
        Platform::fromWindows1250(SenderTypeCaption(Platform::windows1250(GetParam().senderLine)))
            .toStdString(),
        GetParam().expected);
}

// The first string of each row is its name, which TestSupport::RowName turns into the test name;
// blanks after the code are kept as written, and a code with nothing after it still gets the " -
// ".
INSTANTIATE_TEST_SUITE_P(
    Lines, CaptionTest,
    testing::Values(
        CaptionCase{"example", "LB 12345 Nemocnice", "BIOCHEMIE - 12345 Nemocnice"},
        CaptionCase{"KK", "KK x", "KLINIKY OBECNĚ - x"}, CaptionCase{"LA", "LA x", "PATOLOGIE - x"},
        CaptionCase{"LG", "LG x", "GENETIKA - x"}, CaptionCase{"LH", "LH x", "HEMATOLOGIE - x"},
        CaptionCase{"LI", "LI x", "IMUNOLOGIE - x"}, CaptionCase{"LJ", "LJ x", "JINÁ - x"},
        CaptionCase{"LL", "LL x", "LABORATOŘE OBECNĚ - x"},
        CaptionCase{"LM", "LM x", "MIKROBIOLOGIE - x"},
        CaptionCase{"LN", "LN x", "NUKLEÁRNÍ MEDICÍNA - x"},
        CaptionCase{"LP", "LP x", "PARAZITOLOGIE - x"},
        CaptionCase{"LT", "LT x", "TRANSFŮZOLOGIE - x"}, CaptionCase{"LV", "LV x", "VIROLOGIE - x"},
        CaptionCase{"LX", "LX x", "TOXIKOLOGIE - x"}, CaptionCase{"LY", "LY x", "MYKOLOGIE - x"},
        CaptionCase{"NN", "NN x", "ZPRÁVA Z NEMOCNIČNÍHO INFORMAČNÍHO SYSTÉMU - x"},
        CaptionCase{"PD", "PD x", "PRAKTICKÝ LÉKAŘ PRO DĚTI A DOROST - x"},
        CaptionCase{"PO", "PO x", "PRAKTICKÝ LÉKAŘ ODBORNÝ - x"},
        CaptionCase{"PP", "PP x", "PRAKTICKÝ LÉKAŘ OBECNÝ - x"},
        CaptionCase{"PV", "PV x", "PRAKTICKÝ LÉKAŘ VŠEOBECNÝ - x"},
        CaptionCase{"VR", "VR x", "RADIODIAGNOSTIKA - x"},
        CaptionCase{"VV", "VV x", "VYŠETŘENÍ OBECNÉ - x"},
        CaptionCase{"XX", "XX x", "VYŠETŘENÍ JINÉ BLÍŽE NEURČENÉ - x"},
        CaptionCase{"code_alone", "LB", "BIOCHEMIE - "},
        CaptionCase{"blank_runs_kept", "LB a   /rlb1.xml/", "BIOCHEMIE - a   /rlb1.xml/"},
        CaptionCase{"code_is_case_sensitive", "lb 1", " - 1"},
        CaptionCase{"unknown_code", "QQ Ambulance", " - Ambulance"},
        CaptionCase{"empty_line", "", " - "}),
    TestSupport::RowName{});

// A pair of UTF-8 texts: one to capitalize and its expected capitals.
struct UpperCase : TestSupport::NamedRow {
    const char* text;     // UTF-8
    const char* expected; // UTF-8
};

class UpperCase1250Test : public testing::TestWithParam<UpperCase> {};

TEST_P(UpperCase1250Test, GivesCapitals)
{
    // upperCase1250 works on Windows-1250 bytes, so both the input and the expected text are
    // converted before the comparison.
    const QByteArray text = Platform::windows1250(GetParam().text);
    EXPECT_EQ(upperCase1250(text), Platform::windows1250(GetParam().expected));
}

// Letters whose capital has a Windows-1250 byte are raised, ASCII ones included ("mmol/l" becomes
// "MMOL/L"); characters without such a capital, such as "ß" and "µ", and text already in capitals
// stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, UpperCase1250Test,
    testing::Values(UpperCase{"czech", "příliš žluťoučký kůň úpěl ďábelské ódy ň",
                              "PŘÍLIŠ ŽLUŤOUČKÝ KŮŇ ÚPĚL ĎÁBELSKÉ ÓDY Ň"},
                    UpperCase{"slovak_polish_hungarian", "ľĺŕô ąćęłńśźż őű äöü",
                              "ĽĹŔÔ ĄĆĘŁŃŚŹŻ ŐŰ ÄÖÜ"},
                    UpperCase{"no_capital_in_windows1250", "ß µ ÷ 1.5 mmol/l", "ß µ ÷ 1.5 MMOL/L"},
                    UpperCase{"capitals_stay", "NOVÁK ŠŤASTNÝ", "NOVÁK ŠŤASTNÝ"}),
    TestSupport::RowName{});

// ---- Both readers: files in order into one fresh reader ------------------------------

struct ReaderCase : TestSupport::NamedRow {
    // Read in this order into one reader, so fields left by one file reach the next.
    std::vector<const char*> files;
    // Used only through FCodePage, which the line-format rows set; the Dasta rows leave it 0.
    int codePage;
    // The whole dumpTree text, UTF-8, two blanks of indent per level.
    const char* expected;
};

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, BuildsTree)
{
    PatientTree tree;
    TViewerReader reader(tree);
    // The cast to std::uint8_t keeps 200 as 200, so the out-of-range row reaches the reader with a
    // code page past the known ones, which it reads as Windows-1250.
    reader.FCodePage = std::uint8_t(GetParam().codePage);
    // One reader for every file of the row, so a file without a patient or sender block attaches
    // to what the previous file left.
    for (const char* file : GetParam().files)
        readFile(reader, file);
    EXPECT_EQ(dumpTree(tree), GetParam().expected);
}

// Shared by the two rows that read the same Windows-1250 file and by the start of the carry-over
// row; line-format fields keep their padding blanks, unlike the XML rows, where fields are
// trimmed.
const char* const dvorakLines = "DVOŘÁK JIŘÍ ING. 7501011234\n"
                                "  BIOCHEMIE - 12345 OKB Nemocnice Příbram\n"
                                "    202209211509\n"
                                "      P|Glukóza                 |5.4|mmol/l|3.9     |5.6|S\n"
                                "      PT|Hodnota ověřena.\n"
                                "      P|Glukóza                 |81|mmol/l|3.9     |5.6|S\n"
                                "    202209220800\n"
                                "      T|Pacientka bez obtíží.\n"
                                "    202209230800\n"
                                "      Glukóza                 |81|mmol/l\n";

// In these rows the text comes from UTF-8, ISO 8859-2 and undeclared Windows-1250 documents, and
// each XML sender node ends with the "/r…xml/" tag seen in the literals; characters with no
// Windows-1250 byte come out as "?".
INSTANTIATE_TEST_SUITE_P(
    Dasta, ReaderTest,
    testing::Values(
        ReaderCase{"same_patient_from_utf8_and_windows1250",
                   {"dasta/dvorak_utf8.xml", "dasta/dvorak_cp1250.xml"},
                   0,
                   "Dvořák Jiří Ing. 7501011234\n"
                   "  BIOCHEMIE - OKB Nemocnice Příbram   /rlb12345.xml/\n"
                   "    202209211509\n"
                   "      P|Glukóza|5.4|mmol/l|3.9|5.6|S\n"
                   "      P|Kreatinin|81|µmol/l|44|104|S\n"
                   "    202209230745\n"
                   "      P|Draslík|4.1|mmol/l|3.8|5.2|S\n"
                   "      PT|Vzorek mírně hemolytický.\n"
                   "      PT|Kontrola doporučena.\n"},
        ReaderCase{"iso8859_2",
                   {"dasta/stastna_iso2.xml"},
                   0,
                   "Šťastná Alžběta  8556061234\n"
                   "  HEMATOLOGIE - Hematologie Žďár   /rlh00077.xml/\n"
                   "    202210051015\n"
                   "      P|Hemoglobin|128|g/l|120|160|B\n"},
        ReaderCase{"undeclared_windows1250",
                   {"dasta/cermak_undeclared_cp1250.xml"},
                   0,
                   "Čermák Tomáš  6107125555\n"
                   "  MIKROBIOLOGIE - Mikrobiologie Tábor   /rlm00210.xml/\n"
                   "    202210070930\n"
                   "      T|Výtěr z krku: běžná flóra.\n"},
        ReaderCase{"characters_outside_windows1250",
                   {"dasta/outside_repertoire_utf8.xml"},
                   0,
                   "Horáková Marie  6903154321\n"
                   "  BIOCHEMIE - Laboratoř Kolín   /rlb00311.xml/\n"
                   "    202210010800\n"
                   "      P|Vitamin B??|310|pmol/l|||S\n"
                   "      P|Homocystein|11|?mol/l|||S\n"},
        // The second result's value has a mistyped end tag: it closes the value's element
        // all the same, and everything after it is read, the next file too.
        ReaderCase{"fault_does_not_end_the_file",
                   {"dasta/broken_mismatch.xml", "dasta/stastna_iso2.xml"},
                   0,
                   "Horáková Marie  6903154321\n"
                   "  BIOCHEMIE - Laboratoř Kolín   /rlb00310.xml/\n"
                   "    202210020900\n"
                   "      P|Sodík|139|mmol/l|||S\n"
                   "      P|Chloridy|101|mmol/l|||S\n"
                   "    202210030900\n"
                   "      P|Draslík|4.4|mmol/l|||S\n"
                   "Šťastná Alžběta  8556061234\n"
                   "  HEMATOLOGIE - Hematologie Žďár   /rlh00077.xml/\n"
                   "    202210051015\n"
                   "      P|Hemoglobin|128|g/l|120|160|B\n"},
        // An unescaped "&" and "<" and an undeclared entity stay as written: "<0.5" must
        // never become the number 0.5.
        ReaderCase{"unescaped_characters_stay",
                   {"dasta/faults.xml"},
                   0,
                   "Malý Petr&nbsp;Pavel  7001011234\n"
                   "  BIOCHEMIE - Fyzio & Rehab Kolín   /rlb00320.xml/\n"
                   "    202210020900\n"
                   "      P|CRP|<0.5|mg/l|||S\n"
                   "      P|Sodík|139|mmol/l|||S\n"},
        // Entities are neither loaded nor expanded: the references stay as written.
        ReaderCase{"entities_neither_loaded_nor_expanded",
                   {"dasta/entities.xml"},
                   0,
                   "Malý Karel  5612241111\n"
                   "  BIOCHEMIE - &lab;   /rlb00400.xml/\n"
                   "    202211111111\n"
                   "      P|CRP|&leak;|mg/l|||S\n"
                   "      P|ALT|0.45|µkat/l|||S\n"},
        // Two v of one date: two reports; two z of one date: one. nazev_lclp after nazvy
        // names the component; s4 directly inside vrn is passed over; an empty vr is a
        // result of empty fields; a ptext opening with a line break has an empty first line.
        ReaderCase{"reports_and_results",
                   {"dasta/reports.xml"},
                   0,
                   "Nová Eva  8051010000\n"
                   "  BIOCHEMIE - Poliklinika Beroun   /rlb00500.xml/\n"
                   "    202209211509\n"
                   "      P|Cholesterol|4.8|mmol/l|||S\n"
                   "    202209211509\n"
                   "      P||||||\n"
                   "    202209220800\n"
                   "      T|\n"
                   "      T|Pacientka bez obtíží.\n"
                   "      T|Kontrola za 3 měsíce.\n"
                   "      T|Doplněno: lipidogram.\n"},
        ReaderCase{"ptext_keeps_its_blanks",
                   {"dasta/vrr_ptext.xml"},
                   0,
                   "Kučera Josef MUDr. 4402020202\n"
                   "  PATOLOGIE - Patologie Kladno   /rla00701.xml/\n"
                   "    202212011300\n"
                   "      P|Histologie|||||T\n"
                   "      PT|Materiál: kůže, excize.\n"
                   "      PT|  Závěr:   bez malignity.\n"
                   "      PT|\n"
                   "      PT|Podepsal MUDr. Vlk\n"},
        // Names stay as written; a date without time; an unknown sender type.
        ReaderCase{"names_dates_unknown_sender",
                   {"dasta/names.xml"},
                   0,
                   " Jan  \n"
                   "   - Ambulance   /rqq00600.xml/\n"
                   "    20220921\n"
                   "      P|TSH|2.1|mIU/l|||S\n"
                   "de la Cruz Ana María  6554120001\n"
                   "   - Ambulance   /rqq00600.xml/\n"
                   "    202209211030\n"
                   "      P|fT4|14|pmol/l|||S\n"},
        // The second file has no ip: its reports go to the patient of the first, and its
        // z without ptext repeats the lines of the first file's text report.
        ReaderCase{"fields_carry_over_to_the_next_file",
                   {"dasta/carry_first.xml", "dasta/carry_second.xml"},
                   0,
                   "Beneš Pavel  7001017000\n"
                   "  BIOCHEMIE - OKB Písek   /rlb00800.xml/\n"
                   "    202208011000\n"
                   "      T|Doporučeno vyšetření lipidů.\n"
                   "  PRAKTICKÝ LÉKAŘ OBECNÝ - MUDr. Lesná   /rpp00900.xml/\n"
                   "    202208030900\n"
                   "      T|Doporučeno vyšetření lipidů.\n"
                   "    202208020900\n"
                   "      P|Glukóza|6.2|mmol/l|||P\n"},
        ReaderCase{"unreadable_files_add_nothing",
                   {"dasta/empty.xml", "dasta/missing.xml", "dasta"},
                   0,
                   ""}),
    TestSupport::RowName{});

// Line-format rows: patient names are in capitals, the sender node has no file tag, and padded
// fields such as "Glukóza" and "3.9" keep their blanks.
INSTANTIATE_TEST_SUITE_P(
    LineFormat, ReaderTest,
    testing::Values(
        // Two VR of one date share a report; the second, with only two data lines, keeps
        // the limits, material, component and unit of the first; a Z without T is plain.
        ReaderCase{"windows1250", {"lineformat/dvorak_cp1250.11n"}, CpWindows1250, dvorakLines},
        ReaderCase{"code_page_out_of_range_reads_as_windows1250",
                   {"lineformat/dvorak_cp1250.11n"},
                   200,
                   dvorakLines},
        ReaderCase{"kamenicky",
                   {"lineformat/koci_kamenicky.11n"},
                   CpKamenicky,
                   "KOČÍ ČENĚK  7001011234\n"
                   "  HEMATOLOGIE - 00077 Laboratoř Třebíč\n"
                   "    202303151000\n"
                   "      P|Hemoglobin              |128|g/l|120     |160|B\n"
                   "      PT|Vzorek čirý.\n"},
        // Names lose their blanks, the birth number keeps them; "@VR " is another block;
        // CR LF and a lone CR; a "@" at the file level ends the file.
        ReaderCase{"edge_cases",
                   {"lineformat/edge_cases.11n"},
                   CpWindows1250,
                   "DELACRUZ ANAMARIA   750101 / 1234 \n"
                   "   - \n"
                   "    202301010900\n"
                   "      P||7.2||||\n"},
        ReaderCase{"block_open_at_end_of_file",
                   {"lineformat/unclosed.11n"},
                   CpWindows1250,
                   "SVOBODA PETR  1111111111\n"
                   "   - \n"},
        ReaderCase{"report_before_any_patient_at_top_level",
                   {"lineformat/vr_before_ip.11n"},
                   CpWindows1250,
                   "202209241300\n"
                   "  P||6.1||||\n"
                   "NOVY PETR  2222222222\n"
                   "   - \n"},
        // The VR before the IP joins the previous file's sender and reuses its result
        // fields; the three-line IP keeps the previous title.
        ReaderCase{"fields_carry_over_to_the_next_file",
                   {"lineformat/dvorak_cp1250.11n", "lineformat/vr_before_ip.11n"},
                   CpWindows1250,
                   "DVOŘÁK JIŘÍ ING. 7501011234\n"
                   "  BIOCHEMIE - 12345 OKB Nemocnice Příbram\n"
                   "    202209211509\n"
                   "      P|Glukóza                 |5.4|mmol/l|3.9     |5.6|S\n"
                   "      PT|Hodnota ověřena.\n"
                   "      P|Glukóza                 |81|mmol/l|3.9     |5.6|S\n"
                   "    202209220800\n"
                   "      T|Pacientka bez obtíží.\n"
                   "    202209230800\n"
                   "      Glukóza                 |81|mmol/l\n"
                   "    202209241300\n"
                   "      P|Glukóza                 |6.1|mmol/l|3.9     |5.6|S\n"
                   "NOVY PETR ING. 2222222222\n"
                   "  BIOCHEMIE - 12345 OKB Nemocnice Příbram\n"}),
    TestSupport::RowName{});

// ---- DASTA under namespaces: one document written five ways ---------------------------

// Every patient's transcript as the window shows it on selection.
Transcript transcriptOf(const PatientTree& tree)
{
    // Renders every patient with default RenderOptions into one Transcript, so two trees can be
    // compared by what the window would show and not only by node text.
    Transcript transcript;
    for (const auto& patient : tree.patients())
        RenderPatient(transcript, *patient, RenderOptions{});
    return transcript;
}

// One document of the namespace set; each one is compared with the namespace-free one.
struct NamespaceCase : TestSupport::NamedRow {
    const char* file;
};

class NamespaceTest : public testing::TestWithParam<NamespaceCase> {};

// The DASTA namespaces are read under any prefix or as the default one; the elements of
// another namespace are passed over, also where they share a DASTA name.
TEST_P(NamespaceTest, GivesTheTreeAndTranscriptOfTheDocumentWithoutNamespaces)
{
    // The temporary reader is gone at the end of the statement, but the tree it filled belongs to
    // the test and stays.
    PatientTree expected;
    TViewerReader(expected).ReadXmlFile(dataPath("dasta/ns_none.xml"));
    PatientTree tree;
    TViewerReader(tree).ReadXmlFile(dataPath(GetParam().file));

    // A fixed literal as well as the comparison below, so a damaged ns_none.xml cannot make both
    // sides match by being wrong in the same way.
    EXPECT_EQ(dumpTree(tree), "Horká Marie Mgr. 6506061234\n"
                              "  BIOCHEMIE - OKB Strakonice   /rlb00810.xml/\n"
                              "    202303010730\n"
                              "      P|Glukóza|7.1|mmol/l|3.9|5.6|S\n"
                              "      PT|Nalačno.\n"
                              "    202303021000\n"
                              "      T|Bez nálezu.\n"
                              "      T|Kontrola za rok.\n");
    // Transcript must support ==; this catches differences that dumpTree does not show, such as
    // anything the renderer takes from node data other than the text.
    EXPECT_EQ(transcriptOf(tree), transcriptOf(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, NamespaceTest,
    testing::Values(NamespaceCase{"no_namespace", "dasta/ns_none.xml"},
                    NamespaceCase{"default_namespaces", "dasta/ns_default.xml"},
                    NamespaceCase{"prefixed", "dasta/ns_prefixed.xml"},
                    NamespaceCase{"mixed_prefixes_and_default", "dasta/ns_mixed.xml"},
                    NamespaceCase{"foreign_elements_with_dasta_names", "dasta/ns_foreign.xml"}),
    TestSupport::RowName{});

// Node text is stored as Windows-1250 bytes whatever the source encoding: a UTF-8 XML file and a
// Kamenický line-format file both end up as single-byte text.
TEST(ReaderBytesTest, CzechLettersAreWindows1250Bytes)
{
    PatientTree xmlTree;
    TViewerReader xmlReader(xmlTree);
    xmlReader.ReadXmlFile(dataPath("dasta/dvorak_utf8.xml"));
    ASSERT_EQ(xmlTree.patients().size(), 1u);
    // The expected text is written with hex escapes because the test checks bytes, not what a
    // UTF-8 literal would give.
    EXPECT_EQ(xmlTree.patients()[0]->text(), QByteArray("Dvo\xF8\xE1k Ji\xF8\xED Ing. 7501011234"));

    // Kamenický 0x87 is č: 0xE8 in a comment line, 0xC8 (Č) in a name, which is in capitals.
    PatientTree tree;
    TViewerReader reader(tree);
    reader.FCodePage = CpKamenicky;
    reader.ReadTextFile(dataPath("lineformat/koci_kamenicky.11n"));
    ASSERT_EQ(tree.patients().size(), 1u);
    // Walks patient, then sender, then the first report; its second child is the comment line that
    // follows the result.
    const TreeNode& koci = *tree.patients()[0];
    EXPECT_EQ(koci.text(), QByteArray("KO\xC8\xCD \xC8\x45N\xCCK  7001011234"));
    const TreeNode& report = *koci.children().at(0)->children().at(0);
    ASSERT_EQ(report.children().size(), 2u);
    EXPECT_EQ(report.children()[1]->text(), QByteArray("PT|Vzorek \xE8ir\xFD."));
}

// Unlike ReadXmlFile, which adds nothing and returns for a missing file or a directory (see
// unreadable_files_add_nothing), ReadTextFile throws InOutError for both and adds no nodes.
TEST(ReaderErrorTest, LineFormatFileThatCannotBeOpenedThrows)
{
    PatientTree tree;
    TViewerReader reader(tree);
    EXPECT_THROW(reader.ReadTextFile(dataPath("lineformat/missing.11n")), InOutError);
    EXPECT_THROW(reader.ReadTextFile(dataPath("lineformat")), InOutError);
    EXPECT_TRUE(tree.isEmpty());
}

// ---- ScanDirectory and LoadFiles -----------------------------------------------------

struct DirectoryCase : TestSupport::NamedRow {
    // Relative to the test data directory; "import/missing" does not exist.
    const char* directory;
    // dumpTree of the whole tree after loading, with patients in sorted order.
    const char* expected;
};

class LoadFilesTest : public testing::TestWithParam<DirectoryCase> {};

TEST_P(LoadFilesTest, BuildsSortedTree)
{
    PatientTree tree;
    TViewerReader reader(tree);
    // LoadFiles gets the code page as an argument and uses it for the .11n files it finds.
    reader.LoadFiles(dataPath(GetParam().directory), CpWindows1250);
    EXPECT_EQ(dumpTree(tree), GetParam().expected);
}

// Extensions are matched without regard to case (A.XML, B.11N), hidden files are read, other
// extensions and directories are skipped; files are read in name order, but the patients in the
// tree end up sorted by name. An empty or missing directory gives an empty tree with no error.
INSTANTIATE_TEST_SUITE_P(Directories, LoadFilesTest,
                         testing::Values(
                             // .skryty.xml, A.XML and B.11N are read in this order (B.11N takes the
                             // sender and the result fields from A.XML); C.xml.bak, poznamky.txt
                             // and the directory d.xml are not.
                             DirectoryCase{"extensions_hidden_and_directories", "import/mixed",
                                           "DVOŘÁK PETR  6001012222\n"
                                           "  BIOCHEMIE - OKB Mělník   /rlb00001.xml/\n"
                                           "    202209020800\n"
                                           "      P|Urea|4.2|mmol/l|||S\n"
                                           "Novák Jan  5501011111\n"
                                           "  BIOCHEMIE - OKB Mělník   /rlb00001.xml/\n"
                                           "    202209010800\n"
                                           "      P|Urea|5.1|mmol/l|||S\n"
                                           "Skrytý Soubor  3333333333\n"
                                           "  BIOCHEMIE - OKB Mělník   /rlb00005.xml/\n"
                                           "    202209050800\n"
                                           "      P|Urea|6.0|mmol/l|||S\n"},
                             // A.xml, b.xml, C.xml: names in order regardless of letter case.
                             DirectoryCase{"files_in_name_order", "import/order",
                                           "Veselá Hana  7755051234\n"
                                           "  BIOCHEMIE - OKB Mělník   /rlb00010.xml/\n"
                                           "    202209010800\n"
                                           "      P|Glukóza|5.0|mmol/l|||S\n"
                                           "    202209020800\n"
                                           "      P|Glukóza|5.5|mmol/l|||S\n"
                                           "    202209030800\n"
                                           "      P|Glukóza|6.0|mmol/l|||S\n"},
                             DirectoryCase{"no_received_files", "import/none", ""},
                             DirectoryCase{"missing_directory", "import/missing", ""}),
                         TestSupport::RowName{});

// LoadFiles stops at the first line-format file it cannot open and throws; the patients read so
// far stay in the tree in file order, so sorting only happens after the last file.
TEST(LoadFilesErrorTest, UnreadableLineFormatFileStopsTheLoadUnsorted)
{
    // A temporary directory, since a link to nothing can't live in the test data.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QFile::copy fails if the target exists, so the fresh directory matters; an ASSERT here stops
    // the test if a fixture is missing.
    for (const char* name : {"a.xml", "c.xml"}) {
        ASSERT_TRUE(QFile::copy(dataPath("import/ioerror/") + QString::fromUtf8(name),
                                dir.filePath(QString::fromUtf8(name))));
    }
    // A link to nothing: listed, not a directory, cannot be opened.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing-target")),
                            dir.filePath(QStringLiteral("b.11n"))));

    PatientTree tree;
    TViewerReader reader(tree);
    try {
        reader.LoadFiles(dir.path(), CpWindows1250);
        // Reached only if LoadFiles returns without throwing.
        FAIL() << "no error";
    } catch (const InOutError& error) {
        // The error carries the path of the file that failed, so the caller can name it.
        EXPECT_TRUE(error.fileName().endsWith(QStringLiteral("/b.11n")));
    }
    // a.xml's patients in file order (Zedník before Adámek), c.xml never read.
    EXPECT_EQ(dumpTree(tree), "Zedník Ota  4401014444\n"
                              "  BIOCHEMIE - OKB Mělník   /rlb00020.xml/\n"
                              "    202209010800\n"
                              "      P|Urea|7.0|mmol/l|||S\n"
                              "Adámek Jiří  4501015555\n"
                              "  BIOCHEMIE - OKB Mělník   /rlb00020.xml/\n"
                              "    202209010800\n"
                              "      P|Urea|6.5|mmol/l|||S\n");
}

// Writes `content` into the file `name` (any bytes) of `directory`.
void writeRawFile(const QString& directory, const QByteArray& name, const QByteArray& content)
{
    // Goes through POSIX open and write with the name as raw bytes, so a name that is not valid
    // UTF-8 reaches the file system unchanged; only the directory part is encoded with
    // QFile::encodeName.
    const QByteArray path = QFile::encodeName(directory) + '/' + name;
    // O_TRUNC lets a second call replace a file's contents; mode 0644 keeps it readable.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ASSERT in a helper returns only from the helper, which is why it returns void; the caller
    // goes on, but the test is already marked failed.
    ASSERT_GE(fd, 0) << path.toStdString();
    // write returns a signed count; a short or failed write shows up as a mismatch with the byte
    // size.
    EXPECT_EQ(::write(fd, content.constData(), std::size_t(content.size())), content.size());
    ::close(fd);
}

// Gives an empty array when the file cannot be opened, so callers check isEmpty before using it.
QByteArray dataFile(const char* name)
{
    QFile file(dataPath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names in Latin-2 bytes (Černý, Žluťoučký), as a Windows share or an old archive gives them,
// are listed and read like any other.
TEST(LoadFilesNamesTest, NamesThatAreNotUtf8AreRead)
{
    // Two directories with the same contents: one with plain ASCII names, one with Latin-2 byte
    // names and a capital .11N extension.
    QTemporaryDir plain;
    QTemporaryDir latin2;
    ASSERT_TRUE(plain.isValid() && latin2.isValid());
    const QByteArray xml = dataFile("dasta/dvorak_utf8.xml");
    const QByteArray lines = dataFile("lineformat/dvorak_cp1250.11n");
    // Without this an absent fixture would write empty files and both trees would compare equal
    // while empty.
    ASSERT_FALSE(xml.isEmpty() || lines.isEmpty());
    writeRawFile(plain.path(), "a.xml", xml);
    writeRawFile(plain.path(), "b.11n", lines);
    // The literal is split because a hex escape takes every hex digit after it, and the "e" that
    // follows would otherwise join the escape.
    writeRawFile(latin2.path(),
                 "a\xC8"
                 "ern\xFD.xml",
                 xml);
    // Each name still starts with "a" or "b", so both directories are read in the same order and
    // the line-format file follows the XML one in each.
    writeRawFile(latin2.path(), "b\xAEluto\xE8k\xFD.11N", lines);

    PatientTree expected;
    TViewerReader(expected).LoadFiles(plain.path(), CpWindows1250);
    PatientTree tree;
    TViewerReader reader(tree);
    reader.LoadFiles(latin2.path(), CpWindows1250);
    // listDirectoryFiles takes the directory as encoded bytes; both byte-named files must be
    // listed.
    EXPECT_EQ(listDirectoryFiles(QFile::encodeName(latin2.path())).size(), 2);
    EXPECT_EQ(dumpTree(tree), dumpTree(expected));
    // The two trees must be equal and not empty, so an unreadable directory can't pass by giving
    // two empty dumps.
    EXPECT_NE(dumpTree(expected), "");
}

// A line longer than a value may be is cut at the bound; the lines after it are read.
TEST(LineFormatBoundTest, OverlongLineIsCut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file holds a VR block with a date line, a value line of MaxValueLength + 5000 digits, an
    // empty line, then a 16-character limits line, all with CR LF line ends.
    const QByteArray file = "@VR\r\n010120220800\r\n" + QByteArray(MaxValueLength + 5000, '7') +
                            "\r\n\r\n3.9     5.6     \r\n@\r\n";
    // Written through writeRawFile so the bytes, CR LF included, reach the file unchanged.
    writeRawFile(dir.path(), "long.11n", file);
    PatientTree tree;
    TViewerReader reader(tree);
    reader.ReadTextFile(dir.filePath(QStringLiteral("long.11n")));
    // The value is cut to exactly MaxValueLength; the size is checked first so a failure prints a
    // short message rather than the whole array.
    EXPECT_EQ(reader.FValue.size(), MaxValueLength);
    EXPECT_EQ(reader.FValue, QByteArray(MaxValueLength, '7'));
    // The limits line after the cut value is still read: its first eight characters, padding
    // included, are the lower limit and the next eight the upper one.
    EXPECT_EQ(reader.FLowerLimit, "3.9     ");
    EXPECT_EQ(reader.FUpperLimit, "5.6     ");
}

// ---- The sender line of a line-format file ------------------------------------------

// A sender block naming `name`; an empty sender block repeats the name before it.
QByteArray senderBlock(const QByteArray& name)
{
    // The first "@" closes the inner "@A" block and the second closes "@IS".
    return "@IS\n@A\n00064173\n" + name + "\n@\n@\n";
}

// 500 empty sender blocks, each repeating the name before it, to show that repeats don't grow the
// sender line.
const QByteArray emptySenderBlocks = QByteArray("@IS\n@\n").repeated(500);

struct SenderLineCase : TestSupport::NamedRow {
    // Inserted between the @PM block and the @IP block of the test file.
    QByteArray senderBlocks;
    // The whole FSenderLine expected after the read.
    QByteArray expectedLine;
};

class SenderLineTest : public testing::TestWithParam<SenderLineCase> {};

// The sender line gathers " label name" of each sender block; it feeds the sender node of
// every patient after it, and stays in the reader for the files that follow.
TEST_P(SenderLineTest, IsBoundedByWhatTheFileNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is a @PM block whose " LB12345" line gives the "LB" that opens the sender line and
    // the "12345" each sender block adds, then the sender blocks of the row, then one patient
    // block.
    writeRawFile(dir.path(), "senders.11n",
                 "@PM\nDS 4.00\n LB12345\n@\n" + GetParam().senderBlocks +
                     "@IP\n6001012222\nPETR\nNOVY\n@\n");
    PatientTree tree;
    TViewerReader reader(tree);
    reader.ReadTextFile(dir.filePath(QStringLiteral("senders.11n")));

    // Sizes first, for a short message when lines of tens of kilobytes differ.
    EXPECT_EQ(reader.FSenderLine.size(), GetParam().expectedLine.size());
    EXPECT_EQ(reader.FSenderLine, GetParam().expectedLine);
    ASSERT_EQ(tree.patients().size(), 1u);
    const TreeNode& patient = *tree.patients()[0];
    ASSERT_EQ(patient.children().size(), 1u);
    // The patient's only child is the caption of the full sender line, so the bound on the line
    // also bounds that node's text.
    EXPECT_EQ(patient.children()[0]->text(), SenderTypeCaption(GetParam().expectedLine));
}

// Longer than MaxSenderLineLength on its own, as the cut rows expect.
const QByteArray longName(20000, 'N');
// About a million bytes, so even one name read from the file is longer than the bound.
const QByteArray fileLongName(997000, 'N'); // with the blocks, a file of 1 MB

// A sender equal to the one before it is not added again, but alternating senders are: each A and
// B block adds its part, so the line grows until it is cut at MaxSenderLineLength.
// QByteArray::first gives the expected prefix.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SenderLineTest,
    testing::Values(
        SenderLineCase{"one_sender", senderBlock("OKB Pisek"), "LB 12345 OKB Pisek"},
        SenderLineCase{"different_senders_are_all_kept",
                       senderBlock("OKB Pisek") + senderBlock("OKB Tabor"),
                       "LB 12345 OKB Pisek 12345 OKB Tabor"},
        SenderLineCase{"repeated_sender_is_kept_once", senderBlock("OKB Pisek") + emptySenderBlocks,
                       "LB 12345 OKB Pisek"},
        SenderLineCase{"long_name_repeated_is_cut_at_the_bound",
                       senderBlock(longName) + emptySenderBlocks,
                       ("LB 12345 " + longName).first(MaxSenderLineLength)},
        SenderLineCase{"name_filling_a_file_repeated_is_cut_at_the_bound",
                       senderBlock(fileLongName) + emptySenderBlocks,
                       ("LB 12345 " + fileLongName).first(MaxSenderLineLength)},
        SenderLineCase{"alternating_senders_stop_at_the_bound",
                       (senderBlock("Laborator A") + senderBlock("Laborator B")).repeated(1000),
                       ("LB" + QByteArray(" 12345 Laborator A 12345 Laborator B").repeated(1000))
                           .first(MaxSenderLineLength)}),
    TestSupport::RowName{});

// clearTree removes every node and resets the node pointers, but keeps the sender line and result
// fields, as the read after it shows.
TEST(ClearTreeTest, NodesGoWorkingFieldsStay)
{
    PatientTree tree;
    TViewerReader reader(tree);
    reader.LoadFiles(dataPath("import/mixed"), CpWindows1250);
    reader.clearTree();
    EXPECT_TRUE(tree.isEmpty());
    // These are checked because nodes added after clearing would otherwise hang under nodes that
    // are gone.
    EXPECT_EQ(reader.FPatientNode, nullptr);
    EXPECT_EQ(reader.FSenderNode, nullptr);
    EXPECT_EQ(reader.FReportNode, nullptr);

    // No sender node now: the report goes to the top level, with the result fields and
    // the sender line of the earlier load.
    reader.ReadTextFile(dataPath("lineformat/vr_before_ip.11n"));
    // With no patient node the report goes to the top level ahead of the patient; its result uses
    // the Urea fields from the earlier load, and the patient's sender node comes from the kept
    // sender line.
    EXPECT_EQ(dumpTree(tree), "202209241300\n"
                              "  P|Urea|6.1|mmol/l|||S\n"
                              "NOVY PETR  2222222222\n"
                              "  BIOCHEMIE - OKB Mělník   /rlb00001.xml/\n");
}

struct SortCase : TestSupport::NamedRow {
    const char* locale;
    // Turned into Windows-1250 before they are added, as the readers store them.
    std::vector<const char*> patients; // UTF-8, in the order they are added
    std::vector<const char*> expected;
};

class SortPatientNodesTest : public testing::TestWithParam<SortCase> {};

TEST_P(SortPatientNodesTest, OrdersByLocale)
{
    PatientTree tree;
    // Each text becomes a top-level node; the tree is not sorted until sortPatientNodes is called.
    for (const char* text : GetParam().patients)
        tree.FindOrAddNode(nullptr, Platform::windows1250(text), true);
    // Sorting follows the locale's collation of the text and not byte values, so letters with
    // diacritics sort next to their base letters.
    sortPatientNodes(tree, QLocale(QString::fromUtf8(GetParam().locale)));
    std::vector<std::string> order;
    for (const auto& patient : tree.patients())
        order.push_back(Platform::fromWindows1250(patient->text()).toStdString());
    EXPECT_EQ(order,
              std::vector<std::string>(GetParam().expected.begin(), GetParam().expected.end()));
}

// Under en_US "Č" sorts with C ahead of D; under cs_CZ "Č" follows C and "Ch" follows H; names
// that differ only in case are kept apart, lower case first.
INSTANTIATE_TEST_SUITE_P(Locales, SortPatientNodesTest,
                         testing::Values(SortCase{"diacritics_not_by_byte",
                                                  "en_US",
                                                  {"NOVÁK JAN", "DVOŘÁK PETR", "ČERNÝ KAREL"},
                                                  {"ČERNÝ KAREL", "DVOŘÁK PETR", "NOVÁK JAN"}},
                                         SortCase{"czech_letters",
                                                  "cs_CZ",
                                                  {"Chalupa", "Horák", "Čapek", "Cibulka"},
                                                  {"Cibulka", "Čapek", "Horák", "Chalupa"}},
                                         SortCase{"case_sensitive",
                                                  "cs_CZ",
                                                  {"NOVÁK JAN", "Novák Jan", "novák jan"},
                                                  {"novák jan", "Novák Jan", "NOVÁK JAN"}}),
                         TestSupport::RowName{});

} // namespace
} // namespace Viewer
