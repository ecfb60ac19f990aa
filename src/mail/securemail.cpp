#include "mail/securemail.h"

#include "mail/attachmentstore.h"
#include "mail/mailconnection.h"
#include "mail/mailtexts.h"
#include "mail/messageshape.h"
#include "mail/pop3session.h"
#include "mail/receivedmessage.h"
#include "mail/sha256.h"
#include "mail/smtpsession.h"
#include "platform/windows1250.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <optional>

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
    return ComposedFile{size, digest.hexDigest()};
}

QByteArray clientName()
{
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    return name.isEmpty() ? QByteArray("localhost") : name;
}

} // namespace

TSecureMail::TSecureMail(Environment environment)
    : m_env(std::move(environment)), m_log(m_env.trafficLogFile), m_journal(m_env.programDirectory)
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

void TSecureMail::sendMessage(SmtpSession& smtp)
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
        composed.emplace(OutgoingMessage{EmailFrom, m_recipients, Subject, Body, m_attachments});
    } catch (const MailError&) {
        smtp.reset();
        throw;
    }
    const SmtpReply accepted = smtp.data(*composed, {[this] { MailWorkBegin(); },
                                                     [this] {
                                                         MailWork();
                                                     }});
    m_queueId = accepted.queueId();
    m_composed = composed->files();
}

QByteArray TSecureMail::journalAccount() const
{
    return Platform::fromWindows1250(UserName + '@' + Host).toUtf8();
}

