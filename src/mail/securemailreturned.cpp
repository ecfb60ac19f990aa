// TSecureMail's handling of a delivery report: the report is kept whole in the folder of
// returned messages instead of being taken apart into the import directory.

#include "mail/mailtexts.h"
#include "mail/returnedbatch.h"
#include "mail/securemail.h"

namespace Mail {

namespace {

QByteArray outcomeLine(const DeliveryReport& report)
{
    switch (report.outcome()) {
    case DeliveryReport::Outcome::Returned:
        return Texts::batchReturned(report.date);
    case DeliveryReport::Outcome::Delayed:
        return Texts::batchDelayed(report.date);
    case DeliveryReport::Outcome::Delivered:
        return Texts::batchDelivered(report.date);
    case DeliveryReport::Outcome::Unclear:
        break;
    }
    return Texts::batchReportUnclear(report.date);
}

// What the report says and why, for the people who sent the batch.
QByteArrayList reportLines(const DeliveryReport& report)
{
    QByteArrayList lines{outcomeLine(report)};
    const bool returned = report.outcome() == DeliveryReport::Outcome::Returned;
    const auto action = returned ? DeliveryReport::Action::Failed : DeliveryReport::Action::Delayed;
    for (const DeliveryReport::Recipient& recipient : report.recipientsWith(action))
        lines << Texts::recipientReason(recipient.address, recipient.status, recipient.diagnostic);
    if (returned)
        lines << Texts::notSentAgain();
    return lines;
}

} // namespace

bool TSecureMail::keepReturned(const DeliveryReport& report, int raw, MemoLines& memo)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString kept =
        keepReturnedMessage(m_env.programDirectory, returnedMessageName(report, now), raw);
    const QByteArrayList lines = reportLines(report);
    for (const QByteArray& line : lines)
        LogLine(line);
    LogLine(Texts::reportKept(Platform::toWindows1250(kept)));
    if (report.outcome() != DeliveryReport::Outcome::Returned)
        return true;

    int j = 0;
    for (const QByteArray& line : lines)
        memo.insertLine(++j, line);
    const std::vector<JournalEntry> marks =
        returnedEntries(m_journal.readRecent(), journalAccount(), report.queueIds, now);
    writeJournal(marks); // synced with the others before the report goes from the server
    LogLine(marks.empty() ? Texts::returnedBatchUnknown(report.queueIds.value(0))
                          : Texts::returnedFilesMarked(int(marks.size())));
    return true;
}

} // namespace Mail
