#pragma once

#include "platform/backend/MessageChannel.h"
#include "server/BackendCore.h"
#include "server/HttpFront.h"
#include "server/LlmSettings.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class AccountRoutes;
class AccountService;
class OidcSignIn;
class ThreadMailbox;

/// The whole backend: the core over a data folder, its HTTP and WebSocket front, and in-process channels
/// for the embedding application. It must outlive the clients that reach it in-process. It works on the thread
/// it was made on (BackendThread gives it one of its own); only openChannel may be called from another.
class BackendServer : public QObject, public LocalBackendEndpoint
{
    Q_OBJECT
public:
    /// Opens the backend over dataDir. Throws BackendError.
    explicit BackendServer(const QString &dataDir, QObject *parent = nullptr);
    /// Opens the backend over dataDir with a language model and a web search to answer the "llm:*" actions
    /// and the streaming route. Throws BackendError.
    BackendServer(const QString &dataDir, const LlmSettings &llm, QObject *parent = nullptr);
    /// Ends every session (in-process channels report closed()) before the core closes.
    ~BackendServer() override;

    /// Serves HTTP and, unless the options leave it out, WebSocket on this address only (port 0: a free port);
    /// returns the port. Raises the process's limit on open files as far as it may go first, so that the
    /// connection limits, not the system's, decide whom the server takes. Throws BackendError.
    quint16 listen(const QHostAddress &address, quint16 port, const ListenOptions &options = {});
    /// Binds the address on its own (port 0: a free port), for a server that must not create or open anything
    /// in its data folder before its address is its own: one in use fails here. Throws BackendError.
    static std::unique_ptr<GuardedTcpServer> bindAddress(const QHostAddress &address, quint16 port,
                                                         const FrontLimits &limits = {});
    /// Serves as listen() does through a server from bindAddress (bound with the options' limits); returns the
    /// port.
    quint16 serve(std::unique_ptr<GuardedTcpServer> listening, const ListenOptions &options = {});

    /// A channel, on the calling thread, wired to a new session of this backend made as the channel opens.
    MessageChannel *openChannel(QObject *parent) override;
    /// The same with lists in parts of about partBytes.
    MessageChannel *openChannel(QObject *parent, qint64 partBytes);

    /// Mints a session token for a user and the user's verified e-mail address (in-process only; never reachable
    /// from the network). Throws BackendError for an invalid address.
    QString issueSessionToken(const QString &subject, const QString &email) const;

    BackendCore &core();
    /// The accounts behind the routes under "/api/auth/" (mail to "outbox" in the data folder until a relay is set).
    AccountService &accounts();
    /// Outside sign-in; providers are configured on it.
    OidcSignIn &oidc();

private:
    BackendCore m_core;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<OidcSignIn> m_oidc;
    std::unique_ptr<AccountRoutes> m_accountRoutes;
    HttpFront m_front;
    /// Parent of the sessions of in-process channels; ends them before the core goes.
    QObject m_localSessions;
    /// Where channels ask for their sessions, from any thread.
    std::shared_ptr<ThreadMailbox> m_sessionRequests;
};
