// memo.txt: the message pane's lines, Windows-1250, each ended by CR LF.
//
// Bounded both ways, so that one hostile message cannot make every later run load and save
// hundreds of megabytes: each line holds at most Mail::MaxMemoLineBytes (cut with a mark),
// and the file at most MaxMemoFileBytes, the newest lines (on top) being kept.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <optional>

namespace Runs {

// 999 lines of the longest line a mail text can have: the file never needs more.
inline constexpr qint64 MaxMemoFileBytes = 1024 * 1024;

// The lines of the file, up to the bounds; nothing when it does not exist.
[[nodiscard]] std::optional<QByteArrayList> loadMemoFile(const QString& path);

// Replaces the file atomically with as many of the first lines as the bounds take.
// Throws FileWriteError (runfailure.h) naming the file on failure.
void saveMemoFile(const QString& path, const QByteArrayList& lines);

} // namespace Runs
