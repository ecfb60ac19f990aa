// TSecureMail's common ground: a connection's events as the run log, the progress window
// and the traffic log show them, the reporting of failures, and the journal's writing.

#include "mail/securemail.h"

#include "mail/mailtexts.h"
#include "platform/windows1250.h"

#include <utility>

namespace Mail {

namespace {

// Only the first hundred progress notifications of the object's life are reported.
constexpr int reportedWorkUnits = 100;

} // namespace

// The journal, the unanswered batch and the intents all live in the program directory. The traffic
// log is only named here and is opened by openTrafficLogIfWanted when LogFile is set.
TSecureMail::TSecureMail(Environment environment)
    : m_env(std::move(environment)), m_log(m_env.trafficLogFile), m_journal(m_env.programDirectory),
      m_unanswered(m_env.programDirectory), m_intents(m_env.programDirectory)
{}

void TSecureMail::LogLine(const QByteArray& text)
{
    // Without a run log, the line goes nowhere; the traffic log and the window are fed by the
    // callers separately.
    if (MemoLog)
        MemoLog->appendLine(text);
}

void TSecureMail::ShowStatus(const QByteArray& text)
{
    m_env.display.showStatus(text);
}

void TSecureMail::ShowError(const QByteArray& text)
{
    m_env.display.showError(text);
}

void TSecureMail::MailStatus(const QString& text)
{
    // The traffic log is written in UTF-8, while the run log gets Windows-1250.
    m_log.status(text.toUtf8());
    LogLine(Platform::toWindows1250(text));
}

void TSecureMail::SSLStatusInfo(const QString& text)
{
    m_log.status(text.toUtf8());
    const QByteArray line = Platform::toWindows1250(text);
    LogLine(line);
    ShowStatus(line);
}

void TSecureMail::reportWork()
{
    const QByteArray text = Texts::workUnitCount(FWorkCount);
    LogLine(text);
    ShowStatus(text);
}

void TSecureMail::MailWorkBegin()
{
    reportWork();
}

void TSecureMail::MailWork()
{
    // FWorkCount is never reset here. After 100 notifications over the object's whole life, across
    // connections, MailWork only counts, while MailWorkBegin still reports the current count.
    if (FWorkCount < reportedWorkUnits)
        reportWork();
    ++FWorkCount;
}

void TSecureMail::MailDisconnected()
{
    m_log.close();
}

Platform::TlsOptions TSecureMail::tlsOptions()
{
    Platform::TlsOptions options;
    options.caFile = m_env.caFile;
    options.pump = m_env.pump;
    options.idleLimit = m_env.idleLimit;
    // The callbacks capture this, so the returned options must not be used after the object is
    // gone.
    options.onStatus = [this](const QString& text) {
        MailStatus(text);
    };
    options.onTlsInfo = [this](const QString& text) {
        SSLStatusInfo(text);
    };
    return options;
}

void TSecureMail::openTrafficLogIfWanted()
{
    if (LogFile)
        m_log.open();
}

QByteArray TSecureMail::journalAccount() const
{
    // The account is built as login@host from Windows-1250 bytes and given as UTF-8.
    return Platform::fromWindows1250(UserName + '@' + Host).toUtf8();
}

void TSecureMail::writeJournal(const std::vector<JournalEntry>& entries)
{
    try {
        m_journal.write(entries);
    } catch (const MailError& error) {
        // A journal failure is only logged, so the step that wrote the files goes on as if it had
        // succeeded.
        LogLine(Texts::reasonLine(error));
    }
}

void TSecureMail::syncJournal(JournalSync sync)
{
    try {
        if (sync == JournalSync::Always)
            m_journal.sync();
        else
            m_journal.syncWritten();
    } catch (const MailError& error) {
        LogLine(Texts::reasonLine(error));
    }
}

void TSecureMail::reportFailure(MailErrorKind kind, const QByteArray& failure,
                                const QByteArray& reason)
{
    LogLine(failure);
    LogLine(reason);
    ShowError(Texts::nothingTransferred(failure));
    m_failure = MailFailure{kind, failure, reason};
}

bool TSecureMail::guardedStep(const std::function<void()>& step, const QByteArray& failure)
{
    try {
        step();
        return true;
    } catch (const MailError& error) {
        // With debug, the exception leaves unchanged and m_failure is not set.
        if (m_env.debug)
            throw;
        // The kind is kept from the exception, while the run log gets the fixed failure text and
        // then the reason line.
        reportFailure(error.kind(), failure, Texts::reasonLine(error));
        return false;
    }
}

} // namespace Mail
