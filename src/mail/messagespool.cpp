/*
 * Holds a message's bytes in an anonymous memory file until the bytes written would pass the
 * memory limit; spill() then copies them into a temporary file in the directory, and every later
 * write goes there. Once writing is done, readBack() gives a descriptor to read the message from:
 * the memory file rewound, or a separate read-only descriptor on the temporary file. The spool
 * owns both descriptors and closes them when it is destroyed.
 */
#include "mail/messagespool.h"

#include "mail/attachmentstore.h"
#include "mail/mailerror.h"
#include "platform/wholefile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Mail {

MessageSpool::MessageSpool(QString directory, qint64 memoryLimit)
    : m_directory(std::move(directory)), m_memoryLimit(memoryLimit)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // With a limit of zero or less, or when memfd_create fails, m_memory stays -1 and the
    // constructor makes the file at once.
    if (m_memoryLimit > 0)
        m_memory = ::memfd_create("lumomail-message", MFD_CLOEXEC);
    if (m_memory < 0 && !spill())
        throw MailError(MailErrorKind::FileUnwritable, errorString().toStdString());
}

MessageSpool::~MessageSpool()
{
    if (m_memory >= 0)
        ::close(m_memory);
    if (m_fileReader >= 0)
        ::close(m_fileReader);
}

bool MessageSpool::spill()
{
    m_file = std::make_unique<QTemporaryFile>(temporaryFileTemplate(m_directory));
    if (!m_file->open()) {
        // Given after the reason's "chyba systému: ", so the directory and the system's text.
        setErrorString(QStringLiteral("%1: %2").arg(m_directory, m_file->errorString()));
        m_file.reset();
        return false;
    }
    // The file was made at construction, so there is nothing to copy.
    if (m_memory < 0)
        return true;
    char buffer[64 * 1024];
    // pread leaves the memory file's position alone; on EINTR the same offset is tried again, and
    // 0 bytes before m_written counts as a failure.
    for (off_t offset = 0; offset < m_written;) {
        const ssize_t got = ::pread(m_memory, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || m_file->write(buffer, got) != got) {
            setErrorString(m_file->errorString());
            return false;
        }
        offset += got;
    }
    ::close(m_memory);
    m_memory = -1;
    return true;
}

qint64 MessageSpool::writeData(const char* data, qint64 length)
{
    // Example: with a 1 MiB limit, 1,000,000 bytes written and 100,000 more coming, 1,100,000
    // passes the limit, so the spill comes first and this piece goes to the file; a write that
    // ends exactly at the limit stays in memory.
    if (!m_file && m_written + length > m_memoryLimit && !spill())
        return -1;
    const bool written = m_file ? m_file->write(data, length) == length
                                : Platform::writeAll(m_memory, QByteArrayView(data, length));
    if (!written) {
        // errno is read right after writeAll failed, before any other call can change it.
        setErrorString(m_file ? m_file->errorString()
                              : QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    m_written += length;
    return length;
}

int MessageSpool::readBack()
{
    // Writing left the position at the end, so it is rewound; the same descriptor comes back on
    // each call.
    if (!m_file)
        return ::lseek(m_memory, 0, SEEK_SET) == 0 ? m_memory : -1;
    // Opened only once; when the flush fails, -1 is returned and a later call tries again.
    if (m_fileReader < 0 && m_file->flush()) {
        // Through a descriptor of its own: some FUSE file systems (fusefat) give a descriptor
        // that wrote a file zeros where it reads it back.
        m_fileReader =
            ::open(QFile::encodeName(m_file->fileName()).constData(), O_RDONLY | O_CLOEXEC);
    }
    return m_fileReader;
}

} // namespace Mail
