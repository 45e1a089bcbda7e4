#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>

class BackendCore;

/// The backend's network front: the protocol over a WebSocket at "/ws" (one JSON object per text frame,
/// one BackendSession per connection), the image storage routes POST "/api/storage/upload/<token>" and
/// GET "/api/storage/download/<token>", and 404 for every other route.
class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    /// Frames and messages larger than this close the connection.
    static constexpr quint64 maxFrameSize = 16 * 1024 * 1024;

    explicit HttpFront(BackendCore &core, QObject *parent = nullptr);

    /// Serves on this address only (port 0: a free port), through a GuardedTcpServer that refuses oversized
    /// requests, and tells the core its base URL; returns the port. Throws BackendError when the address
    /// cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void acceptWebSockets();
    void upload(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token);
    void download(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token);

    BackendCore &m_core;
};
