// The vendor's signature on a downloaded installer: a detached Ed25519 signature (64 bytes,
// the file "<installer>.sig") checked against the public key built into the program.
//
// Anyone who can answer in the update server's name (a hijacked server, a forged
// certificate, a poisoned mirror) could otherwise make every practice run a program of
// their choice; only a file signed with the vendor's private key, which never leaves the
// vendor, is ever started.
#pragma once

#include <QByteArray>
#include <QString>

namespace Update {

// True only when `signature` is a valid Ed25519 signature of `message` under
// `publicKeyPem`. The key is a PEM "PUBLIC KEY" whose line ends may have become blanks (a
// CMake cache value keeps no line ends); an empty, unreadable or non-Ed25519 key refuses
// everything.
[[nodiscard]] bool verifyDetachedSignature(QByteArrayView message, QByteArrayView signature,
                                           QByteArrayView publicKeyPem);

// The same over two files; false when either cannot be read.
[[nodiscard]] bool verifySignedFile(const QString& file, const QString& signatureFile,
                                    QByteArrayView publicKeyPem);

} // namespace Update
