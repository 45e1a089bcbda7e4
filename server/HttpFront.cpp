/*
 * Serves the backend's HTTP routes and its WebSocket connections from one listening TCP server.
 * serve() stores the options, starts the WebSocket threads and hands the server to the Qt base
 * class; the TCP server then asks allowanceFor() how large a body a request may have, and
 * handleRequest() picks the route by path, leaving the rest to missingHandler(). An accepted
 * upgrade comes back through acceptWebSockets(), which matches the QWebSocket to the TCP socket
 * kept in m_upgrading and gives both to a WebSocket thread, while a WebSocketConnection keeps the
 * session on the server thread. Options, threads and m_listening are set only in serve(), so it
 * has to run before requests arrive.
 */
#include "server/HttpFront.h"

#include "platform/Log.h"
#include "server/AccountRoutes.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/BackendSession.h"
#include "server/GuardedTcpServer.h"
#include "server/ImageStore.h"
#include "server/LlmChatStream.h"
#include "server/LlmTranscription.h"
#include "server/WebSocketLink.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
using StatusCode = QHttpServerResponder::StatusCode;

// The upload and download routes end in a slash because a token follows them; the chat route is
// compared as a whole path.
const QString uploadRoute = QStringLiteral("/api/storage/upload/");
const QString downloadRoute = QStringLiteral("/api/storage/download/");
const QString chatStreamRoute = QStringLiteral("/api/llm/chat-stream");

/// The token at the end of a route path, or an empty text when the path is not that route.
QString routeToken(const QString &path, const QString &route)
{
    if (!path.startsWith(route))
        return {};
    const QString token = path.mid(route.size());
    // "/api/storage/upload/abc" gives "abc", while "/api/storage/upload/a/b" and a path with
    // nothing after the slash give an empty text, which callers take as "not this route".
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
        // Leaves the switch for the return below it, which also answers any status that has no
        // case of its own.
        break;
    }
    return StatusCode::UnsupportedMediaType;
}

// The whole header value has to be "websocket" in any letter case; a missing header reads as empty
// and does not match.
bool isWebSocketUpgrade(const QHttpServerRequest &request)
{
    const QByteArray upgrade = request.value(QByteArrayLiteral("upgrade"));
    return upgrade.compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0;
}

// A frame that could not be read never counts as "authenticate", whatever its message holds.
bool isAuthenticate(const BackendSession::DecodedFrame &frame)
{
    return frame.problem.isEmpty() && frame.message.value(QLatin1String("type")) == QLatin1String("authenticate");
}

/// The server thread's side of one WebSocket connection: its session, fed by the thread that carries the socket
/// (WebSocketLink). Until the session has authenticated, the connection takes only small frames and only
/// "authenticate" messages: any other message is answered and closes it, and so does the end of the time to
/// authenticate. Messages are handled, and answers sent, in the order they come, and the parts of a large list
/// are read only as the peer takes them. It goes when the connection ends.
class WebSocketConnection : public QObject
{
public:
    /// authenticated() is called when the session first authenticates, released() when the connection goes.
    WebSocketConnection(BackendCore &core, const FrontLimits &limits, std::function<void()> authenticated,
                        std::function<void()> released, QObject *parent)
        : QObject(parent)
        , m_limits(limits)
        , m_session(new BackendSession(core, this))
        , m_onAuthenticated(std::move(authenticated))
        , m_onReleased(std::move(released))
    {
        m_session->setSubscriptionLimit(limits.maxSubscriptions);
        // The session asks takesParts() before it reads a part of a large list, so the pace
        // follows what the link can still take.
        m_session->setPartFlow(limits.valuePartBytes, [this] { return takesParts(); });
        // JSON messages pass through send(), which watches for the "authenticated" answer;
        // ready-made text needs no such look and goes straight to the queue.
        connect(m_session, &BackendSession::outgoing, this, &WebSocketConnection::send);
        connect(m_session, &BackendSession::outgoingText, this, &WebSocketConnection::queue);
        m_authenticationDeadline.setSingleShot(true);
        connect(&m_authenticationDeadline, &QTimer::timeout, this,
                [this] { refuse(QStringLiteral("Authentication timed out")); });
        // Runs from construction, when m_link is still null. The timeout comes from the event
        // loop, not from within this constructor, and refuse() needs the link by then.
        m_authenticationDeadline.start(limits.authenticationTimeout);
    }

