#include "app/textpanes.h"

#include "platform/windows1250.h"

#include <QTextBlock>
#include <QTextCursor>

namespace App {

namespace {

// Inserts `text` as its own line before line `index`, or after the last line when `index`
// is past it.
void insertTextLine(QPlainTextEdit& edit, int index, const QString& text)
{
    QTextDocument* document = edit.document();
    QTextCursor cursor(document);
    if (index < document->blockCount()) {
        cursor.setPosition(document->findBlockByNumber(index).position());
        cursor.insertText(text + QLatin1Char('\n'));
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QLatin1Char('\n') + text);
    }
}

} // namespace

PlainTextMessagePane::PlainTextMessagePane(QPlainTextEdit& edit) : m_edit(edit)
{
    // Any change counts, the user's typing included.
    QObject::connect(edit.document(), &QTextDocument::contentsChanged, [this] {
        if (!m_loading)
            m_modified = true;
    });
}

int PlainTextMessagePane::lineCount() const
{
    return m_edit.document()->blockCount();
}

void PlainTextMessagePane::insertLine(int index, const QByteArray& line)
{
    insertTextLine(m_edit, index, Platform::fromWindows1250(line));
}

QByteArrayList PlainTextMessagePane::lines() const
{
    QByteArrayList lines;
    for (QTextBlock block = m_edit.document()->begin(); block.isValid(); block = block.next())
        lines.append(Platform::toWindows1250(block.text()));
    return lines;
}

void PlainTextMessagePane::setLines(const QByteArrayList& lines)
{
    QStringList texts;
    for (const QByteArray& line : lines)
        texts.append(Platform::fromWindows1250(line));
    m_loading = true;
    m_edit.setPlainText(texts.join(QLatin1Char('\n')));
    m_loading = false;
    m_modified = false;
}

void PlainTextMessagePane::removeLinesFrom(int index)
{
    QTextDocument* document = m_edit.document();
    if (index >= document->blockCount())
        return;
    if (index <= 0) {
        m_edit.clear();
        return;
    }
    QTextCursor cursor(document);
    // From the line end before line `index` to the end of the text.
    cursor.setPosition(document->findBlockByNumber(index).position() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void PlainTextRunLog::insertLine(int index, const QByteArray& line)
{
    const QString text = Platform::fromWindows1250(line);
    // A cleared log shows one empty line; the first line written takes its place.
    if (m_edit.document()->isEmpty())
        m_edit.setPlainText(text);
    else
        insertTextLine(m_edit, index, text);
}

} // namespace App
