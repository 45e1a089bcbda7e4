#include "server/LocalChannel.h"

#include "server/BackendSession.h"

#include <QJsonDocument>

LocalChannel::LocalChannel(BackendSession *session, QObject *parent, qint64 partBytes)
    : MessageChannel(parent), m_session(session)
{
    session->setPartFlow(partBytes, [this] { return m_textsOnTheirWay == 0; });
    connect(session, &BackendSession::outgoing, this, &MessageChannel::received, Qt::QueuedConnection);
    // Counted as it is sent, handed over on a later turn in the order of all the session's messages.
    connect(session, &BackendSession::outgoingText, this, [this](const QByteArray &message) {
        ++m_textsOnTheirWay;
        QMetaObject::invokeMethod(
            this, [this, message] { receiveText(message); }, Qt::QueuedConnection);
    });
    connect(session, &QObject::destroyed, this, &LocalChannel::sessionEnded, Qt::QueuedConnection);
}

void LocalChannel::receiveText(const QByteArray &message)
{
    --m_textsOnTheirWay;
    Q_EMIT received(QJsonDocument::fromJson(message).object());
    if (m_textsOnTheirWay == 0 && m_session)
        m_session->sendWaitingParts();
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
