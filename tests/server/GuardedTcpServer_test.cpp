#include "server/BackendServer.h"
#include "server/GuardedTcpServer.h"

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

/// The status codes of the complete responses in a stream of HTTP responses.
QList<int> statusCodes(QByteArrayView stream)
{
    QList<int> codes;
    for (qsizetype headEnd = stream.indexOf("\r\n\r\n"); headEnd >= 0; headEnd = stream.indexOf("\r\n\r\n")) {
        const QByteArray head = stream.first(headEnd).toByteArray();
        qint64 length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (stream.size() < headEnd + 4 + length)
            break;
        codes.append(head.mid(9, 3).toInt());
        stream = stream.sliced(headEnd + 4 + length);
    }
    return codes;
}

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

/// One raw connection to the server that keeps all it receives.
class RawConnection
{
public:
    explicit RawConnection(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() { return waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }); }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    /// Sends one byte at a time, letting the server read each before the next goes, until the server closes.
    void sendByteByByte(const QByteArray &bytes)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // one segment per byte
        for (const char byte : bytes) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return;
            send(QByteArray(1, byte));
            QCoreApplication::processEvents();
        }
    }

    bool answered(qsizetype count)
    {
        return waitUntil([&] { return statusCodes(m_received).size() >= count; });
    }

    bool closed()
    {
        return waitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; });
    }

    QList<int> statuses() const { return statusCodes(m_received); }
    const QByteArray &received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

class GuardedTcpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        server = std::make_unique<BackendServer>(m_dir.path());
        port = server->listen(QHostAddress::LocalHost, 0);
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
    QWebSocket socket;
    QList<QJsonObject> answers;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [&](const QByteArray &frame) { answers.append(QJsonDocument::fromJson(frame).object()); });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

    // Larger than any header block, and without a blank line: only a WebSocket can take it.
    socket.sendTextMessage(QString(GuardedTcpServer::maxHeaderBytes * 2, QLatin1Char('x')));
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers.first().value("type").toString(), "protocolError");
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

} // namespace
