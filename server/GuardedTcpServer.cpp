#include "server/GuardedTcpServer.h"

#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

// The HTTP server reads each request into memory before any handler sees it, and while a request is
// incomplete it keeps every byte read so far in the socket's buffer as well. So the guard runs ahead of it:
// its first readyRead handler is connected before the HTTP server's and examines the newly arrived bytes by
// peeking; its second is connected after and notes how much of the buffer the HTTP server left unread (all of
// it examined already). The HTTP server stops reading at the end of each request and takes up the rest on a
// later readyRead, so the guard never assumes that it reads everything that arrived.
//
// The guard also keeps the time limits of a connection: the first header block must arrive in full within
// FrontLimits::firstRequestTimeout of connecting and each later one within FrontLimits::headerTimeout of its first
// byte, a body within a time that grows with its length, and a connection on which nothing moves between requests
// (or in a body) for FrontLimits::idleTimeout is closed. What a body may hold is decided once its header block is
// complete, by the route it goes to and the session token it carries, and its declared length is held against the
// server's budget of bodies in progress, and its client's share of it, until the last byte has arrived.
//
// The guard accepts only header blocks the HTTP server's parser takes the same way (every field line
// "name: value", no folded lines, at most maxHeaderFields fields), so both agree on where each body begins and
// ends; anything else is refused rather than guessed at.

namespace {

enum class Refusal {
    badRequest,
    unauthorized,
    forbidden,
    requestTimeout,
    lengthRequired,
    payloadTooLarge,
    headerTooLarge,
    unavailable
};

QByteArray refusalResponse(Refusal refusal)
{
    QByteArray status;
    switch (refusal) {
    case Refusal::badRequest:
        status = "400 Bad Request";
        break;
    case Refusal::unauthorized:
        // Worded as the signed-in routes' own answer to a missing token.
        return "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Type: text/plain\r\n"
               "Content-Length: 17\r\n\r\nNot authenticated";
    case Refusal::forbidden:
        status = "403 Forbidden";
        break;
    case Refusal::requestTimeout:
        status = "408 Request Timeout";
        break;
    case Refusal::lengthRequired:
        status = "411 Length Required";
        break;
    case Refusal::payloadTooLarge:
        status = "413 Payload Too Large";
        break;
    case Refusal::headerTooLarge:
        status = "431 Request Header Fields Too Large";
        break;
    case Refusal::unavailable:
        status = "503 Service Unavailable";
        break;
    }
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

/// The request line and header fields of one request; field names in lower case, values trimmed.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> fields;

    QList<QByteArray> values(QByteArrayView name) const
    {
        QList<QByteArray> found;
        for (const auto &[fieldName, value] : fields) {
            if (fieldName == name)
                found.append(value);
        }
        return found;
    }
};

/// Whitespace the HTTP server skips before a request line.
bool isLeadingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}

/// A field name: one or more token characters.
bool isFieldName(QByteArrayView name)
{
    const QByteArrayView otherCharacters("!#$%&'*+-.^_`|~");
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || otherCharacters.contains(c);
    });
}

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The length of the header block at the start of text up to and including its blank line ("\n\n" or
/// "\n\r\n", as the HTTP server takes both), or -1 while it has none; the line ends are searched from `from`.
qsizetype headerBlockLength(QByteArrayView text, qsizetype from)
{
    for (qsizetype end = text.indexOf('\n', from); end >= 0; end = text.indexOf('\n', end + 1)) {
        const QByteArrayView after = text.sliced(end + 1);
        if (after.startsWith("\n"))
            return end + 2;
        if (after.startsWith("\r\n"))
            return end + 3;
    }
    return -1;
}

QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

/// The head of a complete header block, or nothing when a line of it is malformed or folded.
std::optional<RequestHead> parseHead(const QByteArray &block)
{
    const QList<QByteArray> lines = block.split('\n');
    QList<QByteArray> requestLine = withoutCarriageReturn(lines.first()).split(' ');
    requestLine.removeAll(QByteArray());
    if (requestLine.size() != 3)
        return std::nullopt;
    RequestHead head{requestLine.at(0), requestLine.at(1), {}};
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = withoutCarriageReturn(lines.at(index));
        if (line.isEmpty())
            continue; // the blank line that ends the block
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || !isFieldName(line.first(colon)))
            return std::nullopt;
        head.fields.append({line.first(colon).toLower(), line.sliced(colon + 1).trimmed()});
    }
    return head;
}

