// lumomail-cli delete-received: the question, the answer from standard input or --yes, and
// the count of removed files.

#include "tests/cli/clirun.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"

using namespace CliSupport;

namespace {

class DeleteReceivedCliTest : public CliFixture {
protected:
    void SetUp() override
    {
        set("AdrImp", importDir());
        // Two plain files at the top of the import directory, plus a hidden file and a file in a
        // subdirectory that the removal must leave alone.
        for (const char* name : {"a.xml", "b.11n", ".hidden", "sub/c.xml"})
            writeFile(importDir() + QLatin1String(name), name);
    }

    // The entries that survive a deletion, in sorted order; the subdirectory is listed with a
    // trailing slash.
    const QStringList kept{QStringLiteral(".hidden"), QStringLiteral("sub/"),
                           QStringLiteral("sub/c.xml")};
    QStringList all() const
    {
        // Sorted like kept, so it compares equal to the listing of an untouched directory.
        QStringList entries = kept + QStringList{QStringLiteral("a.xml"), QStringLiteral("b.11n")};
        entries.sort();
        return entries;
    }
};

TEST_F(DeleteReceivedCliTest, WithYesDeletesWithoutAskingAndPrintsTheCount)
{
    const CliRun result = run({QStringLiteral("delete-received"), QStringLiteral("--yes")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, QByteArray("Upozornění Byla smazáno 2 souborů.\n"));
    EXPECT_EQ(result.err, QByteArray());
    EXPECT_EQ(entriesUnder(importDir()), kept);
}

struct AnswerCase : TestSupport::NamedRow {
    QByteArray input;
    bool deletes;
};

class DeleteReceivedAnswerTest : public DeleteReceivedCliTest,
                                 public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DeleteReceivedAnswerTest, AsksOnTheTerminalAndDeletesOnlyOnYes)
{
    const CliRun result = run({QStringLiteral("delete-received")}, GetParam().input);
    EXPECT_EQ(result.status, 0);
    // The question goes to standard error without a newline, whatever the answer, so standard
    // output holds only the result.
    EXPECT_EQ(result.err, QByteArray("Upozornění. Odstranit stažené soubory? [a/N] "));
    if (GetParam().deletes) {
        EXPECT_EQ(result.out, QByteArray("Upozornění Byla smazáno 2 souborů.\n"));
        EXPECT_EQ(entriesUnder(importDir()), kept);
    } else {
        EXPECT_EQ(result.out, QByteArray());
        EXPECT_EQ(entriesUnder(importDir()), all());
    }
}

// Only a, ano in capitals and yes delete; a no, an empty line, end of input or an answer with
// extra words leave every file in place.
INSTANTIATE_TEST_SUITE_P(
    Cli, DeleteReceivedAnswerTest,
    ::testing::Values(AnswerCase{"A", "a\n", true}, AnswerCase{"AnoInCapitals", "ANO\r\n", true},
                      AnswerCase{"Yes", "yes\n", true}, AnswerCase{"N", "n\n", false},
                      AnswerCase{"EmptyLine", "\n", false}, AnswerCase{"EndOfInput", "", false},
                      AnswerCase{"Other", "ano ne\n", false}),
    TestSupport::RowName{});

} // namespace

namespace {

// A file without the owner's write permission stands for a read-only one, which the
// removal leaves in place, reports and does not count.
TEST_F(DeleteReceivedCliTest, ReadOnlyFileIsReportedKeptAndNotCounted)
{
    const QString readOnly = importDir() + QStringLiteral("b.11n");
    // Taking away the owner's write permission makes the removal fail for this file: its error
    // line comes first, it stays, and the count drops to 1.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    const CliRun result = run({QStringLiteral("delete-received"), QStringLiteral("--yes")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "error: Nepodařilo se smazat soubor: " + readOnly.toUtf8() +
                              "\nUpozornění Byla smazáno 1 souborů.\n");
    QStringList left = kept + QStringList{QStringLiteral("b.11n")};
    left.sort();
    EXPECT_EQ(entriesUnder(importDir()), left);
}

} // namespace
