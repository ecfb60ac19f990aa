/*
 * Streams one file into the base64 lines of a message. The constructor opens the file and records
 * its size and identity. Each encodeNextPiece call reads the next piece through readPiece, which
 * feeds the SHA-256 digest, and encodes only whole lines; the rest of the piece is carried into
 * the next call. At the end of the file, the size and identity are checked against those taken at
 * the opening, the last partial line is encoded and the digest is taken. Later calls return false,
 * and composed() is complete only from then on.
 */
#include "mail/attachmentsource.h"

#include "mail/base64lines.h"
#include "mail/mailerror.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Mail {

namespace {

[[noreturn]] void unreadable(const QString& path, int error)
{
    throw MailError(
        MailErrorKind::FileUnreadable,
        reason(Reason::AttachmentUnreadable, path, QString::fromLocal8Bit(std::strerror(error))));
}

// The attachment changed while it was sent.
[[noreturn]] void changed(const std::string& why)
{
    throw MailError(MailErrorKind::FileUnreadable, why);
}

} // namespace

AttachmentSource::AttachmentSource(const QString& path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const std::optional<FileIdentity> identity = m_fd >= 0 ? identityOf(m_fd) : std::nullopt;
    if (!identity) {
        // errno is saved before close(), which may change it, so the reported reason is that of
        // the failed open or identity read.
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        unreadable(path, error);
    }
    m_identity = *identity;
    m_identityConclusive = identityIsConclusive(m_fd, m_identity);
    m_size = m_identity.size;
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

AttachmentSource::~AttachmentSource()
{
    ::close(m_fd);
}

qint64 AttachmentSource::readPiece(char* buffer, qint64 length)
{
    for (;;) {
        // Retries a read that a signal interrupted; any other failure throws. Every byte read is
        // hashed here exactly once, so the digest covers what was encoded.
        const ssize_t got = ::read(m_fd, buffer, size_t(length));
        if (got >= 0) {
            m_digest.update(buffer, size_t(got));
            return got;
        }
        if (errno != EINTR)
            unreadable(m_path, errno);
    }
}

bool AttachmentSource::encodeNextPiece(QByteArray& out, char* piece)
{
    if (m_finished)
        return false;
    std::memcpy(piece, m_carry.data(), size_t(m_carried));
    const qint64 got = readPiece(piece + m_carried, pieceBytes - m_carried);
    m_read += got;
    // Checked after every read, so a file that grows fails as soon as more than its opening size
    // has been read, not only at its end.
    if (m_read > m_size)
        changed(reason(Reason::AttachmentGrew, m_path));
    if (got == 0) {
        if (m_read < m_size) {
            changed(reason(Reason::AttachmentShrank, m_path, QString::number(m_read),
                           QString::number(m_size)));
        }
        // Rewritten in place while it was read, what went out may be half old, half new.
        if (identityOf(m_fd) != m_identity)
            changed(reason(Reason::AttachmentRewritten, m_path));
        appendBase64Lines(piece, m_carried, out);
        m_carried = 0;
        m_finished = true;
        m_sha256 = m_digest.hexDigest();
        return true;
    }
    const qsizetype filled = m_carried + qsizetype(got);
    // Rounds down to whole lines: when filled is two and a half lines, two lines are encoded and
    // the remaining half line is copied into m_carry to head the next piece.
    const qsizetype whole = filled / base64LineBytes * base64LineBytes;
    appendBase64Lines(piece, whole, out);
    m_carried = filled - whole;
    std::memcpy(m_carry.data(), piece + whole, size_t(m_carried));
    return true;
}

} // namespace Mail
