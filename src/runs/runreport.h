// What the runs tell: each step as it happens (RunEvent), and what a run of one direction
// did once it ends (RunReport). The runs know no window: the desktop window maps the events
// onto its progress window, tray icon, notices and viewer, lumomail-cli onto standard output
// and its exit status. Texts are Windows-1250.
#pragma once

#include "mail/mailreporting.h"
#include "runs/runfailure.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <functional>
#include <optional>

namespace Runs {

struct RunEvent {
    enum class Kind {
        RunStarted,       // a run of one direction begins: its run log starts empty
        Status,           // a run's own step (`text`), e.g. "Odesílání zahájeno."
        MailStatus,       // the mail connection's progress (`text`)
        Error,            // the error text (`text`); empty clears it
        Beep,             // a received part came without a transfer encoding
        NothingToSend,    // the outgoing run found no file to send
        ReceivingStarted, // the incoming run is about to reach the mailbox
        Received,         // the retrieval ended: `count` files saved, -1 when the mailbox
                          // was not reached
        FileNotDeleted,   // `file` was to be deleted and is still there
    };
    RunEvent(Kind kind, QByteArray text = {}, int count = 0, QString file = {})
        : kind(kind), text(std::move(text)), count(count), file(std::move(file))
    {}

    Kind kind;
    QByteArray text;
    int count;
    QString file;
};

// Called with every event, in order, while the run goes on.
using RunEvents = std::function<void(const RunEvent&)>;

// What one run of a direction did.
struct RunReport {
    bool completed = true;             // switched off, or run without an error
    std::optional<RunFailure> failure; // the first failure of the run
    int filesSent = 0;                 // outgoing: files of the messages the server accepted
    int filesReceived = -1;            // incoming: files saved; -1 when the mailbox was not
                                       // reached (or the direction is off)

    explicit operator bool() const { return completed; }
};

// The mail object's progress (its status texts, error texts and beeps) as run events.
class MailProgressEvents : public Mail::StatusDisplay {
public:
    explicit MailProgressEvents(RunEvents events) : m_events(std::move(events)) {}
    void showStatus(const QByteArray& text) override
    {
        m_events({RunEvent::Kind::MailStatus, text});
    }
    void showError(const QByteArray& text) override { m_events({RunEvent::Kind::Error, text}); }
    void beep() override { m_events({RunEvent::Kind::Beep}); }

private:
    RunEvents m_events;
};

// The message pane memMail: the received texts, newest on top, kept in memo.txt.
class MessagePane : public Mail::MemoLines {
public:
    [[nodiscard]] virtual QByteArrayList lines() const = 0;
    virtual void setLines(const QByteArrayList& lines) = 0; // a load: no change mark
    virtual void removeLinesFrom(int index) = 0;
    // Set by every change after the last setLines, by the program or by the user.
    [[nodiscard]] virtual bool isModified() const = 0;
};

// The run log Memo1: each run writes its lines after RunStarted.
class RunLog : public Mail::MemoLines {};

} // namespace Runs
