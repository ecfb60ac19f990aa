// The main window's two text panes as the runs see them: memMail (the message pane) and
// Memo1 (the run log), over QPlainTextEdit. Lines are Windows-1250 in the core and Unicode
// on screen; a pane always has at least one line, as an empty edit shows one.
#pragma once

#include "runs/runreport.h"

#include <QPlainTextEdit>

namespace App {

// memMail: the received texts.
class PlainTextMessagePane : public Runs::MessagePane {
public:
    explicit PlainTextMessagePane(QPlainTextEdit& edit);

    int lineCount() const override;
    void insertLine(int index, const QByteArray& line) override;
    QByteArrayList lines() const override;
    void setLines(const QByteArrayList& lines) override;
    void removeLinesFrom(int index) override;
    bool isModified() const override { return m_modified; }

private:
    QPlainTextEdit& m_edit;
    bool m_modified = false;
    bool m_loading = false;
};

// Memo1: the run log.
class PlainTextRunLog : public Runs::RunLog {
public:
    explicit PlainTextRunLog(QPlainTextEdit& edit) : m_edit(edit) {}

    int lineCount() const override { return m_edit.document()->blockCount(); }
    void insertLine(int index, const QByteArray& line) override;

private:
    QPlainTextEdit& m_edit;
};

} // namespace App
