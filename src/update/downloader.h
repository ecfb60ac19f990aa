// Downloads of the online update: one HTTP(S) resource into one local file, shown in a
// progress window that the user can cancel.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace Update {

// What the progress window shows. With `simple` set, it shows that text alone; otherwise
// `label` above `description`.
struct DownloadTexts {
    QString title;
    QString simple;
    QString label;
    QString description;
};

class Downloader {
public:
    virtual ~Downloader() = default;
    // True only when the whole resource was stored under `localPath`. A failed or cancelled
    // download leaves an existing file there as it was.
    [[nodiscard]] virtual bool download(const QUrl& url, const QString& localPath,
                                        const DownloadTexts& texts) = 0;
};

// QNetworkAccessManager with a modal QProgressDialog, waited for in a local event loop.
// TLS trusts the system's roots plus, when given, the certificates of `extraCaFile`; a
// certificate error fails the download. The file is written through QSaveFile, so it is
// replaced only once the download has completed.
class NetworkDownloader : public Downloader {
public:
    // A download that receives nothing for `stallTimeoutMs` fails.
    explicit NetworkDownloader(QString extraCaFile = {}, QWidget* dialogParent = nullptr,
                               int stallTimeoutMs = 60'000);

    [[nodiscard]] bool download(const QUrl& url, const QString& localPath,
                                const DownloadTexts& texts) override;

private:
    QString m_extraCaFile;
    QWidget* m_dialogParent;
    int m_stallTimeoutMs;
};

} // namespace Update
