// Where a retrieved message is held: in memory up to the limit, in a temporary file of the
// import directory past it, and read back whole either way.
#include "mail/messagespool.h"
#include "tests/support/rownames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SpoolCase : TestSupport::NamedRow {
    qint64 size;
    qint64 memoryLimit;
    qint64 piece; // written in pieces of this size
    bool inMemory;
};

class MessageSpoolTest : public ::testing::TestWithParam<SpoolCase> {
protected:
    QTemporaryDir dir;
    QString directory() const { return dir.path() + QLatin1Char('/'); }
    QStringList filesThere() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    }
    // Whether the open file `fd` is on the directory's file system.
    bool onTheDirectorysDisk(int fd) const
    {
        struct stat file {};
        struct stat directory {};
        return ::fstat(fd, &file) == 0 &&
               ::stat(QFile::encodeName(dir.path()).constData(), &directory) == 0 &&
               file.st_dev == directory.st_dev;
    }
};

QByteArray readAllFrom(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, got);
    return all;
}

TEST_P(MessageSpoolTest, HoldsTheMessageWholeInMemoryOrInTheDirectory)
{
    const SpoolCase& c = GetParam();
    QByteArray message;
    for (qint64 i = 0; i < c.size; ++i)
        message += char('a' + i % 23);
    {
        Mail::MessageSpool spool(directory(), c.memoryLimit);
        for (qint64 at = 0; at < c.size; at += c.piece)
            ASSERT_EQ(spool.write(message.mid(at, c.piece)), std::min(c.piece, c.size - at));
        EXPECT_EQ(spool.inMemory(), c.inMemory);
        EXPECT_EQ(spool.size(), c.size);
        const int fd = spool.readBack();
        ASSERT_GE(fd, 0);
        if (!c.inMemory) {
            EXPECT_TRUE(onTheDirectorysDisk(fd));
        }
        EXPECT_EQ(readAllFrom(fd), message);
        // Read again from the start, as a second parse of the same message would.
        const int again = spool.readBack();
        ASSERT_GE(again, 0);
        ASSERT_EQ(::lseek(again, 0, SEEK_SET), 0);
        EXPECT_EQ(readAllFrom(again), message);
    }
    EXPECT_EQ(filesThere(), QStringList()) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MessageSpoolTest,
    ::testing::Values(SpoolCase{"Empty", 0, 1024, 1, true},
                      SpoolCase{"BelowTheLimit", 1000, 1024, 100, true},
                      SpoolCase{"JustTheLimit", 1024, 1024, 1024, true},
                      SpoolCase{"PastTheLimitInOnePiece", 1025, 1024, 1025, false},
                      SpoolCase{"PastTheLimitPieceByPiece", 70000, 1024, 333, false},
                      SpoolCase{"NoMemoryAtAll", 500, 0, 100, false}),
    TestSupport::RowName{});

TEST(MessageSpoolFailureTest, NoFileCanBeMadeForALargeMessage)
{
    Mail::MessageSpool spool(QStringLiteral("/nonexistent-directory/"), 4);
    EXPECT_EQ(spool.write("abcd"), 4);
    EXPECT_EQ(spool.write("e"), -1);
    EXPECT_TRUE(spool.errorString().contains(QStringLiteral("/nonexistent-directory/")))
        << spool.errorString().toStdString();
}

} // namespace
