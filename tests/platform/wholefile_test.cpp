#include "platform/wholefile.h"
#include "tests/support/printers.h"
#include "tests/support/rownames.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Platform::readWholeFile;
using TestSupport::writeFile;

struct ReadCase : TestSupport::NamedRow {
    // Makes the entry at the path given; empty for none.
    std::function<void(const QString&)> make;
    qint64 sizeLimit;
    bool read;
    QByteArray contents; // when read
    int error;           // the errno whose words explain a failure, or 0 for none
};

class WholeFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WholeFileRead, ReadsARegularFileWithinItsBoundOrSaysWhyNot)
{
    const ReadCase& test = GetParam();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("entry"));
    if (test.make)
        test.make(path);

    // A buffer already holding more than any case reads: nothing of it may remain.
    QByteArray contents(100, 'x');
    QString error;
    EXPECT_EQ(readWholeFile(path, contents, test.sizeLimit, &error), test.read);
    if (test.read) {
        EXPECT_EQ(contents, test.contents);
        EXPECT_EQ(error, QString());
    } else {
        EXPECT_EQ(contents, QByteArray());
        EXPECT_EQ(error, test.error != 0 ? qt_error_string(test.error)
                                         : QStringLiteral("Not a regular file"));
    }
}

const QByteArray withNul("line\r\n\0x", 8);

const auto fileOf = [](const QByteArray& contents) {
    return [contents](const QString& path) {
        writeFile(path, contents);
    };
};

INSTANTIATE_TEST_SUITE_P(
    Entries, WholeFileRead,
    testing::Values(ReadCase{"Empty", fileOf(""), Platform::AnySize, true, "", 0},
                    ReadCase{"WithoutBound", fileOf(withNul), Platform::AnySize, true, withNul, 0},
                    ReadCase{"AtTheBound", fileOf("1234"), 4, true, "1234", 0},
                    ReadCase{"OneByteOverTheBound", fileOf("12345"), 4, false, {}, EFBIG},
                    ReadCase{"Missing", {}, Platform::AnySize, false, {}, ENOENT},
                    ReadCase{"Directory",
                             [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
                             Platform::AnySize,
                             false,
                             {},
                             EISDIR},
                    // Opening it the ordinary way would wait for a writer for ever.
                    ReadCase{"Fifo",
                             [](const QString& path) {
                                 ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                             },
                             Platform::AnySize,
                             false,
                             {},
                             0},
                    ReadCase{"LinkToAFile",
                             [](const QString& path) {
                                 writeFile(path + QStringLiteral(".target"), "linked");
                                 ASSERT_TRUE(QFile::link(path + QStringLiteral(".target"), path));
                             },
                             Platform::AnySize, true, "linked", 0}),
    TestSupport::RowName{});

// Files of /proc report a size of 0 and hold more: the size found at the open is only where
// reading starts.
TEST(WholeFileReadTest, ReadsPastTheSizeTheFileHadAtTheOpen)
{
    QByteArray contents;
    ASSERT_TRUE(readWholeFile(QStringLiteral("/proc/self/status"), contents, Platform::AnySize));
    EXPECT_TRUE(contents.startsWith("Name:")) << contents.left(40).toStdString();
    EXPECT_TRUE(contents.endsWith('\n'));

    QString error;
    EXPECT_FALSE(readWholeFile(QStringLiteral("/proc/self/status"), contents, 10, &error));
    EXPECT_EQ(error, qt_error_string(EFBIG));
}

// Its words are QFile's, so that callers that read with QFile before say the same.
TEST(WholeFileReadTest, SaysWhatQFileSaysOfAMissingFile)
{
    const QString missing = QStringLiteral("/nonexistent/lumo/file");
    QFile file(missing);
    ASSERT_FALSE(file.open(QIODevice::ReadOnly));
    QByteArray contents;
    QString error;
    EXPECT_FALSE(readWholeFile(missing, contents, Platform::AnySize, &error));
    EXPECT_EQ(error, file.errorString());
}

} // namespace
