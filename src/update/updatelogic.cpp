#include "update/updatelogic.h"

namespace Update {

namespace {

// The base URL's path without its trailing "/", followed by an already encoded path.
QUrl withPath(const QUrl& base, const QString& encodedPath)
{
    QString path = base.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl url = base;
    url.setPath(path + encodedPath, QUrl::TolerantMode);
    return url;
}

} // namespace

std::int32_t dayNumber(QDate date)
{
    return static_cast<std::int32_t>(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

bool isCheckDue(std::int32_t lastUpdate, std::int32_t today, bool opakovat, bool noUpdate)
{
    if (noUpdate || opakovat)
        return false;
    return lastUpdate == 0 || std::int64_t{lastUpdate} + 30 < std::int64_t{today};
}

QByteArray firstLine(QByteArrayView text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    return text.first(end).toByteArray();
}

QUrl versionFileUrl(const QUrl& base)
{
    return withPath(base, QStringLiteral("/update/lumomail/versionnew.txt"));
}

QUrl installerUrl(const QUrl& base, QByteArrayView version)
{
    const QByteArray encoded = version.toByteArray().toPercentEncoding("/");
    return withPath(base, QStringLiteral("/update/lumomail/") + QString::fromLatin1(encoded) +
                              QStringLiteral("/setup.exe"));
}

QUrl signatureUrl(const QUrl& file)
{
    QUrl url = file;
    url.setPath(file.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::TolerantMode);
    return url;
}

} // namespace Update
