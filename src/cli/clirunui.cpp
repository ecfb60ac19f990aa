/*
 * Turns the runs' window calls into printed lines: each text arrives in Windows-1250 and is
 * converted for output, empty texts are dropped, and a status repeated unchanged is printed once.
 * Yes/no questions are written to standard error and answered by one line from standard input. The
 * run log is printed as it grows, and the message pane is a list of lines held in memory.
 */
#include "cli/clirunui.h"

#include "platform/windows1250.h"

namespace Cli {

namespace {

QString shown(const QByteArray& windows1250)
{
    QString text = Platform::fromWindows1250(windows1250);
    // For example, "Send failed\r\rno route" prints as "Send failed: no route".
    text.replace(QLatin1String("\r\r"), QLatin1String(": ")); // a message box's paragraph
    return text;
}

} // namespace

void CliRunUi::print(const char* label, const QByteArray& text)
{
    // An empty text prints nothing, so clearing a label leaves no blank line.
    if (!text.isEmpty())
        m_context.print(QLatin1String(label) + shown(text));
}

void CliRunUi::showStatus(const QByteArray& text)
{
    setStatusLabel(text);
}

void CliRunUi::setStatusLabel(const QByteArray& text)
{
    // The handshake and progress texts come many times in a row; print each change once.
    if (text == m_status)
        return;
    // Stored even when it is empty, so a status shown again after a clear is printed again.
    m_status = text;
    print("status: ", text);
}

void CliRunUi::showError(const QByteArray& text)
{
    print("error: ", text);
}

void CliRunUi::errorBox(const QByteArray& text)
{
    print("error: ", text);
}

void CliRunUi::noticeBox(const QByteArray& caption, const QByteArray& text)
{
    print("", caption + ' ' + text);
}

bool CliRunUi::askYesNo(const QByteArray& caption, const QByteArray& text)
{
    // With --yes the question is answered without touching the terminal.
    if (answerYes)
        return true;
    // The question goes to standard error so that standard output keeps only the run's lines;
    // "[a/N]" marks no as the default.
    m_context.env.err.write(
        (shown(caption) + QLatin1Char(' ') + shown(text) + QStringLiteral(" [a/N] ")).toUtf8());
    const QByteArray answer = m_context.env.in.readLine(64).trimmed().toLower();
    // Only "a", "ano", "y" and "yes" in any letter case mean yes; anything else, an empty line or
    // end of input included, means no.
    return answer == "a" || answer == "ano" || answer == "y" || answer == "yes";
}

void CliRunUi::ShowReceivedData()
{
    // Prints the command that shows what was received, in place of opening a window.
    print("", "lumomail-cli view " + importDirectory);
}

void PrintedRunLog::insertLine(int, const QByteArray& line)
{
    // The index is ignored: lines are printed in the order they arrive.
    m_context.print(shown(line));
}

void MemoryMessagePane::insertLine(int index, const QByteArray& line)
{
    // The index is clamped to 0..size, so a past-the-end index appends and a negative one inserts
    // at the front.
    m_lines.insert(qBound(0, index, int(m_lines.size())), line);
    m_modified = true;
}

void MemoryMessagePane::setLines(const QByteArrayList& lines)
{
    m_lines = lines;
    // Loading replaces every line and clears the modified flag, so only later edits count as
    // changes.
    m_modified = false;
}

void MemoryMessagePane::removeLinesFrom(int index)
{
    // An index at or past the end changes nothing and leaves the flag as it was.
    if (index < m_lines.size()) {
        m_lines.erase(m_lines.begin() + index, m_lines.end());
        m_modified = true;
    }
}

} // namespace Cli
