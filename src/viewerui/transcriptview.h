// The renderer's styled pieces as rich text: the viewer window shows them and the printing
// lays them out on pages. Text goes in through QTextCursor as plain characters, so a value
// such as "<0.5" shows as written and is never read as markup.
#pragma once

#include "viewer/renderer.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextDocument>
#include <memory>

namespace Viewer {

// The look of one piece: its colour, and bold or underlined. Face and size are left to the
// document's default font.
[[nodiscard]] QTextCharFormat pieceFormat(const StyledPiece& piece);

// Appends the pieces at the end of `document`. Each CR LF ends a line (one block); the text
// is converted from Windows-1250.
void appendTranscript(QTextDocument& document, const Transcript& transcript);

// Whether the characters of a transcript (Czech letters, digits, blank, "|", "-" and the
// like), plain and bold, all have the same advance in `font`: only then do the result
// columns line up.
[[nodiscard]] bool hasEqualAdvances(const QFont& font);

// The face and size of transcripts on screen and on paper: the system's fixed-width font
// when its characters have one advance, else the first such of a few common families, at 9
// points (the designed 18 pixels at 144 per inch).
[[nodiscard]] QFont transcriptFont();

// A new document in transcriptFont() holding `transcript`.
[[nodiscard]] std::unique_ptr<QTextDocument> transcriptDocument(const Transcript& transcript);

} // namespace Viewer
