#include "transcriptview.h"

#include "windows1250.h"

#include <QColor>
#include <QFontDatabase>
#include <QTextCursor>

namespace Viewer {

QTextCharFormat pieceFormat(const StyledPiece& piece)
{
    QTextCharFormat format;
    const Rgb colour = rgb(piece.colour);
    format.setForeground(QColor(colour.red, colour.green, colour.blue));
    format.setFontWeight(piece.style == FontStyle::Bold ? QFont::Bold : QFont::Normal);
    format.setFontUnderline(piece.style == FontStyle::Underline);
    return format;
}

void appendTranscript(QTextDocument& document, const Transcript& transcript)
{
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const StyledPiece& piece : transcript) {
        const QTextCharFormat format = pieceFormat(piece);
        // QTextCursor takes CR and LF each for a line end of its own: split at CR LF first,
        // so that the pair ends one line only.
        const QByteArrayView text(piece.text);
        qsizetype from = 0;
        while (true) {
            const qsizetype end = text.indexOf("\r\n", from);
            const QByteArrayView line = text.sliced(from, (end < 0 ? text.size() : end) - from);
            if (!line.isEmpty())
                cursor.insertText(Platform::fromWindows1250(line), format);
            if (end < 0)
                break;
            cursor.insertBlock(QTextBlockFormat(), format);
            from = end + 2;
        }
    }
    cursor.endEditBlock();
}

QFont transcriptFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    return font;
}

std::unique_ptr<QTextDocument> transcriptDocument(const Transcript& transcript)
{
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(transcriptFont());
    appendTranscript(*document, transcript);
    return document;
}

} // namespace Viewer
