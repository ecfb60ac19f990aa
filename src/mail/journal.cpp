#include "mail/journal.h"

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Without its line feed the line was still being written when the writer died.
        if (!line.endsWith('\n'))
            break;
        if (line.startsWith('#'))
            continue;
        if (auto entry = parseJournalLine(QByteArrayView(line).chopped(1)))
            contents.entries.push_back(std::move(*entry));
        else
            ++contents.damagedLines;
    }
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
        return "in";
    case JournalEntry::Direction::Out:
        return "out";
    case JournalEntry::Direction::Returned:
        return "returned";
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

std::optional<JournalEntry> parseJournalLine(QByteArrayView line)
{
    const QByteArrayList fields = line.toByteArray().split('\t');
    if (fields.size() != fieldCount && fields.size() != fieldCountWithIdentity)
        return std::nullopt;
    JournalEntry entry;
    entry.time = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate);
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
    entry.sha256 = fields[3];
    const QByteArrayList place = fields[5].split('/');
    bool partOk = false;
    bool partsOk = false;
    if (place.size() != 2)
        return std::nullopt;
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
    if (fields.size() == fieldCountWithIdentity) {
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
