#include "server/BackendServer.h"

#include "server/BackendSession.h"
#include "server/LocalChannel.h"

BackendServer::BackendServer(const QString &dataDir, QObject *parent)
    : QObject(parent), m_core(dataDir), m_front(m_core)
{
}

BackendServer::~BackendServer() = default;

quint16 BackendServer::listen(const QHostAddress &address, quint16 port)
{
    return m_front.listen(address, port);
}

MessageChannel *BackendServer::openChannel(QObject *parent)
{
    return new LocalChannel(new BackendSession(m_core, &m_localSessions), parent);
}

QString BackendServer::issueSessionToken(const QString &subject) const
{
    return m_core.issueSessionToken(subject);
}

BackendCore &BackendServer::core()
{
    return m_core;
}
