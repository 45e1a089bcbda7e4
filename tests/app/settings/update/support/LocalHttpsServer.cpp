/*
 * Makes a short-lived certificate with the openssl command, listens with it on a free local port
 * and answers requests from a table of canned responses. Each connection collects bytes until the
 * request headers are complete, then the path is counted, its headers are stored and the reply
 * goes out. All of this runs in slots, so requests are answered only while the owning thread
 * processes events.
 */
#include "LocalHttpsServer.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("test certificate missing");
    return file.readAll();
}

} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    const QString key = m_folder.filePath("key.pem");
    const QString certificate = m_folder.filePath("certificate.pem");
    QProcess openssl;
    // -nodes leaves the key without a passphrase so that it can be loaded below. The
    // subjectAltName is needed because url() names the host by its IP address, and clients compare
    // that with the certificate.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", key, "-out", certificate, "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(20'000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make the test certificate");
    m_certificate = QSslCertificate(readAll(certificate));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(m_certificate);
    tls.setPrivateKey(QSslKey(readAll(key), QSsl::Ec));
    m_server.setSslConfiguration(tls);
    // QSslServer queues a socket only once its handshake is done, and this signal follows the
    // queue.
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket *>(socket));
    });
    // No port is given, so the system picks a free one and url() has to ask for it.
    if (!m_server.listen(QHostAddress::LocalHost))
        throw std::runtime_error("the test server could not listen");
}

QUrl LocalHttpsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LocalHttpsServer::serve(QSslSocket *socket)
{
    // The buffer lives as long as its socket, which deletes itself after disconnecting.
    auto *received = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, received] {
        received->append(socket->readAll());
        // Headers may arrive in several pieces; until the blank line is there, the bytes stay in
        // the buffer.
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end < 0 || received->isEmpty())
            return;
        const QByteArray head = received->left(end);
        received->clear();
        answer(socket, head);
    });
}

void LocalHttpsServer::answer(QSslSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    ++m_hits[path];
    m_requests.insert(path, head.toLower());
    const CannedResponse response = m_routes.value(path, CannedResponse{404, "not found", {}, true, false});
    if (response.hang)
        return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    if (response.sendLength)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "\r\n" + response.body;
    socket->write(reply);
    // Closes only after the written reply has been sent.
    socket->disconnectFromHost();
}
