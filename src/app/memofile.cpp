#include "memofile.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace App {

std::optional<QByteArrayList> loadMemoFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray text = file.readAll();
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

void saveMemoFile(const QString& path, const QByteArrayList& lines)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    for (const QByteArray& line : lines) {
        if (!ok)
            break;
        ok = file.write(line) == line.size() && file.write("\r\n", 2) == 2;
    }
    if (!ok || !file.commit()) {
        throw std::runtime_error(
            QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()).toStdString());
    }
}

} // namespace App
