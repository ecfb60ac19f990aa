#include "runs/mailruns.h"

#include "buildconfig.h"
#include "mail/attachmentstore.h"
#include "mail/journal.h"
#include "mail/mailtexts.h"
#include "mail/unansweredbatch.h"
#include "platform/directorylisting.h"
#include "platform/programpaths.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "runs/runtexts.h"

#include <QFile>
#include <stdexcept>

namespace Runs {

namespace {

// Memo lines kept on each save: the 999 newest.
constexpr int memoLinesKept = 999;
constexpr int trayPictureIdle = 0;
constexpr int trayPictureDelivered = 7;

QString path(const QByteArray& windows1250)
{
    return Platform::fromWindows1250(windows1250);
}

QByteArray text(const QString& path)
{
    return Platform::toWindows1250(path);
}

} // namespace

MailRuns::MailRuns(Environment environment) : m_env(std::move(environment)), m_lock(m_env.FExeDir)
{}

void MailRuns::AddLog(const QByteArray& line)
{
    if (m_env.FSetup.LogView)
        m_env.Memo1.appendLine(line);
}

void MailRuns::Timer1Timer()
{
    RunOutgoing();
    RunIncoming();
}

template <typename Body>
bool MailRuns::guardedRun(bool enabled, const QByteArray& failure,
                          std::optional<RunFailure>& outcome, Body body)
{
    outcome.reset();
    if (!enabled)
        return true;
    // A tick or a command that arrives while a run waits on the network or a dialog.
    if (m_running) {
        outcome = RunFailure{RunFailure::Kind::Busy, {}, {}, {}};
        return false;
    }
    m_env.Memo1.clear();
    m_env.Timer1.switchOff();
    if (!m_lock.tryAcquire()) {
        AddLog(Texts::otherInstanceRunning());
        m_env.ui.showError(Texts::otherInstanceRunning());
        m_env.Timer1.setOn(m_env.FSetup.Opakovat);
        outcome = RunFailure{RunFailure::Kind::Busy, {}, Texts::otherInstanceRunning(), {}};
        return false;
    }
    m_running = true;
    struct EndOfRun {
        MailRuns& runs;
        ~EndOfRun()
        {
            runs.m_running = false;
            runs.m_lock.release();
        }
    } endOfRun{*this};

    bool completed = false;
    if (m_env.FDebug) {
        // Unguarded: the failure leaves with the timer still off.
        completed = body();
    } else {
        // The user gets the fixed text and, on the line after it in the run log, the
        // reason; the next tick tries again.
        const auto report = [&](RunFailure::Kind kind, Mail::MailErrorKind mailKind,
                                const std::exception* error) {
            const QByteArray reason =
                error ? Mail::Texts::reasonLine(*error) : Mail::Texts::reasonLine("unknown");
            AddLog(failure);
            AddLog(reason);
            m_env.ui.showError(failure);
            if (!outcome)
                outcome = RunFailure{kind, mailKind, failure, reason};
        };
        try {
            completed = body();
        } catch (const Mail::MailError& error) {
            report(RunFailure::Kind::Mail, error.kind(), &error);
        } catch (const SettingsError& error) {
            report(RunFailure::Kind::Configuration, {}, &error);
        } catch (const FileWriteError& error) {
            report(RunFailure::Kind::FileWrite, {}, &error);
        } catch (const std::exception& error) {
            report(RunFailure::Kind::Unexpected, {}, &error);
        } catch (...) {
            report(RunFailure::Kind::Unexpected, {}, nullptr);
        }
        if (!completed && !outcome)
            outcome = RunFailure{RunFailure::Kind::Unexpected, {}, failure, {}};
    }
    m_env.Timer1.setOn(m_env.FSetup.Opakovat);
    return completed;
}

void MailRuns::keepMailFailure(std::optional<RunFailure>& outcome)
{
    if (outcome)
        return;
    if (const auto& failure = m_env.FMail.lastFailure())
        outcome = RunFailure{RunFailure::Kind::Mail, failure->kind, failure->text, failure->reason};
    else
        outcome = RunFailure{RunFailure::Kind::Unexpected, {}, {}, {}};
}

bool MailRuns::RunOutgoing()
{
    return guardedRun(m_env.FSetup.SMTPpovolit, Texts::sendFailed(), m_outgoingFailure, [this] {
        m_batchRefused = false;
        SendFiles(m_env.FSetup.Adr);
        return !m_batchRefused;
    });
}

bool MailRuns::RunIncoming()
{
    return guardedRun(m_env.FSetup.POPpovolit, Texts::importFailed(), m_incomingFailure, [this] {
        ReceiveFiles(m_env.FSetup.AdrImp);
        if (!m_env.FMail.lastFailure()) // the mailbox was reached and read
            return true;
        keepMailFailure(m_incomingFailure);
        return false;
    });
}

// Throws when `directory` (the setting `setting`) names no directory: listing, sending or
// saving relative to the working directory would reach files that are not the practice's.
void MailRuns::requireDirectory(const char* setting, const QByteArray& directory)
{
    if (Settings::namesDirectory(directory))
        return;
    const QByteArray problem = Settings::directorySettingProblem(setting, directory);
    AddLog(problem);
    throw SettingsError(Platform::fromWindows1250(problem).toStdString());
}

void MailRuns::SendFiles(const QByteArray& directory)
{
    requireDirectory("Adr", directory);
    AddLog(Texts::checkingDirectory(directory));
    const QString root = path(directory);
    QStringList batch;
    bool found = false;
    std::optional<QMultiHash<QString, Mail::JournalEntry>> sentBefore;
    const auto deletedAsSent = [&](const QString& file) {
        if (!sentBefore)
            sentBefore = Mail::sentFiles(Mail::Journal(m_env.FExeDir).readRecent());
        return deletedAsSentBefore(file, *sentBefore);
    };
    const QSet<QString> resent = m_env.FDebug ? QSet<QString>() : resendUnanswered(deletedAsSent);
    found = !resent.isEmpty();
    for (const QString& name :
         Platform::listDirectory(root, Platform::EntryKinds::FilesAndDirectories)) {
        // A plain file lists nothing here: only what lies one level down is sent.
        const QString subdirectory = root + name + QLatin1Char(Platform::DirectorySeparator);
        for (const QString& file :
             Platform::listDirectory(subdirectory, Platform::EntryKinds::Files)) {
            found = true;
            if (resent.contains(subdirectory + file) ||
                (!m_env.FDebug && deletedAsSent(subdirectory + file)))
                continue;
            batch.append(subdirectory + file);
            if (batch.size() > FBatchLimit)
                SendBatch(batch);
        }
    }
    if (!batch.isEmpty())
        SendBatch(batch);
    if (!found && !m_env.FSetup.Opakovat) {
        m_env.ui.showProgressWindow();
        m_env.ui.setStatusLabel(Texts::sendingFinished());
        m_env.ui.showError(Texts::nothingToSend());
        m_env.ui.repaintProgressWindow();
    }
    AddLog(Texts::checkFinished());
}

void MailRuns::setAccount()
{
    const Settings::TLumoMailSetup& setup = m_env.FSetup;
    Mail::TSecureMail& mail = m_env.FMail;
    mail.LogFile = setup.LogFile;
    mail.Host = setup.Host;
    mail.UserName = setup.Username;
    mail.Password = setup.ID;
}

void MailRuns::SendBatch(QStringList& batch)
{
    RunUi& ui = m_env.ui;
    Settings::TLumoMailSetup& setup = m_env.FSetup;
    Mail::TSecureMail& mail = m_env.FMail;
    ui.setStatusLabel(Texts::sendingStarted());
    ui.showError({});
    ui.repaintProgressWindow();

    setAccount();
    mail.PortSMTP = setup.SMTP;
    mail.Subject = "Odeslani dat do Lumo";
    mail.Body = "Pocet souboru: " + QByteArray::number(batch.size());
    mail.EmailFrom = setup.Jmeno + " <" + setup.Username + '>';
    int attached = 0;
    for (const QString& file : batch) {
        mail.AddAttachment(file);
        ++attached;
    }
    const bool sendOK = mail.SendMail();
    if (sendOK && !m_env.FDebug)
        DeleteSentFiles(filesAsSent(batch, mail.sentFiles()));
    if (!sendOK) {
        m_batchRefused = true;
        keepMailFailure(m_outgoingFailure);
    }
    batch.clear();
    mail.ClearAttachments();
    ui.setStatusLabel(Texts::sendingFinished(attached));
}

QStringList MailRuns::filesAsSent(const QStringList& batch,
                                  const std::vector<Mail::ComposedFile>& sent)
{
    QStringList unchanged;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QString& file = batch[i];
        if (size_t(i) < sent.size() &&
            !Mail::isSameFile(file, sent[i].identity, sent[i].sha256, sent[i].identityConclusive)) {
            AddLog(Texts::changedWhileSent(text(file)));
            continue;
        }
        unchanged.append(file);
    }
    return unchanged;
}

