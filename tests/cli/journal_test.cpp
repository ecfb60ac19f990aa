// lumomail-cli journal over a journal written here: the filters, the table, --verify.

#include "cli/cli.h"
#include "mail/journal.h"
#include "tests/cli/clirun.h"
#include "tests/support/rownames.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using CliSupport::CliRun;
using CliSupport::isOneErrorLine;
using Mail::JournalEntry;

// Hex SHA-256 of `content`, in the form the journal rows and `--verify` print, so expected lines
// can be built from the very bytes the fixture writes.
QByteArray sha256(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// Journal tests over four entries, appended in time order, that together cover both directions and
// each `--verify` outcome.
class CliJournalTest : public CliSupport::CliFixture {
protected:
    void SetUp() override
    {
        // The journal is written into the program directory, so it must exist before
        // `Mail::Journal` appends.
        QDir().mkpath(programDirectory());
        // Whole-hour UTC instants on days of one fixed month, so that `--since` boundaries can be
        // set exactly on or just after an entry's time.
        const auto at = [](int day, int hour) {
            return QDateTime(QDate(2026, 3, day), QTime(hour, 0), QTimeZone::utc());
        };
        // The received files hold what their entries hashed, so `--verify` finds them unchanged.
        // `zprava.xml` now holds other content than the hash its out entry saved. `taken-away.xml`
        // is never written, so it is no longer present.
        CliSupport::writeFile(importDir() + QStringLiteral("vysledky-novak.xml"), "<novak/>");
        CliSupport::writeFile(importDir() + QStringLiteral("vysledky-dvorak.xml"), "<dvorak/>");
        CliSupport::writeFile(exportDir() + QStringLiteral("a/zprava.xml"), "<new one/>");
        // Fields in order: time, direction, size, SHA-256, server id, part, part count, address,
        // path. The two in entries share one server id as parts 1/2 and 2/2; the last entry has an
        // empty server id.
        Mail::Journal(programDirectory())
            .append({
                {at(2, 8), JournalEntry::Direction::Out, 10, sha256("<old one/>"), "4Xb3kL1zq9z7",
                 1, 1, "lekar@host", exportDir() + QStringLiteral("a/zprava.xml")},
                {at(3, 9), JournalEntry::Direction::In, 8, sha256("<novak/>"), "000000016b230fd3",
                 1, 2, "lekar@host", importDir() + QStringLiteral("vysledky-novak.xml")},
                {at(3, 9), JournalEntry::Direction::In, 9, sha256("<dvorak/>"), "000000016b230fd3",
                 2, 2, "lekar@host", importDir() + QStringLiteral("vysledky-dvorak.xml")},
                {at(4, 10),
                 JournalEntry::Direction::In,
                 3,
                 sha256("<x/>"),
                 {},
                 1,
                 1,
                 "lekar@host",
                 importDir() + QStringLiteral("taken-away.xml")},
            });
    }

    // The FILE column of each row of the table (without its heading).
    static QStringList files(const CliRun& result)
    {
        QStringList names;
        // Row 0 is the heading, so the loop starts at 1. The last word of a row is its full path,
        // reduced here to the file name.
        const QByteArrayList lines = result.out.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Skips the empty piece that follows the output's trailing newline.
            if (!lines[i].isEmpty())
                names << QFileInfo(QString::fromUtf8(lines[i].split(' ').last())).fileName();
        }
        return names;
    }
};

// One filter row: the words after `journal` and the file names expected, in the order the journal
// printed them.
struct FilterCase : TestSupport::NamedRow {
    QStringList arguments;
    QStringList files;
};

class CliJournalFilterTest : public CliJournalTest,
                             public ::testing::WithParamInterface<FilterCase> {};

// Every filter set exits 0 with nothing on standard error. The heading is printed even when no row
// matches, as the NothingMatches row checks.
TEST_P(CliJournalFilterTest, PrintsTheMatchingLinesAndSucceedsEvenWithoutAny)
{
    const CliRun result = run(QStringList{QStringLiteral("journal")} + GetParam().arguments);
    EXPECT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(result.err, QByteArray());
    EXPECT_TRUE(result.out.startsWith("TIME (UTC)")) << result.out.constData();
    EXPECT_EQ(files(result), GetParam().files) << result.out.constData();
}

