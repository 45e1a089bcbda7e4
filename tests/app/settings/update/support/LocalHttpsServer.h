#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslServer>
#include <QTemporaryDir>
#include <QUrl>

/// What the server answers on one path.
struct CannedResponse
{
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// Without it the body ends with the connection, and the client knows no total.
    bool sendLength = true;
    /// Accepts the request and never answers.
    bool hang = false;
};

/// An HTTPS server on 127.0.0.1 with a certificate made for the test run; clients trust it through
/// certificates(). Answers each GET with the response routed to its path (404 otherwise).
class LocalHttpsServer : public QObject
{
public:
    LocalHttpsServer();

    QUrl url(const QString &path) const;
    QList<QSslCertificate> certificates() const { return {m_certificate}; }
    void route(const QString &path, CannedResponse response) { m_routes.insert(path, std::move(response)); }
    /// How many requests reached the path.
    int hits(const QString &path) const { return m_hits.value(path); }
    /// The request headers last received on the path, lower-cased names.
    QByteArray lastRequest(const QString &path) const { return m_requests.value(path); }

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const QByteArray &head);

    QTemporaryDir m_folder;
    QSslCertificate m_certificate;
    QSslServer m_server;
    QHash<QString, CannedResponse> m_routes;
    QHash<QString, int> m_hits;
    QHash<QString, QByteArray> m_requests;
};