    ~WebSocketConnection() override
    {
        // Used without a null check, so a connection must have been given its link before it is
        // destroyed.
        m_link->dispose();
        m_onReleased();
    }

    // Set after construction because each side needs the other: the link is made with this
    // object's events(), and nearly all methods here use m_link unchecked.
    void attach(std::shared_ptr<WebSocketLink> link) { m_link = std::move(link); }

    WebSocketLink::Events events()
    {
        // The callbacks hold a bare pointer to this connection, so they may run only while it
        // lives; the destructor disposes of the link for that reason.
        return {.received = [this](const BackendSession::DecodedFrame &frame,
                                   qint64 bytes) { receive(frame, bytes); },
                .written = [this] { offerParts(); },
                .ended = [this] { linkEnded(); }};
    }

    qint64 unsentBytes() const { return m_link->unsentBytes(); }

private:
    void receive(const BackendSession::DecodedFrame &frame, qint64 bytes)
    {
        // Reported before anything else, so that the bytes of a frame dropped after the end count
        // as handled too.
        m_link->handled(bytes);
        // Frames may still come in between refuse() and the end of the link, and the session must
        // not see them.
        if (m_ended)
            return;
        if (!m_authenticated)
            return receiveBeforeAuthentication(frame);
        m_session->receiveDecoded(frame);
    }

    /// The session answers any message but "authenticate" first (a call with "Not authenticated", anything
    /// unreadable with protocolError), so that the client learns why the connection closes.
    void receiveBeforeAuthentication(const BackendSession::DecodedFrame &frame)
    {
        m_session->receiveDecoded(frame);
        // Comes after the session's answer because refuse() sets m_ended, after which queue()
        // drops everything. An "authenticate" that the session rejects does not close the
        // connection here: the client can try again until the deadline.
        if (!isAuthenticate(frame))
            refuse(QStringLiteral("Authenticate first"));
    }

    void send(const QJsonObject &message)
    {
        // The session's own answer is the sign that it has authenticated; m_authenticated makes
        // sure that this happens once per connection.
        if (!m_authenticated && message.value(QLatin1String("type")) == QLatin1String("authenticated"))
            becomeAuthenticated();
        queue(message);
    }

    void queue(WebSocketLink::Message message)
    {
        if (!m_ended)
            m_link->send(std::move(message));
    }

    void becomeAuthenticated()
    {
        m_authenticated = true;
        m_authenticationDeadline.stop();
        m_link->setFrameLimit(m_limits.maxFrameBytes); // before the answer goes, so the next frame may be large
        m_onAuthenticated();
    }

    /// Whether the next part of a list may be read and sent now: no message waits to be written, and less than a
    /// part is still to be sent. When not, the session is asked for its waiting parts once it is.
    bool takesParts()
    {
        const bool takes = hasRoomForAPart();
        // Once a part has been turned down the flag stays set, even if a later call finds room;
        // only offerParts() clears it, so waiting parts are not forgotten.
        m_partsWaiting = m_partsWaiting || !takes;
        return takes;
    }

    bool hasRoomForAPart() const { return !m_ended && m_link->hasRoomFor(m_limits.valuePartBytes); }

    // Runs whenever the link reports written data, and does nothing unless a part was turned down
    // before and there is room for one now.
    void offerParts()
    {
        if (!m_partsWaiting || !hasRoomForAPart())
            return;
        // Cleared before the call, so that if takesParts() turns down another part during it, that
        // refusal stays recorded for the next written event.
        m_partsWaiting = false;
        m_session->sendWaitingParts();
    }

    /// Closes the connection with a reason for the peer.
    void refuse(const QString &reason)
    {
        // Marked as ended first, so nothing more from the session is queued; the close goes to the
        // link directly, since queue() would drop it. The object itself stays until linkEnded().
        ended();
        m_link->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    }

