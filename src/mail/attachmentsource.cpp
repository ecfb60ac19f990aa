#include "mail/attachmentsource.h"

#include "mail/mailerror.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Mail {

namespace {

// RFC 2045: base64 lines of at most 76 characters, that is 57 bytes of the file each.
constexpr qsizetype lineBytes = AttachmentSource::lineBytes;
constexpr qsizetype lineCharacters = 76;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that three bytes take two look-ups.
constexpr auto pairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (unsigned i = 0; i < 4096; ++i)
        table[i] = {alphabet[i >> 6], alphabet[i & 0x3F]};
    return table;
}();

// Appends `length` bytes (at most one line's worth) as one base64 line ending in CR LF.
char* encodeLine(const unsigned char* in, qsizetype length, char* out)
{
    qsizetype i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned value = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(out, pairs[value >> 12].data(), 2);
        std::memcpy(out + 2, pairs[value & 0xFFF].data(), 2);
        out += 4;
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned value = unsigned(in[i]) << 16 | (two ? unsigned(in[i + 1]) << 8 : 0u);
        *out++ = alphabet[value >> 18];
        *out++ = alphabet[(value >> 12) & 0x3F];
        *out++ = two ? alphabet[(value >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// Appends the base64 lines of `length` bytes: full lines, and a shorter last one.
void appendLines(const char* data, qsizetype length, QByteArray& out)
{
    const qsizetype lines = (length + lineBytes - 1) / lineBytes;
    const qsizetype start = out.size();
    out.resize(start + lines * (lineCharacters + 2));
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* to = out.data() + start;
    for (qsizetype done = 0; done < length; done += lineBytes)
        to = encodeLine(in + done, std::min(lineBytes, length - done), to);
    out.resize(to - out.constData());
}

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
        appendLines(piece, m_carried, out);
        m_carried = 0;
        m_finished = true;
        m_sha256 = m_digest.hexDigest();
        return true;
    }
    const qsizetype filled = m_carried + qsizetype(got);
    const qsizetype whole = filled / lineBytes * lineBytes;
    appendLines(piece, whole, out);
    m_carried = filled - whole;
    std::memcpy(m_carry.data(), piece + whole, size_t(m_carried));
    return true;
}

} // namespace Mail
