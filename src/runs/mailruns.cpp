#include "runs/mailruns.h"

#include "buildconfig.h"
#include "mail/attachmentstore.h"
#include "mail/journal.h"
#include "mail/mailtexts.h"
#include "mail/unansweredbatch.h"
#include "platform/directorylisting.h"
#include "platform/fileremoval.h"
#include "platform/programpaths.h"
#include "platform/reasontexts.h"
#include "platform/windows1250.h"
#include "runs/memofile.h"
#include "runs/runtexts.h"

#include <QFile>
#include <stdexcept>
#include <vector>

namespace Runs {

namespace {

// Memo lines kept on each save: the 999 newest.
constexpr int memoLinesKept = 999;

QString path(const QByteArray& windows1250)
{
    return Platform::fromWindows1250(windows1250);
}

QByteArray text(const QString& path)
{
    return Platform::toWindows1250(path);
}

} // namespace

MailRuns::MailRuns(Environment environment)
    : m_env(std::move(environment)), m_lock(m_env.programDirectory)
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
RunReport MailRuns::guardedRun(bool enabled, const QByteArray& failure, Body body)
{
    if (!enabled)
        return {};
    // A tick or a command that arrives while a run waits on the network or a dialog.
    if (m_running)
        return {false, RunFailure{RunFailure::Kind::Busy, {}, {}, {}}};
    tell(RunEvent::Kind::RunStarted);
    m_env.Timer1.switchOff();
    if (!m_lock.tryAcquire()) {
        AddLog(Texts::otherInstanceRunning());
        tell(RunEvent::Kind::Error, Texts::otherInstanceRunning());
        m_env.Timer1.setOn(m_env.FSetup.Opakovat);
        return {false, RunFailure{RunFailure::Kind::Busy, {}, Texts::otherInstanceRunning(), {}}};
    }
    m_running = true;
    m_report = {};
    struct EndOfRun {
        MailRuns& runs;
        ~EndOfRun()
        {
            runs.m_running = false;
            runs.m_lock.release();
        }
    } endOfRun{*this};

    if (m_env.FDebug) {
        // Unguarded: the failure leaves with the timer still off.
        m_report.completed = body();
    } else {
        // The user gets the fixed text and, on the line after it in the run log, the
        // reason; the next tick tries again.
        const auto report = [&](RunFailure::Kind kind, Mail::MailErrorKind mailKind,
                                const std::exception* error) {
            const QByteArray reason =
                error ? Mail::Texts::reasonLine(*error)
                      : Mail::Texts::reasonLine(Platform::reasonText(Platform::Reason::Unknown));
            AddLog(failure);
            AddLog(reason);
            tell(RunEvent::Kind::Error, failure);
            m_report.completed = false;
            if (!m_report.failure)
                m_report.failure = RunFailure{kind, mailKind, failure, reason};
        };
        try {
            m_report.completed = body();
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
        if (!m_report.completed && !m_report.failure)
            m_report.failure = RunFailure{RunFailure::Kind::Unexpected, {}, failure, {}};
    }
    m_env.Timer1.setOn(m_env.FSetup.Opakovat);
    return m_report;
}

void MailRuns::keepMailFailure(RunReport& report)
{
    if (report.failure)
        return;
    if (const auto& failure = m_env.FMail.lastFailure())
        report.failure =
            RunFailure{RunFailure::Kind::Mail, failure->kind, failure->text, failure->reason};
    else
        report.failure = RunFailure{RunFailure::Kind::Unexpected, {}, {}, {}};
}

RunReport MailRuns::RunOutgoing()
{
    return guardedRun(m_env.FSetup.SMTPpovolit, Texts::sendFailed(), [this] {
        SendFiles(m_env.FSetup.Adr);
        return !m_report.failure;
    });
}

RunReport MailRuns::RunIncoming()
{
    return guardedRun(m_env.FSetup.POPpovolit, Texts::importFailed(), [this] {
        ReceiveFiles(m_env.FSetup.AdrImp);
        if (!m_env.FMail.lastFailure()) // the mailbox was reached and read
            return true;
        keepMailFailure(m_report);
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
            sentBefore = Mail::sentFiles(Mail::Journal(m_env.programDirectory).readRecent());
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
    if (!found)
        tell(RunEvent::Kind::NothingToSend);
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
    Settings::TLumoMailSetup& setup = m_env.FSetup;
    Mail::TSecureMail& mail = m_env.FMail;
    tell(RunEvent::Kind::Status, Texts::sendingStarted());
    tell(RunEvent::Kind::Error);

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
    if (mail.SendMail()) { // SendOK
        m_report.filesSent += attached;
        if (!m_env.FDebug)
            DeleteSentFiles(filesAsSent(batch, mail.sentFiles()));
    } else {
        keepMailFailure(m_report);
    }
    batch.clear();
    mail.ClearAttachments();
    tell(RunEvent::Kind::Status, Texts::sendingFinished(attached));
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
    auto sent = sentBefore.constFind(file);
    if (sent == sentBefore.cend())
        return false;
    // One look at the file for every time a file of its name was sent: a name the practice's
    // software writes again and again is in the journal many times.
    const std::optional<Mail::FileIdentity> identity = Mail::identityOfPath(file);
    if (!identity)
        return false;
    for (; sent != sentBefore.cend() && sent.key() == file; ++sent) {
        // The content is always compared: a killed run is rare, and a file that is not the
        // one sent must never be lost.
        if (*sent->identity != *identity || !Mail::isSameFile(file, *identity, sent->sha256, false))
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
    Mail::UnansweredBatch record(m_env.programDirectory);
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
    // Without the owner's write permission a file counts as read-only, which the platform
    // the removal was made for refuses to delete.
    const auto kept = [&](const QString& file) {
        return readOnly == ReadOnly::Kept && !(QFile::permissions(file) & QFileDevice::WriteOwner);
    };
    std::vector<bool> keptFiles;
    QStringList removable;
    for (const QString& file : paths) {
        keptFiles.push_back(kept(file));
        if (!keptFiles.back())
            removable.append(file);
    }
    const QList<bool> removed = Platform::removeFiles(removable);
    qsizetype next = 0; // in removable and removed
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const bool gone = !keptFiles[size_t(i)] && removed[next++];
        if (!gone)
            m_env.events({RunEvent::Kind::FileNotDeleted, {}, 0, paths[i]});
    }
    return int(removed.count(true));
}

void MailRuns::ReceiveFiles(const QByteArray& directory)
{
    Settings::TLumoMailSetup& setup = m_env.FSetup;
    Mail::TSecureMail& mail = m_env.FMail;
    MessagePane& memMail = m_env.memMail;
    requireDirectory("AdrImp", directory);
    tell(RunEvent::Kind::ReceivingStarted);
    tell(RunEvent::Kind::Status, Texts::receivingStarted());
    tell(RunEvent::Kind::Error);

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
    m_report.filesReceived = received;
    m_env.events({RunEvent::Kind::Received, {}, received, {}});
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

int MailRuns::DeleteReceivedFiles()
{
    return deleteFiles(ListFiles(m_env.FSetup.AdrImp), ReadOnly::Kept);
}

} // namespace Runs
