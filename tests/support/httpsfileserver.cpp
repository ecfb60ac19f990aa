#include "tests/support/httpsfileserver.h"

#include "tests/support/testcerts.h"

#include <QFile>
#include <QSslKey>
#include <stdexcept>

namespace UpdateTest {

namespace {

const QString prefix = QStringLiteral("/update/lumomail/");

QByteArray response(const QByteArray& status, const QByteArray& body, qsizetype length)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n" +
           "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + body;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("HttpsFileServer: cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

HttpsFileServer::HttpsFileServer(QString root) : m_root(std::move(root))
{
    const auto& identity = TestSupport::testCertificates().localhost;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(identity.certFile)));
    tls.setPrivateKey(QSslKey(readFile(identity.keyFile), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
        while (m_server.hasPendingConnections())
            serve(static_cast<QSslSocket*>(m_server.nextPendingConnection()));
    });
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("HttpsFileServer: cannot listen on 127.0.0.1");
}

QUrl HttpsFileServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()));
}

void HttpsFileServer::serve(QSslSocket* socket)
{
    // Requests on one connection, each a request line and headers without a body.
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, pending] {
        *pending += socket->readAll();
        qsizetype end;
        while ((end = pending->indexOf("\r\n\r\n")) >= 0) {
            const QByteArray requestLine = pending->left(pending->indexOf("\r\n"));
            pending->remove(0, end + 4);
            socket->write(answer(requestLine));
        }
    });
}

QByteArray HttpsFileServer::answer(const QByteArray& requestLine)
{
    const QList<QByteArray> parts = requestLine.split(' ');
    const QString path = parts.size() == 3 ? QUrl::fromPercentEncoding(parts[1]) : QString();
    if (parts[0] != "GET" || !path.startsWith(prefix))
        return response("400 Bad Request", {}, 0);
    const QString relative = path.mid(prefix.size());
    m_requests << relative;
    if (m_stalled.contains(relative))
        return response("200 OK", QByteArray(1000, 'x'), 1'000'000);
    QFile file(m_root + QLatin1Char('/') + relative);
    if (relative.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
        return response("404 Not Found", {}, 0);
    const QByteArray body = file.readAll();
    return response("200 OK", body, body.size());
}

} // namespace UpdateTest
