#include "server/LocalChannel.h"

#include "server/BackendSession.h"
#include "server/ThreadMailbox.h"

#include <QJsonDocument>
#include <QMutex>

#include <atomic>

struct LocalChannel::Link
{
    /// The channel's own mailbox: what the session sends comes through it.
    std::shared_ptr<ThreadMailbox> channel;
    LocalChannel *client = nullptr; // only used by calls that come through `channel`
    QMutex mutex;
    /// Set on the backend's thread once the session is made; closed as the session goes.
    std::shared_ptr<ThreadMailbox> sessionMail;
    BackendSession *session = nullptr; // only used by calls that come through `sessionMail`
    /// The client has closed the channel: a session made after it is ended at once.
    bool closed = false;
    /// Messages of lists sent by the session and not yet handed to the client.
    std::atomic<qsizetype> textsOnTheirWay{0};
};

LocalChannel::LocalChannel(std::shared_ptr<ThreadMailbox> backend, SessionMaker makeSession, QObject *parent,
                           qint64 partBytes)
    : MessageChannel(parent)
    , m_backend(std::move(backend))
    , m_makeSession(std::move(makeSession))
    , m_partBytes(partBytes)
    , m_link(std::make_shared<Link>())
{
    m_link->channel = ThreadMailbox::of(this);
    m_link->client = this;
}

LocalChannel::~LocalChannel()
{
    close();
}

void LocalChannel::open()
{
    const bool asked = m_backend->post(
        [link = m_link, make = m_makeSession, partBytes = m_partBytes] { makeSession(link, make, partBytes); });
    if (!asked)
        QMetaObject::invokeMethod(this, &LocalChannel::sessionEnded, Qt::QueuedConnection);
}

void LocalChannel::makeSession(const std::shared_ptr<Link> &link, const SessionMaker &make, qint64 partBytes)
{
    BackendSession *session = make();
    {
        QMutexLocker lock(&link->mutex);
        if (link->closed) {
            delete session;
            return;
        }
        link->session = session;
        link->sessionMail = ThreadMailbox::of(session);
    }
    session->setPartFlow(partBytes, [link] { return link->textsOnTheirWay == 0; });
    // Direct: each message is queued for the client as it is sent, in the order of all the session's messages.
    connect(session, &BackendSession::outgoing, session, [link](const QJsonObject &message) {
        link->channel->post([link, message] { link->client->receive(message); });
    });
    connect(session, &BackendSession::outgoingText, session, [link](const QByteArray &message) {
        ++link->textsOnTheirWay; // counted as it is sent: the session reads it before its next part
        link->channel->post([link, message] { link->client->receiveText(message); });
    });
    connect(session, &QObject::destroyed, [link] { link->channel->post([link] { link->client->sessionEnded(); }); });
    link->channel->post([link] { link->client->sessionMade(); });
}

void LocalChannel::sessionMade()
{
    if (m_closed)
        return;
    m_open = true;
    Q_EMIT opened();
}

void LocalChannel::receive(const QJsonObject &message)
{
    if (!m_closed)
        Q_EMIT received(message);
}

void LocalChannel::receiveText(const QByteArray &message)
{
    const bool lastOnItsWay = --m_link->textsOnTheirWay == 0;
    if (!m_closed)
        Q_EMIT received(QJsonDocument::fromJson(message).object());
    if (lastOnItsWay)
        toSession([](BackendSession &session) { session.sendWaitingParts(); });
}

void LocalChannel::send(const QJsonObject &message)
{
    if (m_open)
        toSession([message](BackendSession &session) { session.receive(message); });
}

void LocalChannel::close()
{
    m_open = false;
    m_closed = true;
    QMutexLocker lock(&m_link->mutex);
    m_link->closed = true;
    if (m_link->sessionMail)
        m_link->sessionMail->post([session = m_link->session] { delete session; });
}

bool LocalChannel::isOpen() const
{
    return m_open;
}

void LocalChannel::sessionEnded()
{
    if (m_closed)
        return;
    m_open = false;
    Q_EMIT closed(QStringLiteral("The backend stopped"));
}

void LocalChannel::toSession(std::function<void(BackendSession &)> work)
{
    QMutexLocker lock(&m_link->mutex);
    if (m_link->sessionMail)
        m_link->sessionMail->post([session = m_link->session, work = std::move(work)] { work(*session); });
}
