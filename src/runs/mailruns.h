// The outgoing and incoming runs, their scheduling on Timer1 and their errors, and the
// removal of received files: the main window's work, without the window.
//
// The program (runs/program.h) owns the settings, the mail object and the timer, the front
// end the panes, and they are handed in; a tick of Timer1 and the command "Odeslat a
// přijmout" call Timer1Timer. What a run does is told as events and returned as its report
// (runreport.h): the runs show nothing themselves. At most one run is in progress: in this process
// (a tick arriving while a dialog or the network wait processes events is refused quietly) and
// across processes (RunLock).
//
// Nothing is lost: a sent file is deleted only after the server accepted its message, so a
// process killed at any moment sends a file again at worst, and received files are stored
// as TSecureMail promises.
#pragma once

#include "mail/securemail.h"
#include "runs/runfailure.h"
#include "runs/runlock.h"
#include "runs/runreport.h"
#include "runs/runtimer.h"
#include "settings/lumomailsetup.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace Runs {

class MailRuns {
public:
    // The main window's fields and controls of these names, wherever the front end keeps
    // them.
    struct Environment {
        Settings::TLumoMailSetup& FSetup;
        Mail::TSecureMail& FMail;
        RunEvents events;
        MessagePane& memMail; // the message pane
        RunLog& Memo1;        // the run log
        RunTimer& Timer1;
        QString programDirectory;    // ends with "/": memo.txt, the run lock, the journal
        bool FDebug = false;         // failures are not caught; sent files are kept
        bool FDeleteOnServer = true; // fetched messages are deleted from the mailbox
    };

    explicit MailRuns(Environment environment);

    // A message goes out as soon as a batch holds more than this many files.
    static constexpr int FBatchLimit = 63;

    // A tick: RunOutgoing, then RunIncoming.
    void Timer1Timer();

    // Each reports whether its direction completed: switched off, or run without an error
    // (every batch accepted; the mailbox reached). A failure is written in the run log as
    // its fixed text followed by a reason line; the report keeps the first failure of the
    // run.
    RunReport RunOutgoing();
    RunReport RunIncoming();

    // Both throw SettingsError, before touching anything, when `directory` names no
    // directory (empty, relative or a drive letter outside Windows).
    void SendFiles(const QByteArray& directory);
    void SendBatch(QStringList& batch);
    // The count of files deleted; each one left is told as FileNotDeleted.
    int DeleteSentFiles(const QStringList& paths);
    void ReceiveFiles(const QByteArray& directory);
    void AddLog(const QByteArray& text);
    // Empty when `directory` names no directory.
    [[nodiscard]] QStringList ListFiles(const QByteArray& directory) const;
    // Deletes the plain files directly in the import directory, except read-only ones, once
    // the user has agreed; gives the count deleted. Each one left is told as FileNotDeleted.
    int DeleteReceivedFiles();

    [[nodiscard]] QString memoFilePath() const
    {
        return m_env.programDirectory + QStringLiteral("memo.txt");
    }
    [[nodiscard]] bool isRunning() const { return m_running; }

private:
    void requireDirectory(const char* setting, const QByteArray& directory);
    // The files of `batch` that are still as they were sent (`sent`, in batch order); each
    // other one is named in the run log and stays, to go out with the next run.
    QStringList filesAsSent(const QStringList& batch, const std::vector<Mail::ComposedFile>& sent);
    // Sends again, as the same message, the files of a message whose end the server got
    // but whose answer never came (unansweredbatch.h), where they are still as they were
    // sent and not known to be sent (`deletedAsSent`); gives the files it sent.
    QSet<QString> resendUnanswered(const std::function<bool(const QString& file)>& deletedAsSent);
    // Deletes `file` when a run killed before its deletion had sent it as it is now (same
    // identity, same content), and logs it; true when it was deleted.
    bool deletedAsSentBefore(const QString& file,
                             const QMultiHash<QString, Mail::JournalEntry>& sentBefore);
    // The mail object's server, login and traffic log switch, as the settings stand now.
    void setAccount();
    // Whether a read-only file is deleted: sent files go whatever their mode (a kept one
    // would be sent again by every run); received files are removed as the user's platform
    // removes them.
    enum class ReadOnly { Deleted, Kept };
    int deleteFiles(const QStringList& paths, ReadOnly readOnly);
    void tell(RunEvent::Kind kind, const QByteArray& text = {}) { m_env.events({kind, text}); }
    template <typename Body>
    RunReport guardedRun(bool enabled, const QByteArray& failure, Body body);
    // The failure the mail object reported for its last connection, unless one is kept.
    void keepMailFailure(RunReport& report);

    Environment m_env;
    RunLock m_lock;
    bool m_running = false;
    // The report of the run in progress.
    RunReport m_report;
};

} // namespace Runs
