// lumomail-cli journal: which files left and arrived, when, with what content, and under
// which id the server took or gave them.

#include "cli/commands.h"
#include "mail/journal.h"
#include "mail/sha256.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>
#include <optional>

namespace Cli {

namespace {

constexpr char help[] =
    "Usage: lumomail-cli journal [--since DATE] [--direction in|out|returned] [--name TEXT]\n"
    "                            [--verify]\n"
    "\n"
    "Prints the journal's lines as a table: when (UTC), the direction (out: sent, in:\n"
    "received, returned: sent, but its message came back undelivered), the size in bytes, the "
    "SHA-256 of the content, the server's id (the SMTP\n"
    "queue id of the message that carried the file, or the POP3 UIDL of the message it came\n"
    "in), the file's place among the message's files, and the file as sent or saved.\n"
    "Nothing that matches is no error.\n"
    "\n"
    "  --since DATE       lines from DATE on: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], UTC\n"
    "  --direction in|out|returned\n"
    "                     only received, only sent, or only returned files\n"
    "  --name TEXT        only files whose path contains TEXT (in any letter case)\n"
    "  --verify           instead of the table, check that the received files still in\n"
    "                     place hold what was saved (their SHA-256); exits with 65 when one\n"
    "                     differs or cannot be read. Sent files are deleted once the server\n"
    "                     took them, so they are not checked.\n";

// Filters from the command line; an empty optional lets every entry through, and so does the empty
// name, since every path contains the empty text.
struct JournalOptions {
    std::optional<QDateTime> since;
    std::optional<Mail::JournalEntry::Direction> direction;
    QString name;
    bool verify = false;
};

std::optional<QDateTime> parseSince(const QString& text)
{
    QString written = text;
    // A trailing Z, the UTC marker, is dropped so the formats below match; the text is read as UTC
    // either way.
    if (written.endsWith(QLatin1Char('Z')))
        written.chop(1);
    // The formats are tried from date only to full seconds, and the first that parses wins; a date
    // alone gives midnight, so --since on a day takes in that whole day.
    for (const char* format : {"yyyy-MM-dd", "yyyy-MM-ddTHH:mm", "yyyy-MM-ddTHH:mm:ss"}) {
        const QDateTime time = QDateTime::fromString(written, QLatin1String(format));
        // A valid result is rebuilt with the same date and time in UTC, so the figures given are
        // UTC and not the local zone.
        if (time.isValid())
            return QDateTime(time.date(), time.time(), QTimeZone::utc());
    }
    return std::nullopt;
}

// An error text for the command line, or nothing when `options` were filled.
std::optional<QString> parse(const QStringList& arguments, JournalOptions& options)
{
    // Options may come in any order; a repeated option overwrites the earlier value, so "--name a
    // --name b" keeps b.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--verify")) {
            options.verify = true;
            continue;
        }
        const bool takesValue = argument == QLatin1String("--since") ||
                                argument == QLatin1String("--direction") ||
                                argument == QLatin1String("--name");
        if (!takesValue)
            return QStringLiteral("unexpected argument '%1'").arg(argument);
        // A value-taking option as the last argument is refused rather than read as empty.
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value").arg(argument);
        // The index moves past the value so the loop does not read it as an option; a value
        // starting with "--" is still taken as the value.
        const QString& value = arguments[++i];
        if (argument == QLatin1String("--since")) {
            options.since = parseSince(value);
            if (!options.since)
                return QStringLiteral("'%1' is no date (YYYY-MM-DD)").arg(value);
        } else if (argument == QLatin1String("--direction")) {
            options.direction = Mail::journalDirection(value.toUtf8());
            if (!options.direction)
                return QStringLiteral("--direction is in, out or returned, not '%1'").arg(value);
        } else {
            options.name = value;
        }
    }
    return std::nullopt;
}

bool matches(const Mail::JournalEntry& entry, const JournalOptions& options)
{
    // All three filters must hold; the time comparison is inclusive, so an entry at exactly the
    // --since moment is shown.
    return (!options.since || entry.time >= *options.since) &&
           (!options.direction || entry.direction == *options.direction) &&
           entry.path.contains(options.name, Qt::CaseInsensitive);
}

// The path as one line of text, whatever characters its name holds.
QString shown(const QString& path)
{
    return QString::fromUtf8(Mail::journalEscaped(path.toUtf8()));
}

