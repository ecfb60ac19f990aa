// SHA-256 of bytes as they pass, so that a file is hashed while it is written or sent,
// never read a second time for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace Mail {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, std::size_t length);
    // The digest of everything given so far, 64 lower-case hexadecimal digits. Ends the
    // hashing: update() after it starts over.
    [[nodiscard]] QByteArray hexDigest();
    // Bytes given since the start.
    [[nodiscard]] qint64 size() const { return m_size; }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    qint64 m_size = 0;
};

// The SHA-256 of the file's content, or none when it cannot be read whole.
[[nodiscard]] std::optional<QByteArray> sha256OfFile(const QString& path);

} // namespace Mail
