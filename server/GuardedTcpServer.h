#pragma once

#include "server/ImageStore.h"

#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <memory>

/// The limits of the backend's network front on connections and what they may hold, in one place
/// (docs/BACKEND.md, "Limits"). Each keeps a client from taking more than its share of the server's memory,
/// descriptors or time; tests pass smaller ones.
struct FrontLimits
{
    /// Open connections in all. The next one closes the oldest connection that has not authenticated, or is
    /// closed at once when every open one has.
    int maxConnections = 1000;
    /// Open connections from one client address, the same way.
    int maxConnectionsPerAddress = 64;
    /// Time for the first header block of a connection to arrive in full, from connecting (at most headerTimeout);
    /// answered 408 and closed after that.
    std::chrono::milliseconds firstRequestTimeout{5'000};
    /// Time for a later header block to arrive in full, from its first byte; answered 408 and closed after that.
    std::chrono::milliseconds headerTimeout{10'000};
    /// Largest body of a request to the accounts routes ("/api/auth/") and to routes without a larger allowance.
    qint64 maxSmallBodyBytes = 64 * 1024;
    /// Largest body of a request to the streaming chat route.
    qint64 maxChatBodyBytes = 1024 * 1024;
    /// A body must arrive within bodyGrace and one second for each minBodyBytesPerSecond of its length, from the
    /// end of its header block; answered 408 and closed after that.
    std::chrono::milliseconds bodyGrace{10'000};
    qint64 minBodyBytesPerSecond = 32 * 1024;
    /// Declared bodies of all requests still arriving, together: a request whose body would pass it (or one of the
    /// shares below) is answered 503 and closed before any of its body is read.
    qint64 maxBodyBytesInProgress = 128 * 1024 * 1024;
    /// Of those, the bodies of requests that show no sign-in (a valid upload ticket or session token), together:
    /// the rest of the budget is kept for signed-in requests. It holds a small body for every connection the caps
    /// allow, so that a sign-in finds room once its connection is taken, however many others wait for theirs.
    qint64 maxUnauthenticatedBodyBytesInProgress = 64 * 1024 * 1024;
    /// The share of one client address: all its bodies together (the largest upload with room to spare).
    qint64 maxBodyBytesInProgressPerAddress = 24 * 1024 * 1024;
    /// The share of one client address in the bodies that show no sign-in: slow ones from one address leave the
    /// rest to others.
    qint64 maxUnauthenticatedBodyBytesPerAddress = 1024 * 1024;
    /// The share of one signed-in user (the subject of the request's session token, or the user of its upload
    /// ticket), from all addresses together: the largest upload with room to spare, so that one account sending
    /// from many addresses cannot take the budget from everyone else.
    qint64 maxBodyBytesInProgressPerUser = 24 * 1024 * 1024;
    /// Of the budget, what signed-in bodies may take together. The rest is kept for bodies without a sign-in (the
    /// sign-ins themselves) and for each user's first small body, so that a dozen accounts, each within its share,
    /// cannot take the whole budget from everyone else.
    qint64 maxSignedInBodyBytesInProgress = 112 * 1024 * 1024;
    /// A signed-in user's body of at most this length, while the user has no other body on its way, may use the
    /// room kept from signed-in bodies: a chat, a small image.
    qint64 maxFirstSmallBodyBytes = 1024 * 1024;
    /// An HTTP connection on which no bytes move either way for this long is closed.
    std::chrono::milliseconds idleTimeout{30'000};
    /// Output waiting to be sent on one connection; a peer that lets more pile up is disconnected.
    qint64 maxUnsentBytes = 32 * 1024 * 1024;
    /// Time for a WebSocket connection to authenticate, from its handshake.
    std::chrono::milliseconds authenticationTimeout{10'000};
    /// Largest frame or message of a WebSocket connection before it has authenticated.
    quint64 maxUnauthenticatedFrameBytes = 64 * 1024;
    /// Largest frame or message of an authenticated WebSocket connection: what the largest call needs, an upsert
    /// of a document of the largest size (8 MiB of UTF-8) even when a third of its characters are escaped in JSON
    /// (line ends, quotes, tabs take two bytes there), with its title and other fields.
    quint64 maxFrameBytes = 12 * 1024 * 1024;
    /// Messages of one connection received and not yet handled by the server thread; a peer that sends more is
    /// disconnected.
    qint64 maxQueuedInputBytes = 64 * 1024 * 1024;
    /// Threads that read, join, unmask and decode the frames of WebSocket connections and encode and write their
    /// answers, each connection on one of them, so that no frame holds the server thread.
    int webSocketThreads = 2;
    /// Queries one WebSocket session may follow at once.
    qsizetype maxSubscriptions = 1000;
    /// The lists of records of a subscription's value or patch go to a WebSocket in parts of about this size, each
    /// after the first read once less than this waits to be sent: a large list never sits whole in the server's
    /// memory.
    qint64 valuePartBytes = 1024 * 1024;
};

/// What one request may send, decided from its method and path when its header block has arrived.
struct RequestAllowance
{
    /// Largest body accepted; a longer declared body is refused before any of it is read.
    qint64 maxBodyBytes = 0;
    /// A longer body is refused with 403 rather than 413: the route is closed to it (an upload without a ticket
    /// valid at that moment).
    bool forbiddenBeyond = false;
    /// The request shows that its sender has signed in (an upload with a valid ticket, a valid session token):
    /// its connection is never closed to make room for another, and its body may use the signed-in reserve.
    bool vouchedFor = false;
    /// The user it shows, whose share its body counts against (empty when it shows none).
    QString user = {};
    /// The route serves only signed-in callers and the request shows no valid session token: it is answered 401
    /// before any of its body is read.
    bool authenticationRequired = false;
};

/// The TCP server under the HTTP front. It follows the HTTP/1.1 request stream of each connection by peeking
/// ahead of the HTTP server, which reads a whole request into memory before any handler runs, and refuses a
/// request that is too large or not framed by a Content-Length: the answer is written directly (400, 411, 413
/// or 431, "Connection: close") and the connection closed, so nothing of it reaches the handlers. A WebSocket
/// upgrade at "/ws" ends the following for its connection. It also keeps the connection limits of FrontLimits:
/// how many, how long a header block, a body and an idle connection may take, how much of bodies may be on their
/// way at once (in all, from one client address, of one signed-in user, and without a sign-in), and how much unsent
/// output. A connection
/// over a cap makes room by closing the oldest connection that has not authenticated; connections count by client
/// address (behind a trusted proxy, the forwarded one).
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    /// Largest header block (request line, header fields and the blank line) accepted.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    /// Most header fields accepted in one request (the HTTP server's parser takes no more).
    static constexpr qsizetype maxHeaderFields = 100;
    /// Largest declared body of any route: an upload with some room to spare.
    static constexpr qint64 maxBodyBytes = ImageStore::maxUploadBytes + 1024 * 1024;

    /// Judges a request by its method, path and Authorization field.
    using AllowanceRule =
        std::function<RequestAllowance(QByteArrayView method, const QString &path, QByteArrayView authorization)>;

    explicit GuardedTcpServer(const FrontLimits &limits, QObject *parent = nullptr);

    /// Decides what each request may send; without a rule every request may send maxBodyBytes.
    void setAllowanceRule(AllowanceRule rule);
    /// A reverse proxy in front of the server: a connection from it counts, from its first request on, under the
    /// client address the proxy forwarded for (see forwardedClient), and until then under the proxy's address.
    void setTrustedProxy(const QHostAddress &proxy);
    /// Notes that the connection from this peer has authenticated (its WebSocket session): it is never closed to
    /// make room for another.
    void markAuthenticated(const QHostAddress &peer, quint16 peerPort);
    /// The socket of an upgraded connection leaves for a WebSocket carried on another thread: it is no longer the
    /// server's to touch (its guard, which has stopped following it, goes now). The connection stays counted until
    /// the returned function is called; making room for another closes it through `cut`.
    std::function<void()> handOver(QTcpSocket *socket, std::function<void()> cut);

    /// The client of a request from `peer`: the peer, or for the trusted proxy the last address of the request's
    /// X-Forwarded-For fields (the one the proxy added; those before it are whatever the client sent) when that
    /// is an address. IPv4 addresses mapped into IPv6 come as IPv4 addresses.
    static QHostAddress forwardedClient(const QHostAddress &peer, const QHostAddress &trustedProxy,
                                        const QList<QByteArray> &forwardedFor);

    // For the guards of the connections.
    RequestAllowance allowanceFor(QByteArrayView method, const QString &path, QByteArrayView authorization) const;
    /// Holds a body of the connection against the budget of bodies in progress, its client's share and its user's
    /// (a request with a sign-in); false, holding nothing, when it does not fit.
    bool reserveBody(const QTcpSocket *socket, qint64 bytes, const RequestAllowance &allowance);
    /// The connection's body has arrived, or it ends.
    void releaseBody(const QTcpSocket *socket);
    void markVouchedFor(const QTcpSocket *socket);
    /// Counts the connection under the client its first request was forwarded for when its peer is the trusted
    /// proxy, making room there as a new connection would; false when none could be made.
    bool countForwardedClient(const QTcpSocket *socket, const QList<QByteArray> &forwardedFor);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection
    {
        /// Null once handed over.
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
        quint16 port = 0;
        /// The address the connection counts under: its peer, or the client a trusted proxy forwarded for.
        QHostAddress client;
        bool authenticated = false;
        /// The guard of the socket, while the server holds it.
        QPointer<QObject> guard;
        /// Handed over: closed through `cut`, released by whoever took it.
        bool handedOver = false;
        std::function<void()> cut;
        /// The declared length of the body on its way, whether its request showed a sign-in and of which user.
        qint64 bodyBytes = 0;
        bool signedInBody = false;
        QString bodyUser;
    };

    /// Whether a body of this length and kind from the connection's client fits the budget and its shares.
    bool bodyFits(const Connection &connection, qint64 bytes, const RequestAllowance &allowance) const;

    /// Counts a new connection, closing the oldest that has not authenticated when a cap is reached; false when
    /// none could make room.
    bool admit(const std::shared_ptr<Connection> &connection);
    /// Makes room for one more connection from the client, closing the oldest other one that has not
    /// authenticated; false when none could go.
    bool makeRoomFrom(const QHostAddress &client, const Connection *except);
    /// The oldest connection that has not authenticated, from the client address or from any, other than except.
    std::shared_ptr<Connection> oldestUnauthenticated(const QHostAddress *from, const Connection *except) const;
    std::shared_ptr<Connection> connectionOf(const QTcpSocket *socket) const;
    void evict(const std::shared_ptr<Connection> &connection);
    void release(const std::shared_ptr<Connection> &connection);
    void uncount(const Connection &connection);

    FrontLimits m_limits;
    AllowanceRule m_allowanceRule;
    /// Open connections in the order they came.
    QList<std::shared_ptr<Connection>> m_connections;
    QHash<QHostAddress, int> m_connectionsByAddress;
    QHostAddress m_trustedProxy;
};