    void ended()
    {
        m_ended = true;
        m_authenticationDeadline.stop();
    }

    void linkEnded()
    {
        ended();
        // Deferred because this runs inside a callback into this very object.
        deleteLater();
    }

    FrontLimits m_limits;
    BackendSession *m_session;
    std::function<void()> m_onAuthenticated;
    std::function<void()> m_onReleased;
    // Null until attach().
    std::shared_ptr<WebSocketLink> m_link;
    QTimer m_authenticationDeadline;
    bool m_authenticated = false;
    bool m_ended = false;
    /// The session was told that no part of a list may be sent now.
    bool m_partsWaiting = false;
};
} // namespace

HttpFront::HttpFront(BackendCore &core, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_core(core)
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpFront::acceptWebSockets);
}

// The sessions go first, while the threads still carry their sockets; then the threads end the connections they
// carry and stop, before the TCP server (a child) goes.
HttpFront::~HttpFront()
{
    // Still null when no WebSocket was ever accepted, which delete allows. Otherwise its children,
    // the connections, go with it, and each disposes of its link and calls released().
    delete m_webSockets;
    m_threads.reset();
}

HttpFront::WebSocketLoad HttpFront::webSocketLoad() const
{
    WebSocketLoad load;
    if (!m_webSockets)
        return load;
    for (const QObject *child : m_webSockets->children()) {
        ++load.connections;
        // The cast is unchecked: only WebSocketConnection objects may be made children of
        // m_webSockets. Connections that have ended but are not yet deleted are counted as well.
        load.unsentBytes += static_cast<const WebSocketConnection *>(child)->unsentBytes();
    }
    return load;
}

// Returns the port really bound, which differs from the requested one when that is 0 and the
// system picks a free one.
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
    // Stored before the rule below is set, because allowanceFor() reads the limits from here.
    m_options = options;
    // Address and port are read while this function still owns the server.
    const QHostAddress address = listening->serverAddress();
    const quint16 bound = listening->serverPort();
    listening->setAllowanceRule([this](QByteArrayView method, const QString &path, QByteArrayView authorization) {
        return allowanceFor(method, path, authorization);
    });
    listening->setTrustedProxy(options.trustedProxy);
    // Must exist before connections can arrive: acceptWebSockets() takes a thread from it for each
    // socket.
    m_threads = std::make_unique<WebSocketThreads>(options.limits.webSocketThreads);
    m_listening = listening.get();
    // Ownership passes to the base class here, so m_listening only observes the server.
    bind(listening.release());
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(address.toString());
    base.setPort(bound);
    m_core.setHttpBaseUrl(base);
    return bound;
}

// The routes are not deleted here. With null, account paths are not treated specially and fall
// through to the later checks in handleRequest().
void HttpFront::setAccountRoutes(AccountRoutes *routes)
{
    m_accountRoutes = routes;
}

RequestAllowance HttpFront::allowanceFor(QByteArrayView method, const QString &path,
                                         QByteArrayView authorization) const
{
    if (method == "GET" || method == "HEAD")
        return {};
    // The token counts only with POST: a PUT on an upload path gets the small allowance at the
    // end, and upload() answers it with MethodNotAllowed.
    if (const QString token = routeToken(path, uploadRoute); !token.isEmpty() && method == "POST") {
        // A known token stands in for a sign-in: it raises the limit to a full image and names the
        // user the body counts against.
        if (const std::optional<QString> user = m_core.images().uploadTokenUser(token))
            return {.maxBodyBytes = ImageStore::maxUploadBytes, .vouchedFor = true, .user = *user};
        return {.maxBodyBytes = m_options.limits.maxSmallBodyBytes, .forbiddenBeyond = true};
    }
    // The method is not looked at, so a PUT here needs a session token too, although
    // handleRequest() would answer it with MethodNotAllowed.
    if (path == chatStreamRoute)
        return signedInAllowance(authorization, m_options.limits.maxChatBodyBytes);
    if (path == LlmTranscription::route)
        return signedInAllowance(authorization, LlmTranscription::maxBodyBytes);
    return {.maxBodyBytes = m_options.limits.maxSmallBodyBytes};
}

