// The release manifest: the file versionnew.txt on the update server, signed by the vendor
// (versionnew.txt.sig, a detached Ed25519 signature of the whole file). Three lines, each
// ended by CR LF or LF:
//
//     01.010
//     sha256=<the installer's SHA-256, 64 lower-case hexadecimal digits>
//     issued=2026-12-17T11:30:00Z
//
// The first line is the version text, as older programs read it; "issued" is when the
// vendor made the manifest, in UTC. Signing the version and the installer's digest together
// with the date stops an old, validly signed release from being replayed as new: the
// program refuses a manifest issued before the newest one it has accepted.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace Update {

struct ReleaseManifest {
    QByteArray version; // unaltered: blanks and letter case count
    QByteArray sha256;  // lower-case hexadecimal
    QDateTime issued;   // UTC, whole seconds
};

// The manifest in `text`; nothing unless it holds exactly the three lines above.
[[nodiscard]] std::optional<ReleaseManifest> parseManifest(QByteArrayView text);

// "2026-12-17T11:30:00Z", as the manifest and the settings store write it; an invalid
// QDateTime for any other text.
[[nodiscard]] QDateTime parseIssued(QByteArrayView text);
[[nodiscard]] QByteArray issuedText(const QDateTime& issued);

// The SHA-256 of the file in lower-case hexadecimal; empty when it cannot be read.
[[nodiscard]] QByteArray fileSha256(const QString& path);

} // namespace Update
