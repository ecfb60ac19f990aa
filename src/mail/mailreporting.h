// What the mail transport reports to, implemented by the main window, lumomail-cli and
// tests. All texts are Windows-1250.
#pragma once

#include <QByteArray>

namespace Mail {

// The lines of a memo: the run log pane, or the message pane that received texts go into.
class MemoLines {
public:
    virtual ~MemoLines() = default;
    [[nodiscard]] virtual int lineCount() const = 0;
    // Inserts before the line at `index`; lineCount() or more appends. (A pane emptied by
    // the user has no second line to insert before: appending keeps the text.)
    virtual void insertLine(int index, const QByteArray& line) = 0;

    void appendLine(const QByteArray& line) { insertLine(lineCount(), line); }
};

// The progress window's two labels, the application's title and the system beep.
class StatusDisplay {
public:
    virtual ~StatusDisplay() = default;
    // The status label and the application's title, repainted at once.
    virtual void showStatus(const QByteArray& text) = 0;
    // The error label, repainted at once.
    virtual void showError(const QByteArray& text) = 0;
    virtual void beep() = 0;
};

} // namespace Mail

namespace Mail {

// The longest memo line kept, in bytes: RFC 5322 allows 998 characters a line, so a longer
// one is not text meant for reading. It is cut there, with a mark.
inline constexpr qsizetype MaxMemoLineBytes = 998;

// `line`, cut to MaxMemoLineBytes, with a visible mark (" […]" in Windows-1250) saying
// that something of it was left out.
[[nodiscard]] inline QByteArray markedAsCut(QByteArray line)
{
    line.truncate(MaxMemoLineBytes);
    return line + " [\x85]";
}

// `line` cut with the mark when longer than MaxMemoLineBytes.
[[nodiscard]] inline QByteArray boundedMemoLine(QByteArray line)
{
    return line.size() > MaxMemoLineBytes ? markedAsCut(std::move(line)) : line;
}

} // namespace Mail
