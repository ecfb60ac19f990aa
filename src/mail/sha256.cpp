/*
 * Computes SHA-256 incrementally through OpenSSL's EVP digest interface. Context owns the EVP
 * context, the constructor initialises it, update() feeds bytes and counts them, and hexDigest()
 * finalises and then reinitialises it for reuse. sha256OfFile streams a file through it.
 */
#include "mail/sha256.h"

#include "platform/reasontexts.h"

#include <QFile>
#include <openssl/evp.h>
#include <stdexcept>

namespace Mail {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
    void start()
    {
        // A null context means EVP_MD_CTX_new failed. Either failure throws, so a constructed
        // Sha256 holds a ready context.
        if (!md || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error(Platform::reason(Platform::Reason::HashFailed));
    }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    m_context->start();
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    EVP_DigestUpdate(m_context->md, data, length);
    m_size += qint64(length);
}

QByteArray Sha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    // Restarting here, with the size back at zero, lets the same object hash a new stream.
    m_context->start();
    m_size = 0;
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}

std::optional<QByteArray> sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 digest;
    while (!file.atEnd()) {
        // Reads in 1 MiB pieces. An empty read with an error set means the file cannot be read
        // whole.
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError)
            return std::nullopt;
        digest.update(piece.constData(), std::size_t(piece.size()));
    }
    return digest.hexDigest();
}

} // namespace Mail
