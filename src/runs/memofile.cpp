#include "runs/memofile.h"

#include "mail/mailreporting.h"
#include "platform/reasontexts.h"
#include "runs/runfailure.h"

#include <QFile>
#include <QSaveFile>

namespace Runs {

std::optional<QByteArrayList> loadMemoFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the head: the newest lines. A file written before the bounds held may be huge.
    const QByteArray text = file.read(MaxMemoFileBytes);
    const bool wholeFile = file.atEnd();
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            if (!wholeFile)
                break; // a line the bound cut through
            end = text.size();
        }
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(Mail::boundedMemoLine(line));
        start = end + 1;
    }
    return lines;
}

void saveMemoFile(const QString& path, const QByteArrayList& lines)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    qint64 written = 0;
    for (const QByteArray& line : lines) {
        if (!ok)
            break;
        const QByteArray bounded = Mail::boundedMemoLine(line);
        written += bounded.size() + 2;
        if (written > MaxMemoFileBytes)
            break;
        ok = file.write(bounded) == bounded.size() && file.write("\r\n", 2) == 2;
    }
    if (!ok || !file.commit()) {
        throw FileWriteError(
            Platform::reason(Platform::Reason::FileUnwritable, path, file.errorString()));
    }
}

} // namespace Runs
