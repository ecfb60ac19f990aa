/*
 * Runs the view subcommand in process through the fixture's run and checks what it prints. The
 * input is the viewer's or the viewer window's fixture directories, or a fresh import directory of
 * copied files. Text cases compare the whole standard output with transcripts. PDF cases compare
 * page counts and check that --pdf leaves the text output unchanged, and failing cases expect one
 * error line with a given exit code. Printing is installed once, during static initialization,
 * before any test runs; imports and PDFs are written under the fixture's dir.
 */
#include "cli/cli.h"
#include "cli/viewpdf.h"
#include "tests/cli/clirun.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace {

// These tests print in process, as lumomail-cli-pdf does.
const bool printingInstalled = (Cli::installViewPrinting(), true);

// The received files are the viewer's fixtures.
QString viewerData(const char* name)
{
    // Resolves against LUMO_TEST_DATA and collapses the .. steps, so viewerData("import/none") is
    // the viewer's data/import/none directory.
    return QDir::cleanPath(QStringLiteral(LUMO_TEST_DATA "/../../viewer/data/") +
                           QString::fromUtf8(name));
}

QString viewerUiData(const char* name)
{
    return QDir::cleanPath(QStringLiteral(LUMO_TEST_DATA "/../../viewerui/data/") +
                           QString::fromUtf8(name));
}

// A fixture directory: "@name" of the viewer window's tests, else of the viewer's.
QString fixtureDirectory(const char* name)
{
    // "@results" drops its first character and names the viewer window's results directory; a name
    // without @ is taken from the viewer's data.
    return name[0] == '@' ? viewerUiData(name + 1) : viewerData(name);
}

using TestSupport::pdfPageCount;

using CliSupport::CliRun;

::testing::AssertionResult isOneViewErrorLine(const CliRun& run)
{
    // Every view error line must begin with this prefix.
    return CliSupport::isOneErrorLine(run, "lumomail-cli: view: ");
}

class ViewTest : public CliSupport::CliFixture {
protected:
    // A directory holding copies of the given fixture files, under their own names.
    QString importOf(const std::vector<const char*>& files)
    {
        // This is always the same import directory, so a second call in one test adds to the files
        // of the first.
        const QString import = dir.filePath(QStringLiteral("import"));
        QDir().mkpath(import);
        for (const char* file : files) {
            const QString source = viewerData(file);
            // Files keep only their base name, so dasta/dvorak_utf8.xml becomes
            // import/dvorak_utf8.xml. QFile::copy does not overwrite, so two sources with one base
            // name would fail here. A failed copy is only an expectation naming the file, and the
            // test goes on with the rest.
            EXPECT_TRUE(
                QFile::copy(source, import + QLatin1Char('/') + QFileInfo(source).fileName()))
                << file;
        }
        return import;
    }
};

// Four blanks and 80 "-".
#define RULE                                                                                       \
    "    --------------------------------------------------------------------------------\n"

// Each patient has a heading, a laboratory line and dated blocks, each block closed by RULE, with
// a note indented under the result it belongs to.
const char* const resultsTranscripts =
    "DVOŘÁK PETR  6001012222\n"
    "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
    "    22.09.2022 08:00\n"
    "      Urea                          4.2       mmol/l        2.8  -  8.1     Sérum\n" RULE
    "    23.09.2022 08:00\n"
    "      Hemoglobin                    128       g/l         120.   -160.      Krev\n" RULE
    "NOVÁK JAN  5501011111\n"
    "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
    "    21.09.2022 15:09\n"
    "      Glukóza                       6 H       mmol/l        3.9  -  5.6     Sérum\n"
    "      Draslík                       3 L       mmol/l        3.8  -  5.2     Sérum\n"
    "      CRP                           <0.5      mg/l          0.   -  5.      Sérum\n"
    "        Srovnat s RTG hrudníku.\n" RULE;

// Shared by the --codepage 4 case and the settings test, so the option and the CodePage setting
// must give the same text.
const char* const kociTranscript =
    "KOČÍ ČENĚK  7001011234\n"
    "  HEMATOLOGIE - 00077 Laboratoř Třebíč\n"
    "    15.03.2023 10:00\n"
    "      Hemoglobin                    128       g/l         120.   -160.      Krev\n"
    "        Vzorek čirý.\n" RULE;

// directory wins when set; files is read only when directory is nullptr.
struct ViewCase : TestSupport::NamedRow {
    const char* directory;          // a fixture directory as it is (fixtureDirectory), or
    std::vector<const char*> files; // fixture files copied into a fresh one
    std::vector<const char*> options;
    const char* expected; // standard output, UTF-8
};

class ViewOutputTest : public ViewTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewOutputTest, PrintsThePatientsInTreeOrder)
{
    const ViewCase& c = GetParam();
    // A fixture directory is used in place; otherwise the listed files are copied into a new
    // import directory.
    QStringList arguments{QStringLiteral("view"),
                          c.directory ? fixtureDirectory(c.directory) : importOf(c.files)};
    for (const char* option : c.options)
        arguments.append(QString::fromUtf8(option));
    const CliRun result = run(arguments);
    // Standard error is printed on a failing status to show why.
    EXPECT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(result.out, QByteArray(c.expected));
    EXPECT_TRUE(result.err.isEmpty());
}

