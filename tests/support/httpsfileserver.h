// The update server of the tests: HTTPS with the test CA's "localhost" identity on
// 127.0.0.1, serving the files under a directory as "/update/lumomail/<relative path>".
// It runs on the test's thread: the downloader's event loop serves it.
#pragma once

#include <QSet>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace UpdateTest {

class HttpsFileServer {
public:
    explicit HttpsFileServer(QString root);

    // "https://127.0.0.1:<port>", the base URL the program is built with.
    [[nodiscard]] QUrl baseUrl() const;

    // The resource is answered with its headers and a first part, then nothing more, so
    // its download is still running when the test cancels it.
    void stall(const QString& relativePath) { m_stalled.insert(relativePath); }

    // The relative paths asked for, decoded, in order.
    [[nodiscard]] const QStringList& requests() const { return m_requests; }

private:
    void serve(QSslSocket* socket);
    QByteArray answer(const QByteArray& requestLine);

    QString m_root;
    QSslServer m_server;
    QSet<QString> m_stalled;
    QStringList m_requests;
};

} // namespace UpdateTest