bool MailRuns::deletedAsSentBefore(const QString& file,
                                   const QMultiHash<QString, Mail::JournalEntry>& sentBefore)
{
    for (auto sent = sentBefore.constFind(file); sent != sentBefore.cend() && sent.key() == file;
         ++sent) {
        // The content is always compared: a killed run is rare, and a file that is not the
        // one sent must never be lost.
        if (!Mail::isSameFile(file, *sent->identity, sent->sha256, false))
            continue;
        if (!QFile::remove(file))
            return false; // sent again: better twice than never
        AddLog(Texts::deletedAsSentBefore(text(file), sent->serverId));
        return true;
    }
    return false;
}

QSet<QString>
MailRuns::resendUnanswered(const std::function<bool(const QString& file)>& deletedAsSent)
{
    Mail::UnansweredBatch record(m_env.FExeDir);
    const std::optional<Mail::UnansweredBatch::Batch> unanswered = record.read();
    if (!unanswered)
        return {};
    // Only files as they were in that message go out under its Message-ID: a server that
    // took it drops the copy, and every file of the copy was in it.
    QStringList batch;
    for (const Mail::JournalEntry& file : unanswered->files) {
        if (!deletedAsSent(file.path) &&
            Mail::isSameFile(file.path, *file.identity, file.sha256, false))
            batch.append(file.path);
    }
    // The record stays until the server answers the message sent again (or it goes out
    // as itself at a later run).
    if (batch.isEmpty()) {
        record.clear();
        return {};
    }
    const QSet<QString> resent(batch.begin(), batch.end());
    AddLog(Texts::resendingUnanswered(unanswered->messageId));
    m_env.FMail.sendAsMessageId(unanswered->messageId);
    SendBatch(batch);
    return resent;
}

