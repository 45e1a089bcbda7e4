/*
 * Carries protocol messages over a WebSocket, one JSON object per frame. open() turns the
 * deployment address into a socket endpoint, and from then on the socket's signals drive the
 * channel: incoming frames are parsed and passed on as received(), and a lost connection becomes
 * closed() with a reason. A flag set by close() separates a deliberate end from a loss.
 */
#include "platform/backend/WebSocketChannel.h"

#include "platform/Log.h"
#include "platform/backend/BackendClientError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
bool isLoopback(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString withWebSocketPath(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + QStringLiteral("/ws");
}
} // namespace

WebSocketChannel::WebSocketChannel(QString deploymentUrl, QObject *parent)
    : MessageChannel(parent), m_deploymentUrl(std::move(deploymentUrl))
{
    connect(&m_socket, &QWebSocket::connected, this, &MessageChannel::opened);
    connect(&m_socket, &QWebSocket::disconnected, this, &WebSocketChannel::socketClosed);
    connect(&m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &frame) { frameReceived(frame.toUtf8()); });
    connect(&m_socket, &QWebSocket::binaryMessageReceived, this, &WebSocketChannel::frameReceived);
}

QUrl WebSocketChannel::endpointFor(const QString &deploymentUrl)
{
    QUrl url(deploymentUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw BackendClientError(QStringLiteral("The backend address is not valid"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        url.setScheme(scheme == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
        url.setPath(withWebSocketPath(url.path()));
    } else if (scheme == QLatin1String("ws") || scheme == QLatin1String("wss")) {
        if (url.path().isEmpty() || url.path() == QLatin1String("/"))
            url.setPath(QStringLiteral("/ws"));
    } else {
        throw BackendClientError(QStringLiteral("Unsupported backend address: use ws://, wss://, http:// or https://"));
    }
    // Tested after the scheme is mapped, so that http addresses fall under the same rule as ws.
    if (url.scheme() == QLatin1String("ws") && !isLoopback(url.host()))
        throw BackendClientError(QStringLiteral("Unencrypted backend connections are only allowed to this computer: "
                                                "use wss:// or https://"));
    return url;
}

void WebSocketChannel::open()
{
    m_closing = false;
    try {
        m_socket.open(endpointFor(m_deploymentUrl));
    } catch (const BackendClientError &error) {
        // Queued so that closed() is emitted after open() has returned, not from within the call.
        // With this as context, the emission is dropped if the channel is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, reason = error.message()] { Q_EMIT closed(reason); }, Qt::QueuedConnection);
    }
}

void WebSocketChannel::send(const QJsonObject &message)
{
    if (isOpen())
        m_socket.sendBinaryMessage(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void WebSocketChannel::close()
{
    // Set before closing the socket, because socketClosed() reads the flag and may run during the
    // close.
    m_closing = true;
    m_socket.close();
}

bool WebSocketChannel::isOpen() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void WebSocketChannel::frameReceived(const QByteArray &frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame);
    // Malformed JSON gives a null document, so it is skipped here just like an array; the
    // connection stays open.
    if (!document.isObject()) {
        Log::line(QStringLiteral("[Backend] Skipped a frame from the backend that is not a JSON object"));
        return;
    }
    Q_EMIT received(document.object());
}

void WebSocketChannel::socketClosed()
{
    if (m_closing)
        return;
    QString reason = m_socket.closeReason();
    // The peer's own close reason comes first. Without one, UnknownSocketError is the value the
    // socket holds when no error was recorded, so it is read as an ordinary close by the backend.
    if (reason.isEmpty())
        reason = m_socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("closed by the backend")
                                                                          : m_socket.errorString();
    Q_EMIT closed(reason);
}
