#include "mail/attachmentstore.h"

#include "mail/mailerror.h"
#include "mail/sha256.h"
#include "platform/filesync.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Mail {

namespace {

[[noreturn]] void fileFailure(Reason what, const QString& path, const QString& why)
{
    throw MailError(MailErrorKind::FileUnwritable, reason(what, path, why));
}

constexpr char temporaryPrefix[] = ".lumomail-";
constexpr char temporarySuffix[] = ".part";

} // namespace

QString temporaryFileTemplate(const QString& directory)
{
    // The dot hides the file from the practice software until it is complete.
    return directory + QLatin1String(temporaryPrefix) + QStringLiteral("XXXXXX") +
           QLatin1String(temporarySuffix);
}

void removeLeftoverTemporaryFiles(const QString& directory)
{
    const QDir dir(directory);
    const QStringList leftovers = dir.entryList(
        {QLatin1String(temporaryPrefix) + QLatin1Char('*') + QLatin1String(temporarySuffix)},
        QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers)
        QFile::remove(dir.filePath(name));
}

QString safeAttachmentName(QString name)
{
    for (QChar& c : name) {
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            c = QLatin1Char('_');
            break;
        default:
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char('_');
            break;
        }
    }
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

namespace {

// Bytes the character starting at `text[i]` takes in UTF-8, the file names' encoding, and
// how many UTF-16 units it spans (a surrogate pair is one character of four bytes).
std::pair<int, int> encodedCharacter(const QString& text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (unit < 0x80)
        return {1, 1};
    if (unit < 0x800)
        return {2, 1};
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {4, 2};
    return {3, 1};
}

qsizetype encodedLength(const QString& text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const auto [length, units] = encodedCharacter(text, i);
        bytes += length;
        i += units;
    }
    return bytes;
}

// The longest start of `text` of whole characters that takes at most `room` bytes.
QString leadingCharacters(const QString& text, qsizetype room)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const auto [length, units] = encodedCharacter(text, i);
        if (bytes + length > room)
            break;
        bytes += length;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString fittedName(const QString& name, const QString& suffix, int maxBytes)
{
    if (encodedLength(name) + encodedLength(suffix) <= maxBytes)
        return name + suffix;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (encodedLength(extension) > maxBytes / 2)
        extension.clear();
    const QString stem = name.left(name.size() - extension.size());
    const qsizetype room = maxBytes - encodedLength(extension) - encodedLength(suffix);
    return leadingCharacters(stem, std::max<qsizetype>(room, 0)) + extension + suffix;
}

