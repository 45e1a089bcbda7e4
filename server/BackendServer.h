#pragma once

#include "platform/backend/MessageChannel.h"
#include "server/BackendCore.h"
#include "server/HttpFront.h"

#include <QHostAddress>
#include <QObject>

/// The whole backend: the core over a data folder, its HTTP and WebSocket front, and in-process channels
/// for the embedding application. It must outlive the clients that reach it in-process.
class BackendServer : public QObject, public LocalBackendEndpoint
{
    Q_OBJECT
public:
    /// Opens the backend over dataDir. Throws BackendError.
    explicit BackendServer(const QString &dataDir, QObject *parent = nullptr);
    /// Ends every session (in-process channels report closed()) before the core closes.
    ~BackendServer() override;

    /// Serves HTTP and WebSocket on this address only (port 0: a free port); returns the port. Throws
    /// BackendError.
    quint16 listen(const QHostAddress &address, quint16 port);

    /// A channel wired to a new session of this backend.
    MessageChannel *openChannel(QObject *parent) override;

    /// Mints a session token for a user (in-process only; never reachable from the network).
    QString issueSessionToken(const QString &subject) const;

    BackendCore &core();

private:
    BackendCore m_core;
    HttpFront m_front;
    /// Parent of the sessions of in-process channels; ends them before the core goes.
    QObject m_localSessions;
};