// In the tree case, dates appear as compact digit strings and results as pipe-separated fields
// with the range bounds as plain numbers, so 120. becomes 120. no_received_files expects status 0
// and no output at all.
INSTANTIATE_TEST_SUITE_P(
    Directories, ViewOutputTest,
    ::testing::Values(
        // NOVÁK is read first; the sort puts DVOŘÁK before him. Colours do not show in text,
        // marks and "<0.5" do.
        ViewCase{"patients_sorted", "@results", {}, {}, resultsTranscripts},
        ViewCase{"tree",
                 "@results",
                 {},
                 {"--tree"},
                 "DVOŘÁK PETR  6001012222\n"
                 "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
                 "    202209220800\n"
                 "      P|Urea|4.2|mmol/l|2.8|8.1|S\n"
                 "    202209230800\n"
                 "      P|Hemoglobin|128|g/l|120|160|B\n"
                 "NOVÁK JAN  5501011111\n"
                 "  BIOCHEMIE - OKB Kolín   /rlb00042.xml/\n"
                 "    202209211509\n"
                 "      P|Glukóza|6|mmol/l|3.9|5.6|S\n"
                 "      P|Draslík|3|mmol/l|3.8|5.2|S\n"
                 "      P|CRP|<0.5|mg/l|0|5|S\n"
                 "      PT|Srovnat s RTG hrudníku.\n"},
        // One patient node from both files, Czech letters from either encoding; the
        // Windows-1250 file comes first in name order.
        ViewCase{
            "same_patient_from_utf8_and_windows1250",
            nullptr,
            {"dasta/dvorak_utf8.xml", "dasta/dvorak_cp1250.xml"},
            {},
            "Dvořák Jiří Ing. 7501011234\n"
            "  BIOCHEMIE - OKB Nemocnice Příbram   /rlb12345.xml/\n"
            "    23.09.2022 07:45\n"
            "      Draslík                       4.1       mmol/l        3.8  -  5.2     Sérum\n"
            "        Vzorek mírně hemolytický.\n"
            "        Kontrola doporučena.\n" RULE "    21.09.2022 15:09\n"
            "      Glukóza                       5.4       mmol/l        3.9  -  5.6     Sérum\n"
            "      Kreatinin                     81        µmol/l       44.   -104.      "
            "Sérum\n" RULE},
        // 0x87 of Kamenický is "č".
        ViewCase{"kamenicky_line_format",
                 nullptr,
                 {"lineformat/koci_kamenicky.11n"},
                 {"--codepage", "4"},
                 kociTranscript},
        // A.XML and B.11N are read, C.xml.bak, poznamky.txt and the directory d.xml not.
        ViewCase{"extensions_and_directories",
                 "import/mixed",
                 {},
                 {},
                 "DVOŘÁK PETR  6001012222\n"
                 "  BIOCHEMIE - OKB Mělník   /rlb00001.xml/\n"
                 "    02.09.2022 08:00\n"
                 "      Urea                          4.2       mmol/l         .   -   .      "
                 "Sérum\n" RULE "Novák Jan  5501011111\n"
                 "  BIOCHEMIE - OKB Mělník   /rlb00001.xml/\n"
                 "    01.09.2022 08:00\n"
                 "      Urea                          5.1       mmol/l         .   -   .      "
                 "Sérum\n" RULE "Skrytý Soubor  3333333333\n"
                 "  BIOCHEMIE - OKB Mělník   /rlb00005.xml/\n"
                 "    05.09.2022 08:00\n"
                 "      Urea                          6.0       mmol/l         .   -   .      "
                 "Sérum\n" RULE},
        ViewCase{"reports_in_file_name_order",
                 "import/order",
                 {},
                 {},
                 "Veselá Hana  7755051234\n"
                 "  BIOCHEMIE - OKB Mělník   /rlb00010.xml/\n"
                 "    01.09.2022 08:00\n"
                 "      Glukóza                       5.0       mmol/l         .   -   .      "
                 "Sérum\n" RULE "    02.09.2022 08:00\n"
                 "      Glukóza                       5.5       mmol/l         .   -   .      "
                 "Sérum\n" RULE "    03.09.2022 08:00\n"
                 "      Glukóza                       6.0       mmol/l         .   -   .      "
                 "Sérum\n" RULE},
        ViewCase{"no_received_files", "import/none", {}, {}, ""}),
    TestSupport::RowName{});

// The setting written by the first run is read by the second, which is given no --codepage. Both
// runs share the fixture, and the file decodes to kociTranscript only with code page 4.
TEST_F(ViewTest, CodePageComesFromTheSettings)
{
    ASSERT_EQ(run({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("CodePage"),
                   QStringLiteral("4")})
                  .status,
              0);
    const CliRun result =
        run({QStringLiteral("view"), importOf({"lineformat/koci_kamenicky.11n"})});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, QByteArray(kociTranscript));
}