int MailRuns::DeleteSentFiles(const QStringList& paths)
{
    return deleteFiles(paths, ReadOnly::Deleted);
}

int MailRuns::deleteFiles(const QStringList& paths, ReadOnly readOnly)
{
    int deleted = 0;
    for (const QString& file : paths) {
        // Without the owner's write permission a file counts as read-only, which the
        // platform the removal was made for refuses to delete.
        const bool kept =
            readOnly == ReadOnly::Kept && !(QFile::permissions(file) & QFileDevice::WriteOwner);
        if (!kept && QFile::remove(file))
            ++deleted;
        else
            m_env.ui.errorBox(Texts::cannotDelete(text(file)));
    }
    return deleted;
}

void MailRuns::ReceiveFiles(const QByteArray& directory)
{
    RunUi& ui = m_env.ui;
    Settings::TLumoMailSetup& setup = m_env.FSetup;
    Mail::TSecureMail& mail = m_env.FMail;
    MessagePane& memMail = m_env.memMail;
    requireDirectory("AdrImp", directory);
    if (ui.mainWindowVisible())
        ui.showProgressWindow();
    ui.setStatusLabel(Texts::receivingStarted());
    ui.showError({});
    ui.repaintProgressWindow();

    setAccount();
    mail.PortPOP = setup.POP3;
    mail.PopDir = directory;
    // A run killed while saving left its hidden temporary files; this run holds the lock.
    Mail::removeLeftoverTemporaryFiles(path(directory));
    const int received = mail.ReceiveMail(memMail, m_env.FDeleteOnServer); // ReceivedCount

    if (memMail.isModified()) {
        if (memMail.lineCount() > memoLinesKept)
            memMail.removeLinesFrom(memoLinesKept);
        saveMemoFile(memoFilePath(), memMail.lines());
        memMail.insertLine(0, {}); // separates this run's texts from the next run's
    }
    if (received >= 0)
        FDeliveredCount += received;
    ui.setTrayHint(Texts::deliveredCount(FDeliveredCount));
    ui.setTrayPicture(FDeliveredCount > 0 ? trayPictureDelivered : trayPictureIdle);

    if (received > 0) {
        ui.setStatusLabel(Texts::receivingFinished(received));
        if (!setup.Opakovat) {
            ui.hideProgressWindow();
            ui.bringToFront();
            ui.noticeBox(Texts::notice(), Texts::receivingFinished(received));
            ui.ShowReceivedData();
            ui.showProgressWindow();
        }
    } else if (received == 0 && !setup.Opakovat) {
        ui.showError(Texts::nothingDelivered());
        ui.setStatusLabel(Texts::receivingFinished());
    }
}

QStringList MailRuns::ListFiles(const QByteArray& directory) const
{
    QStringList files;
    if (!Settings::namesDirectory(directory))
        return files;
    const QString root = path(directory);
    for (const QString& name : Platform::listDirectory(root, Platform::EntryKinds::Files))
        files.append(root + name);
    return files;
}

void MailRuns::DeleteReceivedFiles()
{
    if (!m_env.ui.askYesNo(Texts::warning(), Texts::deleteReceivedQuestion()))
        return;
    const int deleted = deleteFiles(ListFiles(m_env.FSetup.AdrImp), ReadOnly::Kept);
    m_env.ui.noticeBox(Texts::warningWithoutStop(), Texts::deletedCount(deleted));
}

} // namespace Runs