// The token is checked again when the request is served; here it decides whether the body is read at all, and
// whose share it counts against.
RequestAllowance HttpFront::signedInAllowance(QByteArrayView authorization, qint64 maxBodyBytes) const
{
    const QByteArrayView bearer("Bearer ");
    // The prefix is matched exactly, with its capital and one space, and is tested before sliced()
    // cuts it off, which needs a text at least that long. Any other header counts as no identity.
    const std::optional<Identity> identity =
        authorization.startsWith(bearer)
            ? m_core.verifySessionToken(QString::fromUtf8(authorization.sliced(bearer.size())))
            : std::nullopt;
    if (!identity)
        return {.authenticationRequired = true};
    return {.maxBodyBytes = maxBodyBytes, .vouchedFor = true, .user = identity->subject};
}

// True means that the request is answered or will be; false sends it to missingHandler(). The /ws
// checks come first, so no route below ever sees an upgrade.
bool HttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    if (m_options.webSocket && path == QLatin1String("/ws")) {
        // True lets the base class complete the handshake and report newWebSocketConnection; an upgrade from a
        // web page that is not allowed goes to missingHandler, which refuses it.
        if (isWebSocketUpgrade(request)) {
            if (!isOriginAllowed(request))
                return false;
            // The base class later reports only a QWebSocket, so the TCP socket under it is kept
            // here for takeUpgraded() to find.
            m_upgrading.append(socket);
            return true;
        }
        makeResponder(request, socket).write(StatusCode::UpgradeRequired);
        return true;
    }
    if (isWebSocketUpgrade(request))
        return false; // answered 404: true would hand the socket to the WebSocket handshake
    // Account paths are served only where WebSockets are enabled as well.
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
    if (path == LlmTranscription::route) {
        if (request.method() != QHttpServerRequest::Method::Post)
            makeResponder(request, socket).write(StatusCode::MethodNotAllowed);
        else
            serveTranscription(m_core, request.value(QByteArrayLiteral("authorization")),
                               QUrlQuery(request.url()).queryItemValue(QStringLiteral("language")), request.body(),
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
        // A message is sent whatever the status; without one, a refusal gets a bare status code
        // and a stored image gets its storage id as JSON.
        if (!result.message.isEmpty())
            return responder.write(result.message.toUtf8(), "text/plain; charset=utf-8", uploadStatus(result.status));
        if (result.status != ImageStore::UploadResult::Status::stored)
            return responder.write(uploadStatus(result.status));
        responder.write(QJsonDocument(QJsonObject{{QStringLiteral("storageId"), result.storageId}}));
    } catch (const BackendError &error) {
        // Only the log gets the error's text; the client sees a plain internal error.
        Log::line(QStringLiteral("[Backend] An upload failed: %1").arg(error.message()));
        responder.write(StatusCode::InternalServerError);
    }
}

void HttpFront::download(const QHttpServerRequest &request, QTcpSocket *socket, const QString &token)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    // HEAD is refused as well, before takeDownload() is called for the token.
    if (request.method() != QHttpServerRequest::Method::Get)
        return responder.write(StatusCode::MethodNotAllowed);
    const std::optional<ImageStore::Download> image = m_core.images().takeDownload(token);
    if (!image)
        return responder.write(StatusCode::NotFound);
    responder.write(image->body, image->contentType);
}

void HttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Repeats the test of handleRequest(): with WebSockets on, an upgrade on /ws gets here only
    // because its origin was not allowed, so it is answered Forbidden instead of NotFound.
    const bool refusedUpgrade =
        m_options.webSocket && request.url().path() == QLatin1String("/ws") && isWebSocketUpgrade(request);
    makeResponder(request, socket).write(refusedUpgrade ? StatusCode::Forbidden : StatusCode::NotFound);
}

