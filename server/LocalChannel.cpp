#include "server/LocalChannel.h"

#include "server/BackendSession.h"

LocalChannel::LocalChannel(BackendSession *session, QObject *parent) : MessageChannel(parent), m_session(session)
{
    connect(session, &BackendSession::outgoing, this, &MessageChannel::received, Qt::QueuedConnection);
    connect(session, &QObject::destroyed, this, &LocalChannel::sessionEnded, Qt::QueuedConnection);
}

LocalChannel::~LocalChannel()
{
    close();
}

void LocalChannel::open()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_session) {
                m_open = true;
                Q_EMIT opened();
            }
        },
        Qt::QueuedConnection);
}

void LocalChannel::send(const QJsonObject &message)
{
    if (!m_open || !m_session)
        return;
    QMetaObject::invokeMethod(
        m_session, [session = m_session.data(), message] { session->receive(message); }, Qt::QueuedConnection);
}

void LocalChannel::close()
{
    m_open = false;
    if (m_session) {
        disconnect(m_session, nullptr, this, nullptr);
        delete m_session.data();
    }
}

bool LocalChannel::isOpen() const
{
    return m_open && m_session;
}

void LocalChannel::sessionEnded()
{
    m_open = false;
    Q_EMIT closed(QStringLiteral("The backend stopped"));
}
