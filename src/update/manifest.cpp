#include "update/manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

namespace Update {

namespace {

const QString issuedFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
constexpr qsizetype issuedSize = 20;

bool isLowerHex(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The field `name` of the line "name=value"; nothing for any other line.
std::optional<QByteArrayView> field(QByteArrayView line, QByteArrayView name)
{
    if (line.size() <= name.size() || !line.startsWith(name) || line[name.size()] != '=')
        return std::nullopt;
    return line.sliced(name.size() + 1);
}

} // namespace

QDateTime parseIssued(QByteArrayView text)
{
    if (text.size() != issuedSize)
        return {};
    // Date and time apart, so that no local time (with its daylight-saving gaps) is involved.
    const QString whole = QString::fromLatin1(text);
    const QDate date = QDate::fromString(whole.first(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(whole.sliced(11, 8), QStringLiteral("HH:mm:ss"));
    const QDateTime issued(date, time, Qt::UTC);
    // The round trip refuses what the parsers tolerate, and any other separator or zone.
    if (!issued.isValid() || issuedText(issued) != text)
        return {};
    return issued;
}

QByteArray issuedText(const QDateTime& issued)
{
    return issued.toUTC().toString(issuedFormat).toLatin1();
}

std::optional<ReleaseManifest> parseManifest(QByteArrayView text)
{
    if (!text.endsWith('\n'))
        return std::nullopt;
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', start)) {
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    if (lines.size() != 3 || lines[0].isEmpty() || lines[0].contains('\r'))
        return std::nullopt;
    const auto sha256 = field(lines[1], "sha256");
    const auto issued = field(lines[2], "issued");
    if (!sha256 || sha256->size() != 64 || !isLowerHex(*sha256) || !issued)
        return std::nullopt;
    ReleaseManifest manifest{lines[0].toByteArray(), sha256->toByteArray(), parseIssued(*issued)};
    if (!manifest.issued.isValid())
        return std::nullopt;
    return manifest;
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace Update
