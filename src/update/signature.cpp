#include "update/signature.h"

#include "platform/wholefile.h"

#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace Update {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr qsizetype signatureSize = 64;
constexpr QByteArrayView pemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr QByteArrayView pemEnd = "-----END PUBLIC KEY-----";

// The DER body of the PEM text, whatever blanks or line ends stand between its parts.
Key readPublicKey(QByteArrayView pem)
{
    const QByteArrayView text = pem.trimmed();
    if (!text.startsWith(pemBegin) || !text.endsWith(pemEnd) ||
        text.size() < pemBegin.size() + pemEnd.size())
        return {nullptr, EVP_PKEY_free};
    QByteArray body =
        text.sliced(pemBegin.size(), text.size() - pemBegin.size() - pemEnd.size()).toByteArray();
    body.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    const auto der = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.isEmpty())
        return {nullptr, EVP_PKEY_free};
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.decoded.constData());
    Key key(d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der.decoded.size())), EVP_PKEY_free);
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

} // namespace

bool verifyDetachedSignature(QByteArrayView message, QByteArrayView signature,
                             QByteArrayView publicKeyPem)
{
    if (signature.size() != signatureSize)
        return false;
    const Key key = readPublicKey(publicKeyPem);
    if (!key)
        return false;
    const DigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message itself: no digest, one pass over the whole file.
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            static_cast<size_t>(message.size())) == 1;
}

bool verifySignedFile(const QString& file, const QString& signatureFile,
                      QByteArrayView publicKeyPem)
{
    QFile installer(file);
    if (!installer.open(QIODevice::ReadOnly))
        return false;
    // Anything longer than a signature is not one; no need to read it.
    QByteArray signatureBytes;
    if (!Platform::readWholeFile(signatureFile, signatureBytes, signatureSize))
        return false;
    if (installer.size() == 0)
        return verifyDetachedSignature({}, signatureBytes, publicKeyPem);
    // Mapped rather than read: an installer may be large.
    const uchar* mapped = installer.map(0, installer.size());
    if (mapped != nullptr) {
        return verifyDetachedSignature(
            QByteArrayView(reinterpret_cast<const char*>(mapped), installer.size()), signatureBytes,
            publicKeyPem);
    }
    QByteArray contents;
    if (!Platform::readWholeFile(file, contents, Platform::AnySize))
        return false;
    return verifyDetachedSignature(contents, signatureBytes, publicKeyPem);
}

} // namespace Update