std::optional<Refusal> refusalFor(const RequestHead &head)
{
    if (head.fields.size() > GuardedTcpServer::maxHeaderFields)
        return Refusal::headerTooLarge;
    if (!head.values("transfer-encoding").isEmpty())
        return Refusal::lengthRequired;
    const QList<QByteArray> lengths = head.values("content-length");
    if (lengths.isEmpty())
        return std::nullopt;
    if (lengths.size() > 1 || !isDigits(lengths.first()))
        return Refusal::badRequest;
    bool fits = false;
    const qulonglong length = lengths.first().toULongLong(&fits);
    if (!fits || length > qulonglong(GuardedTcpServer::maxBodyBytes))
        return Refusal::payloadTooLarge;
    return std::nullopt;
}

/// The path of the request's target, as the HTTP server routes it.
QString targetPath(const RequestHead &head)
{
    return QUrl::fromEncoded(head.target).path();
}

/// The body length of an accepted head.
qint64 bodyLength(const RequestHead &head)
{
    const QList<QByteArray> lengths = head.values("content-length");
    return lengths.isEmpty() ? 0 : lengths.first().toLongLong();
}

/// A WebSocket handshake at "/ws". The HTTP server either hands such a connection to the WebSocket
/// handshake or closes it; it never reads HTTP requests from it again. One Upgrade field and an Upgrade
/// token in the first Connection field make that so however the server combines repeated fields.
bool isWebSocketUpgrade(const RequestHead &head)
{
    const QList<QByteArray> upgrades = head.values("upgrade");
    const QList<QByteArray> connections = head.values("connection");
    return head.method == "GET" && QUrl::fromEncoded(head.target).path() == QLatin1String("/ws")
           && upgrades.size() == 1 && upgrades.first().compare("websocket", Qt::CaseInsensitive) == 0
           && !connections.isEmpty() && connections.first().toLower().contains("upgrade");
}

/// Follows the request stream of one connection; a child of its socket, it goes with it, after an upgrade to a
/// WebSocket too, and reports its end then. (No signal of the socket would: the upgrade disconnects them all.)
class RequestGuard : public QObject
{
public:
    /// Starts examining arrivals and the time for the first header block; made before the HTTP server connects
    /// to the socket.
    RequestGuard(QTcpSocket *socket, GuardedTcpServer *server, const FrontLimits &limits, std::function<void()> ended)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server)
        , m_limits(limits)
        , m_ended(std::move(ended))
    {
        m_beforeServer = connect(socket, &QIODevice::readyRead, this, &RequestGuard::examineArrivals);
        m_written = connect(socket, &QIODevice::bytesWritten, this, &RequestGuard::noteProgress);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &RequestGuard::timedOut);
        m_deadline.start(std::min(m_limits.firstRequestTimeout, m_limits.headerTimeout));
        m_bodyDeadline.setSingleShot(true);
        connect(&m_bodyDeadline, &QTimer::timeout, this, [this] { refuse(Refusal::requestTimeout); });
    }

    ~RequestGuard() override
    {
        endBody();
        m_ended();
    }

    /// Starts noting what the HTTP server leaves unread; called once it has connected to the socket.
    void followServerReads()
    {
        m_afterServer = connect(m_socket, &QIODevice::readyRead, this, &RequestGuard::afterServerRead);
    }