void TSecureMail::writeJournal(const std::vector<JournalEntry>& entries, JournalSync sync)
{
    try {
        m_journal.write(entries);
        if (sync == JournalSync::Now)
            m_journal.sync();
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
        entries.push_back({now, JournalEntry::Direction::Out, m_composed[i].size,
                           m_composed[i].sha256, m_queueId, i + 1, parts, journalAccount(),
                           m_attachments[i]});
    }
    writeJournal(entries, JournalSync::Now);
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
void TSecureMail::disconnect(Session& session, MailConnection& connection)
{
    if (connection.isConnected()) {
        try {
            session.quit();
        } catch (const MailError&) {
            // The connection goes down all the same. After an accepted message or stored
            // files nothing may be undone because of it: they must not go out, or be
            // fetched, a second time.
        }
    }
    connection.close();
}

void TSecureMail::SendMail()
{
    m_failure.reset();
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
    if (guardedStep([&] { sendMessage(smtp); }, Texts::userFailed()))
        journalSentFiles(); // accepted: recorded before the caller deletes the files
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

bool TSecureMail::keepOnServer(int number, MessageFault fault)
{
    // Nothing of it is taken, so that the next run, which meets it again, neither saves its
    // files twice nor repeats its text.
    LogLine(Texts::messageKept(number, Texts::reason(fault)));
    return false;
}

bool TSecureMail::storeMessage(int number, const ReceivedMessage& message, int raw, MemoLines& memo,
                               const QByteArray& uniqueId, const ReceivedParts* savedBefore)
{
    if (message.fault() != MessageFault::None)
        return keepOnServer(number, message.fault());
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
    const QString directory = Platform::fromWindows1250(PopDir);
    int file = 0;
    for (const ReceivedMessage::Part& part : message.parts()) {
        if (!part.hasTransferEncoding)
            m_env.display.beep();
        if (!isFile(part))
            continue;
        ++file;
        if (savedBefore && savedBefore->sha256ByPart.contains(file)) {
            // Saved by a run that was killed before the message was deleted. The content
            // is compared, not only the id: a server that gave a new message an old id
            // must not have it dropped.
            const auto content = contentDigest(part);
            if (content && content->sha256 == savedBefore->sha256ByPart.value(file))
                continue;
        }
        if (!uniqueId.isEmpty()) {
            if (auto copy = unrecordedCopy(directory, safeAttachmentName(part.fileName), part)) {
                copy->serverId = uniqueId;
                copy->part = file;
                copy->parts = files;
                writeJournal({*copy}, JournalSync::Now);
                continue;
            }
        }
        // Recorded the moment it has its name, and synced with it, before the message may
        // be deleted on the server.
        const auto record = [&](const SavedAttachment& placed) {
            writeJournal(
                {{QDateTime::currentDateTimeUtc(), JournalEntry::Direction::In, placed.size,
                  placed.sha256, uniqueId, file, files, journalAccount(), placed.target}},
                JournalSync::Later);
        };
        const SavedAttachment saved =
            saveAttachment(directory, safeAttachmentName(part.fileName), part.writeContent,
                           Placement::HardLink, record);
        writeJournal({}, JournalSync::Now);
        if (saved.renamed()) {
            LogLine(Texts::renamed(Platform::toWindows1250(saved.base),
                                   Platform::toWindows1250(saved.target)));
        }
        ++ReceivedCount;
    }
    return true;
}

std::optional<JournalEntry> TSecureMail::unrecordedCopy(const QString& directory,
                                                        const QString& name,
                                                        const ReceivedMessage::Part& part)
{
    if (!m_journalledPaths)
        return std::nullopt;
    QStringList candidates;
    for (int k = 0;; ++k) {
        const QString path =
            directory + name + (k > 0 ? QLatin1Char('_') + QString::number(k) : QString());
        if (!QFileInfo::exists(path))
            break;
        if (!m_journalledPaths->contains(path))
            candidates << path;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    const auto content = contentDigest(part);
    if (!content)
        return std::nullopt;
    const auto& [size, sha256] = *content;
    for (const QString& path : candidates) {
        if (QFileInfo(path).size() == size && sha256OfFile(path) == sha256) {
            return JournalEntry{QDateTime::currentDateTimeUtc(),
                                JournalEntry::Direction::In,
                                size,
                                sha256,
                                {},
                                1,
                                1,
                                journalAccount(),
                                path};
        }
    }
    return std::nullopt;
}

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
    QHash<int, QByteArray> uniqueIds;
    if (!guardedStep(
            [&] {
                count = pop3.stat();
                if (count > 0 && pop3.offersUniqueIds())
                    uniqueIds = pop3.uniqueIds(count);
            },
            Texts::userFailed())) {
        disconnect(pop3, connection);
        return;
    }
    // A run killed after saving files but before QUIT left their messages in the mailbox.
    // Where the server names its messages and they are deleted, the files the journal
    // records are not saved a second time. Otherwise every fetch saves anew.
    // A file placed but not yet recorded when the run was killed is recognised by its name
    // and content.
    QHash<QByteArray, ReceivedParts> savedBefore;
    m_journalledPaths.reset();
    if (deleteOnServer && !uniqueIds.isEmpty()) {
        const JournalContents recent = m_journal.readRecent();
        savedBefore = receivedMessages(recent, journalAccount());
        m_journalledPaths.emplace();
        for (const JournalEntry& entry : recent.entries) {
            if (entry.direction == JournalEntry::Direction::In)
                m_journalledPaths->insert(entry.path);
        }
    }
    // The rest wait for the next run.
    const int handled = std::min(count, MaxMessagesPerRun);

    ReceivedCount = 0;
    const TransferProgress progress{[this] { MailWorkBegin(); },
                                    [this] {
                                        MailWork();
                                    }};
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
        for (int number = 1; number <= handled; ++number) {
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
            if (number == 1 || !pipelined)
                pop3.sendRetrieve(number);
            bool retrieved = false;
            ShapeWatchingDevice watched(raw);
            try {
                retrieved = pop3.readRetrieved(watched, progress, m_env.messageSizeLimit);
            } catch (const MessageTooLarge&) {
                // The server is still sending it: only dropping the connection stops it.
                LogLine(Texts::messageKept(number, Texts::tooLarge(m_env.messageSizeLimit)));
                connection.close();
                throw;
            }
            finishDeletion();
            if (pipelined && number < handled)
                pop3.sendRetrieve(number + 1);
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
            const auto known = savedBefore.constFind(uniqueId);
            const bool stored =
                watched.shape().fault() == MessageFault::None
                    ? storeMessage(number, ReceivedMessage(written.handle()), written.handle(),
                                   memo, uniqueId, known == savedBefore.cend() ? nullptr : &*known)
                    : keepOnServer(number, watched.shape().fault());
            // Only now that every file of the message is on disk may it go from the server.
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
        disconnect(pop3, connection);
        throw;
    }

    if (count > 0)
        LogLine(Texts::receivedMessages(count));
    disconnect(pop3, connection);
}

} // namespace Mail
