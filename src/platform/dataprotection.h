// Protection of the mailbox password at rest: the stand-in for the Windows data-protection
// service. AES-256-GCM under a random 32-byte key. The key lives in the user's keyring,
// which the user's logon unlocks, whenever a keyring runs; only where none runs (a server
// without a desktop session) is it kept in its own file (mode 0600), apart from the
// registry store, so that a copy of the store alone does not reveal the password.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Platform {

class SecretKeyring;

// Where the key of a protected value is kept.
enum class KeySource { Keyring, KeyFile };

class DataProtection {
public:
    // `keyring`: the user's keyring, used whenever one runs (it must outlive this object);
    // none: the key file only.
    explicit DataProtection(QString keyFilePath, const SecretKeyring* keyring = nullptr);

    // password.key in the program directory.
    [[nodiscard]] static QString defaultKeyFilePath();

    // Where protect() keeps its key: the keyring when one runs, else the key file.
    [[nodiscard]] KeySource keySource() const;

    // Printable text: a marker followed by base64 of nonce, cipher text and tag. The key is
    // created on first use, in the keyring or as the key file (never both); in the keyring
    // under a lock in the user's runtime directory, so that the user's processes starting
    // at once create one key and all protect under it. Throws
    // std::runtime_error when no key can be had, a locked or refusing keyring among the
    // reasons: the password is then never protected by a weaker key instead.
    [[nodiscard]] QByteArray protect(QByteArrayView secret) const;

    struct Unprotected {
        // Nothing when the text is not in protected form or no key at hand opens it
        // (another machine's or user's key, damaged text, a keyring that refused).
        std::optional<QByteArray> secret;
        KeySource source = KeySource::KeyFile; // the key that opened it
        QString keyringError; // why the keyring's key could not be had, when it could not
    };

    // Tries the keyring's key, then the key file's: a value stored before the keyring
    // appeared still opens. Never creates a key.
    [[nodiscard]] Unprotected unprotect(QByteArrayView text) const;

    // Whether the text carries the marker of protect().
    [[nodiscard]] static bool isProtected(QByteArrayView text);

    // Removes the key file, once nothing is protected under it any more. True when no key
    // file is left.
    bool removeKeyFile() const;

    // The same protection with the key file only, the keyring left alone.
    [[nodiscard]] DataProtection withoutKeyring() const { return DataProtection(m_keyFilePath); }
    [[nodiscard]] const QString& keyFilePath() const { return m_keyFilePath; }

private:
    QString m_keyFilePath;
    const SecretKeyring* m_keyring;
};

} // namespace Platform
