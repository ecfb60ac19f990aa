// TSecureMail's storing of messages: each retrieved into memory or, when large, a temporary
// file, its text copied into the message pane and its files written into the import
// directory under temporary names (or left alone where a killed run saved them); then, for
// the messages taken apart since the last commit together, the files synced and named, a
// journal line each, and only then the messages marked for deletion on the server.

#include "mail/attachmentstore.h"
#include "mail/mailtexts.h"
#include "mail/messageshape.h"
#include "mail/messagespool.h"
#include "mail/receivedmessage.h"
#include "mail/refetchcheck.h"
#include "mail/retrievalpipeline.h"
#include "mail/securemail.h"
#include "platform/filesync.h"
#include "platform/windows1250.h"

#include <QSet>
#include <algorithm>
#include <exception>
#include <utility>

namespace Mail {

bool TSecureMail::retrieveAndStore(IncomingRun& run, size_t index)
{
    const int number = run.pipeline.numbers()[index];
    const QString directory = Platform::fromWindows1250(PopDir);
    // A large message goes to a temporary file in the import directory; a killed run's
    // leftover is cleaned up by the next.
    MessageSpool raw(directory);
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
    const int written = watched.flushToTarget() ? raw.readBack() : -1;
    if (written < 0)
        throw MailError(MailErrorKind::FileUnwritable, reason(Reason::ReceivedMessageUnstorable));
    // A message whose headers or outside text the parser would hold in memory past the
    // bounds is not parsed at all.
    run.refetch.startMessage();
    const bool stored = watched.shape().fault() == MessageFault::None
                            ? storeMessage(run, number, ReceivedMessage(written), written)
                            : keepOnServer(number, Texts::reason(watched.shape().fault()));
    auto& uncommitted = run.uncommitted;
    uncommitted.resumedSaving = uncommitted.resumedSaving || run.refetch.resumedSaving();
    uncommitted.bytes += raw.size();
    uncommitted.messages.push_back({number, stored && run.deleteOnServer});
    if (!run.pipeline.pipelined() || uncommitted.messages.size() >= size_t(MessagesPerCommit) ||
        uncommitted.files.size() >= size_t(FilesPerCommit) || uncommitted.bytes >= BytesPerCommit)
        commitStored(run);
    return true;
}

void TSecureMail::commitStored(IncomingRun& run)
{
    // Only once every file of a message and its journal line are on disk may it go from
    // the server: a file's content is synced before it gets its name, and a line is written
    // only once the name it trusts is durable. Files a killed run saved had their names and
    // lines written then, but perhaps not synced.
    auto batch = std::exchange(run.uncommitted, {});
    QSet<int>& unsaved = run.unsavedMessages;
    size_t placed = 0;
    std::exception_ptr failure;
    try {
        std::vector<WrittenFile*> contents;
        for (auto& file : batch.files)
            contents.push_back(&file.written);
        syncWrittenFiles(contents);
        for (; placed < batch.files.size(); ++placed) {
            if (!placeFile(run, batch.files[placed], batch.lines))
                unsaved.insert(batch.files[placed].number);
        }
    } catch (const MailError&) {
        failure = std::current_exception();
        for (size_t i = placed; i < batch.files.size(); ++i)
            unsaved.insert(batch.files[i].number);
    }
    if (placed > 0 || batch.resumedSaving)
        Platform::syncDirectory(Platform::fromWindows1250(PopDir));
    writeJournal(batch.lines);
    syncJournal(batch.resumedSaving ? JournalSync::Always : JournalSync::WhereWritten);
    for (const auto& message : batch.messages) {
        if (message.deletable && !unsaved.contains(message.number))
            run.pipeline.markDeleted(message.number);
    }
    if (failure)
        std::rethrow_exception(failure);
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
    for (const ReceivedMessage::Part& part : message.parts()) {
        if (!part.hasTransferEncoding)
            m_env.display.beep();
        if (isFile(part))
            storePart(run, number, part, ++file, files);
    }
    return true;
}

namespace {

JournalEntry receivedFileEntry(qint64 size, const QByteArray& sha256, const QByteArray& uniqueId,
                               int file, int files, const QByteArray& account, const QString& path)
{
    return {QDateTime::currentDateTimeUtc(),
            JournalEntry::Direction::In,
            size,
            sha256,
            uniqueId,
            file,
            files,
            account,
            path,
            std::nullopt};
}

} // namespace

void TSecureMail::storePart(IncomingRun& run, int number, const ReceivedMessage::Part& part,
                            int file, int files)
{
    const QByteArray uniqueId = run.uniqueIds.value(number);
    if (const auto earlier = run.refetch.savedBefore(uniqueId, file, part)) {
        if (!earlier->recorded) {
            run.uncommitted.lines.push_back(receivedFileEntry(earlier->size, earlier->sha256,
                                                              uniqueId, file, files,
                                                              journalAccount(), earlier->path));
            run.refetch.claim(earlier->path);
        }
        return;
    }
    const QString directory = Platform::fromWindows1250(PopDir);
    const QString name = safeAttachmentName(part.fileName);
    run.uncommitted.files.push_back(
        {number, file, files, name, writeTemporaryFile(directory, name, part.writeContent)});
    // Each waiting file holds a descriptor: a message of thousands of files is committed in
    // steps (its message is not among those marked for deletion until its last file).
    if (run.uncommitted.files.size() >= size_t(FilesPerCommit)) {
        run.uncommitted.resumedSaving =
            run.uncommitted.resumedSaving || run.refetch.resumedSaving();
        commitStored(run);
    }
}

bool TSecureMail::placeFile(IncomingRun& run, IncomingRun::Uncommitted::File& file,
                            std::vector<JournalEntry>& lines)
{
    const QByteArray uniqueId = run.uniqueIds.value(file.number);
    const auto entry = [&](const SavedAttachment& saved) {
        return receivedFileEntry(saved.size, saved.sha256, uniqueId, file.file, file.files,
                                 journalAccount(), saved.target);
    };
    const auto noteIntent = [&](const SavedAttachment& placing) {
        this->noteIntent(entry(placing));
    };
    const QString directory = Platform::fromWindows1250(PopDir);
    SavedAttachment saved;
    try {
        saved = placeWrittenFile(file.written, directory, file.name, Placement::HardLink,
                                 run.refetch.guards() ? PlacingHook(noteIntent) : PlacingHook(),
                                 NameSync::ByCaller);
    } catch (const NameRefused& refused) {
        // Only this message waits; the directory takes the files of the others.
        LogLine(Texts::messageKept(file.number,
                                   Texts::fileRefused(Platform::toWindows1250(file.name))));
        LogLine(Texts::reasonLine(refused));
        return false;
    }
    lines.push_back(entry(saved));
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