private:
    /// Bytes of a body are only counted: the buffer, which holds a whole body until the HTTP server reads it, is
    /// copied to look at only when something after a body has arrived.
    void examineArrivals()
    {
        const qint64 available = m_socket->bytesAvailable();
        const qint64 fresh = available - qMin(m_examined, available);
        m_examined = available;
        const qint64 ofBody = qMin(m_bodyLeft, fresh);
        if (ofBody > 0)
            takeBodyBytes(ofBody);
        if (ofBody == fresh)
            return updateDeadline();
        const QByteArray buffered = m_socket->peek(available);
        if (follow(QByteArrayView(buffered).last(qMin<qint64>(fresh - ofBody, buffered.size()))))
            updateDeadline();
    }

    void takeBodyBytes(qint64 count)
    {
        m_bodyLeft -= count;
        if (m_bodyLeft == 0)
            endBody();
    }

    /// Notes what the HTTP server left unread, and disconnects a peer that lets its answers pile up unread.
    void afterServerRead()
    {
        m_examined = m_socket->bytesAvailable();
        if (m_socket->bytesToWrite() > m_limits.maxUnsentBytes)
            cut();
    }

    /// A header block in progress keeps the deadline set when it began; otherwise the connection is idle until
    /// nothing has moved for the idle time.
    void updateDeadline()
    {
        const bool inHeader = !m_header.isEmpty() || m_skipped > 0;
        if (inHeader && m_awaitingHeader && m_deadlineBlock == m_completedBlocks)
            return;
        m_awaitingHeader = inHeader;
        m_deadlineBlock = m_completedBlocks;
        m_deadline.start(inHeader ? m_limits.headerTimeout : m_limits.idleTimeout);
    }

    void noteProgress()
    {
        if (!m_awaitingHeader)
            m_deadline.start(m_limits.idleTimeout);
    }

    void timedOut()
    {
        if (m_awaitingHeader)
            return refuse(Refusal::requestTimeout);
        stopFollowing();
        m_socket->disconnectFromHost();
    }

    /// Returns whether following goes on.
    bool follow(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            qsizetype used = 0;
            if (m_bodyLeft > 0) {
                used = qMin<qint64>(m_bodyLeft, bytes.size());
                takeBodyBytes(used);
            } else {
                used = takeHeaderBytes(bytes);
                if (used < 0)
                    return false;
            }
            bytes = bytes.sliced(used);
        }
        return true;
    }

    /// Adds bytes to the header block being received and judges the request once the block is complete.
    /// Returns how many of the bytes belonged to the block, or -1 when following has ended.
    qsizetype takeHeaderBytes(QByteArrayView bytes)
    {
        qsizetype skipped = 0;
        if (m_header.isEmpty()) {
            while (skipped < bytes.size() && isLeadingSpace(bytes.at(skipped)))
                ++skipped;
            m_skipped += skipped;
        }
        const QByteArrayView rest = bytes.sliced(skipped);
        const qsizetype previous = m_header.size();
        const qsizetype room = qMax<qsizetype>(GuardedTcpServer::maxHeaderBytes - m_skipped - previous, 0);
        m_header.append(rest.first(qMin(room, rest.size())));
        const qsizetype length = headerBlockLength(m_header, qMax<qsizetype>(previous - 2, 0));
        if (length < 0) {
            if (m_skipped + m_header.size() < GuardedTcpServer::maxHeaderBytes)
                return bytes.size();
            refuse(Refusal::headerTooLarge);
            return -1;
        }
        m_header.truncate(length);
        const bool following = startRequest();
        m_header.clear();
        m_skipped = 0;
        return following ? skipped + length - previous : -1;
    }

    /// Judges the complete header block; returns whether following goes on.
    bool startRequest()
    {
        ++m_completedBlocks;
        const std::optional<RequestHead> head = parseHead(m_header);
        if (!head) {
            refuse(Refusal::badRequest);
            return false;
        }
        if (const std::optional<Refusal> refusal = refusalFor(*head)) {
            refuse(*refusal);
            return false;
        }
        if (m_completedBlocks == 1 && m_server
            && !m_server->countForwardedClient(m_socket, head->values("x-forwarded-for"))) {
            refuse(Refusal::unavailable);
            return false;
        }
        if (isWebSocketUpgrade(*head)) {
            stopFollowing();
            return false;
        }
        return startBody(*head);
    }

    /// Judges the body by its route and holds its length against the budget; returns whether following goes on.
    bool startBody(const RequestHead &head)
    {
        const qint64 length = bodyLength(head);
        const QList<QByteArray> authorization = head.values("authorization");
        const RequestAllowance allowance =
            m_server ? m_server->allowanceFor(head.method, targetPath(head),
                                              authorization.size() == 1 ? authorization.first() : QByteArray())
                     : RequestAllowance{};
        if (allowance.authenticationRequired) {
            refuse(Refusal::unauthorized);
            return false;
        }
        if (length > allowance.maxBodyBytes) {
            refuse(allowance.forbiddenBeyond ? Refusal::forbidden : Refusal::payloadTooLarge);
            return false;
        }
        if (allowance.vouchedFor && m_server)
            m_server->markVouchedFor(m_socket);
        if (length == 0)
            return true;
        if (!m_server || !m_server->reserveBody(m_socket, length, allowance)) {
            refuse(Refusal::unavailable);
            return false;
        }
        m_bodyLeft = length;
        m_holdsBody = true;
        const qint64 allowedMs = std::chrono::milliseconds(m_limits.bodyGrace).count()
                                 + length * 1000 / qMax<qint64>(m_limits.minBodyBytesPerSecond, 1);
        m_bodyDeadline.start(std::chrono::milliseconds(allowedMs));
        return true;
    }

    /// The body has arrived (or the connection ends): its bytes leave the budget.
    void endBody()
    {
        m_bodyDeadline.stop();
        if (m_holdsBody && m_server)
            m_server->releaseBody(m_socket);
        m_holdsBody = false;
    }

    /// Answers directly and closes; the HTTP server's handler is disconnected first, so it reads none of it.
    void refuse(Refusal refusal)
    {
        stopFollowing();
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        m_socket->write(refusalResponse(refusal));
        m_socket->disconnectFromHost();
    }

    /// Ends the connection at once, with what waits to be sent; the HTTP server reads nothing more of it.
    void cut()
    {
        stopFollowing();
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        m_socket->abort();
    }

    /// Leaves the connection to its new owner: the WebSocket, or the closing.
    void stopFollowing()
    {
        disconnect(m_beforeServer);
        disconnect(m_afterServer);
        disconnect(m_written);
        m_deadline.stop();
        endBody();
    }

    QTcpSocket *m_socket;
    QPointer<GuardedTcpServer> m_server;
    FrontLimits m_limits;
    std::function<void()> m_ended;
    QMetaObject::Connection m_beforeServer;
    QMetaObject::Connection m_afterServer;
    QMetaObject::Connection m_written;
    QTimer m_deadline;
    /// Whether the deadline is that of a header block, and of which (counted by the blocks completed before it);
    /// otherwise it is the idle time.
    bool m_awaitingHeader = true;
    quint64 m_deadlineBlock = 0;
    quint64 m_completedBlocks = 0;
    /// Bytes at the front of the socket's buffer that have been examined already.
    qint64 m_examined = 0;
    /// The header block received so far, and the whitespace skipped before it.
    QByteArray m_header;
    qsizetype m_skipped = 0;
    qint64 m_bodyLeft = 0;
    /// The body in progress is held against the server's budget until it has arrived.
    bool m_holdsBody = false;
    QTimer m_bodyDeadline;
};

} // namespace

