#include "platform/filesync.h"
#include "platform/regfile.h"
#include "platform/registryerror.h"
#include "platform/registrystore.h"
#include "platform/wholefile.h"
#include "platform/windows1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <string>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

constexpr int lockTimeoutMs = 10'000;

std::string bytesOf(QByteArrayView bytes)
{
    return std::string(bytes.data(), std::size_t(bytes.size()));
}

QString sectionPath(QByteArrayView key)
{
    QString path = fromWindows1250(key);
    if (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path.isEmpty() ? QStringLiteral("HKEY_LOCAL_MACHINE")
                          : QStringLiteral("HKEY_LOCAL_MACHINE\\") + path;
}

// The section that holds `key` in `file`: its own, or, when only that exists, its place
// under WOW6432Node, where 64-bit Windows keeps what a 32-bit program stores under
// HKEY_LOCAL_MACHINE\Software.
QString resolvedSection(const RegFile& file, QByteArrayView key)
{
    const QString path = sectionPath(key);
    static const QString software = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\");
    if (file.findKey(path) || !path.startsWith(software, Qt::CaseInsensitive))
        return path;
    const QString redirected =
        software + QStringLiteral("WOW6432Node\\") + path.sliced(software.size());
    return file.findKey(redirected) ? redirected : path;
}

// Creates the missing directories down to `path`, each 0700: the store holds the practice's
// login data.
bool makeDirectories(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || !makeDirectories(info.absolutePath()))
        return false;
    // Another process may have created it meanwhile.
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(path).isDir();
}

} // namespace

RegistryStore::RegistryStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString RegistryStore::defaultFilePath()
{
    const QString path = qEnvironmentVariable("LUMOMAIL_REGISTRY");
    if (!path.isEmpty())
        return path;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lumomail/registry.reg");
}

QByteArray RegistryKeyValues::ReadSetting(QByteArrayView name) const
{
    const RegValue* value = m_key ? m_key->findValue(fromWindows1250(name)) : nullptr;
    // An empty value reads as empty text whatever its type, as the registry API reports it.
    if (!value || value->data.isEmpty())
        return {};
    if (value->type != RegSz && value->type != RegExpandSz)
        throw RegistryError("Invalid data type for '" + bytesOf(name) + "'");
    return toWindows1250(regStringText(value->data));
}

RegistryKeyValues RegistryStore::ReadKey(QByteArrayView key) const
{
    // No lock: a save replaces the file in one rename, so a reader sees the old or the new
    // file, never half of one.
    QByteArray bytes;
    if (!readWholeFile(m_filePath, bytes, AnySize))
        return {};
    RegParseResult parsed = parseRegFile(bytes);
    if (!parsed.file)
        return {};
    const QString section = resolvedSection(*parsed.file, key);
    if (!parsed.file->findKey(section))
        return {};
    return RegistryKeyValues(std::move(parsed.file->key(section)));
}

QByteArray RegistryStore::ReadSetting(QByteArrayView key, QByteArrayView name) const
{
    return ReadKey(key).ReadSetting(name);
}

void RegistryStore::WriteSetting(QByteArrayView key, QByteArrayView name, QByteArrayView value)
{
    WriteSettings(key, {{name.toByteArray(), value.toByteArray()}});
}

void RegistryStore::WriteSettings(QByteArrayView key, const QList<NamedValue>& values)
{
    if (values.isEmpty())
        return;
    const auto fail = [&](const QString& reason) {
        throw RegistryError("Failed to set data for '" + bytesOf(values.front().first) +
                            "': " + reason.toStdString());
    };
    const QString path = QDir::toNativeSeparators(m_filePath);
    const QString directory = QFileInfo(m_filePath).absolutePath();
    if (!makeDirectories(directory))
        fail(QStringLiteral("cannot create the directory %1 for %2").arg(directory, path));

    // The lock spans read, change and save, so that two processes saving at once do not
    // drop each other's values. QLockFile breaks the lock of a process that died holding it.
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(lockTimeoutMs)) {
        fail(lock.error() == QLockFile::LockFailedError
                 ? QStringLiteral("%1 stayed locked by another process for %2 s")
                       .arg(path, QString::number(lockTimeoutMs / 1000))
                 : QStringLiteral("cannot create the lock file %1.lock").arg(path));
    }

    RegFile regFile;
    if (QFile::exists(m_filePath)) {
        QByteArray bytes;
        QString error;
        if (!readWholeFile(m_filePath, bytes, AnySize, &error))
            fail(QStringLiteral("cannot read %1: %2").arg(path, error));
        RegParseResult parsed = parseRegFile(bytes);
        // Never overwrite what we cannot parse: the rest of it may be the user's only copy.
        if (!parsed.file) {
            fail(
                QStringLiteral("registry store %1 is damaged at line %2: %3; it was left unchanged")
                    .arg(path, QString::number(parsed.error.line), parsed.error.reason));
        }
        regFile = std::move(*parsed.file);
    }
    RegKey& regKey = regFile.key(resolvedSection(regFile, key));
    for (const auto& [name, value] : values)
        regKey.setValue({fromWindows1250(name), RegSz, regStringData(fromWindows1250(value))});
    const QByteArray bytes = serializeRegFile(regFile);

    // QSaveFile (Qt 6.4, Linux) creates its temporary file with O_TMPFILE, mode 0666 less the
    // umask for a new file, or copies the mode of the file it replaces; either may leave it
    // readable by others. Setting 0600 right after open() is an fchmod on the still nameless
    // file, before its first byte. Where O_TMPFILE is missing the temporary file is named
    // and briefly empty at the wider mode, in the store's directory (0700 when made here).
    QSaveFile out(m_filePath);
    if (!out.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot save %1: %2").arg(path, out.errorString()));
    if (!out.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        fail(QStringLiteral("cannot restrict access to %1: %2").arg(path, out.errorString()));
    if (out.write(bytes) != bytes.size() || !out.flush())
        fail(QStringLiteral("cannot save %1: %2").arg(path, out.errorString()));
    if (::fsync(out.handle()) != 0)
        fail(QStringLiteral("cannot save %1: %2").arg(path, qt_error_string(errno)));
    if (!out.commit())
        fail(QStringLiteral("cannot save %1: %2").arg(path, out.errorString()));
    syncDirectory(directory);
}

} // namespace Platform
