// The runs' window parts for the command line: labels, message boxes and the run log are
// printed as lines on standard output (UTF-8); the message pane is kept in memory between
// memo.txt's load and save.
#pragma once

#include "cli/commands.h"
#include "runs/runui.h"

namespace Cli {

class CliRunUi : public Runs::RunUi {
public:
    explicit CliRunUi(const Context& context) : m_context(context) {}

    // Answers the removal question (delete-received --yes); otherwise asked on the terminal.
    bool answerYes = false;

    void showStatus(const QByteArray& text) override;
    void showError(const QByteArray& text) override;
    void beep() override {}
    void showProgressWindow() override {}
    void hideProgressWindow() override {}
    void setStatusLabel(const QByteArray& text) override;
    void repaintProgressWindow() override {}
    void errorBox(const QByteArray& text) override;
    void noticeBox(const QByteArray& caption, const QByteArray& text) override;
    bool askYesNo(const QByteArray& caption, const QByteArray& text) override;
    bool mainWindowVisible() const override { return false; }
    void bringToFront() override {}
    void setTrayHint(const QByteArray&) override {}
    void setTrayPicture(int) override {}
    void ShowReceivedData() override;

    // The import directory that ShowReceivedData points the user to.
    QByteArray importDirectory;

private:
    void print(const char* label, const QByteArray& text);

    const Context& m_context;
    QByteArray m_status;
};

// Every line appended is printed at once; the log keeps nothing.
class PrintedRunLog : public Runs::RunLog {
public:
    explicit PrintedRunLog(const Context& context) : m_context(context) {}
    int lineCount() const override { return 0; }
    void insertLine(int, const QByteArray& line) override;
    void clear() override {}

private:
    const Context& m_context;
};

class MemoryMessagePane : public Runs::MessagePane {
public:
    int lineCount() const override { return int(m_lines.size()); }
    void insertLine(int index, const QByteArray& line) override;
    QByteArrayList lines() const override { return m_lines; }
    void setLines(const QByteArrayList& lines) override;
    void removeLinesFrom(int index) override;
    bool isModified() const override { return m_modified; }

private:
    QByteArrayList m_lines{QByteArray()};
    bool m_modified = false;
};

} // namespace Cli
