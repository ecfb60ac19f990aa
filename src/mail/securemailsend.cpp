// TSecureMail's outgoing side: one message to the server over SMTP, the note of a message
// whose acceptance was never heard, and the journal lines of the files the server accepted.

#include "mail/composingahead.h"
#include "mail/mailtexts.h"
#include "mail/securemail.h"
#include "mail/smtpsession.h"
#include "platform/windows1250.h"

#include <QSysInfo>
#include <memory>
#include <optional>
#include <utility>

namespace Mail {

namespace {

QByteArray clientName()
{
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    return name.isEmpty() ? QByteArray("localhost") : name;
}

} // namespace

void TSecureMail::sendMessage(SmtpSession& smtp, ComposingAhead& composing)
{
    if (!UserName.isEmpty() && smtp.offersAuthLogin())
        smtp.authLogin(UserName, Password);
    smtp.mailFrom(addressOf(EmailFrom));
    for (const QByteArray& recipient : m_recipients)
        smtp.rcptTo(addressOf(recipient));

    // Every file is opened before DATA, so that one that went missing fails the transaction
    // while nothing of the message has reached the server. The files are read while the
    // message goes out; one that fails then ends the connection before the final ".", so
    // the server discards what it got.
    std::unique_ptr<ComposedMessage> composed;
    try {
        composed = composing.take();
    } catch (const MailError&) {
        smtp.reset();
        throw;
    }
    // From the final "." on, the server may have the message whether or not its answer
    // comes: what was sent is noted first, so that a run killed before the answer sends
    // the same message again rather than something else or nothing.
    bool ended = false;
    const auto noteUnanswered = [&] {
        ended = true;
        UnansweredBatch::Batch batch{composed->messageId(), {}};
        const std::vector<ComposedFile> files = composed->files();
        for (qsizetype i = 0; i < m_attachments.size() && size_t(i) < files.size(); ++i) {
            batch.files.push_back({QDateTime::currentDateTimeUtc(),
                                   JournalEntry::Direction::Out,
                                   files[i].size,
                                   files[i].sha256,
                                   {},
                                   int(i + 1),
                                   int(m_attachments.size()),
                                   journalAccount(),
                                   m_attachments[i],
                                   files[i].identity});
        }
        try {
            m_unanswered.note(batch);
        } catch (const MailError& error) {
            LogLine(Texts::reasonLine(error)); // without it the batch may go out twice
        }
    };
    try {
        const SmtpReply accepted =
            smtp.data(*composed,
                      {[this] { MailWorkBegin(); },
                       [this] {
                           MailWork();
                       }},
                      m_env.debug ? std::function<void()>() : noteUnanswered);
        m_queueId = accepted.queueId();
        m_composed = composed->files();
    } catch (const MailError& error) {
        // A refusal is an answer: the server does not have the message. Without an answer
        // nobody knows, and the note stays for the next run.
        const bool answered = error.kind() == MailErrorKind::Refused ||
                              error.kind() == MailErrorKind::RefusedTemporarily;
        if (ended && answered)
            m_unanswered.clear();
        throw;
    }
}

void TSecureMail::journalSentFiles()
{
    std::vector<JournalEntry> entries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int parts = int(m_composed.size());
    for (int i = 0; i < parts && i < m_attachments.size(); ++i) {
        const ComposedFile& file = m_composed[i];
        // With `debug` the files stay to be sent again, so no later run may take them for
        // files a killed run sent.
        const std::optional<FileIdentity> identity =
            m_env.debug ? std::nullopt : std::optional(file.identity);
        entries.push_back({now, JournalEntry::Direction::Out, file.size, file.sha256, m_queueId,
                           i + 1, parts, journalAccount(), m_attachments[i], identity});
    }
    writeJournal(entries);
    syncJournal(JournalSync::WhereWritten);
}

bool TSecureMail::SendMail()
{
    m_failure.reset();
    // For this message only, whatever becomes of it: another batch under this Message-ID
    // would be dropped by a server that has seen it.
    const QByteArray messageId = std::exchange(m_messageId, {});
    ComposingAhead composing(
        OutgoingMessage{EmailFrom, m_recipients, Subject, Body, m_attachments, messageId});
    openTrafficLogIfWanted();
    const TrafficLogCloser closer{m_log};
    MailConnection connection(tlsOptions(), m_log, [this] { MailDisconnected(); });
    SmtpSession smtp(connection);

    const bool connected = guardedStep(
        [&] {
            connection.connect(Host, quint16(PortSMTP & 0xFFFF));
            smtp.readGreeting();
            smtp.hello(clientName());
        },
        Texts::connectFailed());
    if (!connected) {
        connection.close();
        return false;
    }
    m_composed.clear();
    const bool sendOK = guardedStep([&] { sendMessage(smtp, composing); }, Texts::userFailed());
    if (sendOK) {
        journalSentFiles(); // accepted: recorded before the caller deletes the files
        m_unanswered.clear();
    }
    disconnect(smtp, connection);
    return sendOK;
}

} // namespace Mail