GuardedTcpServer::GuardedTcpServer(const FrontLimits &limits, QObject *parent) : QTcpServer(parent), m_limits(limits)
{
}

void GuardedTcpServer::setAllowanceRule(AllowanceRule rule)
{
    m_allowanceRule = std::move(rule);
}

RequestAllowance GuardedTcpServer::allowanceFor(QByteArrayView method, const QString &path,
                                                QByteArrayView authorization) const
{
    return m_allowanceRule ? m_allowanceRule(method, path, authorization) : RequestAllowance{maxBodyBytes};
}

bool GuardedTcpServer::reserveBody(const QTcpSocket *socket, qint64 bytes, const RequestAllowance &allowance)
{
    const std::shared_ptr<Connection> connection = connectionOf(socket);
    if (!connection || !bodyFits(*connection, bytes, allowance))
        return false;
    connection->bodyBytes = bytes;
    connection->signedInBody = allowance.vouchedFor;
    connection->bodyUser = allowance.user;
    return true;
}

void GuardedTcpServer::releaseBody(const QTcpSocket *socket)
{
    if (const std::shared_ptr<Connection> connection = connectionOf(socket))
        connection->bodyBytes = 0;
}

// The bodies are summed over the open connections rather than kept in totals: a connection that goes, however it
// goes, takes its body out of every sum.
bool GuardedTcpServer::bodyFits(const Connection &connection, qint64 bytes, const RequestAllowance &allowance) const
{
    qint64 all = bytes;
    qint64 unauthenticated = allowance.vouchedFor ? 0 : bytes;
    qint64 ofClient = bytes;
    qint64 unauthenticatedOfClient = unauthenticated;
    qint64 ofUser = bytes;
    for (const std::shared_ptr<Connection> &other : std::as_const(m_connections)) {
        const qint64 held = other->bodyBytes;
        const qint64 heldUnauthenticated = other->signedInBody ? 0 : held;
        all += held;
        unauthenticated += heldUnauthenticated;
        if (other->client == connection.client) {
            ofClient += held;
            unauthenticatedOfClient += heldUnauthenticated;
        }
        if (!allowance.user.isEmpty() && other->bodyUser == allowance.user)
            ofUser += held;
    }
    // A user's first small body may use the room kept from signed-in bodies; the user's others may not.
    const bool firstSmall = !allowance.user.isEmpty() && ofUser == bytes && bytes <= m_limits.maxFirstSmallBodyBytes;
    const bool signedInFits =
        !allowance.vouchedFor || firstSmall || all - unauthenticated <= m_limits.maxSignedInBodyBytesInProgress;
    return all <= m_limits.maxBodyBytesInProgress && unauthenticated <= m_limits.maxUnauthenticatedBodyBytesInProgress
           && signedInFits && ofClient <= m_limits.maxBodyBytesInProgressPerAddress
           && unauthenticatedOfClient <= m_limits.maxUnauthenticatedBodyBytesPerAddress
           && ofUser <= m_limits.maxBodyBytesInProgressPerUser;
}

