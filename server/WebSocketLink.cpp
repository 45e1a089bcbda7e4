#include "server/WebSocketLink.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>

/// The carrying thread's side of a link: owns the WebSocket and its TCP socket there, and goes when the link is
/// disposed of.
class WebSocketLink::Carrier : public QObject
{
public:
    Carrier(std::shared_ptr<WebSocketLink> link, QWebSocket *socket, QTcpSocket *tcpSocket, const Limits &limits)
        : m_link(std::move(link))
        , m_socket(socket)
        , m_limits(limits)
    {
        socket->setParent(this);
        tcpSocket->setParent(this); // after the WebSocket, so that it goes after it
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString &text) { receive(text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, &Carrier::receive);
        connect(socket, &QWebSocket::bytesWritten, this, &Carrier::noteWritten);
        connect(socket, &QWebSocket::disconnected, this, &Carrier::end);
    }

    ~Carrier() override { disconnect(m_socket, nullptr, this, nullptr); }

    /// Moves to the thread; or goes at once when the link was disposed of before.
    void moveTo(QThread *thread)
    {
        if (m_link->m_disposed)
            return delete this;
        moveToThread(thread);
    }

    void write(const Message &message)
    {
        const QByteArray *text = std::get_if<QByteArray>(&message);
        m_socket->sendBinaryMessage(text ? *text
                                         : QJsonDocument(std::get<QJsonObject>(message)).toJson(QJsonDocument::Compact));
        --m_link->m_messagesWaiting;
        if (m_socket->bytesToWrite() > m_limits.maxUnsentBytes)
            return m_socket->abort();
        noteWritten();
    }

    void setFrameLimit(quint64 bytes)
    {
        m_socket->setMaxAllowedIncomingFrameSize(bytes);
        m_socket->setMaxAllowedIncomingMessageSize(bytes);
    }

    QWebSocket &socket() { return *m_socket; }

private:
    void receive(const QByteArray &bytes)
    {
        const qint64 size = bytes.size();
        if (m_link->m_unhandledBytes.fetch_add(size) + size > m_limits.maxUnhandledBytes)
            return m_socket->abort();
        const BackendSession::DecodedFrame frame = BackendSession::decodeFrame(bytes);
        m_link->report([frame, size](const Events &events) { events.received(frame, size); });
    }

    void noteWritten()
    {
        m_link->m_socketUnsent = m_socket->bytesToWrite();
        m_link->report([](const Events &events) { events.written(); });
    }

    void end()
    {
        disconnect(m_socket, nullptr, this, nullptr);
        m_link->report([](const Events &events) { events.ended(); });
    }

    std::shared_ptr<WebSocketLink> m_link;
    QWebSocket *m_socket;
    Limits m_limits;
};

WebSocketLink::WebSocketLink(QObject *receiver, Events events)
    : m_receiver(receiver)
    , m_serverThread(receiver->thread())
    , m_events(std::move(events))
{
}

std::shared_ptr<WebSocketLink> WebSocketLink::carry(QWebSocket *socket, QTcpSocket *tcpSocket, QThread *thread,
                                                    QObject *receiver, const Limits &limits, quint64 frameLimit,
                                                    Events events)
{
    const std::shared_ptr<WebSocketLink> link(new WebSocketLink(receiver, std::move(events)));
    tcpSocket->setParent(nullptr);
    link->m_carrier = new Carrier(link, socket, tcpSocket, limits);
    link->m_carrier->setFrameLimit(frameLimit);
    // Not at once: calls the server thread has queued for the TCP socket (the handshake's) run first. Its
    // children, and the work posted to it from now on, move with it.
    link->onCarrier([thread](Carrier &carrier) { carrier.moveTo(thread); });
    return link;
}

void WebSocketLink::send(Message message)
{
    ++m_messagesWaiting;
    onCarrier([message = std::move(message)](Carrier &carrier) { carrier.write(message); });
}

void WebSocketLink::setFrameLimit(quint64 bytes)
{
    onCarrier([bytes](Carrier &carrier) { carrier.setFrameLimit(bytes); });
}

void WebSocketLink::close(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    onCarrier([code, reason](Carrier &carrier) { carrier.socket().close(code, reason); });
}

void WebSocketLink::abort()
{
    onCarrier([](Carrier &carrier) { carrier.socket().abort(); });
}

void WebSocketLink::handled(qint64 bytes)
{
    m_unhandledBytes -= bytes;
}

bool WebSocketLink::hasRoomFor(qint64 bytes) const
{
    return m_messagesWaiting == 0 && m_socketUnsent < bytes;
}

qint64 WebSocketLink::unsentBytes() const
{
    return m_socketUnsent;
}

// A deferred deletion, after the work posted before it: the carrier's thread runs those even when it is ending,
// which leaves other posted work undone.
void WebSocketLink::dispose()
{
    if (m_carrier)
        m_carrier->deleteLater();
    m_disposed = true;
    m_carrier = nullptr;
}

void WebSocketLink::onCarrier(std::function<void(Carrier &)> work)
{
    if (!m_carrier)
        return;
    QMetaObject::invokeMethod(
        m_carrier, [carrier = m_carrier, work = std::move(work)] { work(*carrier); }, Qt::QueuedConnection);
}

void WebSocketLink::report(std::function<void(const Events &)> event)
{
    // A carrier that has not moved yet may outlive the receiver; it is disposed of by then.
    if (QThread::currentThread() == m_serverThread && m_disposed)
        return;
    QMetaObject::invokeMethod(
        m_receiver,
        [self = shared_from_this(), event = std::move(event)] {
            if (!self->m_disposed)
                event(self->m_events);
        },
        Qt::QueuedConnection);
}
