// The journal's lines: any file name survives the round trip in one line, a torn or
// damaged line costs only itself, the file stays its owner's, and rotation keeps a year.
#include "mail/journal.h"
#include "mail/refetchguard.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using Mail::JournalEntry;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Builds a valid entry with fixed time, size 1234, a 64-character lowercase hash, part 2 of 3 and
// one account, so rows differ only in path, server id and direction; direction defaults to Out.
JournalEntry entry(const QString& path, const QByteArray& serverId = "4Xb3kL1zq9z7",
                   JournalEntry::Direction direction = JournalEntry::Direction::Out)
{
    return {QDateTime(QDate(2026, 5, 4), QTime(7, 30, 0), QTimeZone::utc()),
            direction,
            1234,
            QByteArray(64, 'a'),
            serverId,
            2,
            3,
            "lekar@lumo.example@mail.lumo.example",
            path};
}

// journalLine is called unqualified and is found through JournalEntry's namespace.
TEST(JournalDirectionTest, EveryDirectionReadsBackByItsName)
{
    for (const auto direction : {JournalEntry::Direction::In, JournalEntry::Direction::Out,
                                 JournalEntry::Direction::Returned}) {
        const JournalEntry written =
            entry(QStringLiteral("/export/a.xml"), "4Xb3kL1zq9z7", direction);
        // journalLine returns the whole line with its trailing '\n', and fields are separated by
        // tabs.
        const QByteArray line = journalLine(written);
        const QByteArray name = Mail::journalDirectionName(direction);
        // The direction is the second tab-separated field, written under exactly the name
        // journalDirectionName gives.
        EXPECT_EQ(line.split('\t').value(1), name);
        // parseJournalLine takes a line without its end, so chopped(1) drops the '\n' that
        // journalLine appended.
        const auto read = Mail::parseJournalLine(QByteArrayView(line).chopped(1));
        ASSERT_TRUE(read.has_value()) << line.constData();
        EXPECT_EQ(read->direction, direction) << name.constData();
        EXPECT_EQ(Mail::journalDirection(name), direction);
    }
    // Names match exactly and are case-sensitive: "return" is not read as Returned, and "OUT" is
    // not read as Out.
    EXPECT_EQ(Mail::journalDirection("return"), std::nullopt);
    EXPECT_EQ(Mail::journalDirection("OUT"), std::nullopt);
}

struct NameCase : TestSupport::NamedRow {
    QString path;
};

class JournalNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(JournalNameTest, StaysInOneLineAndReadsBackTheSame)
{
    // The server id holds a tab, a line feed and a trailing backslash, so it is escaped the same
    // way as the path.
    const JournalEntry written = entry(GetParam().path, "id\twith\nbreaks\\");
    const QByteArray line = journalLine(written);
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << line.constData();
    // Seven tabs mean exactly eight fields, so any tab inside the path or id was escaped rather
    // than written as a separator.
    EXPECT_EQ(line.count('\t'), 7) << line.constData();
    const auto read = Mail::parseJournalLine(QByteArrayView(line).chopped(1));
    ASSERT_TRUE(read.has_value()) << line.constData();
    EXPECT_EQ(read->path, written.path);
    EXPECT_EQ(read->serverId, written.serverId);
    EXPECT_EQ(read->time, written.time);
    EXPECT_EQ(read->direction, written.direction);
    EXPECT_EQ(read->size, written.size);
    EXPECT_EQ(read->sha256, written.sha256);
    // Part and parts share one field written as "2/3", and both must come back as numbers.
    EXPECT_EQ(read->part, 2);
    EXPECT_EQ(read->parts, 3);
    EXPECT_EQ(read->account, written.account);
}

// A literal backslash followed by t, n or x41 must not read back as an escape, so the backslash
// itself is escaped. Control bytes and multi-byte UTF-8 must survive unchanged.
INSTANTIATE_TEST_SUITE_P(
    Journal, JournalNameTest,
    ::testing::Values(
        NameCase{"Plain", QStringLiteral("/import/vysledky.xml")},
        NameCase{"Tab", QStringLiteral("/import/a\tb.xml")},
        NameCase{"LineFeedAndCarriageReturn", QStringLiteral("/import/a\nb\r.xml")},
        NameCase{"BackslashBeforeLetters", QStringLiteral("/import/a\\tb\\n\\x41.xml")},
        NameCase{"TrailingBackslash", QStringLiteral("/import/a\\")},
        NameCase{"OtherControlCharacters", QString::fromUtf8("/import/a\x01\x1f\x7f.xml")},
        NameCase{"CzechLetters", QString::fromUtf8("/import/výsledky č.1 – Řezníček.xml")}),
    TestSupport::RowName{});