QString windowsSafeName(const QString& name, bool asciiOnly)
{
    QString safe = name;
    if (asciiOnly) {
        for (QChar& c : safe) {
            if (c.unicode() >= 0x80)
                c = QLatin1Char('_');
        }
    }
    for (qsizetype i = safe.size() - 1; i >= 0 && (safe[i] == u'.' || safe[i] == u' '); --i)
        safe[i] = QLatin1Char('_');
    static const QRegularExpression deviceName(
        QStringLiteral(R"(^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(?=\.|$))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch device = deviceName.match(safe);
    if (device.hasMatch())
        safe.insert(device.capturedEnd(), QLatin1Char('_'));
    return safe;
}

NameRefused::NameRefused(const QString& path, int error)
    : MailError(MailErrorKind::FileUnwritable,
                reason(Reason::NameRefused, path, QString::fromLocal8Bit(std::strerror(error)))),
      m_error(error)
{}

namespace {

// The longest file name the directory's file system takes, in bytes.
int nameLimit(const QString& directory)
{
    constexpr int usualLimit = 255; // NAME_MAX of Linux; FAT and NTFS: 255 UTF-16 units
    const long limit = ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < usualLimit ? int(limit) : usualLimit;
}

// The smallest room a name is shortened to when the file system still calls it too long.
constexpr int shortestNameLimit = 16;

bool refusedAsUnsupported(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// A name that the file system will not store, whatever the placement.
bool refusedAsName(int error)
{
    return error == EINVAL || error == EILSEQ;
}

enum class Outcome {
    Placed,
    NameTaken,
    NameTooLong,
    NameRefused,
    Unsupported,
    Failed
}; // errno says why

Outcome outcomeOf(int result)
{
    if (result == 0)
        return Outcome::Placed;
    if (errno == EEXIST)
        return Outcome::NameTaken;
    if (errno == ENAMETOOLONG)
        return Outcome::NameTooLong;
    if (refusedAsName(errno))
        return Outcome::NameRefused;
    return refusedAsUnsupported(errno) ? Outcome::Unsupported : Outcome::Failed;
}

// Whether `path` names the file open as `fd`: on NFS a link() whose reply was lost is sent
// again and answers EEXIST, although the name it made is ours.
bool namesFile(const QByteArray& path, int fd)
{
    struct stat atPath {};
    struct stat open {};
    return ::lstat(path.constData(), &atPath) == 0 && ::fstat(fd, &open) == 0 &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

// Gives the complete temporary file `from` (open as `fd`) the name `to` with one placement.
Outcome place(Placement placement, const QByteArray& from, int fd, const QByteArray& to)
{
    switch (placement) {
    case Placement::HardLink: {
        const Outcome outcome = outcomeOf(::link(from.constData(), to.constData()));
        return outcome == Outcome::NameTaken && namesFile(to, fd) ? Outcome::Placed : outcome;
    }
    case Placement::RenameNoReplace: {
        const int result =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // EINVAL: the file system does not know the flag.
        if (result != 0 && errno == EINVAL)
            return Outcome::Unsupported;
        return outcomeOf(result);
    }
    case Placement::ReserveThenRename: {
        const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Some SMB servers refuse a name they will not store with EPERM: here, with nothing
        // weaker left to try, that can only be the name.
        if (claim < 0 && errno == EPERM)
            return Outcome::NameRefused;
        if (claim < 0)
            return outcomeOf(-1);
        ::close(claim);
        if (::rename(from.constData(), to.constData()) == 0)
            return Outcome::Placed;
        const int error = errno;
        ::unlink(to.constData()); // our own empty claim
        errno = error;
        return Outcome::Failed;
    }
    }
    return Outcome::Failed;
}

} // namespace

WrittenFile writeTemporaryFile(const QString& directory, const QString& name,
                               const ContentWriter& write, Readers readers)
{
    auto temporary = std::make_unique<QTemporaryFile>(temporaryFileTemplate(directory));
    if (!temporary->open())
        fileFailure(Reason::FileNotCreated, directory, temporary->errorString());
    Sha256 digest;
    const int fd = temporary->handle();
    const ContentSink toFile = [fd, &digest](const char* data, std::size_t length) {
        digest.update(data, length);
        return Platform::writeAll(fd, QByteArrayView(data, qsizetype(length)));
    };
    if (!write(toFile) || !temporary->flush())
        fileFailure(Reason::ReceivedFileUnwritable, directory + name,
                    QString::fromLocal8Bit(std::strerror(errno)));
    // The mode a file created by the practice's own programs would get, not the 0600 of a
    // temporary file. (File systems without modes refuse; that is fine.)
    if (readers == Readers::Everyone) {
        const mode_t umaskNow = ::umask(0);
        ::umask(umaskNow);
        ::fchmod(fd, 0666 & ~umaskNow);
    }
    return {std::move(temporary), digest.size(), digest.hexDigest()};
}

void syncWrittenFiles(const std::vector<WrittenFile*>& files)
{
    constexpr size_t syncingAtOnce = 8;
    std::vector<int> errors(files.size(), 0);
    const auto syncEvery = [&](size_t first) {
        for (size_t i = first; i < files.size(); i += syncingAtOnce) {
            if (::fsync(files[i]->file->handle()) != 0)
                errors[i] = errno;
        }
    };
    {
        std::vector<std::jthread> syncing;
        for (size_t first = 1; first < std::min(files.size(), syncingAtOnce); ++first)
            syncing.emplace_back(syncEvery, first);
        syncEvery(0);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (errors[i] != 0)
            fileFailure(Reason::ReceivedFileUnwritable, files[i]->file->fileName(),
                        QString::fromLocal8Bit(std::strerror(errors[i])));
    }
}

SavedAttachment saveAttachment(const QString& directory, const QString& name,
                               const ContentWriter& write, Placement strongest,
                               const PlacingHook& placing, Readers readers)
{
    WrittenFile written = writeTemporaryFile(directory, name, write, readers);
    syncWrittenFiles({&written});
    return placeWrittenFile(written, directory, name, strongest, placing, NameSync::Now);
}

SavedAttachment placeWrittenFile(WrittenFile& written, const QString& directory,
                                 const QString& name, Placement strongest,
                                 const PlacingHook& placing, NameSync nameSync)
{
    QTemporaryFile& temporary = *written.file;
    const int fd = temporary.handle();
    SavedAttachment saved{directory + name, {}, strongest, written.size, written.sha256};
    const QByteArray from = QFile::encodeName(temporary.fileName());
    QString tried = name; // the name as it came, or its Windows form
    int limit = nameLimit(directory);
    for (int k = 0;;) {
        const QString suffix = k > 0 ? QLatin1Char('_') + QString::number(k) : QString();
        saved.target = directory + fittedName(tried, suffix, limit);
        const QFileInfo existing(saved.target);
        if (existing.exists() || existing.isSymLink()) {
            ++k;
            continue;
        }
        if (placing)
            placing(saved);
        // Neither primitive ever replaces: a name taken between the test and here fails
        // with EEXIST.
        switch (place(saved.placement, from, fd, QFile::encodeName(saved.target))) {
        case Outcome::Placed:
            if (saved.placement != Placement::HardLink)
                temporary.setAutoRemove(false); // renamed: its name is the file's now
            if (nameSync == NameSync::Now)
                Platform::syncDirectory(directory);
            return saved;
        case Outcome::NameTaken:
            ++k;
            break;
        case Outcome::NameTooLong:
            if (limit <= shortestNameLimit)
                fileFailure(Reason::ReceivedFileUnsaved, saved.target,
                            QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
            limit = std::max(shortestNameLimit, limit * 3 / 4);
            break;
        case Outcome::NameRefused: {
            const int error = errno;
            const QString windowsForm = windowsSafeName(tried, error == EILSEQ);
            if (windowsForm == tried)
                throw NameRefused(saved.target, error);
            tried = windowsForm;
            k = 0;
            break;
        }
        case Outcome::Unsupported:
            if (saved.placement == Placement::ReserveThenRename)
                fileFailure(Reason::ReceivedFileUnsaved, saved.target,
                            QString::fromLocal8Bit(std::strerror(errno)));
            saved.placement = Placement(int(saved.placement) + 1);
            break;
        case Outcome::Failed:
            fileFailure(Reason::ReceivedFileUnsaved, saved.target,
                        QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
}

} // namespace Mail
