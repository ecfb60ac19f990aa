#include "mail/journal.h"

#include "mail/fieldsplit.h"
#include "mail/mailerror.h"
#include "platform/filesync.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mail {

namespace {

constexpr int fieldCount = 8;
constexpr int fieldCountWithIdentity = 9;
// The server-id field of a line whose server gave none.
constexpr char noServerId[] = "-";
constexpr char rotatedPrefix[] = "journal-";
constexpr char rotatedSuffix[] = ".txt";

} // namespace

QByteArray journalEscaped(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = uchar(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out;
}

namespace {

std::optional<QByteArray> unescaped(QByteArrayView text)
{
    if (!text.contains('\\'))
        return text.toByteArray();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            bool ok = false;
            const int byte =
                i + 2 < text.size() ? text.sliced(i + 1, 2).toByteArray().toInt(&ok, 16) : 0;
            if (!ok)
                return std::nullopt;
            out += char(byte);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool isHexDigest(QByteArrayView text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

[[noreturn]] void writeFailure(const QString& path, int error)
{
    throw MailError(
        MailErrorKind::FileUnwritable,
        reason(Reason::JournalUnwritable, path, QString::fromLocal8Bit(std::strerror(error))));
}

void readFile(const QString& path, JournalContents& contents)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Read in large pieces, each line a view into the piece: a journal holds tens of
    // thousands of lines, and a run reads it before it sends.
    constexpr qsizetype pieceBytes = 1 << 20;
    QByteArray piece(pieceBytes, Qt::Uninitialized);
    struct stat status {};
    // Room for its lines ahead (those of sent files take about 240 bytes); only a hint, so
    // no more than a file that rotates in time holds.
    if (::fstat(fd, &status) == 0) {
        const qint64 expected = std::min<qint64>(status.st_size, 2 * JournalRotationBytes);
        contents.entries.reserve(contents.entries.size() + size_t(expected / 200));
    }
    qsizetype filled = 0;
    bool ended = false;
    while (!ended) {
        if (filled == piece.size())
            piece.resize(piece.size() * 2); // a line longer than a piece
        const ssize_t got = ::read(fd, piece.data() + filled, size_t(piece.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        ended = got <= 0;
        filled += got > 0 ? qsizetype(got) : 0;
        qsizetype from = 0;
        for (;;) {
            const auto* end = static_cast<const char*>(
                std::memchr(piece.constData() + from, '\n', size_t(filled - from)));
            // Without its line feed the last line was still being written when the writer died.
            if (!end)
                break;
            const QByteArrayView line(piece.constData() + from, end - piece.constData() - from);
            from = end - piece.constData() + 1;
            if (line.startsWith('#'))
                continue;
            if (auto entry = parseJournalLine(line))
                contents.entries.push_back(std::move(*entry));
            else
                ++contents.damagedLines;
        }
        std::memmove(piece.data(), piece.constData() + from, size_t(filled - from));
        filled -= from;
    }
    ::close(fd);
}

} // namespace

namespace {

QByteArray serverIdField(const QByteArray& serverId)
{
    if (serverId.isEmpty())
        return noServerId;
    // A UIDL may be "-" itself, which must not read back as no id at all.
    if (serverId == noServerId)
        return "\\x2d";
    return journalEscaped(serverId);
}

} // namespace

QByteArray journalDirectionName(JournalEntry::Direction direction)
{
    switch (direction) {
    case JournalEntry::Direction::In:
        return QByteArrayLiteral("in");
    case JournalEntry::Direction::Out:
        return QByteArrayLiteral("out");
    case JournalEntry::Direction::Returned:
        return QByteArrayLiteral("returned");
    }
    return {};
}

std::optional<JournalEntry::Direction> journalDirection(QByteArrayView name)
{
    for (const auto direction : {JournalEntry::Direction::In, JournalEntry::Direction::Out,
                                 JournalEntry::Direction::Returned}) {
        if (name == journalDirectionName(direction))
            return direction;
    }
    return std::nullopt;
}

QByteArray journalLine(const JournalEntry& entry)
{
    QByteArrayList fields{
        entry.time.toUTC().toString(Qt::ISODate).toLatin1(),
        journalDirectionName(entry.direction),
        QByteArray::number(entry.size),
        entry.sha256,
        serverIdField(entry.serverId),
        QByteArray::number(entry.part) + '/' + QByteArray::number(entry.parts),
        journalEscaped(entry.account),
        journalEscaped(entry.path.toUtf8()),
    };
    if (entry.identity)
        fields.append(identityText(*entry.identity));
    return fields.join('\t') + '\n';
}

// "2026-12-17T14:27:25Z", as journalLine() writes a time, read without QString; any other
// form the way QDateTime reads ISO 8601.
QDateTime parseUtcTime(QByteArrayView text)
{
    const auto number = [&](qsizetype at, qsizetype digits) {
        int value = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == 'Z') {
        const int parts[] = {number(0, 4),  number(5, 2),  number(8, 2),
                             number(11, 2), number(14, 2), number(17, 2)};
        const QDate date(parts[0], parts[1], parts[2]);
        const QTime time(parts[3], parts[4], parts[5]);
        if (std::ranges::none_of(parts, [](int part) { return part < 0; }) && date.isValid() &&
            time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

std::optional<JournalEntry> parseJournalLine(QByteArrayView line)
{
    std::array<QByteArrayView, fieldCountWithIdentity> fields;
    const qsizetype count = splitFields(line, '\t', fields);
    if (count != fieldCount && count != fieldCountWithIdentity)
        return std::nullopt;
    JournalEntry entry;
    entry.time = parseUtcTime(fields[0]);
    if (!entry.time.isValid() || !fields[0].endsWith('Z'))
        return std::nullopt;
    const auto direction = journalDirection(fields[1]);
    if (!direction)
        return std::nullopt;
    entry.direction = *direction;
    bool sizeOk = false;
    entry.size = fields[2].toLongLong(&sizeOk);
    if (!sizeOk || entry.size < 0 || !isHexDigest(fields[3]))
        return std::nullopt;
    entry.sha256 = fields[3].toByteArray();
    std::array<QByteArrayView, 2> place;
    if (splitFields(fields[5], '/', place) != 2)
        return std::nullopt;
    bool partOk = false;
    bool partsOk = false;
    entry.part = place[0].toInt(&partOk);
    entry.parts = place[1].toInt(&partsOk);
    if (!partOk || !partsOk || entry.part < 1 || entry.part > entry.parts)
        return std::nullopt;
    const auto serverId = unescaped(fields[4]);
    const auto account = unescaped(fields[6]);
    const auto path = unescaped(fields[7]);
    if (!serverId || !account || !path || path->isEmpty())
        return std::nullopt;
    entry.serverId = fields[4] == noServerId ? QByteArray() : *serverId;
    entry.account = *account;
    entry.path = QString::fromUtf8(*path);
    if (count == fieldCountWithIdentity) {
        entry.identity = parseIdentity(fields[8]);
        if (!entry.identity)
            return std::nullopt;
    }
    return entry;
}

Journal::Journal(QString directory, qint64 rotationBytes, std::chrono::days retention)
    : m_directory(std::move(directory)), m_rotationBytes(rotationBytes), m_retention(retention)
{}

QStringList Journal::rotatedFiles() const
{
    // The names carry the UTC time of the rotation, so name order is age order.
    QStringList files = QDir(m_directory)
                            .entryList({QLatin1String(rotatedPrefix) + QLatin1Char('*') +
                                        QLatin1String(rotatedSuffix)},
                                       QDir::Files, QDir::Name);
    for (QString& name : files)
        name.prepend(m_directory);
    return files;
}

void Journal::rotateIfFull()
{
    const QFileInfo current(currentFile());
    if (!current.exists() || current.size() < m_rotationBytes)
        return;
    // Named by the time of rotation, a millisecond later when two rotations share one, so
    // that name order stays age order and no rotated file is replaced.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString rotated;
    for (int later = 0; rotated.isEmpty() || QFileInfo::exists(rotated); ++later) {
        rotated = m_directory + QLatin1String(rotatedPrefix) +
                  now.addMSecs(later).toString(QStringLiteral("yyyyMMddTHHmmsszzzZ")) +
                  QLatin1String(rotatedSuffix);
    }
    if (::rename(QFile::encodeName(currentFile()).constData(),
                 QFile::encodeName(rotated).constData()) != 0)
        writeFailure(currentFile(), errno);
    m_nameUnsynced = true;
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-m_retention.count());
    for (const QString& file : rotatedFiles()) {
        if (QFileInfo(file).lastModified() < oldest)
            QFile::remove(file);
    }
}

void Journal::append(const std::vector<JournalEntry>& entries)
{
    write(entries);
    if (!entries.empty())
        sync();
}

void Journal::sync()
{
    // fsync() writes the file's every dirty page, whichever descriptor wrote it.
    const QString path = currentFile();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        writeFailure(path, errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        writeFailure(path, error);
    m_unsynced = false;
    // A new or rotated file's name is durable only with its directory: without it a power
    // cut could take the lines that were just synced.
    if (m_nameUnsynced) {
        Platform::syncDirectory(m_directory);
        m_nameUnsynced = false;
    }
}

void Journal::syncWritten()
{
    if (m_unsynced || m_nameUnsynced)
        sync();
}

void Journal::write(const std::vector<JournalEntry>& entries)
{
    if (entries.empty())
        return;
    rotateIfFull();
    const QString path = currentFile();
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        m_nameUnsynced = true;
    }
    if (fd < 0)
        writeFailure(path, errno);
    QByteArray lines;
    // A line that a killed writer left without its end is closed, so that it does not
    // swallow the first of these.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
            lines += '\n';
    }
    for (const JournalEntry& entry : entries)
        lines += journalLine(entry);
    // Whatever mode an older file was given: only the owner reads file names. (File
    // systems without modes refuse; the program directory is the user's own.)
    ::fchmod(fd, 0600);
    const bool written = Platform::writeAll(fd, lines);
    const int error = errno;
    ::close(fd);
    m_unsynced = true;
    if (!written)
        writeFailure(path, error);
}

JournalContents Journal::readAll() const
{
    JournalContents contents;
    for (const QString& file : rotatedFiles())
        readFile(file, contents);
    readFile(currentFile(), contents);
    return contents;
}

JournalContents Journal::readRecent() const
{
    JournalContents contents;
    const QStringList rotated = rotatedFiles();
    if (!rotated.isEmpty())
        readFile(rotated.last(), contents);
    readFile(currentFile(), contents);
    return contents;
}

QMultiHash<QString, JournalEntry> sentFiles(const JournalContents& journal)
{
    QMultiHash<QString, JournalEntry> files;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.direction == JournalEntry::Direction::Out && entry.identity)
            files.insert(entry.path, entry);
    }
    return files;
}

} // namespace Mail