void GuardedTcpServer::markVouchedFor(const QTcpSocket *socket)
{
    if (const std::shared_ptr<Connection> connection = connectionOf(socket))
        connection->authenticated = true;
}

void GuardedTcpServer::setTrustedProxy(const QHostAddress &proxy)
{
    m_trustedProxy = proxy;
}

QHostAddress GuardedTcpServer::forwardedClient(const QHostAddress &peer, const QHostAddress &trustedProxy,
                                               const QList<QByteArray> &forwardedFor)
{
    const auto plain = [](const QHostAddress &address) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4) : address;
    };
    const QHostAddress from = plain(peer);
    if (trustedProxy.isNull() || forwardedFor.isEmpty() || from != plain(trustedProxy))
        return from;
    const QHostAddress client(QString::fromLatin1(forwardedFor.last().split(',').last().trimmed()));
    return client.isNull() ? from : plain(client);
}

bool GuardedTcpServer::countForwardedClient(const QTcpSocket *socket, const QList<QByteArray> &forwardedFor)
{
    const std::shared_ptr<Connection> connection = connectionOf(socket);
    if (m_trustedProxy.isNull() || !connection)
        return true;
    const QHostAddress client = forwardedClient(connection->peer, m_trustedProxy, forwardedFor);
    if (client == connection->client)
        return true;
    uncount(*connection);
    const bool room = m_connectionsByAddress.value(client) < m_limits.maxConnectionsPerAddress
                      || makeRoomFrom(client, connection.get());
    connection->client = client;
    ++m_connectionsByAddress[client]; // counted there even when refused, until it closes
    return room;
}