// One page for the list plus one per patient: @results with two patients gives 3, import/mixed
// with three gives 4, and import/none gives 1 for the list alone.
struct PdfCase : TestSupport::NamedRow {
    const char* directory; // as for fixtureDirectory
    int pages;             // the identities list, then one page per patient
};

class ViewPdfTest : public ViewTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(ViewPdfTest, ListThenEachPatientFromANewPage)
{
    const QString directory = fixtureDirectory(GetParam().directory);
    const QString pdf = dir.filePath(QStringLiteral("view.pdf"));
    // A run without --pdf comes first, so the PDF run can be shown to print the very same text.
    const CliRun plain = run({QStringLiteral("view"), directory});
    const CliRun result = run({QStringLiteral("view"), directory, QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(result.status, 0) << result.err.constData();
    EXPECT_TRUE(result.err.isEmpty());
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(pdfPageCount(pdf), GetParam().pages);
}

INSTANTIATE_TEST_SUITE_P(Directories, ViewPdfTest,
                         ::testing::Values(PdfCase{"two_patients", "@results", 3},
                                           PdfCase{"three_patients", "import/mixed", 4},
                                           PdfCase{"no_patient", "import/none", 1}),
                         TestSupport::RowName{});

TEST_F(ViewTest, UnreadableLineFormatFileIsOneErrorLine)
{
    // a.xml and c.xml are readable, while b.11n is a dangling symbolic link that is listed like a
    // file but fails on open. That one file makes the whole view fail with DataError, naming the
    // file and printing no patient at all.
    const QString import = importOf({"import/ioerror/a.xml", "import/ioerror/c.xml"});
    // Listed, not a directory, cannot be opened.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing-target")),
                            import + QStringLiteral("/b.11n")));
    const CliRun result = run({QStringLiteral("view"), import});
    EXPECT_EQ(result.status, Cli::DataError);
    EXPECT_TRUE(isOneViewErrorLine(result));
    EXPECT_TRUE(result.err.contains("/b.11n")) << result.err.constData();
    EXPECT_TRUE(result.out.isEmpty());
}

// A nonexistent directory gives DataError, while a PDF that cannot be written, here into a missing
// no directory, gives IoError. import/none has no patients, so that failure comes from the file
// alone.
TEST_F(ViewTest, MissingDirectoryAndUnwritablePdfAreOneErrorLine)
{
    const CliRun missing = run({QStringLiteral("view"), dir.filePath(QStringLiteral("none"))});
    EXPECT_EQ(missing.status, Cli::DataError);
    EXPECT_TRUE(isOneViewErrorLine(missing));

    const CliRun pdf = run({QStringLiteral("view"), viewerData("import/none"),
                            QStringLiteral("--pdf"), dir.filePath(QStringLiteral("no/such.pdf"))});
    EXPECT_EQ(pdf.status, Cli::IoError);
    EXPECT_TRUE(isOneViewErrorLine(pdf));
}

struct BadView : TestSupport::NamedRow {
    std::vector<const char*> arguments; // "DIR" stands for an existing directory
};

class ViewUsageTest : public ViewTest, public ::testing::WithParamInterface<BadView> {};

TEST_P(ViewUsageTest, IsRefusedWithOneLine)
{
    QStringList arguments{QStringLiteral("view")};
    for (const char* argument : GetParam().arguments) {
        // "DIR" is swapped for the viewer's import/order directory, which the text cases show to
        // be viewable, so the refusal comes from the other arguments.
        arguments.append(qstrcmp(argument, "DIR") == 0 ? viewerData("import/order")
                                                       : QString::fromUtf8(argument));
    }
    const CliRun result = run(arguments);
    EXPECT_EQ(result.status, Cli::Usage);
    EXPECT_TRUE(isOneViewErrorLine(result));
    EXPECT_TRUE(result.out.isEmpty());
}

// --codepage 7 is refused, while 0 and 4 are accepted elsewhere; a second directory, a missing
// value or an unknown option is refused the same way.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewUsageTest,
    ::testing::Values(BadView{"no_directory", {}}, BadView{"two_directories", {"DIR", "DIR"}},
                      BadView{"code_page_out_of_range", {"DIR", "--codepage", "7"}},
                      BadView{"code_page_not_a_number", {"DIR", "--codepage", "x"}},
                      BadView{"code_page_without_value", {"DIR", "--codepage"}},
                      BadView{"pdf_without_file", {"DIR", "--pdf"}},
                      BadView{"unknown_option", {"DIR", "--colour"}}),
    TestSupport::RowName{});

TEST_F(ViewTest, HelpTellsTheOptions)
{
    const CliRun help = run({QStringLiteral("view"), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    // view --help succeeds with its usage line first, and the top-level help lists view among the
    // commands.
    EXPECT_TRUE(help.out.startsWith("Usage: lumomail-cli view DIR [--codepage N] [--tree] "
                                    "[--pdf FILE]\n"));
    EXPECT_TRUE(run({QStringLiteral("--help")}).out.contains("\n  view DIR "));
}

} // namespace
