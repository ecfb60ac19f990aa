// TSecureMail's storing of one message: retrieved into a temporary file in the import
// directory, its text copied into the message pane, its files saved there with a journal
// line each (or left alone where a killed run saved them), and only then marked for
// deletion on the server.

#include "mail/attachmentstore.h"
#include "mail/mailtexts.h"
#include "mail/messageshape.h"
#include "mail/receivedmessage.h"
#include "mail/refetchcheck.h"
#include "mail/retrievalpipeline.h"
#include "mail/securemail.h"
#include "platform/filesync.h"
#include "platform/windows1250.h"

#include <QFile>
#include <QTemporaryFile>
#include <algorithm>

namespace Mail {

bool TSecureMail::retrieveAndStore(IncomingRun& run, size_t index)
{
    const int number = run.pipeline.numbers()[index];
    const QString directory = Platform::fromWindows1250(PopDir);
    // In the import directory, so that a large message fills the disk the files go to
    // rather than a RAM-backed temporary directory; a killed run's leftover is cleaned up by
    // the next.
    QTemporaryFile raw(temporaryFileTemplate(directory));
    if (!raw.open()) {
        throw MailError(MailErrorKind::FileUnwritable,
                        reason(Reason::FileNotCreated, directory, raw.errorString()));
    }
    ShapeWatchingDevice watched(raw);
    bool retrieved = false;
    try {
        retrieved = run.pipeline.retrieve(index, watched, run.progress, m_env.messageSizeLimit);
    } catch (const MessageTooLarge&) {
        // Larger than the server listed it, and still being sent: only dropping the
        // connection stops it. The deletions marked so far are lost with it; the journal
        // knows those messages when they come again.
        LogLine(Texts::messageKept(number, Texts::tooLarge(m_env.messageSizeLimit)));
        run.connection.close();
        throw;
    }
    if (!retrieved)
        return false;
    // Read back through a descriptor of its own: some FUSE file systems (fusefat) give a
    // descriptor that wrote a file zeros where it reads it back.
    QFile written(raw.fileName());
    if (!watched.flushToTarget() || !raw.flush() || !written.open(QIODevice::ReadOnly))
        throw MailError(MailErrorKind::FileUnwritable, reason(Reason::ReceivedMessageUnstorable));
    // A message whose headers or outside text the parser would hold in memory past the
    // bounds is not parsed at all.
    run.refetch.startMessage();
    const bool stored =
        watched.shape().fault() == MessageFault::None
            ? storeMessage(run, number, ReceivedMessage(written.handle()), written.handle())
            : keepOnServer(number, Texts::reason(watched.shape().fault()));
    // Only once every file of the message and its journal line are on disk may it go from
    // the server. Files a killed run saved had their names and lines written then, but
    // perhaps not synced.
    if (run.refetch.resumedSaving())
        Platform::syncDirectory(directory);
    syncJournal(run.refetch.resumedSaving() ? JournalSync::Always : JournalSync::WhereWritten);
    if (stored && run.deleteOnServer)
        run.pipeline.markDeleted(number);
    return true;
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

bool TSecureMail::storeMessage(IncomingRun& run, int number, const ReceivedMessage& message,
                               int raw)
{
    if (message.fault() != MessageFault::None)
        return keepOnServer(number, Texts::reason(message.fault()));
    if (const auto report = message.deliveryReport())
        return keepReturned(*report, raw, run.memo);
    int j = 0;
    for (const QByteArray& line : message.bodyLines()) {
        if (!isPassedOver(line))
            run.memo.insertLine(++j, line);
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
            whole = storePart(run, number, part, ++file, files) && whole;
    }
    return whole;
}

bool TSecureMail::storePart(IncomingRun& run, int number, const ReceivedMessage::Part& part,
                            int file, int files)
{
    const QByteArray uniqueId = run.uniqueIds.value(number);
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
    if (const auto earlier = run.refetch.savedBefore(uniqueId, file, part)) {
        if (!earlier->recorded) {
            writeJournal({entry(earlier->size, earlier->sha256, earlier->path)});
            run.refetch.claim(earlier->path);
        }
        return true;
    }
    const auto noteIntent = [&](const SavedAttachment& placing) {
        this->noteIntent(entry(placing.size, placing.sha256, placing.target));
    };
    SavedAttachment saved;
    try {
        saved = saveAttachment(directory, safeAttachmentName(part.fileName), part.writeContent,
                               Placement::HardLink,
                               run.refetch.guards() ? PlacingHook(noteIntent) : PlacingHook());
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
    run.refetch.claim(saved.target);
    if (saved.renamed()) {
        LogLine(Texts::renamed(Platform::toWindows1250(saved.base),
                               Platform::toWindows1250(saved.target)));
    }
    ++run.receivedCount;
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

} // namespace Mail
