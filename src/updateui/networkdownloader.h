// The downloader of the desktop program: the network, shown in a progress window that the
// user can cancel.
#pragma once

#include "update/downloader.h"

class QWidget;

namespace Update {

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
