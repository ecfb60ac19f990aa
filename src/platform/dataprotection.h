// Protection of the mailbox password at rest: the stand-in for the Windows data-protection
// service. AES-256-GCM under a random 32-byte key held in its own file (mode 0600), created
// on first use and kept apart from the registry store, so that a copy of the store alone
// does not reveal the password.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Platform {

class DataProtection {
public:
    explicit DataProtection(QString keyFilePath);

    // password.key in the program directory.
    [[nodiscard]] static QString defaultKeyFilePath();

    // Printable text: a marker followed by base64 of nonce, cipher text and tag. Creates the
    // key file when it does not exist. Throws std::runtime_error when no key can be had.
    [[nodiscard]] QByteArray protect(QByteArrayView secret) const;

    // The secret, or nothing when the text is not in protected form or cannot be
    // unprotected (another machine's key, damaged text, no key file).
    [[nodiscard]] std::optional<QByteArray> unprotect(QByteArrayView text) const;

    // Whether the text carries the marker of protect().
    [[nodiscard]] static bool isProtected(QByteArrayView text);

private:
    QString m_keyFilePath;
};

} // namespace Platform
