#include "attachmentstore.h"

#include "mailerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mail {

namespace {

[[noreturn]] void fileFailure(const QString& what, const QString& path, const QString& why)
{
    throw MailError(MailErrorKind::File,
                    QStringLiteral("%1 %2: %3").arg(what, path, why).toStdString());
}

// So that the new directory entry survives a power cut as well as the file's content.
void syncDirectory(const QString& directory)
{
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

constexpr char temporaryPrefix[] = ".lumomail-";
constexpr char temporarySuffix[] = ".part";

} // namespace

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
            break;
        }
    }
    return name;
}

SavedAttachment saveAttachment(const QString& directory, const QString& name,
                               const std::function<bool(int fd)>& write)
{
    // The dot hides the file from the practice software until it is complete.
    QTemporaryFile temporary(directory + QLatin1String(temporaryPrefix) + QStringLiteral("XXXXXX") +
                             QLatin1String(temporarySuffix));
    if (!temporary.open())
        fileFailure(QStringLiteral("Cannot create a file in"), directory, temporary.errorString());
    if (!write(temporary.handle()) || !temporary.flush() || ::fsync(temporary.handle()) != 0)
        fileFailure(QStringLiteral("Cannot write the received file"), directory + name,
                    QString::fromLocal8Bit(std::strerror(errno)));
    // The mode a file created by the practice's own programs would get, not the 0600 of a
    // temporary file.
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    ::fchmod(temporary.handle(), 0666 & ~umaskNow);

    SavedAttachment saved{directory + name, directory + name};
    const QByteArray from = QFile::encodeName(temporary.fileName());
    for (int k = 0;; ++k) {
        if (k > 0)
            saved.target = saved.base + QLatin1Char('_') + QString::number(k);
        if (QFileInfo::exists(saved.target) || QFileInfo(saved.target).isSymLink())
            continue;
        // link() never replaces: a name taken between the test and here fails with EEXIST.
        if (::link(from.constData(), QFile::encodeName(saved.target).constData()) == 0)
            break;
        if (errno != EEXIST)
            fileFailure(QStringLiteral("Cannot save the received file"), saved.target,
                        QString::fromLocal8Bit(std::strerror(errno)));
    }
    syncDirectory(directory);
    return saved;
}

} // namespace Mail
