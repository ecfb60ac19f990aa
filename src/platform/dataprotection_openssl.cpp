#include "platform/dataprotection.h"
#include "platform/filesync.h"
#include "platform/programpaths.h"
#include "platform/reasontexts.h"
#include "platform/secretkeyring.h"
#include "platform/wholefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace Platform {

namespace {

// Tells a protected value from a password that an earlier release stored in plain text.
// It is also the authenticated data of the cipher, so a value cannot be moved to another
// format version unnoticed.
constexpr QByteArrayView marker = "{lumo-aes256gcm}";
constexpr int keySize = 32;
constexpr int nonceSize = 12; // the size GCM is built for
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The keyring's entry that holds the key.
const QString keyringEntry = QStringLiteral("password key");

std::runtime_error keyFileError(const QString& path, const QString& why)
{
    return std::runtime_error(reason(Reason::KeyFileUnwritable, path, why));
}

std::runtime_error keyringError(const QString& why)
{
    return std::runtime_error(reason(Reason::KeyringKeyUnusable, why));
}

QString notAKey()
{
    return reasonSentence(Reason::KeyringEntryNotAKey).arg(keyringEntry);
}

// The key, or nothing when the file is missing or not a key.
std::optional<QByteArray> readKey(const QString& path)
{
    QByteArray key;
    if (!readWholeFile(path, key, keySize) || key.size() != keySize)
        return std::nullopt;
    return key;
}

// Creates the key file with a fresh random key. Written under a temporary name (created
// with mode 0600) and linked into place, so that a reader never sees half a key and two
// processes starting at once agree on one key: the second link fails and its caller
// reads the first.
void createKey(const QString& path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw std::runtime_error(reason(Reason::KeyDirectoryNotCreated, path));
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    unsigned char key[keySize];
    if (RAND_bytes(key, keySize) != 1)
        throw std::runtime_error(reason(Reason::NoRandomNumbers));

    QTemporaryFile temp(dir + QStringLiteral("/.password.key.XXXXXX"));
    if (!temp.open())
        throw keyFileError(path, temp.errorString());
    const bool written = temp.write(reinterpret_cast<const char*>(key), keySize) == keySize &&
                         temp.flush() && ::fsync(temp.handle()) == 0;
    OPENSSL_cleanse(key, keySize);
    if (!written)
        throw keyFileError(path, temp.errorString());
    if (::link(QFile::encodeName(temp.fileName()).constData(),
               QFile::encodeName(path).constData()) != 0 &&
        errno != EEXIST) {
        throw keyFileError(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Until the directory is synced the new name lives only in memory: a power cut would
    // take the key, and with it the password that was protected under it.
    syncDirectory(dir);
}

// A fresh random key; throws when the system has no random numbers to give.
QByteArray randomKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1)
        throw std::runtime_error(reason(Reason::NoRandomNumbers));
    return key;
}

// The lock around the creation of the keyring's key: in the user's runtime directory, as
// the keyring is the user's session's and not one program directory's, and named for the
// entries' service.
QString keyringLockPath(const SecretKeyring& keyring)
{
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    const QByteArray name =
        QCryptographicHash::hash(keyring.service().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return directory + QStringLiteral("/lumomail-keyring-") + QString::fromLatin1(name) +
           QStringLiteral(".lock");
}

// The key in the keyring, created there when it has none yet. Throws when the keyring
// refuses (locked, denied, no answer) or holds something that is not a key.
// The keyring's write replaces an entry: two processes that both found none would each
// write their own key, and one would protect under a key that is gone. So the creation
// happens under a lock, after a second look: whoever takes the lock second finds the key
// of the first.
QByteArray keyringKey(const SecretKeyring& keyring)
{
    using Status = SecretKeyring::Status;
    SecretKeyring::Result found = keyring.read(keyringEntry);
    if (found.status == Status::NotFound) {
        const QString lockPath = keyringLockPath(keyring);
        QLockFile lock(lockPath);
        if (!lock.lock())
            throw std::runtime_error(reason(Reason::KeyLockUnavailable, lockPath));
        found = keyring.read(keyringEntry);
        if (found.status == Status::NotFound) {
            QByteArray fresh = randomKey();
            const SecretKeyring::Result stored = keyring.write(keyringEntry, fresh);
            OPENSSL_cleanse(fresh.data(), fresh.size());
            if (stored.status != Status::Done)
                throw keyringError(stored.error);
            found = keyring.read(keyringEntry);
        }
    }
    if (found.status != Status::Done)
        throw keyringError(found.status == Status::NotFound
                               ? reasonSentence(Reason::KeyringKeyVanished)
                               : found.error);
    if (found.data.size() != keySize)
        throw keyringError(notAKey());
    return found.data;
}

QByteArray seal(QByteArray key, QByteArrayView secret)
{
    QByteArray sealed(nonceSize + secret.size() + tagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* cipherText = nonce + nonceSize;
    unsigned char* tag = cipherText + secret.size();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok =
        ctx && RAND_bytes(nonce, nonceSize) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(marker.data()),
                          int(marker.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipherText, &length,
                          reinterpret_cast<const unsigned char*>(secret.data()),
                          int(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok)
        throw std::runtime_error(reason(Reason::CipherFailed));
    return marker.toByteArray() + sealed.toBase64();
}

// The secret, or nothing when the key does not open the sealed bytes.
std::optional<QByteArray> open(QByteArray key, const QByteArray& sealed)
{
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* cipherText = nonce + nonceSize;
    const int cipherSize = int(sealed.size()) - nonceSize - tagSize;
    QByteArray tag = sealed.right(tagSize);
    QByteArray secret(cipherSize, Qt::Uninitialized);
    auto* plain = reinterpret_cast<unsigned char*>(secret.data());
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(marker.data()),
                          int(marker.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), plain, &length, cipherText, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
        // The tag check: another key or altered text fails here.
        EVP_DecryptFinal_ex(ctx.get(), plain + length, &length) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(secret.data(), secret.size());
        return std::nullopt;
    }
    return secret;
}

} // namespace

DataProtection::DataProtection(QString keyFilePath, const SecretKeyring* keyring)
    : m_keyFilePath(std::move(keyFilePath)), m_keyring(keyring)
{}

QString DataProtection::defaultKeyFilePath()
{
    return programDirectory() + QStringLiteral("password.key");
}

KeySource DataProtection::keySource() const
{
    return m_keyring && m_keyring->present() ? KeySource::Keyring : KeySource::KeyFile;
}

bool DataProtection::isProtected(QByteArrayView text)
{
    return text.startsWith(marker);
}

QByteArray DataProtection::protect(QByteArrayView secret) const
{
    if (keySource() == KeySource::Keyring)
        return seal(keyringKey(*m_keyring), secret);

    std::optional<QByteArray> key = readKey(m_keyFilePath);
    if (!key && !QFileInfo::exists(m_keyFilePath)) {
        createKey(m_keyFilePath);
        key = readKey(m_keyFilePath);
    }
    if (!key)
        throw std::runtime_error(reason(Reason::KeyFileNotAKey, m_keyFilePath));
    return seal(std::move(*key), secret);
}

DataProtection::Unprotected DataProtection::unprotect(QByteArrayView text) const
{
    Unprotected result;
    if (!isProtected(text))
        return result;
    const auto decoded = QByteArray::fromBase64Encoding(text.sliced(marker.size()).toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < nonceSize + tagSize)
        return result;

    if (keySource() == KeySource::Keyring) {
        // Only read: a key made now could open nothing stored before it.
        const SecretKeyring::Result found = m_keyring->read(keyringEntry);
        if (found.status == SecretKeyring::Status::Done && found.data.size() == keySize) {
            result.secret = open(found.data, decoded.decoded);
            if (result.secret) {
                result.source = KeySource::Keyring;
                return result;
            }
        } else if (found.status == SecretKeyring::Status::Done) {
            result.keyringError = notAKey();
        } else if (found.status == SecretKeyring::Status::Failed) {
            result.keyringError = found.error;
        }
    }
    if (std::optional<QByteArray> key = readKey(m_keyFilePath)) {
        result.secret = open(std::move(*key), decoded.decoded);
        result.source = KeySource::KeyFile;
    }
    return result;
}

bool DataProtection::removeKeyFile() const
{
    return QFile::remove(m_keyFilePath) || !QFileInfo::exists(m_keyFilePath);
}

} // namespace Platform
