// The longest value the viewer's readers take from a received file.
#pragma once

#include <QtGlobal>

namespace Viewer {

// A value of a laboratory file (a name, a result, a line or the whole text of a report) is at
// most a few kilobytes; a text report of some hundred pages stays below 1 MiB. What a file
// holds beyond this in one text, attribute or line is passed over, so that a damaged or
// hostile file cannot make a single value, and every copy the readers make of it, take the
// memory of the workstation. (libxml2 bounds its own texts at 10 MB for the same reason.)
inline constexpr qsizetype MaxValueLength = qsizetype(1) << 20;

// The line-format reader's sender line (what a sender node's text is made of) gathers the
// file label and name of each sender block. A real file names a handful of senders in well
// under a kilobyte; a file that repeats the block without end would otherwise grow the line,
// and every sender node made from it, with each repetition.
inline constexpr qsizetype MaxSenderLineLength = 4096;

// A reader keeps its buffers from file to file for speed, but not beyond this size: a
// rare large file gives its memory back once it has been read.
inline constexpr qsizetype MaxKeptBufferSize = qsizetype(4) << 20;

} // namespace Viewer