QString HttpFront::clientAddress(const QHttpServerRequest &request, const QTcpSocket &socket) const
{
    const QList<QByteArray> forwardedFor{request.value(QByteArrayLiteral("x-forwarded-for"))};
    return GuardedTcpServer::forwardedClient(socket.peerAddress(), m_options.trustedProxy, forwardedFor).toString();
}

// A request without an Origin header passes, as clients other than browsers usually send none.
// Otherwise the whole origin must equal a listed one apart from letter case, so a differing port
// is a mismatch, and an empty list refuses every origin.
bool HttpFront::isOriginAllowed(const QHttpServerRequest &request) const
{
    const QString origin = QString::fromUtf8(request.value(QByteArrayLiteral("origin")));
    return origin.isEmpty()
           || std::any_of(m_options.allowedOrigins.cbegin(), m_options.allowedOrigins.cend(),
                          [&](const QString &allowed) { return allowed.compare(origin, Qt::CaseInsensitive) == 0; });
}

QTcpSocket *HttpFront::takeUpgraded(const QWebSocket &socket)
{
    // Sockets deleted in the meantime leave null pointers, which have to go first because the
    // search below dereferences each entry.
    m_upgrading.removeIf([](const QPointer<QTcpSocket> &tcp) { return tcp.isNull(); });
    const auto found = std::find_if(m_upgrading.cbegin(), m_upgrading.cend(), [&](const QPointer<QTcpSocket> &tcp) {
        return tcp->peerPort() == socket.peerPort() && tcp->peerAddress() == socket.peerAddress();
    });
    if (found == m_upgrading.cend())
        return nullptr;
    // Copied out before the erase, which invalidates the iterator.
    QTcpSocket *tcpSocket = *found;
    m_upgrading.erase(found);
    return tcpSocket;
}

void HttpFront::acceptWebSockets()
{
    // A parent of their own for the connections, so that the destructor can end them all before
    // the threads stop and webSocketLoad() can walk them.
    if (!m_webSockets)
        m_webSockets = new QObject(this);
    // One signal may stand for several waiting sockets, so the queue is emptied each time.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        QTcpSocket *tcpSocket = takeUpgraded(*socket);
        if (!tcpSocket || socket->state() != QAbstractSocket::ConnectedState) {
            if (tcpSocket)
                tcpSocket->deleteLater(); // gone before it was taken
            continue;
        }
        // Peer address and port are copied, because the socket itself is about to be handed to
        // another thread; the server may be gone by the time this is called.
        const auto authenticated = [server = m_listening, peer = socket->peerAddress(), port = socket->peerPort()] {
            if (server)
                server->markAuthenticated(peer, port);
        };
        // An empty box, filled once the link exists: handOver() needs the cut callback, the
        // connection needs what handOver() returns, and the link needs the connection's events.
        // Until then cut does nothing, and the weak pointer keeps it from holding the link alive.
        auto link = std::make_shared<std::weak_ptr<WebSocketLink>>();
        const auto cut = [link] {
            if (const std::shared_ptr<WebSocketLink> carried = link->lock())
                carried->abort();
        };
        std::function<void()> released = m_listening ? m_listening->handOver(tcpSocket, cut) : [] {};
        // Owned by m_webSockets, but it deletes itself earlier when its link ends.
        auto *connection = new WebSocketConnection(m_core, m_options.limits, authenticated, std::move(released),
                                                   m_webSockets);
        const WebSocketLink::Limits linkLimits{.maxUnsentBytes = m_options.limits.maxUnsentBytes,
                                               .maxUnhandledBytes = m_options.limits.maxQueuedInputBytes};
        // From here on the link has both sockets, and they are not touched again in this function.
        // Frames start at the small limit for unauthenticated peers, which becomeAuthenticated()
        // raises.
        const std::shared_ptr<WebSocketLink> carried =
            WebSocketLink::carry(socket.release(), tcpSocket, m_threads->next(), this, linkLimits,
                                 m_options.limits.maxUnauthenticatedFrameBytes, connection->events());
        *link = carried;
        connection->attach(carried);
    }
}
