// The journal: one line for every file that left for the server or arrived from it,
// appended to a file in the program directory, so that an administrator can answer "did
// this file leave, did that one arrive, and when" long after the run log is gone.
//
// A line is written and synced when the program's guarantee for the file is reached: for
// a sent file once the server has accepted its message (and before the file is deleted),
// for a received file once it is saved and synced under its final name (and before the
// message is deleted on the server). A line therefore never claims more than happened.
//
// Format, one line per file, fields separated by a tab, ended by a line feed:
//
//   time  direction  size  sha256  server-id  part/parts  account  path  [identity]
//
// time is UTC (2026-05-04T07:30:00Z); direction "in", "out" or "returned"; size in bytes; sha256 in
// lower-case hexadecimal; server-id the SMTP queue id of the accepted message (or its
// whole 250 reply when it names none) or the POP3 UIDL of the received message ("-" when
// the server gives none); part/parts the file's place among the message's files; account
// the login and server ("user@host"); path the file as sent or as saved; identity, on the
// lines of sent files, the file's identity when it was sent (fileidentity.h), by which a
// run tells a file that a killed run sent but did not delete from one exported anew. A
// server-id of "-" itself is written "\x2d". In the text
// fields a backslash, tab, line feed, carriage return and every other control character
// are written as \\, \t, \n, \r and \xHH, so that any file name stays in its one line.
// A "returned" line says that a sent file's message came back undelivered (a delivery
// report with "Action: failed" for it): it copies the file's "out" line but for the time,
// which is when the report arrived.
// A line without its line feed (the process died while writing it) is not read, and the
// next append starts a new line after it; a line that cannot be read is counted and
// passed over.
//
// The file is readable only by its owner (file names are personal data). It is rotated
// when it passes JournalRotationBytes; rotated files are removed when their last line is
// older than JournalRetention.
#pragma once

#include "mail/fileidentity.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace Mail {

// A practice moves some hundreds of files a day, some 150 bytes of journal each: a file
// of this size holds a few weeks, and is read whole in milliseconds.
inline constexpr qint64 JournalRotationBytes = 4 * 1024 * 1024;

// How long the lines of rotated files are kept. A practice is asked about files of the
// past year; a longer record is the administrator's to archive.
inline constexpr std::chrono::days JournalRetention{366};

inline constexpr char JournalFileName[] = "journal.txt";

struct JournalEntry {
    enum class Direction { In, Out, Returned };

    QDateTime time; // UTC
    Direction direction = Direction::Out;
    qint64 size = 0;
    QByteArray sha256;   // lower-case hexadecimal
    QByteArray serverId; // queue id or UIDL; empty when the server gave none
    int part = 1;        // 1 to parts
    int parts = 1;
    QByteArray account; // "user@host"
    QString path;
    std::optional<FileIdentity> identity = std::nullopt; // of a sent file, when it was sent
};

// "in", "out" or "returned", as the journal and lumomail-cli write a direction.
[[nodiscard]] QByteArray journalDirectionName(JournalEntry::Direction direction);
// The direction written as `name`, or none.
[[nodiscard]] std::optional<JournalEntry::Direction> journalDirection(QByteArrayView name);

[[nodiscard]] QByteArray journalLine(const JournalEntry& entry);
// `text` with a backslash and every control character written as an escape, as the
// journal's text fields hold it.
[[nodiscard]] QByteArray journalEscaped(QByteArrayView text);
// The entry of one line (without its line feed), or none when it is not a journal line.
[[nodiscard]] std::optional<JournalEntry> parseJournalLine(QByteArrayView line);

struct JournalContents {
    std::vector<JournalEntry> entries; // oldest first
    int damagedLines = 0;
};

class Journal {
public:
    // `directory` ends with "/".
    explicit Journal(QString directory, qint64 rotationBytes = JournalRotationBytes,
                     std::chrono::days retention = JournalRetention);

    // Appends one line per entry and syncs them to disk; rotates first when the file is
    // full. Throws MailError of kind FileUnwritable when the lines cannot be written.
    void append(const std::vector<JournalEntry>& entries);
    // The two halves of append(), for a caller that must sync something else in between:
    // write() leaves the lines to the kernel, sync() puts them on disk.
    void write(const std::vector<JournalEntry>& entries);
    void sync();
    // Syncs the file only where lines were written since the last sync.
    void syncWritten();

    // Every line of the rotated files and the current one, oldest first.
    [[nodiscard]] JournalContents readAll() const;
    // The lines of the current file and of the newest rotated one: all that the runs since
    // the last rotation wrote, and at least a file's worth before.
    [[nodiscard]] JournalContents readRecent() const;

    [[nodiscard]] QString currentFile() const
    {
        return m_directory + QLatin1String(JournalFileName);
    }

private:
    [[nodiscard]] QStringList rotatedFiles() const; // oldest first
    void rotateIfFull();

    QString m_directory;
    qint64 m_rotationBytes;
    std::chrono::days m_retention;
    bool m_unsynced = false;
    // The file was created or rotated since the last sync: its name is not durable yet.
    bool m_nameUnsynced = false;
};

// The lines of sent files that carry their identity, by path.
[[nodiscard]] QMultiHash<QString, JournalEntry> sentFiles(const JournalContents& journal);

} // namespace Mail