// Rows are listed in append order. A date-only `--since` starts at midnight of that day, so the
// third day's 09:00 entries match it. One second past 09:00 leaves only the 10:00 entry.
INSTANTIATE_TEST_SUITE_P(
    Cli, CliJournalFilterTest,
    ::testing::Values(
        FilterCase{"Everything",
                   {},
                   {QStringLiteral("zprava.xml"), QStringLiteral("vysledky-novak.xml"),
                    QStringLiteral("vysledky-dvorak.xml"), QStringLiteral("taken-away.xml")}},
        FilterCase{"NameInAnyLetterCase",
                   {QStringLiteral("--name"), QStringLiteral("NOVAK")},
                   {QStringLiteral("vysledky-novak.xml")}},
        FilterCase{"DirectionOut",
                   {QStringLiteral("--direction"), QStringLiteral("out")},
                   {QStringLiteral("zprava.xml")}},
        FilterCase{"SinceADayIncludesItsStart",
                   {QStringLiteral("--since"), QStringLiteral("2026-03-03")},
                   {QStringLiteral("vysledky-novak.xml"), QStringLiteral("vysledky-dvorak.xml"),
                    QStringLiteral("taken-away.xml")}},
        FilterCase{"SinceATimeOfDay",
                   {QStringLiteral("--since"), QStringLiteral("2026-03-03T09:00:01")},
                   {QStringLiteral("taken-away.xml")}},
        FilterCase{"AllFiltersTogether",
                   {QStringLiteral("--direction"), QStringLiteral("in"), QStringLiteral("--name"),
                    QStringLiteral("vysledky"), QStringLiteral("--since"),
                    QStringLiteral("2026-03-01")},
                   {QStringLiteral("vysledky-novak.xml"), QStringLiteral("vysledky-dvorak.xml")}},
        FilterCase{"NothingMatches", {QStringLiteral("--name"), QStringLiteral("nikdo")}, {}}),
    TestSupport::RowName{});

TEST_F(CliJournalTest, RowShowsTimeSizeHashServerIdAndPlace)
{
    const CliRun result =
        run({QStringLiteral("journal"), QStringLiteral("--name"), QStringLiteral("dvorak")});
    // `trimmed()` drops the final newline, so heading plus one row splits into exactly two pieces.
    const QByteArrayList rows = result.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << result.out.constData();
    // `simplified()` collapses the column padding. The comparison therefore checks the columns'
    // order and content, not their widths.
    EXPECT_EQ(rows[1].simplified(), "2026-03-03T09:00:00Z in 9 " + sha256("<dvorak/>") +
                                        " 000000016b230fd3 2/2 " + importDir().toUtf8() +
                                        "vysledky-dvorak.xml");
}

TEST_F(CliJournalTest, ReturnedFilesAreShownAndChosenByTheirDirection)
{
    // A returned entry for the same file, hash and server id as the out entry, appended after the
    // fixture's four.
    Mail::Journal(programDirectory())
        .append({{QDateTime(QDate(2026, 3, 6), QTime(12, 0), QTimeZone::utc()),
                  JournalEntry::Direction::Returned, 10, sha256("<old one/>"), "4Xb3kL1zq9z7", 1, 1,
                  "lekar@host", exportDir() + QStringLiteral("a/zprava.xml")}});
    const CliRun returned =
        run({QStringLiteral("journal"), QStringLiteral("--direction"), QStringLiteral("returned")});
    EXPECT_EQ(returned.status, 0) << returned.err.constData();
    const QByteArrayList rows = returned.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 2) << returned.out.constData();
    EXPECT_EQ(rows[1].simplified(), "2026-03-06T12:00:00Z returned 10 " + sha256("<old one/>") +
                                        " 4Xb3kL1zq9z7 1/1 " + exportDir().toUtf8() +
                                        "a/zprava.xml");
    // Filtering by out still yields one row. The returned entry neither replaces the out entry nor
    // is shown under out.
    EXPECT_EQ(files(run({QStringLiteral("journal"), QStringLiteral("--direction"),
                         QStringLiteral("out")})),
              QStringList{QStringLiteral("zprava.xml")})
        << "the file's line as sent stays as it was";
}

