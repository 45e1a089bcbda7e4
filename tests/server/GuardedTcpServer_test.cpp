#include "server/BackendServer.h"
#include "server/GuardedTcpServer.h"

#include "FrontClients.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QByteArray post(const QByteArray &path, const QByteArray &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

QByteArray get(const QByteArray &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray postHeadDeclaring(qint64 length)
{
    return "POST /api/storage/upload/some-token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
           + QByteArray::number(length) + "\r\n\r\n";
}

/// A complete GET whose header block, blank line included, is exactly `size` bytes long.
QByteArray getWithHeaderBlockOf(qsizetype size)
{
    const QByteArray start = "GET /unknown HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

QByteArray getWithFields(int count)
{
    QByteArray request = "GET /unknown HTTP/1.1\r\n";
    for (int index = 0; index < count; ++index)
        request += "X-Field-" + QByteArray::number(index) + ": x\r\n";
    return request + "\r\n";
}

class GuardedTcpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        server = std::make_unique<BackendServer>(m_dir.path());
        port = server->listen(QHostAddress::LocalHost, 0);
    }

    /// Serves anew under other limits.
    void restartWith(const FrontLimits &limits)
    {
        server.reset();
        server = std::make_unique<BackendServer>(m_dir.path());
        port = server->listen(QHostAddress::LocalHost, 0, ListenOptions{.limits = limits});
    }

    QTemporaryDir m_dir;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
};

TEST_F(GuardedTcpServerTest, RefusesRequestsThatAreTooLargeOrNotFramedByALength)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"declared body over the limit, body not sent", postHeadDeclaring(GuardedTcpServer::maxBodyBytes + 1), 413},
        {"declared body beyond 64 bits", "POST /unknown HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 413},
        {"chunked body",
         "POST /api/storage/upload/some-token HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "5\r\nhello\r\n0\r\n\r\n",
         411},
        {"another transfer coding beside a length",
         "POST /unknown HTTP/1.1\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello", 411},
        {"header block one byte over the limit", getWithHeaderBlockOf(GuardedTcpServer::maxHeaderBytes + 1), 431},
        {"header block without end", "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(GuardedTcpServer::maxHeaderBytes, 'a'),
         431},
        {"whitespace without end", QByteArray(GuardedTcpServer::maxHeaderBytes + 1, '\n'), 431},
        {"too many header fields", getWithFields(GuardedTcpServer::maxHeaderFields + 1), 431},
        {"two lengths", "POST /unknown HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"length that is not a number", "POST /unknown HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello", 400},
        {"folded header line", "POST /unknown HTTP/1.1\r\nX-Note: a\r\n b\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"field line without a name", "POST /unknown HTTP/1.1\r\n: x\r\nContent-Length: 5\r\n\r\nhello", 400},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(item.request);
        EXPECT_TRUE(connection.closed());
        EXPECT_EQ(connection.statuses(), QList<int>{item.status});
        EXPECT_TRUE(connection.received().contains("\r\nConnection: close\r\n"));
    }
}

TEST_F(GuardedTcpServerTest, RequestsAtTheLimitsReachTheirRoutes)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"body of the largest size", post("/unknown", QByteArray(GuardedTcpServer::maxBodyBytes, 'x')), 404},
        {"header block of the largest size", getWithHeaderBlockOf(GuardedTcpServer::maxHeaderBytes), 404},
        {"most header fields", getWithFields(GuardedTcpServer::maxHeaderFields), 404},
        {"upload with an unknown token", post("/api/storage/upload/unknown-token", "body"), 403},
        {"lines ended by LF only", "POST /unknown HTTP/1.1\nContent-Length: 2\n\nhi", 404},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(item.request);
        ASSERT_TRUE(connection.answered(1));
        EXPECT_EQ(connection.statuses(), QList<int>{item.status});
    }
}

