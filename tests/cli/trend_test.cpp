// lumomail-cli view --trend as a process of its own: a patient's results over time from the
// received files of several patients.
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What one run left: its exit code, or -1 with a note in err when it crashed or ran past a minute,
// and both outputs decoded as UTF-8.
struct Result {
    int status;
    QString out;
    QString err;
};

class TrendCliTest : public testing::Test {
protected:
    // Each test gets its own temporary directory; it is declared before import because import's
    // initializer uses it, and members are initialized in declaration order.
    QTemporaryDir dir;
    QString import = dir.filePath(QStringLiteral("import"));

    // Flattens the trend fixtures into one import directory by copying every file of every group
    // subdirectory as group_file, so x.xml of group a lands as import/a_x.xml and like names from
    // different groups stay apart.
    void SetUp() override
    {
        // The trend fixtures of the viewer's tests side by side: five patients' files.
        const QDir fixtures(
            QDir::cleanPath(QStringLiteral(LUMO_TEST_DATA "/../../viewer/data/trend")));
        ASSERT_TRUE(QDir().mkpath(import));
        // With a wrong path to the fixtures, the import would stay empty and the fault would show
        // only as wrong output in every case.
        ASSERT_FALSE(fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        for (const QString& group : fixtures.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir files(fixtures.filePath(group));
            // QFile::copy does not overwrite, so a target that already exists fails the assertion,
            // which in SetUp ends the test before its body runs.
            for (const QString& file : files.entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(files.filePath(file), import + u'/' + group + u'_' + file));
        }
    }

    // Starts the CLI binary as its own process with LUMOMAIL_REGISTRY and LUMOMAIL_HOME pointed
    // into this test's temporary directory, so runs within one test share that state and no other
    // test sees it. Every call begins with view, the import directory and --codepage 0, and the
    // given arguments follow.
    Result cli(QStringList arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMOMAIL_REGISTRY"),
                           dir.filePath(QStringLiteral("r.reg")));
        environment.insert(QStringLiteral("LUMOMAIL_HOME"), dir.filePath(QStringLiteral("lumo/")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(LUMOMAIL_CLI),
                      QStringList{QStringLiteral("view"), import, QStringLiteral("--codepage"),
                                  QStringLiteral("0")} +
                          arguments);
        // Waits at most 60000 ms; a timeout or an abnormal exit becomes status -1 rather than a
        // meaningless exit code.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {-1, {}, QStringLiteral("did not end normally")};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

struct PatientCase : TestSupport::NamedRow {
    const char* piece;
    int status;
    const char* out; // the whole standard output
    const char* err; // a line of standard error; "" for none at all
};

class TrendPatientTest : public TrendCliTest, public testing::WithParamInterface<PatientCase> {};

TEST_P(TrendPatientTest, PrintsTheTableOfTheOnePatientNamed)
{
    const Result result = cli({QStringLiteral("--trend"), QString::fromUtf8(GetParam().piece)});
    EXPECT_EQ(result.status, GetParam().status) << result.err.toStdString();
    EXPECT_EQ(result.out, QString::fromUtf8(GetParam().out));
    // An err of "" demands an empty standard error; otherwise the expected text must equal one
    // whole line of it, and other lines are allowed.
    if (*GetParam().err)
        EXPECT_TRUE(result.err.split(u'\n').contains(QString::fromUtf8(GetParam().err)))
            << result.err.toStdString();
    else
        EXPECT_EQ(result.err, QString());
}

// jiri finds DVOŘÁK JIŘÍ without his diacritics or capitals. DVORAK matches more than one patient,
// which gives 64, an empty standard output and the candidates listed on standard error. Svoboda
// matches none, which gives 65.
INSTANTIATE_TEST_SUITE_P(
    Pieces, TrendPatientTest,
    testing::Values(
        PatientCase{"name_without_diacritics", "jiri", 0,
                    "DVOŘÁK JIŘÍ ING. 7501011234\n"
                    "Vyšetření             01.09.2022 06:45  21.09.2022 15:09  25.09.2022 "
                    "10:00\n"
                    "Glukóza (S) [mmol/l]  7.2 H             5.4               5.0\n"
                    "Glukóza (S) [mmol/l]                    81 H\n",
                    ""},
        PatientCase{"birth_number", "8051010000", 0,
                    "NOVÁ EVA  8051010000\n"
                    "Vyšetření                 04.05.2021 09:00  bez data BIOCHEMIE - OKB "
                    "Beroun   /rlb00603.xml/\n"
                    "Cholesterol (S) [mmol/l]  4.8               6.8 H\n",
                    ""},
        PatientCase{"several_are_listed", "DVORAK", 64, "", "  DVOŘÁK PETR  6001012222"},
        PatientCase{"none", "Svoboda", 65, "", "lumomail-cli: view: no patient matches 'Svoboda'"}),
    TestSupport::RowName{});

// The query novák jan differs from the heading only in case. With --pdf the table still goes to
// standard output, and the file must be a PDF of two pages.
TEST_F(TrendCliTest, PdfHoldsTheTableAndAChartPerNumericAnalyte)
{
    const QString pdf = dir.filePath(QStringLiteral("trend.pdf"));
    // NOVÁK JAN: CRP has numbers, the protein only words: the table and one chart.
    const Result result =
        cli({QStringLiteral("--trend"), QStringLiteral("novák jan"), QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QStringLiteral("NOVÁK JAN  5501011111\n")));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(5), "%PDF-");
    EXPECT_EQ(TestSupport::pdfPageCount(pdf), 2);
}

TEST_F(TrendCliTest, TreeAndTrendExcludeEachOther)
{
    const Result result =
        cli({QStringLiteral("--tree"), QStringLiteral("--trend"), QStringLiteral("jiri")});
    // The two options together are refused with 64 before anything is printed.
    EXPECT_EQ(result.status, 64);
    EXPECT_TRUE(result.out.isEmpty());
}

} // namespace
