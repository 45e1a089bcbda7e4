#include "server/HttpFront.h"

#include "platform/Log.h"
#include "server/AccountRoutes.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/BackendSession.h"
#include "server/GuardedTcpServer.h"
#include "server/ImageStore.h"
#include "server/LlmChatStream.h"

#include <QFuture>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocket>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

namespace {
using StatusCode = QHttpServerResponder::StatusCode;

const QString uploadRoute = QStringLiteral("/api/storage/upload/");
const QString downloadRoute = QStringLiteral("/api/storage/download/");
const QString chatStreamRoute = QStringLiteral("/api/llm/chat-stream");

/// The token at the end of a route path, or an empty text when the path is not that route.
QString routeToken(const QString &path, const QString &route)
{
    if (!path.startsWith(route))
        return {};
    const QString token = path.mid(route.size());
    return token.contains(QLatin1Char('/')) ? QString() : token;
}

StatusCode uploadStatus(ImageStore::UploadResult::Status status)
{
    switch (status) {
    case ImageStore::UploadResult::Status::stored:
        return StatusCode::Ok;
    case ImageStore::UploadResult::Status::unknownToken:
        return StatusCode::Forbidden;
    case ImageStore::UploadResult::Status::tooLarge:
        return StatusCode::PayloadTooLarge;
    case ImageStore::UploadResult::Status::overStorageLimit:
        return StatusCode::InsufficientStorage;
    case ImageStore::UploadResult::Status::unsupportedType:
        break;
    }
    return StatusCode::UnsupportedMediaType;
}

bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    const QByteArray upgrade = request.value(QByteArrayLiteral("upgrade"));
    return upgrade.compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0;
}

/// Runs work on the global thread pool; awaiting the future resumes on the calling thread.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOffThread(Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

/// A frame as it came: binary frames as bytes, text frames as text.
using Frame = std::variant<QByteArray, QString>;
/// A message for the client: an object to encode, or JSON text written already.
using Message = std::variant<QJsonObject, QByteArray>;

qint64 sizeOf(const Frame &frame)
{
    return std::visit([](const auto &content) { return qint64(content.size()); }, frame);
}

BackendSession::DecodedFrame decode(const Frame &frame)
{
    const QByteArray *bytes = std::get_if<QByteArray>(&frame);
    return BackendSession::decodeFrame(bytes ? *bytes : std::get<QString>(frame).toUtf8());
}

bool isAuthenticate(const BackendSession::DecodedFrame &frame)
{
    return frame.problem.isEmpty() && frame.message.value(QLatin1String("type")) == QLatin1String("authenticate");
}

QByteArray encode(const QJsonObject &message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

/// Takes about the length of the value's JSON text from the budget and tells whether that spent it; walks no
/// more of a large value than the budget.
bool spends(const QJsonValue &value, qint64 &budget)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [&](const QJsonValue &item) { return spends(item, budget); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            budget -= it.key().size();
            if (spends(it.value(), budget))
                return true;
        }
        return budget <= 0;
    }
    budget -= value.isString() ? value.toString().size() : 8;
    return budget <= 0;
}

/// One WebSocket connection and its session; a child of its socket. Until the session has authenticated, the
/// connection takes only small frames and only "authenticate" messages: any other message is answered and
/// closes it, and so does the end of the time to authenticate. Frames are handled, and answers sent, in the
/// order they come; large ones are decoded and encoded off the server thread, so that one connection never
/// holds it for long, and the parts of a large list are read only as the peer takes them. A peer that leaves too
/// much output unread, or sends more than can wait, is disconnected.
class WebSocketConnection : public QObject
{
public:
    /// authenticated() is called when the session first authenticates.
    WebSocketConnection(BackendCore &core, QWebSocket *socket, const FrontLimits &limits,
                        std::function<void()> authenticated)
        : QObject(socket)
        , m_socket(socket)
        , m_limits(limits)
        , m_session(new BackendSession(core, this))
        , m_onAuthenticated(std::move(authenticated))
    {
        m_session->setSubscriptionLimit(limits.maxSubscriptions);
        m_session->setPartFlow(limits.valuePartBytes, [this] { return takesParts(); });
        setFrameLimit(limits.maxUnauthenticatedFrameBytes);
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) { receive(text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) { receive(bytes); });
        connect(socket, &QWebSocket::disconnected, this, &WebSocketConnection::ended);
        connect(socket, &QWebSocket::bytesWritten, this, &WebSocketConnection::offerParts);
        connect(m_session, &BackendSession::outgoing, this, &WebSocketConnection::send);
        connect(m_session, &BackendSession::outgoingText, this, &WebSocketConnection::queue);
        m_authenticationDeadline.setSingleShot(true);
        connect(&m_authenticationDeadline, &QTimer::timeout, this,
                [this] { refuse(QStringLiteral("Authentication timed out")); });
        m_authenticationDeadline.start(limits.authenticationTimeout);
    }