void GuardedTcpServer::markAuthenticated(const QHostAddress &peer, quint16 peerPort)
{
    for (const std::shared_ptr<Connection> &connection : std::as_const(m_connections)) {
        if (connection->port == peerPort && connection->peer == peer)
            connection->authenticated = true;
    }
}

std::function<void()> GuardedTcpServer::handOver(QTcpSocket *socket, std::function<void()> cut)
{
    const std::shared_ptr<Connection> connection = connectionOf(socket);
    if (!connection)
        return [] {};
    connection->handedOver = true;
    connection->socket = nullptr;
    connection->cut = std::move(cut);
    delete connection->guard; // ended: it reports nothing for a connection without a socket
    return [server = QPointer<GuardedTcpServer>(this), connection] {
        if (server)
            server->release(connection);
    };
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    const auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connection->peer = socket->peerAddress();
    connection->port = socket->peerPort();
    connection->client = forwardedClient(connection->peer, {}, {}); // the peer, IPv4 as IPv4
    if (!admit(connection)) {
        socket->abort();
        delete socket;
        return;
    }
    // Answers and updates are small messages that must not wait for the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto *guard = new RequestGuard(socket, this, m_limits, [server = QPointer<GuardedTcpServer>(this), connection] {
        if (server && !connection->handedOver)
            server->release(connection);
    });
    connection->guard = guard;
    addPendingConnection(socket); // the HTTP server takes the socket and connects to it here
    guard->followServerReads();
}

bool GuardedTcpServer::admit(const std::shared_ptr<Connection> &connection)
{
    if (m_connectionsByAddress.value(connection->client) >= m_limits.maxConnectionsPerAddress
        && !makeRoomFrom(connection->client, nullptr))
        return false;
    if (m_connections.size() >= m_limits.maxConnections) {
        const std::shared_ptr<Connection> oldest = oldestUnauthenticated(nullptr, nullptr);
        if (!oldest)
            return false;
        evict(oldest);
    }
    m_connections.append(connection);
    ++m_connectionsByAddress[connection->client];
    return true;
}

bool GuardedTcpServer::makeRoomFrom(const QHostAddress &client, const Connection *except)
{
    const std::shared_ptr<Connection> oldest = oldestUnauthenticated(&client, except);
    if (oldest)
        evict(oldest);
    return oldest != nullptr;
}

std::shared_ptr<GuardedTcpServer::Connection> GuardedTcpServer::oldestUnauthenticated(const QHostAddress *from,
                                                                                     const Connection *except) const
{
    const auto found = std::find_if(m_connections.cbegin(), m_connections.cend(), [&](const auto &connection) {
        return !connection->authenticated && connection.get() != except && (!from || connection->client == *from);
    });
    return found == m_connections.cend() ? nullptr : *found;
}

std::shared_ptr<GuardedTcpServer::Connection> GuardedTcpServer::connectionOf(const QTcpSocket *socket) const
{
    const auto found = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                    [&](const auto &connection) { return connection->socket == socket; });
    return found == m_connections.cend() ? nullptr : *found;
}

/// Stops counting the connection at once and closes it; its end, later, finds it uncounted.
void GuardedTcpServer::evict(const std::shared_ptr<Connection> &connection)
{
    release(connection);
    if (connection->handedOver)
        connection->cut();
    else if (QTcpSocket *socket = connection->socket)
        socket->abort();
}

void GuardedTcpServer::release(const std::shared_ptr<Connection> &connection)
{
    if (m_connections.removeOne(connection))
        uncount(*connection);
}

void GuardedTcpServer::uncount(const Connection &connection)
{
    const auto it = m_connectionsByAddress.find(connection.client);
    if (it != m_connectionsByAddress.end() && --*it == 0)
        m_connectionsByAddress.erase(it);
}
