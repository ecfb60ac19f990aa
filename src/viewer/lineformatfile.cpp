#include "viewer/lineformatfile.h"

#include "viewer/valuelimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Viewer {

namespace {

// The pieces a file is read in.
constexpr qint64 pieceSize = 64 * 1024;

// Opens `encodedName` into `file`; its size into `size`. Throws InOutError when it cannot be
// opened or is not a regular file.
void openRegularFile(const QByteArray& encodedName, QFile& file, qint64& size)
{
    const QString fileName = QFile::decodeName(encodedName);
    // A FIFO or a device would block or never end: not a file that can be read.
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = ::open(encodedName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw InOutError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw InOutError(fileName, QStringLiteral("not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw InOutError(fileName, file.errorString());
    }
    size = info.st_size;
}

} // namespace

void readLineFormatAhead(const QByteArray& encodedName, qsizetype limit, LineFormatBytes& into)
{
    if (into.bytes.capacity() > limit + 1)
        into.bytes = QByteArray();
    into.bytes.resize(0);
    into.opened = false;
    into.error.reset();
    into.tooLarge = false;
    QFile file;
    qint64 size = 0;
    try {
        openRegularFile(encodedName, file, size);
    } catch (const InOutError& error) {
        into.error = error;
        return;
    }
    into.opened = true;
    if (size > limit) {
        into.tooLarge = true;
        return;
    }
    while (true) {
        // One byte beyond the limit tells a file that has grown since its size was taken.
        const qsizetype at = into.bytes.size();
        const qsizetype piece = std::min<qsizetype>(pieceSize, limit + 1 - at);
        if (piece <= 0) {
            into.tooLarge = true;
            return;
        }
        into.bytes.resize(at + piece);
        const qint64 got = file.read(into.bytes.data() + at, piece);
        into.bytes.resize(at + std::max<qint64>(got, 0));
        if (got < 0)
            into.error = InOutError(QFile::decodeName(encodedName), file.errorString());
        if (got <= 0)
            return;
    }
}

LineFormatFile::LineFormatFile(const QByteArray& encodedName)
{
    qint64 size = 0;
    openRegularFile(encodedName, m_file, size);
    m_fileName = QFile::decodeName(encodedName);
}

LineFormatFile::LineFormatFile(const LineFormatBytes& ahead) : m_ahead(&ahead)
{
    if (!ahead.opened)
        throw *ahead.error;
}

QByteArrayView LineFormatFile::readLine()
{
    m_line.resize(0); // keeps its buffer for the next line
    while (true) {
        const qsizetype end = m_piece.indexOf('\n', m_pos);
        const qsizetype lineEnd = end >= 0 ? end : m_piece.size();
        appendWithoutCr(m_piece.sliced(m_pos, lineEnd - m_pos));
        m_pos = end >= 0 ? end + 1 : m_piece.size();
        if (end >= 0 || !fill())
            break;
    }
    return m_line;
}

bool LineFormatFile::fill()
{
    m_pos = 0;
    if (m_ahead) {
        // All the bytes at once, then the error that stopped the read where the file's own
        // read would have met it.
        const bool first = !m_aheadTaken;
        m_aheadTaken = true;
        m_piece = first ? QByteArrayView(m_ahead->bytes) : QByteArrayView();
        if (!m_piece.isEmpty())
            return true;
        if (m_ahead->error)
            throw *m_ahead->error;
        return false;
    }
    m_buffer.resize(pieceSize);
    const qint64 got = m_file.read(m_buffer.data(), m_buffer.size());
    if (got < 0)
        throw InOutError(m_fileName, m_file.errorString());
    m_buffer.resize(got);
    m_piece = m_buffer;
    return got > 0;
}

void LineFormatFile::appendWithoutCr(QByteArrayView piece)
{
    const qsizetype at = m_line.size();
    piece = piece.first(std::min(piece.size(), MaxValueLength - at));
    m_line.resize(at + piece.size());
    const char* end = std::remove_copy(piece.begin(), piece.end(), m_line.data() + at, '\r');
    m_line.truncate(end - m_line.constData());
}

} // namespace Viewer