private:
    void setFrameLimit(quint64 bytes)
    {
        m_socket->setMaxAllowedIncomingFrameSize(bytes);
        m_socket->setMaxAllowedIncomingMessageSize(bytes);
    }

    void receive(Frame frame)
    {
        if (m_ended)
            return;
        if (!m_authenticated)
            return receiveBeforeAuthentication(frame);
        m_queuedInputBytes += sizeOf(frame);
        if (m_queuedInputBytes > m_limits.maxQueuedInputBytes)
            return disconnectPeer();
        m_incoming.push_back(std::move(frame));
        if (!m_reading)
            readIncoming();
    }

    /// Only small frames come before authentication, so they are read at once. The session answers any other
    /// message first (a call with "Not authenticated", anything unreadable with protocolError), so that the
    /// client learns why the connection closes.
    void receiveBeforeAuthentication(const Frame &frame)
    {
        const BackendSession::DecodedFrame decoded = decode(frame);
        m_session->receiveDecoded(decoded);
        if (!isAuthenticate(decoded))
            refuse(QStringLiteral("Authenticate first"));
    }

    QCoro::Task<void> readIncoming()
    {
        const QPointer<WebSocketConnection> self(this);
        m_reading = true;
        while (!m_incoming.empty()) {
            const Frame frame = std::move(m_incoming.front());
            m_incoming.pop_front();
            BackendSession::DecodedFrame decoded;
            if (sizeOf(frame) < m_limits.offThreadBytes) {
                decoded = decode(frame);
            } else {
                const QFuture<BackendSession::DecodedFrame> decoding = runOffThread([frame] { return decode(frame); });
                decoded = co_await decoding;
                if (!self || m_ended)
                    co_return;
            }
            m_queuedInputBytes -= sizeOf(frame);
            m_session->receiveDecoded(decoded);
        }
        m_reading = false;
    }

    void send(const QJsonObject &message)
    {
        if (m_ended)
            return;
        if (!m_authenticated && message.value(QLatin1String("type")) == QLatin1String("authenticated"))
            becomeAuthenticated();
        queue(message);
    }

    void queue(Message message)
    {
        if (m_ended)
            return;
        m_outgoing.push_back(std::move(message));
        if (!m_writing)
            writeOutgoing();
    }

    void becomeAuthenticated()
    {
        m_authenticated = true;
        m_authenticationDeadline.stop();
        setFrameLimit(m_limits.maxFrameBytes);
        m_onAuthenticated();
    }

    QCoro::Task<void> writeOutgoing()
    {
        const QPointer<WebSocketConnection> self(this);
        m_writing = true;
        while (!m_outgoing.empty()) {
            const Message message = std::move(m_outgoing.front());
            m_outgoing.pop_front();
            offerParts(); // the next part is read while this message is encoded and sent
            QByteArray bytes;
            if (const QByteArray *text = std::get_if<QByteArray>(&message)) {
                bytes = *text;
            } else {
                const QJsonObject &object = std::get<QJsonObject>(message);
                qint64 budget = m_limits.offThreadBytes;
                if (!spends(object, budget)) {
                    bytes = encode(object);
                } else {
                    const QFuture<QByteArray> encoding = runOffThread([object] { return encode(object); });
                    bytes = co_await encoding;
                    if (!self || m_ended)
                        co_return;
                }
            }
            m_socket->sendBinaryMessage(bytes);
            if (m_socket->bytesToWrite() > m_limits.maxUnsentBytes)
                disconnectPeer();
        }
        m_writing = false;
        offerParts();
    }

    /// Whether the next part of a list may be read and sent now: no message waits to be encoded (one may be being
    /// encoded), and less than a part is still to be sent. When not, the session is asked for its waiting parts
    /// once it is.
    bool takesParts()
    {
        const bool takes = hasRoomForAPart();
        m_partsWaiting = m_partsWaiting || !takes;
        return takes;
    }

    bool hasRoomForAPart() const
    {
        return !m_ended && m_outgoing.empty() && m_socket->bytesToWrite() < m_limits.valuePartBytes;
    }

    void offerParts()
    {
        if (!m_partsWaiting || !hasRoomForAPart())
            return;
        m_partsWaiting = false;
        m_session->sendWaitingParts();
    }

    /// Closes the connection with a reason for the peer.
    void refuse(const QString &reason)
    {
        ended();
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    }

    /// Ends the connection without waiting for the peer, which reads no more or sends too much.
    void disconnectPeer()
    {
        ended();
        m_socket->abort();
    }

    void ended()
    {
        m_ended = true;
        m_incoming.clear();
        m_outgoing.clear();
        m_authenticationDeadline.stop();
    }

    QWebSocket *m_socket;
    FrontLimits m_limits;
    BackendSession *m_session;
    std::function<void()> m_onAuthenticated;
    QTimer m_authenticationDeadline;
    bool m_authenticated = false;
    bool m_ended = false;
    /// Frames waiting to be handled, and their size with that of the one being decoded.
    std::deque<Frame> m_incoming;
    qint64 m_queuedInputBytes = 0;
    bool m_reading = false;
    /// Messages waiting to be sent while one before them is encoded.
    std::deque<Message> m_outgoing;
    bool m_writing = false;
    /// The session was told that no part of a list may be sent now.
    bool m_partsWaiting = false;
};
} // namespace