TEST_F(GuardedTcpServerTest, FollowsPipelinedAndKeepAliveRequestsOnAConnection)
{
    // The first body looks like a request over the limit; it is only body. The last request is cut short, so
    // its start waits in the buffer while the server answers the complete ones.
    const QByteArray bodyLikeARequest = postHeadDeclaring(GuardedTcpServer::maxBodyBytes * 2);
    const QByteArray cutRequest = get("/api/storage/download/unknown-token");
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    connection.send(post("/api/storage/upload/unknown-token", bodyLikeARequest) + get("/") + "\r\n"
                    + post("/unknown", "x") + cutRequest.first(20));
    ASSERT_TRUE(connection.answered(3));
    connection.send(cutRequest.sliced(20));
    ASSERT_TRUE(connection.answered(4));
    EXPECT_EQ(connection.statuses(), (QList<int>{403, 404, 404, 404}));

    connection.send(post("/api/storage/upload/unknown-token", "x"));
    ASSERT_TRUE(connection.answered(5));
    connection.send(postHeadDeclaring(GuardedTcpServer::maxBodyBytes + 1));
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.statuses(), (QList<int>{403, 404, 404, 404, 403, 413}));
}

TEST_F(GuardedTcpServerTest, FollowsRequestsSplitByteByByte)
{
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    connection.sendByteByByte(post("/api/storage/upload/unknown-token", "hello") + get("/"));
    ASSERT_TRUE(connection.answered(2));
    EXPECT_EQ(connection.statuses(), (QList<int>{403, 404}));

    connection.sendByteByByte(post("/unknown", "hi") + postHeadDeclaring(GuardedTcpServer::maxBodyBytes + 1));
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.statuses(), (QList<int>{403, 404, 404, 413}));
}

TEST_F(GuardedTcpServerTest, RefusesAPipelinedRequestBeforeTheServerReachesIt)
{
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    connection.send(get("/") + postHeadDeclaring(GuardedTcpServer::maxBodyBytes + 1));
    EXPECT_TRUE(connection.closed());
    ASSERT_FALSE(connection.statuses().isEmpty());
    EXPECT_EQ(connection.statuses().last(), 413);
}

TEST_F(GuardedTcpServerTest, UpgradesThatAreNotWebSocketHandshakesAtWsNeverCarryAnOversizedBody)
{
    // Elsewhere the server closes the connection; without "Connection: Upgrade" it stays HTTP and guarded.
    const QByteArray handshakeFields = "Host: 127.0.0.1\r\nSec-WebSocket-Version: 13\r\n"
                                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const QByteArray upgrades[] = {
        "GET /elsewhere HTTP/1.1\r\n" + handshakeFields + "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
        "GET /ws HTTP/1.1\r\n" + handshakeFields + "Upgrade: websocket\r\n\r\n",
    };
    for (const QByteArray &upgrade : upgrades) {
        SCOPED_TRACE(upgrade.left(upgrade.indexOf('\r')).toStdString());
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.sendByteByByte(upgrade + postHeadDeclaring(GuardedTcpServer::maxBodyBytes + 1));
        EXPECT_TRUE(connection.closed());
    }
}