struct DamagedCase : TestSupport::NamedRow {
    QByteArray line;
};

class JournalDamagedLineTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(JournalDamagedLineTest, IsNoEntry)
{
    // A damaged line gives no entry at all rather than a partly filled one.
    EXPECT_FALSE(Mail::parseJournalLine(GetParam().line).has_value());
}

// 64 lowercase characters is the hash shape the parser accepts; the ShortHash and UpperCaseHash
// rows break it.
const QByteArray hash(64, 'b');

// Each row changes one thing in an otherwise valid eight-field line: field count, time form or
// calendar day, direction name, sign of the size, hash, the part/parts order or zero, an escape,
// an empty path, or a ninth field that is not a valid identity.
INSTANTIATE_TEST_SUITE_P(
    Journal, JournalDamagedLineTest,
    ::testing::Values(
        DamagedCase{"Empty", ""},
        DamagedCase{"TooFewFields", "2026-05-04T07:30:00Z\tout\t12\t" + hash + "\tid\t1/1\tacc"},
        DamagedCase{"TooManyFields",
                    "2026-05-04T07:30:00Z\tout\t12\t" + hash + "\tid\t1/1\tacc\t/a\textra"},
        DamagedCase{"TimeNotUtc", "2026-05-04T07:30:00\tout\t12\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"UnknownDirection",
                    "2026-05-04T07:30:00Z\tsideways\t12\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"NegativeSize", "2026-05-04T07:30:00Z\tin\t-1\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"ShortHash", "2026-05-04T07:30:00Z\tin\t12\tabc\tid\t1/1\tacc\t/a"},
        DamagedCase{"UpperCaseHash",
                    "2026-05-04T07:30:00Z\tin\t12\t" + hash.toUpper() + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"PartBeyondParts",
                    "2026-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t3/2\tacc\t/a"},
        DamagedCase{"PartZero", "2026-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t0/2\tacc\t/a"},
        DamagedCase{"UnknownEscape",
                    "2026-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t/a\\q"},
        DamagedCase{"CutHexEscape",
                    "2026-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t/a\\x4"},
        DamagedCase{"EmptyPath", "2026-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t"},
        DamagedCase{"NoSuchDay", "2026-02-30T07:30:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"LetterInTheYear",
                    "2a26-05-04T07:30:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"SignInTheMinutes",
                    "2026-05-04T07:-3:00Z\tin\t12\t" + hash + "\tid\t1/1\tacc\t/a"},
        DamagedCase{"IdentityOfFourFields",
                    "2026-05-04T07:30:00Z\tout\t12\t" + hash + "\tid\t1/1\tacc\t/a\t1:2:3:4"}),
    TestSupport::RowName{});

// Each test gets its own temporary directory, which is removed when the test ends; current() is
// the live journal file inside it.
class JournalFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString directory() const { return dir.path() + QLatin1Char('/'); }
    QString current() const { return directory() + QLatin1String(Mail::JournalFileName); }
};

TEST_F(JournalFileTest, TornLastLineIsPassedOverAndDoesNotSwallowTheNext)
{
    Mail::Journal journal(directory());
    journal.append({entry(QStringLiteral("/export/a/1.xml"))});
    // A writer killed in the middle of its line.
    QFile file(current());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The first 40 bytes of a line, with no '\n', stand for a write cut short.
    file.write(journalLine(entry(QStringLiteral("/export/a/2.xml"))).left(40));
    file.close();

    // An unterminated last line is skipped and not counted as damage, because a writer may still
    // be finishing it.
    EXPECT_EQ(journal.readAll().entries.size(), 1u);
    EXPECT_EQ(journal.readAll().damagedLines, 0) << "a line still being written is no damage";

    // Path 3.xml reads back whole only if this append starts its line after the torn bytes instead
    // of gluing onto them.
    journal.append({entry(QStringLiteral("/export/a/3.xml"))});
    const Mail::JournalContents contents = journal.readAll();
    ASSERT_EQ(contents.entries.size(), 2u);
    EXPECT_EQ(contents.entries[0].path, QStringLiteral("/export/a/1.xml"));
    EXPECT_EQ(contents.entries[1].path, QStringLiteral("/export/a/3.xml"));
    EXPECT_EQ(contents.damagedLines, 1) << "the torn line, closed by the next append";
}