HttpFront::HttpFront(BackendCore &core, QObject *parent) : QAbstractHttpServer(parent), m_core(core)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpFront::acceptWebSockets);
}

quint16 HttpFront::listen(const QHostAddress &address, quint16 port, const ListenOptions &options)
{
    return serve(bindAddress(address, port, options.limits), options);
}

std::unique_ptr<GuardedTcpServer> HttpFront::bindAddress(const QHostAddress &address, quint16 port,
                                                         const FrontLimits &limits)
{
    auto server = std::make_unique<GuardedTcpServer>(limits);
    if (!server->listen(address, port))
        throw BackendError(QStringLiteral("Cannot listen on %1 port %2: %3")
                               .arg(address.toString())
                               .arg(port)
                               .arg(server->errorString()));
    return server;
}

quint16 HttpFront::serve(std::unique_ptr<GuardedTcpServer> listening, const ListenOptions &options)
{
    m_options = options;
    const QHostAddress address = listening->serverAddress();
    const quint16 bound = listening->serverPort();
    listening->setAllowanceRule(
        [this](QByteArrayView method, const QString &path) { return allowanceFor(method, path); });
    m_listening = listening.get();
    bind(listening.release());
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(address.toString());
    base.setPort(bound);
    m_core.setHttpBaseUrl(base);
    return bound;
}

void HttpFront::setAccountRoutes(AccountRoutes *routes)
{
    m_accountRoutes = routes;
}

RequestAllowance HttpFront::allowanceFor(QByteArrayView method, const QString &path) const
{
    if (method == "GET" || method == "HEAD")
        return {};
    if (const QString token = routeToken(path, uploadRoute); !token.isEmpty() && method == "POST") {
        if (m_core.images().isUploadTokenValid(token))
            return {.maxBodyBytes = ImageStore::maxUploadBytes, .vouchedFor = true};
        return {.maxBodyBytes = m_options.limits.maxSmallBodyBytes, .forbiddenBeyond = true};
    }
    if (path == chatStreamRoute)
        return {.maxBodyBytes = m_options.limits.maxChatBodyBytes};
    return {.maxBodyBytes = m_options.limits.maxSmallBodyBytes};
}

bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (m_options.webSocket && path == QLatin1String("/ws")) {
        // True lets the base class complete the handshake and report newWebSocketConnection; an upgrade from a
        // web page that is not allowed goes to missingHandler, which refuses it.
        if (isWebSocketUpgrade(request))
            return isOriginAllowed(request);
        makeResponder(request, socket).write(StatusCode::UpgradeRequired);
        return true;
    }
    if (isWebSocketUpgrade(request))
        return false; // answered 404: true would hand the socket to the WebSocket handshake
    if (m_options.webSocket && m_accountRoutes && AccountRoutes::isAccountPath(path)) {
        m_accountRoutes->handle(request, makeResponder(request, socket), clientAddress(request, *socket));
        return true;
    }
    if (path == chatStreamRoute) {
        if (request.method() != QHttpServerRequest::Method::Post)
            makeResponder(request, socket).write(StatusCode::MethodNotAllowed);
        else
            serveChatStream(m_core, request.value(QByteArrayLiteral("authorization")), request.body(),
                            makeResponder(request, socket));
        return true;
    }
    if (const QString token = routeToken(path, uploadRoute); !token.isEmpty()) {
        upload(request, socket, token);
        return true;
    }
    if (const QString token = routeToken(path, downloadRoute); !token.isEmpty()) {
        download(request, socket, token);
        return true;
    }
    return false;
}

void HttpFront::upload(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Post)
        return responder.write(StatusCode::MethodNotAllowed);
    try {
        const ImageStore::UploadResult result = m_core.images().acceptUpload(token, request.body());
        if (!result.message.isEmpty())
            return responder.write(result.message.toUtf8(), "text/plain; charset=utf-8", uploadStatus(result.status));
        if (result.status != ImageStore::UploadResult::Status::stored)
            return responder.write(uploadStatus(result.status));
        responder.write(QJsonDocument(QJsonObject{{QStringLiteral("storageId"), result.storageId}}));
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[Backend] An upload failed: %1").arg(error.message()));
        responder.write(StatusCode::InternalServerError);
    }
}

void HttpFront::download(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get)
        return responder.write(StatusCode::MethodNotAllowed);
    const std::optional<ImageStore::Download> image = m_core.images().takeDownload(token);
    if (!image)
        return responder.write(StatusCode::NotFound);
    responder.write(image->body, image->contentType);
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const bool refusedUpgrade =
        m_options.webSocket && request.url().path() == QLatin1String("/ws") && isWebSocketUpgrade(request);
    makeResponder(request, socket).write(refusedUpgrade ? StatusCode::Forbidden : StatusCode::NotFound);
}

QString HttpFront::clientAddress(const QHttpServerRequest &request, const QTcpSocket &socket) const
{
    const auto plain = [](QHostAddress address) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4) : address;
    };
    const QHostAddress peer = plain(socket.peerAddress());
    if (m_options.trustedProxy.isNull() || peer != plain(m_options.trustedProxy))
        return peer.toString();
    // Only the last address is the proxy's own word; those before it are whatever the client sent.
    const QList<QByteArray> forwarded = request.value(QByteArrayLiteral("x-forwarded-for")).split(',');
    const QHostAddress client(QString::fromLatin1(forwarded.last().trimmed()));
    return client.isNull() ? peer.toString() : plain(client).toString();
}

bool HttpFront::isOriginAllowed(const QHttpServerRequest &request) const
{
    const QString origin = QString::fromUtf8(request.value(QByteArrayLiteral("origin")));
    return origin.isEmpty()
           || std::any_of(m_options.allowedOrigins.cbegin(), m_options.allowedOrigins.cend(),
                          [&](const QString &allowed) { return allowed.compare(origin, Qt::CaseInsensitive) == 0; });
}

void HttpFront::acceptWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        QWebSocket *socket = nextPendingWebSocketConnection().release();
        socket->setParent(this);
        const auto authenticated = [server = m_listening, peer = socket->peerAddress(), port = socket->peerPort()] {
            if (server)
                server->markAuthenticated(peer, port);
        };
        new WebSocketConnection(m_core, socket, m_options.limits, authenticated);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() != QAbstractSocket::ConnectedState)
            socket->deleteLater(); // gone before it was taken
    }
}