TEST_F(GuardedTcpServerTest, WebSocketFramesPassUnexamined)
{
    ProtocolClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.authenticate(server->issueSessionToken("user_a", "user_a@example.com")));

    // Larger than any header block, and without a blank line: only a WebSocket can take it.
    client.socket().sendTextMessage(QString(GuardedTcpServer::maxHeaderBytes * 2, QLatin1Char('x')));
    EXPECT_FALSE(client.next("protocolError").isEmpty());
    EXPECT_EQ(client.socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(GuardedTcpServerTest, ConnectionsBeyondTheLimitsAreClosedAtOnce)
{
    FrontLimits limits;
    limits.maxConnections = 3;
    limits.maxConnectionsPerAddress = 2;
    restartWith(limits);
    // Connections come from 127.0.0.1 unless they are made from another address of the loopback network.
    const QHostAddress second(QStringLiteral("127.0.0.2"));
    const QHostAddress third(QStringLiteral("127.0.0.3"));

    // Two from 127.0.0.1, one of them a WebSocket, which counts as long as it is open.
    auto webSocket = std::make_unique<ProtocolClient>(port);
    ASSERT_TRUE(webSocket->connected());
    RawConnection http(port);
    ASSERT_TRUE(http.connected());
    RawConnection thirdFromFirst(port);
    EXPECT_TRUE(thirdFromFirst.closed());

    RawConnection fromSecond(port, second);
    ASSERT_TRUE(fromSecond.connected());
    RawConnection fourthInAll(port, third);
    EXPECT_TRUE(fourthInAll.closed());
    EXPECT_TRUE(fourthInAll.statuses().isEmpty());

    // The connections that were taken are served; one that ends makes room for another.
    for (RawConnection *taken : {&http, &fromSecond}) {
        taken->send(get("/unknown"));
        ASSERT_TRUE(taken->answered(1));
        EXPECT_EQ(taken->statuses(), QList<int>{404});
    }
    webSocket.reset();
    ASSERT_TRUE(waitUntil([&] {
        RawConnection again(port);
        return again.connected() && !again.closed(100ms);
    }));
}

TEST_F(GuardedTcpServerTest, SlowHeaderBlocksAndIdleConnectionsAreClosed)
{
    FrontLimits limits;
    limits.headerTimeout = 200ms;
    limits.idleTimeout = 300ms;
    restartWith(limits);
    struct Case
    {
        const char *name;
        QByteArray sent;
        QList<int> statuses;
    };
    const Case cases[] = {
        {"nothing sent", "", {408}},
        {"header block cut short", "GET /unknown HTTP/1.1\r\nHost: 127.0.0.1\r\n", {408}},
        {"whitespace only", "\r\n\r\n", {408}},
        {"idle after an answer", get("/unknown"), {404}},
        {"idle in a body", "POST /unknown HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", {}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(item.sent);
        EXPECT_TRUE(connection.closed());
        EXPECT_EQ(connection.statuses(), item.statuses);
    }
}

TEST_F(GuardedTcpServerTest, AHeaderBlockTrickledInMustStillArriveInTime)
{
    FrontLimits limits;
    limits.headerTimeout = 300ms;
    limits.idleTimeout = 10s;
    restartWith(limits);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    const QByteArray request = getWithHeaderBlockOf(200);
    QElapsedTimer sending;
    sending.start();
    for (qsizetype index = 0; index < request.size() && connection.isConnected(); ++index) {
        connection.send(request.sliced(index, 1));
        waitUntil([] { return false; }, 20ms); // each byte well within the idle time
    }
    EXPECT_TRUE(connection.closed());
    EXPECT_EQ(connection.statuses(), QList<int>{408});
    EXPECT_LT(sending.elapsed(), 3000); // closed long before the block was complete
}

TEST_F(GuardedTcpServerTest, EachHeaderBlockHasItsOwnTime)
{
    FrontLimits limits;
    limits.headerTimeout = 1000ms;
    restartWith(limits);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    // The second block begins in the segment that ends the first, and needs more than what is left of its time.
    const QByteArray first = get("/unknown");
    const QByteArray second = get("/other");
    connection.send(first.first(10));
    waitUntil([] { return false; }, 600ms);
    connection.send(first.sliced(10) + second.first(10));
    waitUntil([] { return false; }, 600ms);
    connection.send(second.sliced(10));
    ASSERT_TRUE(connection.answered(2));
    EXPECT_EQ(connection.statuses(), (QList<int>{404, 404}));
}

TEST_F(GuardedTcpServerTest, AConnectionThatKeepsAskingStaysOpen)
{
    FrontLimits limits;
    limits.headerTimeout = 500ms;
    limits.idleTimeout = 500ms;
    restartWith(limits);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    for (int request = 1; request <= 6; ++request) {
        connection.send(get("/unknown"));
        ASSERT_TRUE(connection.answered(request));
        waitUntil([] { return false; }, 100ms); // well within the idle time between requests
    }
    EXPECT_TRUE(connection.isConnected());
}

} // namespace
