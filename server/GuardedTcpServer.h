#pragma once

#include "server/ImageStore.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

#include <chrono>

/// The limits of the backend's network front on connections and what they may hold, in one place
/// (docs/BACKEND.md, "Limits"). Each keeps a client from taking more than its share of the server's memory,
/// descriptors or time; tests pass smaller ones.
struct FrontLimits
{
    /// Open connections in all; the next one is closed at once.
    int maxConnections = 1000;
    /// Open connections from one client address; the next one is closed at once.
    int maxConnectionsPerAddress = 64;
    /// Time for a header block to arrive in full, from the first byte of the request (from connecting, for the
    /// first request); answered 408 and closed after that.
    std::chrono::milliseconds headerTimeout{10'000};
    /// An HTTP connection on which no bytes move either way for this long is closed.
    std::chrono::milliseconds idleTimeout{30'000};
    /// Output waiting to be sent on one connection; a peer that lets more pile up is disconnected.
    qint64 maxUnsentBytes = 32 * 1024 * 1024;
    /// Time for a WebSocket connection to authenticate, from its handshake.
    std::chrono::milliseconds authenticationTimeout{10'000};
    /// Largest frame or message of a WebSocket connection before it has authenticated.
    quint64 maxUnauthenticatedFrameBytes = 64 * 1024;
    /// Largest frame or message of an authenticated WebSocket connection.
    quint64 maxFrameBytes = 16 * 1024 * 1024;
    /// Frames of one connection received and not yet handled (they wait while a large one is decoded); a peer
    /// that sends more is disconnected.
    qint64 maxQueuedInputBytes = 64 * 1024 * 1024;
    /// Frames and answers at least this large are decoded and encoded off the server thread.
    qint64 offThreadBytes = 256 * 1024;
    /// Queries one WebSocket session may follow at once.
    qsizetype maxSubscriptions = 1000;
    /// The lists of records of a subscription's value or patch go to a WebSocket in parts of about this size, each
    /// after the first read once less than this waits to be sent: a large list never sits whole in the server's
    /// memory.
    qint64 valuePartBytes = 1024 * 1024;
};

/// The TCP server under the HTTP front. It follows the HTTP/1.1 request stream of each connection by peeking
/// ahead of the HTTP server, which reads a whole request into memory before any handler runs, and refuses a
/// request that is too large or not framed by a Content-Length: the answer is written directly (400, 411, 413
/// or 431, "Connection: close") and the connection closed, so nothing of it reaches the handlers. A WebSocket
/// upgrade at "/ws" ends the following for its connection. It also keeps the connection limits of FrontLimits:
/// how many, how long a header block and an idle connection may take, and how much unsent output.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    /// Largest header block (request line, header fields and the blank line) accepted.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    /// Most header fields accepted in one request (the HTTP server's parser takes no more).
    static constexpr qsizetype maxHeaderFields = 100;
    /// Largest declared body accepted: an upload with some room to spare.
    static constexpr qint64 maxBodyBytes = ImageStore::maxUploadBytes + 1024 * 1024;

    explicit GuardedTcpServer(const FrontLimits &limits, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    /// Counts a new connection from the address; false when a limit is reached.
    bool admit(const QHostAddress &address);
    void release(const QHostAddress &address);

    FrontLimits m_limits;
    int m_connections = 0;
    QHash<QHostAddress, int> m_connectionsByAddress;
};
