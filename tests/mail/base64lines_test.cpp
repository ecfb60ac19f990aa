#include "mail/base64lines.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Every length up to a few lines and around the sizes a file's pieces have, from every
// offset in a buffer of random bytes: the vector steps and the lines' ends meet the data's
// end at every position.
TEST(Base64LinesTest, FastAndPortableGiveTheSameLinesWhichDecodeToTheData)
{
    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(20261217);
    for (char& byte : random)
        byte = char(generator.bounded(256));
    std::vector<qsizetype> lengths;
    for (qsizetype length = 0; length <= 4 * Mail::base64LineBytes + 3; ++length)
        lengths.push_back(length);
    for (const qsizetype length :
         {qsizetype(57 * 1000), qsizetype(57 * 1000 + 56), qsizetype(64 * 1024 - 64)})
        lengths.push_back(length);

    for (const qsizetype length : lengths) {
        for (const qsizetype offset : {0, 1, 7, 31}) {
            const QByteArray data = random.mid(offset, length);
            QByteArray fast("head");
            QByteArray portable("head");
            Mail::appendBase64Lines(data.constData(), data.size(), fast);
            Mail::appendBase64LinesPortable(data.constData(), data.size(), portable);
            ASSERT_EQ(fast, portable) << "length " << length << ", offset " << offset;

            const QByteArrayList lines = fast.mid(4).split('\n');
            ASSERT_EQ(lines.last(), QByteArray()) << "every line ends in CR LF";
            QByteArray decoded;
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QByteArray& line = lines[i];
                ASSERT_TRUE(line.endsWith('\r'));
                ASSERT_LE(line.size(), 77);
                if (i + 2 < lines.size()) {
                    ASSERT_EQ(line.size(), 77) << "only the last line is shorter";
                }
                decoded += QByteArray::fromBase64(line.chopped(1));
            }
            ASSERT_EQ(decoded, data) << "length " << length << ", offset " << offset;
        }
    }
}

// The known answers of RFC 4648, as one line each.
TEST(Base64LinesTest, KnownAnswers)
{
    const std::pair<QByteArray, QByteArray> answers[] = {
        {"f", "Zg==\r\n"},        {"fo", "Zm8=\r\n"},        {"foo", "Zm9v\r\n"},
        {"foob", "Zm9vYg==\r\n"}, {"fooba", "Zm9vYmE=\r\n"}, {"foobar", "Zm9vYmFy\r\n"},
    };
    for (const auto& [data, line] : answers) {
        QByteArray out;
        Mail::appendBase64Lines(data.constData(), data.size(), out);
        EXPECT_EQ(out, line);
    }
}

} // namespace