TEST_F(JournalFileTest, LinesAcrossTheReadPiecesAreReadWholeAndInOrder)
{
    // Megabytes of lines of many lengths, one of them longer than a piece read at a time.
    QStringList written;
    QByteArray text;
    for (int i = 0; i < 9000; ++i) {
        const qsizetype length = i == 4321 ? 3 * 1024 * 1024 / 2 : 20 + i * 37 % 400;
        written << QStringLiteral("/export/a/%1-").arg(i) + QString(length, QLatin1Char('x'));
        text += journalLine(entry(written.last()));
    }
    // Writes straight to the current file with no rotated files beside it, so readRecent has every
    // line to return.
    writeFile(current(), text);

    const Mail::JournalContents contents = Mail::Journal(directory()).readRecent();
    QStringList read;
    for (const JournalEntry& e : contents.entries)
        read << e.path;
    EXPECT_EQ(contents.damagedLines, 0);
    ASSERT_EQ(read.size(), written.size());
    // Comparing with EXPECT_TRUE keeps a failure from printing nine thousand paths.
    EXPECT_TRUE(read == written);
}

TEST_F(JournalFileTest, OnlyTheOwnerReadsIt)
{
    // Returns only the permission bits, or 0 when stat fails, so a missing file also fails the
    // 0600 checks.
    const auto mode = [this] {
        struct stat status {};
        return ::stat(QFile::encodeName(current()).constData(), &status) == 0
                   ? status.st_mode & 0777
                   : 0;
    };
    // With the umask at 0, a file created without an explicit mode would be world-readable, so
    // 0600 must come from the journal itself. umask returns the old mask, which is restored right
    // after.
    const mode_t before = ::umask(0);
    Mail::Journal(directory()).append({entry(QStringLiteral("/export/a/1.xml"))});
    ::umask(before);
    EXPECT_EQ(mode(), 0600u) << "whatever the umask";

    // A file that someone opened up is closed again by the next line.
    ASSERT_EQ(::chmod(QFile::encodeName(current()).constData(), 0644), 0);
    Mail::Journal(directory()).append({entry(QStringLiteral("/export/a/2.xml"))});
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(JournalFileTest, RotatesBySizeAndForgetsRotatedFilesPastTheRetention)
{
    // A rotated file whose last line is older than the retention, and a younger one.
    const QString old = directory() + QStringLiteral("journal-20240101T000000000Z.txt");
    // File names carry a UTC timestamp and must match journal-*.txt to count as rotated files
    // below.
    const QString young = directory() + QStringLiteral("journal-20260101T000000000Z.txt");
    writeFile(old, journalLine(entry(QStringLiteral("/import/old.xml"))));
    writeFile(young, journalLine(entry(QStringLiteral("/import/young.xml"))));
    // Moves both the access and modification times back by the given number of days; returns false
    // if utime fails.
    const auto age = [](const QString& path, int days) {
        const time_t when = time(nullptr) - time_t(days) * 24 * 3600;
        const utimbuf times{when, when};
        return ::utime(QFile::encodeName(path).constData(), &times) == 0;
    };
    // 400 and 300 days put one file on each side of the 366-day retention passed at 222.
    ASSERT_TRUE(age(old, 400));
    ASSERT_TRUE(age(young, 300));

    // A limit of two lines' size against five appends of equal length (paths 0 to 4 differ by one
    // digit) forces rotation during the loop.
    const qint64 rotationBytes = 2 * journalLine(entry(QStringLiteral("/export/a/0.xml"))).size();
    Mail::Journal journal(directory(), rotationBytes, std::chrono::days(366));
    for (int i = 0; i < 5; ++i)
        journal.append({entry(QStringLiteral("/export/a/%1.xml").arg(i))});

    // The old file is gone after appends alone, with no separate cleanup call.
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(young));
    const QStringList rotated =
        QDir(directory()).entryList({QStringLiteral("journal-*.txt")}, QDir::Files, QDir::Name);
    // The young file plus two files rotated by the appends makes three.
    EXPECT_EQ(rotated.size(), 3) << rotated.join(QLatin1Char(' ')).toStdString();
    QStringList paths;
    for (const JournalEntry& e : journal.readAll().entries)
        paths << e.path;
    // readAll runs oldest first: the young rotated file's line comes before the five appended
    // lines.
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("/import/young.xml"), QStringLiteral("/export/a/0.xml"),
                           QStringLiteral("/export/a/1.xml"), QStringLiteral("/export/a/2.xml"),
                           QStringLiteral("/export/a/3.xml"), QStringLiteral("/export/a/4.xml")}));
    QStringList recent;
    for (const JournalEntry& e : journal.readRecent().entries)
        recent << e.path;
    EXPECT_EQ(recent,
              (QStringList{QStringLiteral("/export/a/2.xml"), QStringLiteral("/export/a/3.xml"),
                           QStringLiteral("/export/a/4.xml")}));
}

