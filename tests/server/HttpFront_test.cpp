/*
 * Starts a real listening front over a core kept in a temporary directory, and drives it from the
 * outside through loopback connections. The fixture builds the core before a test body runs, and
 * the test then calls `start` with the limits or options it is about, which sets the port the
 * clients connect to. `ProtocolClient` speaks whole protocol messages, while `RawConnection`
 * writes bytes itself and can stop reading, which the tests of slow peers need. Some tests put
 * documents or images straight into the core, so that the traffic they measure is just the
 * answers. The checks combine what a client receives with the number of connections the front
 * still holds.
 */
#include "server/BackendCore.h"
#include "server/HttpFront.h"

#include "FrontClients.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// A new id is made on every call, so two calls describe two documents. A test that needs the id
// later must keep the returned object and read `id` from it.
QJsonObject documentArgs(const QString &content)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"title", "Large"},
            {"content", content},
            {"folderPath", ""},
            {"version", 1},
            {"suggestionsDisabled", false}};
}

/// A call of a function that does not exist, answered by an error at once, padded to about `size` bytes.
QByteArray unknownCall(int requestId, qsizetype size = 0)
{
    // The padding alone has `size` characters and the JSON around it comes on top, so a frame is
    // always somewhat larger than asked. The request id comes back in the error, which lets a test
    // match answers to calls.
    return json({{"type", "action"},
                 {"requestId", requestId},
                 {"path", "nothing:here"},
                 {"args", QJsonObject{{"padding", QString(size, QLatin1Char('x'))}}}});
}

QByteArray subscribe(int requestId)
{
    return json({{"type", "subscribe"}, {"requestId", requestId}, {"path", "documents:getDocuments"}});
}

/// The network front alone over a core, so that a test can see the connections it holds.
class HttpFrontTest : public ::testing::Test
{
protected:
    // No front exists yet after this: a test must call `start` before it uses `port`, `front` or
    // the two counting helpers, which dereference `front`.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        core = std::make_unique<BackendCore>(m_dir.path());
    }

    // Port 0 lets the system pick a free port, and `listen` returns the one chosen, so tests can
    // run side by side without agreeing on numbers.
    void start(const ListenOptions &options = {})
    {
        // On a second call the new front is constructed first, then the assignment destroys the
        // old one, and listening starts after that. Both use the same core, so documents and
        // tokens outlive the change, but clients must connect again to the new `port`.
        front = std::make_unique<HttpFront>(*core);
        port = front->listen(QHostAddress::LocalHost, 0, options);
    }

    void start(const FrontLimits &limits) { start(ListenOptions{.limits = limits}); }

    QString token(const QString &user) const { return core->issueSessionToken(user, user + "@example.com"); }

    QJsonObject authenticate(const QString &user) const { return {{"type", "authenticate"}, {"token", token(user)}}; }

    qsizetype openWebSockets() const { return front->webSocketLoad().connections; }
    // Counts the TCP sockets found below the front in the QObject tree, so a connection stops
    // counting once its socket is deleted or moved to another parent.
    qsizetype openHttpConnections() const { return front->findChildren<QTcpSocket *>().size(); }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // front goes before the core it refers to, and the core before the directory it was given.
    QTemporaryDir m_dir;
    std::unique_ptr<BackendCore> core;
    std::unique_ptr<HttpFront> front;
    quint16 port = 0;
};

