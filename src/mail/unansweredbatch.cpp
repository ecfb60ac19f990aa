#include "mail/unansweredbatch.h"

#include "mail/mailerror.h"

#include <QFile>
#include <QSaveFile>

namespace Mail {

namespace {

constexpr char messageIdField[] = "message-id\t";

} // namespace

std::optional<UnansweredBatch::Batch> UnansweredBatch::read() const
{
    QFile lines(file());
    if (!lines.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray first = lines.readLine();
    if (!first.startsWith(messageIdField) || !first.endsWith('\n'))
        return std::nullopt;
    Batch batch{first.mid(int(sizeof messageIdField) - 1).chopped(1), {}};
    while (!lines.atEnd()) {
        const QByteArray line = lines.readLine();
        const auto entry =
            line.endsWith('\n') ? parseJournalLine(QByteArrayView(line).chopped(1)) : std::nullopt;
        // Anything less than the whole record is no batch that can go out as it went.
        if (!entry || !entry->identity)
            return std::nullopt;
        batch.files.push_back(*entry);
    }
    if (batch.messageId.isEmpty() || batch.files.empty())
        return std::nullopt;
    return batch;
}

void UnansweredBatch::note(const Batch& batch)
{
    QByteArray text = messageIdField + batch.messageId + '\n';
    for (const JournalEntry& entry : batch.files)
        text += journalLine(entry);
    // Whole or not at all: a run killed while writing it leaves the old file or none.
    QSaveFile record(file());
    record.setDirectWriteFallback(false);
    // Only the owner reads file names.
    if (!record.open(QIODevice::WriteOnly) ||
        !record.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        record.write(text) != text.size() || !record.commit()) {
        throw MailError(MailErrorKind::FileUnwritable,
                        reason(Reason::FileUnwritable, file(), record.errorString()));
    }
}

void UnansweredBatch::clear()
{
    QFile::remove(file());
}

} // namespace Mail
