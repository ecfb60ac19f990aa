/*
 * Keeps delivery reports and derives their names and journal lines. keepReturnedMessage makes or
 * reuses the folder, clears temporary files a killed run left there, and hands saveAttachment a
 * writer that streams the caller's descriptor in 64 KiB pieces with pread, so the descriptor's
 * file offset is left where it was. The file is placed by hard link and is readable by its owner
 * only. returnedEntries only builds lines; writing them to the journal is the caller's.
 */
#include "mail/returnedbatch.h"

#include "mail/attachmentstore.h"
#include "mail/mailerror.h"
#include "platform/filesync.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Mail {

namespace {

// A queue id is a dozen or two characters; a longer one is not used in a file name.
constexpr qsizetype longestIdInName = 40;
constexpr std::size_t readPiece = 64 * 1024;

// The folder, made when missing and closed to others whatever mode it had.
QString returnedFolder(const QString& programDirectory)
{
    const QString folder = programDirectory + QLatin1String(ReturnedFolderName) + QLatin1Char('/');
    const QByteArray path = QFile::encodeName(folder);
    // Only a newly made folder needs the program directory synced so its entry is durable; EEXIST
    // means the folder is already there.
    if (::mkdir(path.constData(), 0700) == 0) {
        Platform::syncDirectory(programDirectory);
    } else if (errno != EEXIST) {
        throw MailError(
            MailErrorKind::FileUnwritable,
            reason(Reason::FolderNotCreated, folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::chmod(path.constData(), 0700);
    return folder;
}

} // namespace

QString keepReturnedMessage(const QString& programDirectory, const QString& name, int fd)
{
    const QString folder = returnedFolder(programDirectory);
    // Only this program writes here, one run at a time: a temporary file left here was
    // left by a run that was killed.
    removeLeftoverTemporaryFiles(folder);
    const ContentWriter wholeFile = [fd](const ContentSink& sink) {
        const auto buffer = std::make_unique_for_overwrite<char[]>(readPiece);
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(fd, buffer.get(), readPiece, offset);
            // An interrupted read is retried at the same offset. A read of 0 bytes is the end of
            // the file and reports success; any other failure reports false.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got == 0;
            if (!sink(buffer.get(), std::size_t(got)))
                return false;
            offset += got;
        }
    };
    return saveAttachment(folder, name, wholeFile, Placement::HardLink, {}, Readers::OwnerOnly)
        .target;
}

QString returnedMessageName(const DeliveryReport& report, const QDateTime& now)
{
    QString name = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!report.queueIds.isEmpty())
        name +=
            QLatin1Char('-') + QString::fromLatin1(report.queueIds.front().left(longestIdInName));
    return safeAttachmentName(name + QStringLiteral(".eml"));
}

std::vector<JournalEntry> returnedEntries(const JournalContents& journal, const QByteArray& account,
                                          const QByteArrayList& queueIds, const QDateTime& now)
{
    const auto ofTheBatch = [&](const JournalEntry& entry) {
        return entry.account == account && !entry.serverId.isEmpty() &&
               queueIds.contains(entry.serverId);
    };
    // Parts the journal already marks returned are gathered first, so the second pass skips them
    // and a report fetched twice adds no lines.
    QSet<QPair<QByteArray, int>> marked;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.direction == JournalEntry::Direction::Returned && ofTheBatch(entry))
            marked.insert({entry.serverId, entry.part});
    }
    std::vector<JournalEntry> returned;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.direction != JournalEntry::Direction::Out || !ofTheBatch(entry) ||
            marked.contains({entry.serverId, entry.part}))
            continue;
        JournalEntry mark = entry;
        mark.time = now;
        mark.direction = JournalEntry::Direction::Returned;
        returned.push_back(std::move(mark));
    }
    return returned;
}

} // namespace Mail
