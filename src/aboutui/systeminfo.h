// The operating system line and the memory line of the about box: the formatting, which
// is pure, apart from the queries that feed it.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace About {

// "%s (Build %u)", or "%s (Build %u: SP<n>)" when a service pack is installed.
[[nodiscard]] QString osLine(const QString& productName, quint32 build, quint32 servicePackMajor);

// Total physical memory in KiB, the remainder dropped: "%u KB".
[[nodiscard]] QString memoryLine(quint64 totalBytes);

// The build number that the Linux kernel carries in uname's version field ("#1 SMP ...");
// none when the field does not start with one.
[[nodiscard]] std::optional<quint32> kernelBuildNumber(QByteArrayView unameVersion);

struct OsVersion {
    QString productName;
    std::optional<quint32> build;
    quint32 servicePackMajor = 0;
};

// The running system.
[[nodiscard]] OsVersion queryOsVersion();
[[nodiscard]] std::optional<quint64> queryTotalPhysicalMemory();

// What the box shows, also when the system cannot tell.
[[nodiscard]] QString osText(const OsVersion& os);
[[nodiscard]] QString memoryText(std::optional<quint64> totalBytes);

} // namespace About
