/*
 * Puts the backend together over one data folder and hands its work on: the core runs functions,
 * the account objects answer whether a session is still open, and the front takes network
 * connections. Network clients come in through listen(), or through bindAddress() followed by
 * serve(). In-process clients come in through openChannel(), whose sessions work on the same core.
 */
#include "server/BackendServer.h"

#include "server/AccountRoutes.h"
#include "server/AccountService.h"
#include "server/BackendSession.h"
#include "server/LlmGateway.h"
#include "server/LocalChannel.h"
#include "server/OidcSignIn.h"
#include "server/OutboxMailer.h"
#include "server/ThreadMailbox.h"

#include <QDir>

#include <sys/resource.h>

namespace {
/// Lets the process open as many files as its hard limit allows; the soft limit is often far lower.
void raiseOpenFileLimit()
{
    rlimit limit{};
    // With a soft limit of 1024 and a hard limit of 4096, the soft one becomes 4096. If the limits
    // cannot be read or raised, the server goes on with those it has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
} // namespace

// The members build on each other in the order of their declaration: the accounts need the core's
// database, so the core comes first. The base URL is passed as a function because it is only set
// once the front listens.
BackendServer::BackendServer(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_core(dataDir)
    , m_accounts(std::make_unique<AccountService>(
          m_core.database(), QDir(dataDir).filePath(QStringLiteral("session-signing.key")),
          std::make_unique<OutboxMailer>(QDir(dataDir).filePath(QStringLiteral("outbox")))))
    , m_oidc(std::make_unique<OidcSignIn>(*m_accounts, [this] { return m_core.httpBaseUrl(); }))
    , m_accountRoutes(std::make_unique<AccountRoutes>(*m_accounts, *m_oidc, [this] { return m_core.httpBaseUrl(); }))
    , m_front(m_core)
    , m_sessionRequests(ThreadMailbox::of(&m_localSessions))
{
    m_front.setAccountRoutes(m_accountRoutes.get());
    m_core.setSessionCheck([accounts = m_accounts.get()](const QString &id) { return accounts->isSessionActive(id); });
    m_core.setRevocationCheck(
        [accounts = m_accounts.get()](const QString &id) { return accounts->wasSignedOutRecently(id); });
}

BackendServer::BackendServer(const QString &dataDir, const LlmSettings &llm, QObject *parent)
    : BackendServer(dataDir, parent)
{
    new LlmGateway(llm, m_core); // a child of the core, where the actions and the streaming route find it
}

// Defined here, where the types behind the unique_ptr members are complete. Members go in reverse
// order of declaration, so m_localSessions deletes its sessions while m_core still exists for them
// to unsubscribe from.
BackendServer::~BackendServer() = default;

quint16 BackendServer::listen(const QHostAddress &address, quint16 port, const ListenOptions &options)
{
    raiseOpenFileLimit();
    return m_front.listen(address, port, options);
}

std::unique_ptr<GuardedTcpServer> BackendServer::bindAddress(const QHostAddress &address, quint16 port,
                                                             const FrontLimits &limits)
{
    return HttpFront::bindAddress(address, port, limits);
}

quint16 BackendServer::serve(std::unique_ptr<GuardedTcpServer> listening, const ListenOptions &options)
{
    // bindAddress() leaves the limit alone, so it is raised here.
    raiseOpenFileLimit();
    return m_front.serve(std::move(listening), options);
}

MessageChannel *BackendServer::openChannel(QObject *parent)
{
    return openChannel(parent, LocalChannel::defaultPartBytes);
}

MessageChannel *BackendServer::openChannel(QObject *parent, qint64 partBytes)
{
    // The maker runs through the sessions' parent's mailbox: only while the server is there.
    return new LocalChannel(
        m_sessionRequests, [this] { return new BackendSession(m_core, &m_localSessions); }, parent, partBytes);
}

QString BackendServer::issueSessionToken(const QString &subject, const QString &email) const
{
    return m_core.issueSessionToken(subject, email);
}

BackendCore &BackendServer::core()
{
    return m_core;
}

AccountService &BackendServer::accounts()
{
    return *m_accounts;
}

OidcSignIn &BackendServer::oidc()
{
    return *m_oidc;
}
