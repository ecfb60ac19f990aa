// One fuzz input as a file, for the entries that read a file rather than bytes: a memory
// file made once per process and rewritten for each input, so that no input touches disk.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace Fuzz {

class InputFile {
public:
    InputFile() : m_fd(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    ~InputFile() { close(m_fd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Holds exactly `data` from now on, read from its start.
    void write(const std::uint8_t* data, std::size_t size)
    {
        std::size_t written = 0;
        bool ok = ftruncate(m_fd, 0) == 0;
        while (ok && written < size) {
            const ssize_t n =
                pwrite(m_fd, data + written, size - written, static_cast<off_t>(written));
            ok = n > 0;
            written += ok ? static_cast<std::size_t>(n) : 0;
        }
        if (!ok || lseek(m_fd, 0, SEEK_SET) != 0) {
            std::perror("fuzz input file");
            std::abort();
        }
    }

    [[nodiscard]] int fd() const { return m_fd; }
    // A path that opens this file anew.
    [[nodiscard]] QString path() const
    {
        return QStringLiteral("/proc/self/fd/") + QString::number(m_fd);
    }

private:
    int m_fd;
};

} // namespace Fuzz
