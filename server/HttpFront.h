#pragma once

#include "server/GuardedTcpServer.h"
#include "server/WebSocketThreads.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

class AccountRoutes;
class BackendCore;
class QWebSocket;

/// What HttpFront::listen serves, and under which limits.
struct ListenOptions
{
    /// Serves the protocol at "/ws". Off, only the image routes are served and "/ws" answers 404: the embedded
    /// application reaches its backend in-process.
    bool webSocket = true;
    /// Web page origins ("https://host[:port]") whose WebSocket upgrades are accepted. An upgrade that carries
    /// another Origin header is refused (403); native clients send none.
    QStringList allowedOrigins{};
    /// A reverse proxy in front of the server: for requests whose TCP peer is this address, the client is the
    /// last address of their X-Forwarded-For header (the one the proxy added). Null: the TCP peer is the client.
    QHostAddress trustedProxy{};
    FrontLimits limits{};
};

/// The backend's network front: the protocol over a WebSocket at "/ws" (one JSON object per text frame,
/// one BackendSession per connection), the image storage routes POST "/api/storage/upload/<token>" and
/// GET "/api/storage/download/<token>", and 404 for every other route. Each WebSocket connection is carried by one
/// of a few threads of its own from its handshake on (WebSocketLink); its session lives on this object's thread.
class HttpFront : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit HttpFront(BackendCore &core, QObject *parent = nullptr);
    /// Ends the WebSocket sessions, then the threads that carry their connections.
    ~HttpFront() override;

    /// The WebSocket connections open now and the output they hold unsent, for diagnostics.
    struct WebSocketLoad
    {
        qsizetype connections = 0;
        qint64 unsentBytes = 0;
    };
    WebSocketLoad webSocketLoad() const;

    /// Serves on this address only (port 0: a free port), through a GuardedTcpServer that refuses oversized
    /// requests, and tells the core its base URL; returns the port. Throws BackendError when the address
    /// cannot be bound.
    quint16 listen(const QHostAddress &address, quint16 port, const ListenOptions &options = {});
    /// The GuardedTcpServer that listen() serves through, bound on its own: the standalone server binds its
    /// address before it opens anything in its data folder. Throws BackendError when the address cannot be bound.
    static std::unique_ptr<GuardedTcpServer> bindAddress(const QHostAddress &address, quint16 port,
                                                         const FrontLimits &limits);
    /// Serves through a server from bindAddress (bound with the options' limits) as listen() does; returns the port.
    quint16 serve(std::unique_ptr<GuardedTcpServer> listening, const ListenOptions &options);
    /// Serves the accounts routes under "/api/auth/" through these (alongside "/ws"; not on a port without it).
    void setAccountRoutes(AccountRoutes *routes);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    /// The client address of a request, by which per-client limits count: the TCP peer, or the address the
    /// trusted proxy forwarded for.
    QString clientAddress(const QHttpServerRequest &request, const QTcpSocket &socket) const;
    /// What a request may send: a body only to the routes that read one, an upload's only with a valid ticket, a
    /// chat's or recording's only with a valid session token.
    RequestAllowance allowanceFor(QByteArrayView method, const QString &path, QByteArrayView authorization) const;
    /// The allowance of a route for signed-in callers: up to maxBodyBytes with a valid bearer token, 401 without.
    RequestAllowance signedInAllowance(QByteArrayView authorization, qint64 maxBodyBytes) const;
    /// Whether a WebSocket upgrade at "/ws" comes from no web page or from an allowed one.
    bool isOriginAllowed(const QHttpServerRequest &request) const;
    /// Hands each new WebSocket connection to a thread of its own (WebSocketThreads) and gives it a session here.
    void acceptWebSockets();
    /// The TCP socket a WebSocket was upgraded from, which the server no longer follows.
    QTcpSocket *takeUpgraded(const QWebSocket &socket);
    void upload(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token);
    void download(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token);

    BackendCore &m_core;
    ListenOptions m_options;
    AccountRoutes *m_accountRoutes = nullptr;
    /// The server listen() or serve() serves through; it learns which WebSocket connections have authenticated.
    QPointer<GuardedTcpServer> m_listening;
    /// Connections whose upgrade to a WebSocket is under way.
    QList<QPointer<QTcpSocket>> m_upgrading;
    std::unique_ptr<WebSocketThreads> m_threads;
    /// Parent of the server thread's sides of the WebSocket connections.
    QObject *m_webSockets = nullptr;
};
