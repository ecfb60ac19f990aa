#include "mail/securemail.h"

#include "mail/attachmentstore.h"
#include "mail/mailconnection.h"
#include "mail/mailtexts.h"
#include "mail/messageshape.h"
#include "mail/pop3session.h"
#include "mail/receivedmessage.h"
#include "mail/refetchguard.h"
#include "mail/sha256.h"
#include "mail/smtpsession.h"
#include "platform/filesync.h"
#include "platform/windows1250.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <optional>
#include <utility>

namespace Mail {

namespace {

// Only the first hundred progress notifications of the object's life are reported.
constexpr int reportedWorkUnits = 100;

// Closes the traffic log on every way out of a connection, also where no connection stood
// to report its end, so that a log switched off is not written to by a later connection.
struct TrafficLogCloser {
    TrafficLog& log;
    ~TrafficLogCloser() { log.close(); }
};

// The size and SHA-256 of a part's decoded content, written nowhere; none when the part
// cannot be decoded.
std::optional<ComposedFile> contentDigest(const ReceivedMessage::Part& part)
{
    Sha256 digest;
    if (!part.writeContent([&digest](const char* data, std::size_t length) {
            digest.update(data, length);
            return true;
        }))
        return std::nullopt;
    const qint64 size = digest.size();
    return ComposedFile{size, digest.hexDigest(), {}, false};
}

QByteArray clientName()
{
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    return name.isEmpty() ? QByteArray("localhost") : name;
}

} // namespace

TSecureMail::TSecureMail(Environment environment)
    : m_env(std::move(environment)), m_log(m_env.trafficLogFile), m_journal(m_env.programDirectory),
      m_unanswered(m_env.programDirectory), m_intents(m_env.programDirectory)
{}

void TSecureMail::LogLine(const QByteArray& text)
{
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

void TSecureMail::sendMessage(SmtpSession& smtp, const QByteArray& messageId)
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
    std::optional<ComposedMessage> composed;
    try {
        composed.emplace(
            OutgoingMessage{EmailFrom, m_recipients, Subject, Body, m_attachments, messageId});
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

QByteArray TSecureMail::journalAccount() const
{
    return Platform::fromWindows1250(UserName + '@' + Host).toUtf8();
}

void TSecureMail::writeJournal(const std::vector<JournalEntry>& entries)
{
    try {
        m_journal.write(entries);
    } catch (const MailError& error) {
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

void TSecureMail::reportFailure(MailErrorKind kind, const QByteArray& failure,
                                const QByteArray& reason)
{
    SendOK = false;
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
        if (m_env.debug)
            throw;
        reportFailure(error.kind(), failure, Texts::reasonLine(error));
        return false;
    }
}

template <typename Session>
bool TSecureMail::disconnect(Session& session, MailConnection& connection)
{
    bool quit = false;
    if (connection.isConnected()) {
        try {
            session.quit();
            quit = true;
        } catch (const MailError&) {
            // The connection goes down all the same. After an accepted message or stored
            // files nothing may be undone because of it: they must not go out, or be
            // fetched, a second time.
        }
    }
    connection.close();
    return quit;
}

void TSecureMail::SendMail()
{
    m_failure.reset();
    // For this message only, whatever becomes of it: another batch under this Message-ID
    // would be dropped by a server that has seen it.
    const QByteArray messageId = std::exchange(m_messageId, {});
    openTrafficLogIfWanted();
    const TrafficLogCloser closer{m_log};
    SendOK = true;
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
        return;
    }
    m_composed.clear();
    if (guardedStep([&] { sendMessage(smtp, messageId); }, Texts::userFailed())) {
        journalSentFiles(); // accepted: recorded before the caller deletes the files
        m_unanswered.clear();
    }
    disconnect(smtp, connection);
}

namespace {

// Lines of a received text that are not the sender's words.
bool isPassedOver(const QByteArray& line)
{
    if (line.isEmpty())
        return true;
    const QByteArray lower = line.toLower();
    return lower.contains("communigate") || lower.contains("this message is in mime format");
}

} // namespace

bool TSecureMail::keepOnServer(int number, const QByteArray& reason)
{
    // Nothing of it is taken, so that the next run, which meets it again, neither saves its
    // files twice nor repeats its text.
    LogLine(Texts::messageKept(number, reason));
    return false;
}

bool TSecureMail::storeMessage(int number, const ReceivedMessage& message, int raw, MemoLines& memo,
                               const QByteArray& uniqueId, RefetchGuard* guard)
{
    if (message.fault() != MessageFault::None)
        return keepOnServer(number, Texts::reason(message.fault()));
    if (const auto report = message.deliveryReport())
        return keepReturned(*report, raw, memo);
    int j = 0;
    for (const QByteArray& line : message.bodyLines()) {
        if (!isPassedOver(line))
            memo.insertLine(++j, line);
    }

    const auto isFile = [](const ReceivedMessage::Part& part) {
        return !part.fileName.isEmpty() && part.isAttachment;
    };
    const int files = int(std::count_if(message.parts().begin(), message.parts().end(), isFile));
    int file = 0;
    bool whole = true;
    for (const ReceivedMessage::Part& part : message.parts()) {
        if (!part.hasTransferEncoding)
            m_env.display.beep();
        if (isFile(part))
            whole = storePart(number, part, ++file, files, uniqueId, guard) && whole;
    }
    return whole;
}

bool TSecureMail::storePart(int number, const ReceivedMessage::Part& part, int file, int files,
                            const QByteArray& uniqueId, RefetchGuard* guard)
{
    const QString directory = Platform::fromWindows1250(PopDir);
    const auto entry = [&](qint64 size, const QByteArray& sha256, const QString& path) {
        return JournalEntry{QDateTime::currentDateTimeUtc(),
                            JournalEntry::Direction::In,
                            size,
                            sha256,
                            uniqueId,
                            file,
                            files,
                            journalAccount(),
                            path,
                            std::nullopt};
    };
    if (guard && guard->mayHaveSaved(uniqueId, file)) {
        if (const auto content = contentDigest(part)) {
            if (const auto saved = guard->saved(uniqueId, file, content->size, content->sha256)) {
                m_resumedSaving = true;
                if (!saved->recorded) {
                    writeJournal({entry(content->size, content->sha256, saved->path)});
                    guard->claim(saved->path);
                }
                return true;
            }
        }
    }
    const auto noteIntent = [&](const SavedAttachment& placing) {
        this->noteIntent(entry(placing.size, placing.sha256, placing.target));
    };
    SavedAttachment saved;
    try {
        saved =
            saveAttachment(directory, safeAttachmentName(part.fileName), part.writeContent,
                           Placement::HardLink, guard ? PlacingHook(noteIntent) : PlacingHook());
    } catch (const NameRefused& refused) {
        // Only this message waits; the directory takes the files of the others.
        LogLine(Texts::messageKept(number, Texts::fileRefused(Platform::toWindows1250(
                                               safeAttachmentName(part.fileName)))));
        LogLine(Texts::reasonLine(refused));
        return false;
    }
    // The name is durable (the directory was synced) before the line that trusts it is
    // written; the line is synced before the message may be deleted on the server.
    writeJournal({entry(saved.size, saved.sha256, saved.target)});
    if (guard)
        guard->claim(saved.target);
    if (saved.renamed()) {
        LogLine(Texts::renamed(Platform::toWindows1250(saved.base),
                               Platform::toWindows1250(saved.target)));
    }
    ++ReceivedCount;
    return true;
}

void TSecureMail::noteIntent(const JournalEntry& intent)
{
    try {
        m_intents.note(intent);
    } catch (const MailError& error) {
        if (!m_intentFailureLogged)
            LogLine(Texts::reasonLine(error));
        m_intentFailureLogged = true;
    }
}

namespace {

// Of the messages 1 to `handled`, those to retrieve: a message the server lists as larger
// than `limit` stays on the server, with a line in the run log saying why.
std::vector<int> messagesToRetrieve(int handled, const QHash<int, qint64>& sizes, qint64 limit,
                                    const std::function<void(int, qint64)>& passOver)
{
    std::vector<int> numbers;
    numbers.reserve(size_t(handled));
    for (int number = 1; number <= handled; ++number) {
        const qint64 size = sizes.value(number, -1);
        if (size > limit)
            passOver(number, size);
        else
            numbers.push_back(number);
    }
    return numbers;
}

} // namespace

void TSecureMail::ReceiveMail(MemoLines& memo, bool deleteOnServer)
{
    ReceivedCount = -1;
    m_failure.reset();
    openTrafficLogIfWanted();
    const TrafficLogCloser closer{m_log};
    SendOK = true;
    MailConnection connection(tlsOptions(), m_log, [this] { MailDisconnected(); });
    Pop3Session pop3(connection);

    const bool loggedIn = guardedStep(
        [&] {
            connection.connect(Host, quint16(PortPOP & 0xFFFF));
            pop3.readGreeting();
            pop3.capabilities();
            pop3.user(UserName);
            pop3.pass(Password);
        },
        Texts::connectFailed());
    if (!loggedIn) {
        connection.close();
        return;
    }
    int count = 0;
    int handled = 0; // the rest wait for the next run
    QHash<int, QByteArray> uniqueIds;
    QHash<int, qint64> sizes;
    if (!guardedStep(
            [&] {
                count = pop3.stat();
                handled = std::min(count, MaxMessagesPerRun);
                if (count > 0 && pop3.offersUniqueIds())
                    uniqueIds = pop3.uniqueIds(count, handled);
                if (count > 0)
                    sizes = pop3.sizes(count, handled);
            },
            Texts::userFailed())) {
        disconnect(pop3, connection);
        return;
    }
    // A run killed after saving files but before QUIT left their messages in the mailbox.
    // Where the server names its messages and they are deleted, what the journal and the
    // killed run's intents vouch for is not saved a second time. Otherwise every fetch
    // saves anew.
    std::optional<RefetchGuard> guard;
    if (deleteOnServer && !uniqueIds.isEmpty())
        guard.emplace(m_journal.readRecent(), m_intents.read(), journalAccount());
    m_intentFailureLogged = false;

    ReceivedCount = 0;
    const TransferProgress progress{[this] { MailWorkBegin(); },
                                    [this] {
                                        MailWork();
                                    }};
    const std::vector<int> numbers =
        messagesToRetrieve(handled, sizes, m_env.messageSizeLimit, [this](int number, qint64 size) {
            LogLine(
                Texts::messageKept(number, Texts::listedTooLarge(size, m_env.messageSizeLimit)));
        });
    // With PIPELINING the next RETR goes out as soon as a message has come in, so that the
    // server sends it while this one is stored; a DELE's reply then arrives after the next
    // message. The order of what reaches the disk is the same either way.
    const bool pipelined = pop3.pipelining();
    const auto finishDeletion = [&] {
        if (pop3.deletionReplyPending() && !pop3.readDeleted()) {
            LogLine(Texts::deleteFailed());
            LogLine(Texts::reasonLine("The server refused DELE", pop3.lastRefusal()));
            ShowError(Texts::nothingTransferred(Texts::deleteFailed()));
        }
    };
    const QString directory = Platform::fromWindows1250(PopDir);
    int refusedInARow = 0;
    try {
        for (size_t index = 0; index < numbers.size(); ++index) {
            const int number = numbers[index];
            // In the import directory, so that a large message fills the disk the files go
            // to rather than a RAM-backed temporary directory; a killed run's leftover is
            // cleaned up by the next.
            QTemporaryFile raw(temporaryFileTemplate(directory));
            if (!raw.open()) {
                throw MailError(MailErrorKind::FileUnwritable,
                                QStringLiteral("Cannot create a file in %1: %2")
                                    .arg(directory, raw.errorString())
                                    .toStdString());
            }
            if (index == 0 || !pipelined)
                pop3.sendRetrieve(number);
            bool retrieved = false;
            ShapeWatchingDevice watched(raw);
            try {
                retrieved = pop3.readRetrieved(watched, progress, m_env.messageSizeLimit);
            } catch (const MessageTooLarge&) {
                // Larger than the server listed it, and still being sent: only dropping the
                // connection stops it. The deletions marked so far are lost with it; the
                // journal knows those messages when they come again.
                LogLine(Texts::messageKept(number, Texts::tooLarge(m_env.messageSizeLimit)));
                connection.close();
                throw;
            }
            finishDeletion();
            if (pipelined && index + 1 < numbers.size())
                pop3.sendRetrieve(numbers[index + 1]);
            if (!retrieved) {
                // Refused: it stays in the mailbox. A server that refuses one message after
                // the other will refuse the rest as well.
                if (++refusedInARow >= MaxRefusalsInARow) {
                    reportFailure(MailErrorKind::Refused, Texts::userFailed(),
                                  Texts::reasonLine("The server refused " +
                                                        QByteArray::number(refusedInARow) +
                                                        " retrievals in a row",
                                                    pop3.lastRefusal()));
                    break;
                }
                continue;
            }
            refusedInARow = 0;
            // Read back through a descriptor of its own: some FUSE file systems (fusefat)
            // give a descriptor that wrote a file zeros where it reads it back.
            QFile written(raw.fileName());
            if (!watched.flushToTarget() || !raw.flush() || !written.open(QIODevice::ReadOnly))
                throw MailError(MailErrorKind::FileUnwritable, "Cannot store the received message");
            // A message whose headers or outside text the parser would hold in memory past
            // the bounds is not parsed at all.
            const QByteArray uniqueId = uniqueIds.value(number);
            m_resumedSaving = false;
            const bool stored =
                watched.shape().fault() == MessageFault::None
                    ? storeMessage(number, ReceivedMessage(written.handle()), written.handle(),
                                   memo, uniqueId, guard ? &*guard : nullptr)
                    : keepOnServer(number, Texts::reason(watched.shape().fault()));
            // Only once every file of the message and its journal line are on disk may it go
            // from the server. Files a killed run saved had their names and lines written
            // then, but perhaps not synced.
            if (m_resumedSaving)
                Platform::syncDirectory(directory);
            syncJournal(m_resumedSaving ? JournalSync::Always : JournalSync::WhereWritten);
            if (stored && deleteOnServer) {
                pop3.sendDelete(number);
                if (!pipelined)
                    finishDeletion();
            }
        }
        finishDeletion();
    } catch (...) {
        // Commit the deletions of the messages already stored, so they are not fetched
        // again; the failing message was not marked and stays in the mailbox.
        syncJournal(JournalSync::WhereWritten);
        disconnect(pop3, connection);
        throw;
    }

    if (count > 0)
        LogLine(Texts::receivedMessages(count));
    // Once the server has committed the deletions, no message a noted intent names comes
    // again.
    if (disconnect(pop3, connection) && guard)
        m_intents.clear();
}

} // namespace Mail
