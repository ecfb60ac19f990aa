/*
 * Checks that ReadAhead hands a sequential, unbuffered QIODevice out as views of fixed-size
 * pieces, reading at most one piece beyond the one in hand. CountingSource serves a byte array
 * through readData and keeps in handedOut how far it has been read. The tests read handedOut to
 * bound how far ahead ReadAhead has gone. One test runs sizes around the piece length and checks
 * the joined pieces, their lengths and the read-ahead bound. A failing source must surface as a
 * MailError of kind FileUnreadable carrying the source's error string. A ReadAhead destroyed early
 * must stop reading the source.
 */
#include "mail/mailerror.h"
#include "mail/readahead.h"
#include "tests/support/rownames.h"

#include <QRandomGenerator>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace TestSupport;
using Mail::ReadAhead;

namespace {

constexpr qsizetype pieceBytes = 1000;

// `content` read in whatever lengths the reader asks, counting what was read; a read past
// `failAt` bytes fails.
class CountingSource : public QIODevice {
public:
    // Unbuffered keeps QIODevice from holding data of its own, so every byte ReadAhead gets passes
    // through readData, and handedOut counts exactly what was taken.
    explicit CountingSource(QByteArray content, qint64 failAt = -1)
        : m_content(std::move(content)), m_failAt(failAt)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered); // as the composed message
    }
    [[nodiscard]] bool isSequential() const override { return true; }
    std::atomic<qint64> handedOut{0};

protected:
    // Reads from handedOut onwards, clipped at the end of the content, so a read at the end
    // returns 0. A read that would reach past failAt fails before it copies. With failAt 3500 and
    // reads of 1000, reads up to byte 3000 succeed and the read of 3000 to 4000 fails.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = handedOut;
        const qint64 length = std::min(maxSize, qint64(m_content.size()) - at);
        if (m_failAt >= 0 && at + length > m_failAt) {
            setErrorString(QStringLiteral("disk on fire"));
            return -1;
        }
        std::memcpy(data, m_content.constData() + at, size_t(length));
        handedOut += length;
        return length;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_content;
    qint64 m_failAt;
};

// Random content makes any lost, repeated or reordered byte show in the joined comparison.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

struct SizeCase : NamedRow {
    qsizetype size;
};

class ReadAheadSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ReadAheadSizeTest, GivesTheSourceWholeInFullPiecesAndStaysOnePieceAhead)
{
    const QByteArray content = randomBytes(GetParam().size);
    CountingSource source(content);
    ReadAhead pieces(source, pieceBytes);

    QByteArray joined;
    std::vector<qsizetype> lengths;
    // An empty view ends the pieces, so an empty source yields none at all.
    for (QByteArrayView piece = pieces.next(); !piece.isEmpty(); piece = pieces.next()) {
        joined += piece;
        lengths.push_back(piece.size());
        // The piece in hand and at most the one being read.
        EXPECT_LE(source.handedOut.load(), qint64(lengths.size() + 1) * pieceBytes);
    }
    // Asking again after the end keeps giving an empty view.
    EXPECT_TRUE(pieces.next().isEmpty());

    EXPECT_EQ(joined, content);
    // Every piece but the last is full length.
    for (size_t i = 0; i + 1 < lengths.size(); ++i)
        EXPECT_EQ(lengths[i], pieceBytes) << "piece " << i;
    // Rounds up: 57 × 1000 + 57 bytes give 58 pieces, and 0 bytes give 0.
    EXPECT_EQ(lengths.size(), size_t((content.size() + pieceBytes - 1) / pieceBytes));
}

INSTANTIATE_TEST_SUITE_P(, ReadAheadSizeTest,
                         testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                         SizeCase{"OnePieceLessOne", pieceBytes - 1},
                                         SizeCase{"OnePiece", pieceBytes},
                                         SizeCase{"OnePieceAndOne", pieceBytes + 1},
                                         SizeCase{"ManyPieces", 57 * pieceBytes + 57}),
                         RowName{});

TEST(ReadAheadTest, AReadFailureEndsThePiecesWithTheSourcesReason)
{
    const QByteArray content = randomBytes(10 * pieceBytes);
    // The failure falls inside the fourth piece, at byte 3500.
    CountingSource source(content, 3 * pieceBytes + 500);
    ReadAhead pieces(source, pieceBytes);

    QByteArray joined;
    const auto drain = [&] {
        for (QByteArrayView piece = pieces.next(); !piece.isEmpty(); piece = pieces.next())
            joined += piece;
    };
    try {
        drain();
        FAIL() << "the failure was not reported";
    } catch (const Mail::MailError& error) {
        EXPECT_EQ(error.kind(), Mail::MailErrorKind::FileUnreadable);
        EXPECT_NE(std::string(error.what()).find("disk on fire"), std::string::npos)
            << error.what();
    }
    // Only what was read before the failure, never more than the source gave.
    EXPECT_TRUE(content.startsWith(joined));
    // The three pieces before the failing read are the most that can have been handed out.
    EXPECT_LE(joined.size(), 3 * pieceBytes);
}

TEST(ReadAheadTest, LeftEarlyItStopsReading)
{
    const QByteArray content = randomBytes(100 * pieceBytes);
    CountingSource source(content);
    {
        ReadAhead pieces(source, pieceBytes);
        // The first piece is handed out; leaving the scope destroys the ReadAhead while more
        // content is still waiting.
        EXPECT_EQ(pieces.next(), QByteArrayView(content).first(pieceBytes));
    }
    // The reader was stopped with at most the piece after the one handed out.
    EXPECT_LE(source.handedOut.load(), 2 * pieceBytes);
}

} // namespace