TEST_F(CliJournalTest, DamagedLinesAreCountedOnStandardErrorAndPassedOver)
{
    // Appends directly to the journal file, so the damaged line follows the four valid ones.
    QFile file(programDirectory() + QLatin1String(Mail::JournalFileName));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("not a journal line\n");
    file.close();
    const CliRun result = run({QStringLiteral("journal")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, QByteArray("lumomail-cli: journal: 1 damaged lines passed over\n"));
    // All four valid rows are still printed; only the damaged line is skipped.
    EXPECT_EQ(files(result).size(), 4);
}

TEST_F(CliJournalTest, VerifyChecksTheReceivedFilesStillThere)
{
    // Passes while `taken-away.xml` is absent and `zprava.xml` differs from its saved hash. So an
    // absent file does not fail the check, and out entries are not compared.
    EXPECT_EQ(run({QStringLiteral("journal"), QStringLiteral("--verify")}).status, 0);

    CliSupport::writeFile(importDir() + QStringLiteral("vysledky-dvorak.xml"), "<edited/>");
    const CliRun result = run({QStringLiteral("journal"), QStringLiteral("--verify")});
    // Only a received file whose content no longer matches its saved hash turns the status into
    // `DataError`.
    EXPECT_EQ(result.status, Cli::DataError);
    const QByteArrayList lines = result.out.trimmed().split('\n');
    // One line per checked file present, with the status word padded to a fixed width. A changed
    // file shows its current hash and then its saved one. The absent file appears only in the
    // summary count.
    EXPECT_EQ(lines, (QByteArrayList{"ok          " + importDir().toUtf8() + "vysledky-novak.xml",
                                     "CHANGED     " + importDir().toUtf8() +
                                         "vysledky-dvorak.xml: SHA-256 " + sha256("<edited/>") +
                                         ", saved as " + sha256("<dvorak/>"),
                                     "1 unchanged, 1 changed or unreadable, 1 no longer present"}))
        << "a sent file's name that holds a newer file is not checked";

    // The filters choose what is checked.
    EXPECT_EQ(run({QStringLiteral("journal"), QStringLiteral("--verify"), QStringLiteral("--name"),
                   QStringLiteral("novak")})
                  .status,
              0);
}

// Each set must give `Usage` with one error line. They cover a missing `--since` value, an
// unparsable one, an unknown direction, a missing `--name` value, and a stray word.
TEST_F(CliJournalTest, WrongArgumentsAreRefused)
{
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--since")},
          QStringList{QStringLiteral("--since"), QStringLiteral("yesterday")},
          QStringList{QStringLiteral("--direction"), QStringLiteral("sideways")},
          QStringList{QStringLiteral("--name")}, QStringList{QStringLiteral("extra")}}) {
        const CliRun result = run(QStringList{QStringLiteral("journal")} + arguments);
        EXPECT_EQ(result.status, Cli::Usage) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(isOneErrorLine(result)) << result.err.constData();
    }
}

// No `SetUp` here, so no journal file exists when these tests run.
class CliNoJournalTest : public CliSupport::CliFixture {};

TEST_F(CliNoJournalTest, BeforeTheFirstFileMovedPrintsTheHeadingOnly)
{
    // Without a journal file, `--verify` still succeeds and prints only the all-zero summary.
    const CliRun result = run({QStringLiteral("journal"), QStringLiteral("--verify")});
    EXPECT_EQ(result.status, 0) << result.err.constData();
    EXPECT_EQ(result.out,
              QByteArray("0 unchanged, 0 changed or unreadable, 0 no longer present\n"));
    // The plain listing prints just the heading line.
    EXPECT_EQ(run({QStringLiteral("journal")}).out.count('\n'), 1);
}

} // namespace
