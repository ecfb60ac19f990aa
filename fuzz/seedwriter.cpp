// Writes the seeds that the tests build in code rather than keep as files: the delivery
// reports of tests/mail, a message as the program composes it with the given files
// attached, and journal lines of the kinds the journal tests write.
// Usage: fuzz_seedwriter MESSAGE-DIR JOURNAL-DIR [ATTACHMENT...]
#include "mail/journal.h"
#include "mail/messagecomposer.h"
#include "tests/mail/deliveryreports.h"

#include <QDate>
#include <QFile>
#include <QTimeZone>
#include <cstdio>

namespace {

// Creates or truncates directory/name and writes content; false when the file cannot be opened or
// fewer bytes than content.size() are written. The && means nothing is written after a failed
// open.
bool writeSeed(const QString& directory, const char* name, const QByteArray& content)
{
    QFile file(directory + QLatin1Char('/') + QLatin1String(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// 0 gives a bounce with one gone recipient, 1 a delivery-status report with that recipient, a
// delayed one and a returned-headers part, and any other value a disposition-notification report
// with no recipients and no returned part.
QByteArray messages(int which)
{
    using namespace MailTest;
    const ReportedRecipient delayed{"data@lumo.example", "delayed", "4.4.1",
                                    "X-Postfix; connect to mx: timed out"};
    switch (which) {
    case 0:
        return postfixBounce("4Xb3kL1zq9z7", {goneRecipient});
    case 1:
        return reportMessage("delivery-status", postfixFields("4Xb3kL1zq9z7"),
                             {goneRecipient, delayed},
                             returnedHeadersPart("1uRt7p-0004Zx-2c", "4Xb3kL1zq9z7"));
    default:
        return reportMessage("disposition-notification", postfixFields("4Xb3kL1zq9z7"), {}, {});
    }
}

// readAll yields the whole composed message as bytes; with no attachment arguments it carries
// none.
QByteArray composed(const QStringList& attachments)
{
    Mail::ComposedMessage message({.from = "L\xe9ka\xf8 <lekar@lumo.example>",
                                   .recipients = {"Lumo data <data@lumo.example>"},
                                   .subject = "Odesl\xe1n\xed dat",
                                   .body = "Dobr\xfd den,\r\nv p\xf8\xedloze.\r\n",
                                   .attachments = attachments,
                                   .messageId = "seed@lumo.example"});
    return message.readAll();
}

QByteArray journal()
{
    using Mail::JournalEntry;
    // A fixed time rather than the current one, so each run writes the same journal seed.
    const QDateTime time(QDate(2026, 5, 4), QTime(7, 30, 0), QTimeZone::utc());
    JournalEntry out{time,
                     JournalEntry::Direction::Out,
                     1234,
                     QByteArray(64, 'a'),
                     "4Xb3kL1zq9z7",
                     2,
                     3,
                     "lekar@lumo.example@mail.lumo.example",
                     QStringLiteral("/export/a\tb\\n.xml")};
    // Only out and returned keep this identity; in resets it, so the seed holds lines both with
    // and without one.
    out.identity = Mail::FileIdentity{2049, 131, 1234, 1777879800000000000, 1777879800000000001};
    // Copies keep every field of out except those changed below.
    JournalEntry in = out;
    in.direction = JournalEntry::Direction::In;
    in.serverId.clear();
    in.identity.reset();
    in.path = QStringLiteral("/import/vysledky.xml");
    JournalEntry returned = out;
    returned.direction = JournalEntry::Direction::Returned;
    // The last line is built by hand rather than by journalLine, with seven tab-separated fields
    // and the count written as "1/1".
    return Mail::journalLine(out) + Mail::journalLine(in) + Mail::journalLine(returned) +
           "2026-05-04T07:30:00Z\tout\t12\t" + QByteArray(64, 'a') + "\tid\t1/1\tacc";
}

} // namespace

int main(int argc, char** argv)
{
    // Both directories are required; attachments are optional. Exit 64 on a usage error.
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seedwriter MESSAGE-DIR JOURNAL-DIR [ATTACHMENT...]\n");
        return 64;
    }
    const QString messageDirectory = QString::fromLocal8Bit(argv[1]);
    const QString journalDirectory = QString::fromLocal8Bit(argv[2]);
    QStringList attachments;
    // Attachments are passed on in command-line order.
    for (int i = 3; i < argc; ++i)
        attachments << QString::fromLocal8Bit(argv[i]);
    // The chain stops at the first seed that fails, so the seeds after it are not written.
    const bool written = writeSeed(messageDirectory, "postfix-bounce.eml", messages(0)) &&
                         writeSeed(messageDirectory, "returned-headers.eml", messages(1)) &&
                         writeSeed(messageDirectory, "other-report.eml", messages(2)) &&
                         writeSeed(messageDirectory, "composed.eml", composed(attachments)) &&
                         writeSeed(journalDirectory, "journal.txt", journal());
    if (!written)
        std::fprintf(stderr, "fuzz_seedwriter: a seed could not be written\n");
    // 74 when a seed could not be written, 0 otherwise.
    return written ? 0 : 74;
}
