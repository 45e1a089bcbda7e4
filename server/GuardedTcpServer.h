#pragma once

#include "server/ImageStore.h"

#include <QTcpServer>

/// The TCP server under the HTTP front. It follows the HTTP/1.1 request stream of each connection by peeking
/// ahead of the HTTP server, which reads a whole request into memory before any handler runs, and refuses a
/// request that is too large or not framed by a Content-Length: the answer is written directly (400, 411, 413
/// or 431, "Connection: close") and the connection closed, so nothing of it reaches the handlers. A WebSocket
/// upgrade at "/ws" ends the following for its connection.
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

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
