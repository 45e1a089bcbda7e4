#include "server/BackendServer.h"

#include "server/BackendSession.h"
#include "server/LocalChannel.h"

#include <sys/resource.h>

namespace {
/// Lets the process open as many files as its hard limit allows; the soft limit is often far lower.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
} // namespace

BackendServer::BackendServer(const QString &dataDir, QObject *parent)
    : QObject(parent), m_core(dataDir), m_front(m_core)
{
}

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
    raiseOpenFileLimit();
    return m_front.serve(std::move(listening), options);
}

MessageChannel *BackendServer::openChannel(QObject *parent)
{
    return new LocalChannel(new BackendSession(m_core, &m_localSessions), parent);
}

QString BackendServer::issueSessionToken(const QString &subject, const QString &email) const
{
    return m_core.issueSessionToken(subject, email);
}

BackendCore &BackendServer::core()
{
    return m_core;
}