TEST_F(JournalFileTest, SavedBeforeAreTheFilesOfTheAccountWithAnId)
{
    // The hash is 64 copies of the digit of the part, so part 1 and part 2 entries have different
    // contents.
    const auto in = [](const char* path, const QByteArray& id, int part,
                       const QByteArray& account) {
        JournalEntry e = entry(QLatin1String(path), id, JournalEntry::Direction::In);
        e.part = part;
        e.sha256 = QByteArray(64, char('0' + part));
        e.account = account;
        return e;
    };
    Mail::JournalContents contents;
    // Each rejected row fails on one thing: another account, an empty id, or (after 260 gives it
    // the same account) the Out direction from entry().
    contents.entries = {in("/i/a", "u1", 1, "me@host"), in("/i/b", "u1", 2, "me@host"),
                        in("/i/c", "u2", 1, "other@host"), in("/i/d", "", 1, "me@host"),
                        entry(QStringLiteral("/e/x"), "u3")};
    contents.entries.back().account = "me@host";

    // What a run fetching for "me@host" knows it saved before: no other account, no
    // message without an id, nothing sent.
    const Mail::RefetchGuard guard(contents, {}, "me@host");
    EXPECT_TRUE(guard.mayHaveSaved("u1", 1));
    EXPECT_TRUE(guard.mayHaveSaved("u1", 2));
    EXPECT_FALSE(guard.mayHaveSaved("u2", 1));
    EXPECT_FALSE(guard.mayHaveSaved("", 1));
    EXPECT_FALSE(guard.mayHaveSaved("u3", 1));
    // Size 1234 is entry()'s default and 64 '2's is part 2's hash, so this matches /i/b exactly.
    const auto saved = guard.saved("u1", 2, 1234, QByteArray(64, '2'));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, QStringLiteral("/i/b"));
    EXPECT_TRUE(saved->recorded);
    // 64 '1's is part 1's hash, so the same id and part with other content finds nothing.
    EXPECT_FALSE(guard.saved("u1", 2, 1234, QByteArray(64, '1'))) << "other content";
}

} // namespace

// A server id that is "-" itself, or none at all, reads back as it was written; a sent
// file's identity too.
TEST(JournalServerIdTest, DashAndNoIdAndIdentityReadBackAsWritten)
{
    // "-" and an empty id must stay distinct after a round trip, and "-x-" checks that a dash
    // inside an id is kept.
    for (const QByteArray& serverId : {QByteArray("-"), QByteArray(), QByteArray("-x-")}) {
        JournalEntry written = entry(QStringLiteral("/export/a/1.xml"), serverId);
        // Setting an identity makes the line carry the extra field, which must parse back equal.
        written.identity =
            Mail::FileIdentity{2049, 1234567, 1234, 1765950000123456789, 1765950000987654321};
        const QByteArray line = journalLine(written);
        const auto read = Mail::parseJournalLine(QByteArrayView(line).chopped(1));
        ASSERT_TRUE(read.has_value()) << line.constData();
        EXPECT_EQ(read->serverId, serverId) << line.constData();
        EXPECT_EQ(read->identity, written.identity) << line.constData();
    }
}
