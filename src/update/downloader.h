// Downloads of the online update: one HTTP(S) resource into one local file. The desktop
// program's downloader (updateui/networkdownloader.h) shows them in a progress window that
// the user can cancel; tests give their own.
#pragma once

#include <QString>
#include <QUrl>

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

} // namespace Update
