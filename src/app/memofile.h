// memo.txt: the message pane's lines, Windows-1250, each ended by CR LF.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <optional>

namespace App {

// The lines of the file; nothing when it does not exist.
[[nodiscard]] std::optional<QByteArrayList> loadMemoFile(const QString& path);

// Replaces the file atomically. Throws std::runtime_error naming the file on failure.
void saveMemoFile(const QString& path, const QByteArrayList& lines);

} // namespace App
