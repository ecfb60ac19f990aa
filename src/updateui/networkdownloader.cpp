#include "updateui/networkdownloader.h"

#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSaveFile>
#include <QSslConfiguration>

namespace Update {

namespace {

QString dialogText(const DownloadTexts& texts)
{
    if (!texts.simple.isEmpty())
        return texts.simple;
    return texts.label + QStringLiteral("\n\n") + texts.description;
}

bool isSuccessStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true; // not HTTP
    const int code = status.toInt();
    return code >= 200 && code < 300;
}

} // namespace

NetworkDownloader::NetworkDownloader(QString extraCaFile, QWidget* dialogParent, int stallTimeoutMs)
    : m_extraCaFile(std::move(extraCaFile)), m_dialogParent(dialogParent),
      m_stallTimeoutMs(stallTimeoutMs)
{}

bool NetworkDownloader::download(const QUrl& url, const QString& localPath,
                                 const DownloadTexts& texts)
{
    // A temporary file beside the target, renamed over it only on success: a broken or
    // cancelled download never leaves half an installer where a whole one was.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_extraCaFile.isEmpty())
        tls.addCaCertificates(m_extraCaFile);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(m_stallTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    QProgressDialog dialog(m_dialogParent);
    dialog.setWindowTitle(texts.title);
    auto* label = new QLabel(&dialog);
    label->setWordWrap(true);
    dialog.setLabel(label);
    dialog.setLabelText(dialogText(texts));
    dialog.setCancelButtonText(QStringLiteral("Storno"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.setRange(0, 0); // busy until the size is known

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    bool writeFailed = false;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (file.write(reply->readAll()) < 0) {
            writeFailed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &dialog,
                     [&dialog](qint64 received, qint64 total) {
                         if (total <= 0)
                             return;
                         dialog.setMaximum(1000);
                         dialog.setValue(static_cast<int>(received * 1000 / total));
                     });
    QObject::connect(&dialog, &QProgressDialog::canceled, reply, &QNetworkReply::abort);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    dialog.show();
    if (!reply->isFinished())
        loop.exec();
    dialog.hide();

    if (dialog.wasCanceled() || writeFailed || reply->error() != QNetworkReply::NoError ||
        !isSuccessStatus(*reply)) {
        file.cancelWriting();
        return false;
    }
    // commit() also fails, and removes the temporary file, after any failed write.
    file.write(reply->readAll());
    return file.commit();
}

} // namespace Update