// Every row is turned into text first so that each column's widest cell is known before the first
// line is printed.
void printTable(const std::vector<const Mail::JournalEntry*>& rows, const Context& context)
{
    const QStringList heading{QStringLiteral("TIME (UTC)"), QStringLiteral("DIR"),
                              QStringLiteral("SIZE"),       QStringLiteral("SHA-256"),
                              QStringLiteral("SERVER ID"),  QStringLiteral("PART"),
                              QStringLiteral("FILE")};
    std::vector<QStringList> lines{heading};
    for (const Mail::JournalEntry* entry : rows) {
        // An empty server id shows as "-" so the column never stands blank; the part column reads
        // as part/parts, such as 2/3.
        lines.push_back(
            {entry->time.toUTC().toString(Qt::ISODate),
             QString::fromLatin1(Mail::journalDirectionName(entry->direction)),
             QString::number(entry->size), QString::fromLatin1(entry->sha256),
             entry->serverId.isEmpty() ? QStringLiteral("-")
                                       : QString::fromUtf8(Mail::journalEscaped(entry->serverId)),
             QStringLiteral("%1/%2").arg(entry->part).arg(entry->parts), shown(entry->path)});
    }
    // One width per heading column; every row built above has as many cells as the heading, so
    // indexing by column stays in range.
    std::vector<qsizetype> widths(heading.size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype column = 0; column < line.size(); ++column)
            widths[column] = std::max(widths[column], line[column].size());
    }
    for (const QStringList& line : lines) {
        QString text;
        for (qsizetype column = 0; column < line.size(); ++column) {
            // The last column, the file, is not padded, so lines end without trailing blanks;
            // every other column is followed by two spaces.
            const bool last = column + 1 == line.size();
            // Sizes read best aligned to the right.
            text += column == 2
                        ? line[column].rightJustified(widths[column])
                        : (last ? line[column] : line[column].leftJustified(widths[column]));
            if (!last)
                text += QStringLiteral("  ");
        }
        context.print(text);
    }
}

// Only received entries are checked; order keeps each path where it first appears, while latest
// ends up holding its last entry, so output follows the journal but compares with the newest hash.
int verify(const std::vector<const Mail::JournalEntry*>& rows, const Context& context)
{
    // A name saved twice (the first file was taken away, the next one got its name) is
    // checked against its latest line.
    QHash<QString, const Mail::JournalEntry*> latest;
    QStringList order;
    for (const Mail::JournalEntry* entry : rows) {
        if (entry->direction != Mail::JournalEntry::Direction::In)
            continue;
        if (!latest.contains(entry->path))
            order.append(entry->path);
        latest.insert(entry->path, entry);
    }
    int unchanged = 0;
    int differing = 0;
    int gone = 0;
    for (const QString& path : order) {
        const QFileInfo info(path);
        // A file no longer present is only counted; it prints no line and does not change the exit
        // status.
        if (!info.exists()) {
            ++gone;
            continue;
        }
        const std::optional<QByteArray> now = Mail::sha256OfFile(path);
        // A file that exists but cannot be hashed counts with the changed ones and so makes the
        // command exit with DataError.
        if (!now) {
            context.print(QStringLiteral("UNREADABLE  %1").arg(shown(path)));
            ++differing;
        } else if (*now != latest.value(path)->sha256) {
            context.print(QStringLiteral("CHANGED     %1: SHA-256 %2, saved as %3")
                              .arg(shown(path), QString::fromLatin1(*now),
                                   QString::fromLatin1(latest.value(path)->sha256)));
            ++differing;
        } else {
            context.print(QStringLiteral("ok          %1").arg(shown(path)));
            ++unchanged;
        }
    }
    context.print(QStringLiteral("%1 unchanged, %2 changed or unreadable, %3 no longer present")
                      .arg(unchanged)
                      .arg(differing)
                      .arg(gone));
    // Only changed or unreadable files fail the check; with every file gone the result is still
    // Success.
    return differing > 0 ? DataError : Success;
}

} // namespace

int journalCommand(const QStringList& arguments, Context& context)
{
    if (helpRequested(arguments, context, help))
        return Success;
    JournalOptions options;
    if (const auto error = parse(arguments, options)) {
        context.printError(QStringLiteral("journal: %1 (see --help)").arg(*error));
        return Usage;
    }
    const Mail::Journal journal(context.env.programDirectory);
    const QFileInfo current(journal.currentFile());
    // Only a journal file that exists but cannot be read stops the command; a missing file passes
    // this check.
    if (current.exists() && !current.isReadable()) {
        context.printError(QStringLiteral("cannot read the journal %1").arg(journal.currentFile()));
        return DataError;
    }
    const Mail::JournalContents contents = journal.readAll();
    // Damaged lines are reported on standard error but leave the exit status unchanged.
    if (contents.damagedLines > 0) {
        context.printError(
            QStringLiteral("journal: %1 damaged lines passed over").arg(contents.damagedLines));
    }
    // The rows point into contents.entries, which lives until the end of this function, past both
    // printTable and verify.
    std::vector<const Mail::JournalEntry*> rows;
    for (const Mail::JournalEntry& entry : contents.entries) {
        if (matches(entry, options))
            rows.push_back(&entry);
    }
    // The filters apply to --verify too, so --since or --name narrows which received files are
    // checked.
    if (options.verify)
        return verify(rows, context);
    printTable(rows, context);
    return Success;
}

} // namespace Cli