TEST_F(HttpFrontTest, BeforeAuthenticationOnlyASmallAuthenticateIsTaken)
{
    FrontLimits limits;
    // Low enough that the token of 2048 characters in the last case breaks it, while the frames of
    // the other cases fit and so are judged by their content.
    limits.maxUnauthenticatedFrameBytes = 1024;
    start(limits);
    struct Case
    {
        const char *name;
        QByteArray frame;
        const char *answer; // the type of the answer that comes before the close, if any
        QWebSocketProtocol::CloseCode closeCode;
    };
    // What fits the limit gets an answer and then a policy close. The frame over the limit gets no
    // answer, just the close code for too much data.
    const Case cases[] = {
        {"a call", unknownCall(1), "error", QWebSocketProtocol::CloseCodePolicyViolated},
        {"a subscribe", subscribe(1), "error", QWebSocketProtocol::CloseCodePolicyViolated},
        {"an unknown type", R"({"type": "hello"})", "protocolError", QWebSocketProtocol::CloseCodePolicyViolated},
        {"malformed JSON", "{not json", "protocolError", QWebSocketProtocol::CloseCodePolicyViolated},
        {"an authenticate over the limit", json({{"type", "authenticate"}, {"token", QString(2048, QLatin1Char('x'))}}),
         nullptr, QWebSocketProtocol::CloseCodeTooMuchData},
    };
    // Every case ends its connection, so each one needs a client of its own.
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ProtocolClient client(port);
        ASSERT_TRUE(client.connected());
        client.socket().sendBinaryMessage(item.frame);
        // Waiting for the close first makes the message list final, so the counts below cannot
        // miss a late answer.
        ASSERT_TRUE(client.closed());
        EXPECT_EQ(client.socket().closeCode(), item.closeCode);
        if (item.answer) {
            ASSERT_EQ(client.messages.size(), 1);
            EXPECT_EQ(client.messages.first().value("type").toString(), item.answer);
        } else {
            EXPECT_TRUE(client.messages.isEmpty());
        }
    }
}

TEST_F(HttpFrontTest, ConnectionsThatDoNotAuthenticateInTimeAreClosed)
{
    FrontLimits limits;
    // Short to keep the test quick, yet it must leave `accepted` time to authenticate while the
    // other two clients are also being set up.
    limits.authenticationTimeout = 300ms;
    limits.maxUnauthenticatedFrameBytes = 1024;
    start(limits);
    ProtocolClient silent(port);
    ProtocolClient refused(port);
    ProtocolClient accepted(port);
    ASSERT_TRUE(silent.connected() && refused.connected() && accepted.connected());
    // A refused token is answered but does not end the connection or stop the clock: this client
    // is later closed for the same reason as the silent one.
    refused.send({{"type", "authenticate"}, {"token", "v1.forged.signature"}});
    EXPECT_FALSE(refused.next("authenticationFailed").isEmpty());
    ASSERT_TRUE(accepted.authenticate(token("user_a")));

    for (ProtocolClient *late : {&silent, &refused}) {
        EXPECT_TRUE(late->closed());
        EXPECT_EQ(late->socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        EXPECT_EQ(late->socket().closeReason(), "Authentication timed out");
    }
    // Authenticated, the connection stays and takes frames over the limit that held before.
    EXPECT_FALSE(accepted.closed(600ms));
    // The wait above lasts twice the 300 ms allowed, so a timer still running would have fired.
    // This frame has over 4096 bytes against the earlier limit of 1024.
    accepted.socket().sendBinaryMessage(unknownCall(7, 4096));
    EXPECT_EQ(accepted.next("error").value("requestId").toInt(), 7);
    EXPECT_EQ(accepted.socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(HttpFrontTest, LargeFramesAndAnswersKeepTheirOrderAndContent)
{
    start();
    ProtocolClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.authenticate(token("user_a")));

    // Frames are read and decoded on the connection's own thread; the small ones after large ones wait their turn.
    for (int requestId = 1; requestId <= 6; ++requestId)
        client.socket().sendBinaryMessage(unknownCall(requestId, requestId % 2 == 1 ? 64 * 1024 : 0));
    // Exactly six are expected, so the answer to the authentication must already be out of the
    // list. Requests 1, 3 and 5 carry 64 KiB and 2, 4 and 6 no padding; an answer overtaking
    // another would show as a wrong id below.
    ASSERT_TRUE(waitUntil([&] { return client.messages.size() == 6; }));
    for (int requestId = 1; requestId <= 6; ++requestId) {
        // Taken by position and not by type, because the order of arrival is what is checked.
        const QJsonObject answer = client.messages.takeFirst();
        EXPECT_EQ(answer.value("type").toString(), "error");
        EXPECT_EQ(answer.value("requestId").toInt(), requestId);
    }

    const QString content = QString(64 * 1024, QLatin1Char('y'));
    client.socket().sendBinaryMessage(json({{"type", "mutation"},
                                            {"requestId", 10},
                                            {"path", "documents:upsertDocument"},
                                            {"args", documentArgs(content)}}));
    // The result is awaited before subscribing, so the first value must already hold the document.
    // The directory is new for each test, hence exactly one document.
    EXPECT_EQ(client.next("result").value("requestId").toInt(), 10);
    client.socket().sendBinaryMessage(subscribe(11));
    const QJsonArray documents = client.next("value").value("value").toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents.first().toObject().value("content").toString(), content);
}

TEST_F(HttpFrontTest, SubscriptionsOfASessionAreCapped)
{
    FrontLimits limits;
    limits.maxSubscriptions = 2;
    start(limits);
    ProtocolClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.authenticate(token("user_a")));
    for (int requestId = 1; requestId <= 3; ++requestId)
        client.socket().sendBinaryMessage(subscribe(requestId));
    const QJsonObject refusal = client.next("error");
    EXPECT_EQ(refusal.value("requestId").toInt(), 3);
    const QString message = refusal.value("message").toString();
    EXPECT_TRUE(message.contains("at most 2")) << message.toStdString();
    // With a cap of 2, requests 1 and 2 are followed and 3 is refused. The ids are sorted before
    // comparing, so the test does not depend on which value arrives first.
    QList<int> followed;
    for (int value = 0; value < 2; ++value)
        followed.append(client.next("value").value("requestId").toInt());
    std::sort(followed.begin(), followed.end());
    EXPECT_EQ(followed, (QList<int>{1, 2}));
}

