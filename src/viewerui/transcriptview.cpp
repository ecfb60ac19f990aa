#include "viewerui/transcriptview.h"

#include "platform/windows1250.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextCursor>
#include <QtMath>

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

bool hasEqualAdvances(const QFont& font)
{
    // What the columns of a transcript are made of: Czech letters with and without their
    // diacritics, digits, the blank and the signs of limits and rules.
    static const QString characters = QStringLiteral(
        " 0123456789.,<>|-:/()AaMmWwIil\u00C1\u00E1\u010C\u010D\u010E\u010F\u00C9\u00E9"
        "\u011A\u011B\u00CD\u00ED\u0147\u0148\u00D3\u00F3\u0158\u0159\u0160\u0161"
        "\u0164\u0165\u00DA\u00FA\u016E\u016F\u00DD\u00FD\u017D\u017E\u00B5");
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        QFont styled = font;
        styled.setWeight(weight);
        const QFontMetricsF metrics(styled);
        for (const QChar c : characters) {
            if (!metrics.inFont(c) || qAbs(metrics.horizontalAdvance(c) - advance) > 0.01)
                return false;
        }
    }
    return true;
}

QFont transcriptFont()
{
    // Qt's fixed-width flag is no help: it calls Noto Sans Mono, the default monospace of
    // several desktops, proportional although its characters have one advance. The first
    // of these whose characters of a transcript have one advance is taken.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    if (hasEqualAdvances(font))
        return font;
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono",
                               "Courier New", "Cousine", "FreeMono"}) {
        QFont candidate(QString::fromLatin1(family), 9);
        candidate.setStyleHint(QFont::Monospace);
        if (QFontInfo(candidate).family() == candidate.family() && hasEqualAdvances(candidate))
            return candidate;
    }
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
