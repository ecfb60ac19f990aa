// The rules of the online update that need no network: when the check at start is due,
// the day numbers of LastUpdate, the version file's first line and the server's addresses.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QUrl>
#include <cstdint>

namespace Update {

// Days since 30 December 1899, the count that LastUpdate uses (1 January 2023 is 44927).
[[nodiscard]] std::int32_t dayNumber(QDate date);

// The check at start runs only without the switch "noupdate", with Opakovat off, and when
// no check was made yet (0) or the last one is 31 days or more before `today`.
[[nodiscard]] bool isCheckDue(std::int32_t lastUpdate, std::int32_t today, bool opakovat,
                              bool noUpdate);

// The text up to the first line end (CR or LF), unaltered: no blanks trimmed.
[[nodiscard]] QByteArray firstLine(QByteArrayView text);

// "<base>/update/lumomail/versionnew.txt".
[[nodiscard]] QUrl versionFileUrl(const QUrl& base);

// "<base>/update/lumomail/<version>/setup.exe": the version's bytes percent-encoded, so a
// blank or a "?" in it stays part of the path.
[[nodiscard]] QUrl installerUrl(const QUrl& base, QByteArrayView version);

// The detached signature beside a file on the server: its URL followed by ".sig".
[[nodiscard]] QUrl signatureUrl(const QUrl& file);

} // namespace Update
