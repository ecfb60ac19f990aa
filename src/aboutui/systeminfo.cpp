#include "aboutui/systeminfo.h"

#include <QSysInfo>

#if defined(Q_OS_LINUX)
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#elif defined(Q_OS_WIN)
#include <QVersionNumber>
#include <windows.h>
#endif

namespace About {

QString osLine(const QString& productName, quint32 build, quint32 servicePackMajor)
{
    if (servicePackMajor == 0)
        return QStringLiteral("%1 (Build %2)").arg(productName, QString::number(build));
    return QStringLiteral("%1 (Build %2: SP%3)")
        .arg(productName, QString::number(build), QString::number(servicePackMajor));
}

QString memoryLine(quint64 totalBytes)
{
    return QString::number(totalBytes / 1024) + QStringLiteral(" KB");
}

std::optional<quint32> kernelBuildNumber(QByteArrayView unameVersion)
{
    if (!unameVersion.startsWith('#'))
        return std::nullopt;
    qsizetype end = 1;
    while (end < unameVersion.size() && unameVersion[end] >= '0' && unameVersion[end] <= '9')
        ++end;
    bool ok = false;
    const quint32 build = unameVersion.sliced(1, end - 1).toUInt(&ok);
    return ok ? std::optional(build) : std::nullopt;
}

// Qt 6 runs on no Windows that still had service packs (10 and later), nor does Linux have
// any: the service-pack part stays 0 everywhere.
OsVersion queryOsVersion()
{
    OsVersion os;
    os.productName = QSysInfo::prettyProductName();
#if defined(Q_OS_LINUX)
    // Linux has no system build number; the kernel's own build counter, the "#1" of
    // `uname -v`, is the one number it reports under that name.
    utsname names{};
    if (uname(&names) == 0)
        os.build = kernelBuildNumber(names.version);
#elif defined(Q_OS_WIN)
    // "10.0.19045": the third field is the Windows build.
    const QVersionNumber kernel = QVersionNumber::fromString(QSysInfo::kernelVersion());
    if (kernel.segmentCount() >= 3)
        os.build = quint32(kernel.microVersion());
#endif
    return os;
}

std::optional<quint64> queryTotalPhysicalMemory()
{
#if defined(Q_OS_LINUX)
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return std::nullopt;
    return quint64(info.totalram) * quint64(info.mem_unit);
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return quint64(status.ullTotalPhys);
#else
    return std::nullopt;
#endif
}

QString osText(const OsVersion& os)
{
    if (os.productName.isEmpty())
        return QStringLiteral("neznámý systém");
    if (!os.build)
        return os.productName;
    return osLine(os.productName, *os.build, os.servicePackMajor);
}

QString memoryText(std::optional<quint64> totalBytes)
{
    return totalBytes ? memoryLine(*totalBytes) : QStringLiteral("nezjištěno");
}

} // namespace About