// Either peer below asks for answers of 256 KiB. The one that reads asks for less than the cap on unsent
// output; the one that reads nothing asks for far more than the cap and the system's buffers hold together.

TEST_F(HttpFrontTest, AWebSocketPeerThatReadsNothingIsDisconnected)
{
    FrontLimits limits;
    // The reader asks for 2 x 256 KiB = 512 KiB, well below this cap. The idle peer asks for 48 x
    // 256 KiB = 12 MiB, six times the cap.
    limits.maxUnsentBytes = 2 * 1024 * 1024;
    start(limits);
    // Written through the core as the same user the sessions authenticate as, so each subscription
    // is answered with this document.
    runTask(core->call(Identity{"user_a", "user_a@example.com"}, FunctionKind::mutation, "documents:upsertDocument",
                       documentArgs(QString(256 * 1024, QLatin1Char('z')))));

    ProtocolClient reader(port);
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(reader.authenticate(token("user_a")));
    RawConnection idle(port);
    ASSERT_TRUE(idle.connected());
    idle.send(webSocketHandshake());
    ASSERT_TRUE(idle.received("101 Switching Protocols"));
    idle.send(webSocketFrame(json(authenticate("user_a"))));
    ASSERT_TRUE(idle.received("authenticated"));
    // Reading stops after both answers have been seen, since the handshake and the authentication
    // could not be confirmed otherwise. Sending still works, so the subscriptions below reach the
    // server.
    idle.stopReading();

    for (int requestId = 1; requestId <= 48; ++requestId)
        idle.send(webSocketFrame(subscribe(requestId)));
    for (int requestId = 1; requestId <= 2; ++requestId)
        reader.socket().sendBinaryMessage(subscribe(requestId));
    // Both sockets were open and authenticated before, so a count of one means a peer was dropped;
    // the checks that follow show that the reader is the one left.
    EXPECT_TRUE(waitUntil([&] { return openWebSockets() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return reader.messages.size() == 2; }));
    EXPECT_EQ(reader.socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(HttpFrontTest, ALargeListGoesAsThePeerReadsItAndNeverPilesUp)
{
    FrontLimits limits;
    // Each record below has 1 MiB of content, far over this part size, so no two of them share a
    // part.
    limits.valuePartBytes = 64 * 1024;
    start(limits);
    // Far more than the system's buffers between the two ends hold, a part of one record each.
    constexpr int documents = 32;
    for (int i = 0; i < documents; ++i)
        runTask(core->call(Identity{"user_a", "user_a@example.com"}, FunctionKind::mutation, "documents:upsertDocument",
                           documentArgs(QString(1024 * 1024, QLatin1Char('a' + i % 26)))));

    RawConnection peer(port);
    ASSERT_TRUE(peer.connected());
    peer.send(webSocketHandshake());
    ASSERT_TRUE(peer.received("101 Switching Protocols"));
    peer.send(webSocketFrame(json(authenticate("user_a"))));
    ASSERT_TRUE(peer.received("authenticated"));
    peer.stopReading();
    peer.send(webSocketFrame(subscribe(1)));

    // The server sends what the system takes, and reads the next part only once the one before has gone.
    waitUntil([] { return false; }, 500ms);
    // Unlike the peer with many subscriptions, this one must stay connected: one long answer read
    // slowly is no reason to drop it.
    ASSERT_EQ(openWebSockets(), 1);
    // The whole list is 32 MiB. Staying below 2 MiB shows that little more than one record waits
    // at a time.
    EXPECT_LT(front->webSocketLoad().unsentBytes, 2 * 1024 * 1024);

    peer.resumeReading();
    // This text matches the closing message alone, as in a part the word `value` is not followed
    // by a quote. Once it is here, all parts before it have arrived and can be counted: 31 parts
    // and the closing message make the 32 records.
    EXPECT_TRUE(peer.received(R"("type":"value","value":)"));
    EXPECT_EQ(peer.received().count(R"("type":"valuePart")"), documents - 1);
    EXPECT_TRUE(peer.isConnected());
}

TEST_F(HttpFrontTest, EndingTheFrontClosesItsWebSocketsWhateverTheyAreDoing)
{
    start();
    ProtocolClient following(port);
    ProtocolClient sending(port);
    ASSERT_TRUE(following.connected() && sending.connected());
    ASSERT_TRUE(following.authenticate(token("user_a")));
    ASSERT_TRUE(sending.authenticate(token("user_b")));
    following.socket().sendBinaryMessage(subscribe(1));
    ASSERT_FALSE(following.next("value").isEmpty());
    ProtocolClient unauthenticated(port);
    ASSERT_TRUE(unauthenticated.connected());
    RawConnection handshaking(port);
    ASSERT_TRUE(handshaking.connected());
    // The answer is deliberately not awaited, so the front may be destroyed at any stage of this
    // upgrade.
    handshaking.send(webSocketHandshake());

    // The sessions go while a large frame is on its way and a connection has just been handed to its thread.
    sending.socket().sendBinaryMessage(unknownCall(2, 4 * 1024 * 1024));
    // The core lives on. From here `front` is null, so the counting helpers must not be called any
    // more.
    front.reset();
    for (ProtocolClient *client : {&following, &sending, &unauthenticated})
        EXPECT_TRUE(client->closed());
    EXPECT_TRUE(handshaking.closed());
}

TEST_F(HttpFrontTest, AnHttpPeerThatReadsNoDownloadsIsDisconnected)
{
    FrontLimits limits;
    limits.maxUnsentBytes = 2 * 1024 * 1024;
    start(limits);
    const Identity alice{"alice", "alice@example.com"};
    const auto call = [&](const QString &name, const QJsonObject &args = {}) {
        return runTask(core->call(alice, FunctionKind::mutation, name, args));
    };
    // Kept in a variable because the images registered below must name the id of this very
    // document.
    const QJsonObject document = documentArgs("With an image");
    call("documents:upsertDocument", document);
    // Takes what follows the last slash of the returned address: ".../upload/abc" gives "abc". The
    // upload then goes straight to the image store, without an HTTP request.
    const QString uploadToken = call("images:generateUploadUrl").toString().section(u'/', -1);
    // The 16 leading bytes and the filler give 262160 bytes, so two downloads stay near 512 KiB
    // and 48 of them exceed 12 MiB, against a cap of 2 MiB.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(256 * 1024, 'p');
    const ImageStore::UploadResult upload = core->images().acceptUpload(uploadToken, png);
    ASSERT_EQ(upload.status, ImageStore::UploadResult::Status::stored);
    // Each download is of an image of its own (the same upload): an image's address stays the same while unused.
    const auto downloads = [&](int count) {
        QByteArray requests;
        for (int i = 0; i < count; ++i) {
            const QString imageId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            call("images:registerUpload", {{"storageId", upload.storageId}, {"documentId", document.value("id")},
                                           {"imageId", imageId},            {"originalWidth", 640.0},
                                           {"originalHeight", 480.0},       {"mimeType", "image/png"}});
            const QJsonValue url = runTask(
                core->call(alice, FunctionKind::query, "images:getImageUrl", {{"imageId", imageId}}))["url"];
            requests += "GET " + QUrl(url.toString()).path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
        return requests;
    };

    RawConnection reader(port);
    ASSERT_TRUE(reader.connected());
    reader.send(downloads(2));
    ASSERT_TRUE(reader.answered(2));
    EXPECT_EQ(reader.statuses(), (QList<int>{200, 200}));

    RawConnection idle(port);
    ASSERT_TRUE(idle.connected());
    // Stops before anything is requested, so none of the answers is taken in and the unsent output
    // can only grow.
    idle.stopReading();
    idle.send(downloads(48));
    EXPECT_TRUE(waitUntil([&] { return openHttpConnections() == 1; }));
    EXPECT_TRUE(reader.isConnected());
}

TEST_F(HttpFrontTest, WithoutTheWebSocketOnlyTheImageRoutesAreServed)
{
    start(ListenOptions{.webSocket = false});
    // A full upgrade and a plain GET of the same route must both find nothing there.
    const QByteArray requests[] = {webSocketHandshake(), "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"};
    for (const QByteArray &request : requests) {
        SCOPED_TRACE(request.toStdString());
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(request);
        ASSERT_TRUE(connection.answered(1));
        EXPECT_EQ(connection.statuses(), QList<int>{404});
    }
    ProtocolClient client(port);
    EXPECT_FALSE(client.connected());

    RawConnection upload(port);
    ASSERT_TRUE(upload.connected());
    // The 403 comes from the upload route turning down the token. If the route were missing, the
    // answer would be 404 as above, so this shows that images are still served.
    upload.send("POST /api/storage/upload/unknown-token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n\r\nx");
    ASSERT_TRUE(upload.answered(1));
    EXPECT_EQ(upload.statuses(), QList<int>{403});
}

TEST_F(HttpFrontTest, WebSocketUpgradesFromWebPagesNeedAnAllowedOrigin)
{
    struct Case
    {
        const char *name;
        QStringList allowed;
        QByteArray origin;
        int status;
    };
    const QStringList app{"https://app.example"};
    const Case cases[] = {
        {"a native client", {}, {}, 101},
        {"a web page", {}, "https://app.example", 403},
        {"a native client with pages allowed", app, {}, 101},
        {"an allowed page", app, "https://app.example", 101},
        {"an allowed page written in capitals", app, "HTTPS://APP.EXAMPLE", 101},
        {"another page", app, "https://app.example.evil", 403},
        {"another port", app, "https://app.example:8443", 403},
        {"an opaque origin", app, "null", 403},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        // Each case replaces the front, so the connection has to be made afterwards, when `port`
        // is that of the new one.
        start(ListenOptions{.allowedOrigins = item.allowed});
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(webSocketHandshake(item.origin));
        ASSERT_TRUE(connection.answered(1));
        EXPECT_EQ(connection.statuses(), QList<int>{item.status});
    }

    // A status of 101 proves just the upgrade. This last client carries an allowed origin through
    // to an authenticated session.
    start(ListenOptions{.allowedOrigins = app});
    ProtocolClient page(port, "https://app.example");
    ASSERT_TRUE(page.connected());
    EXPECT_TRUE(page.authenticate(token("user_a")));
}

} // namespace
