// The runs on the command line: their events and run log as lines on standard output
// (UTF-8); the message pane kept in memory between memo.txt's load and save.
#pragma once

#include "cli/commands.h"
#include "runs/runreport.h"
#include "settings/lumomailsetup.h"

namespace Cli {

// Prints what a run tells. The mail connection's progress texts are not printed: the run log,
// printed whole, carries each of them.
class PrintedRunEvents {
public:
    PrintedRunEvents(const Context& context, const Settings::TLumoMailSetup& setup)
        : m_context(context), m_setup(setup)
    {}

    void print(const Runs::RunEvent& event);
    // The events as the runs take them; valid while this object lives.
    [[nodiscard]] Runs::RunEvents events()
    {
        return [this](const Runs::RunEvent& event) {
            print(event);
        };
    }

    // The removal question of delete-received: true at once with `answerYes`, otherwise
    // asked on the terminal.
    [[nodiscard]] bool askToDeleteReceived(bool answerYes) const;
    // The count the removal deleted, as the window's notice says it.
    void printDeletedCount(int deleted) const;

private:
    void printLine(const char* label, const QByteArray& text) const;
    void printStatus(const QByteArray& text);

    const Context& m_context;
    const Settings::TLumoMailSetup& m_setup;
    QByteArray m_status;
};

// Every line appended is printed at once; the log keeps nothing.
class PrintedRunLog : public Runs::RunLog {
public:
    explicit PrintedRunLog(const Context& context) : m_context(context) {}
    int lineCount() const override { return 0; }
    void insertLine(int, const QByteArray& line) override;

private:
    const Context& m_context;
};

// The message pane, without a window: memo.txt's lines while a command runs.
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
