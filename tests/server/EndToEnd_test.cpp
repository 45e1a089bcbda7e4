/*
 * Runs a real backend server on the loopback address and drives it through the client code, so
 * that login, calls, subscriptions and reconnecting are checked across the whole path. The
 * EndToEndTest cases run once per transport: their clients get channels from the fixture, and a
 * recording wrapper keeps the messages of both directions in two lists that the tests read
 * afterwards. The BackendFrontTest cases speak HTTP and raw WebSocket to the server, or build
 * clients through the connector. The BackendClientRobustness cases turn this round and put the
 * client before a scripted, silent or vanished server. A server has to be listening before a
 * client is made for it, since the port is chosen at that moment.
 */
#include "platform/backend/BackendClientError.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/backend/ProtocolBackendClient.h"
#include "platform/backend/WebSocketChannel.h"
#include "server/BackendServer.h"
#include "server/HttpFront.h"
#include "server/ImageStore.h"
#include "server/ServerDatabase.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <functional>

using State = BackendClient::ConnectionState;

namespace {

// A type of its own, so that a test can tell the credential source's failure from the client's
// BackendClientError.
class SourceError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

// The token is taken by value because the coroutine frame then holds its own copy; a reference
// could dangle once the caller's argument is gone.
QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

QCoro::Task<QString> refuseSignIn()
{
    throw SourceError(QStringLiteral("No active session"));
    // Never reached, but the co_return makes this function a coroutine. The exception is therefore
    // stored in the task and thrown where the task is awaited, not at the call.
    co_return QString();
}

QCoro::Task<void> nothing()
{
    co_return;
}

// Both token callbacks give the same text and capture it by value, so the source may outlive the
// argument.
CredentialSource tokenSource(const QString &token)
{
    return {[token] { return giveToken(token); }, [token] { return giveToken(token); }, [] { return nothing(); }};
}

// In order: how long a connection attempt may take, the first retry delay and the longest one. The
// short delays let a reconnect happen within a test's wait.
const ConnectionTiming fastTiming{std::chrono::seconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(50)};

QJsonObject documentArgs(const QString &title)
{
    // Each call makes a new id, so two calls with one title describe two documents. A test that
    // wants to edit a document must keep the object and send it again with the same id.
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"title", title},
            {"content", title + "\nBody"},
            {"folderPath", ""},
            {"version", 1},
            {"suggestionsDisabled", false}};
}

// Turns the expected failure into its text for comparing. Other exception types pass through and
// fail the test, and a call that succeeds gives a text that no expectation here matches.
QString failureOf(QCoro::Task<QJsonValue> call)
{
    try {
        runTask(std::move(call));
    } catch (const BackendClientError &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

/// Passes a client's channel through, keeping what went each way.
class RecordingChannel : public MessageChannel
{
public:
    // The two lists are kept by reference, so they must outlive the channel; the fixture owns them
    // and the clients are locals of the test bodies.
    RecordingChannel(MessageChannel *inner, QList<QJsonObject> &sent, QList<QJsonObject> &received, QObject *parent)
        : MessageChannel(parent), m_inner(inner), m_sent(sent)
    {
        // Makes the wrapped channel a child, so it is deleted together with this one.
        inner->setParent(this);
        connect(inner, &MessageChannel::opened, this, &MessageChannel::opened);
        connect(inner, &MessageChannel::closed, this, &MessageChannel::closed);
        // The message is recorded before it is passed on, so whatever reacts to it already finds
        // it in the list. The parameter hides the signal of the same name, hence this->received.
        connect(inner, &MessageChannel::received, this, [this, &received](const QJsonObject &message) {
            received.append(message);
            Q_EMIT this->received(message);
        });
    }
    void open() override { m_inner->open(); }
    void send(const QJsonObject &message) override
    {
        // Recorded before sending, so a request is in the list before anything its sending sets
        // off.
        m_sent.append(message);
        m_inner->send(message);
    }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }

private:
    // Not deleted here: the constructor made it a child object.
    MessageChannel *m_inner;
    QList<QJsonObject> &m_sent;
};

enum class Transport { inProcess, webSocket };

// GoogleTest finds this overload through the argument's namespace and prints the name in its
// messages.
void PrintTo(Transport transport, std::ostream *out)
{
    *out << (transport == Transport::inProcess ? "in-process" : "WebSocket");
}

// Gives a login task the result type that failureOf takes. The task is moved into the coroutine's
// own parameter, so it lives until it has been awaited; a failed login throws out of the co_await
// and the null value is never returned.
QCoro::Task<QJsonValue> loginThenNothing(QCoro::Task<void> login)
{
    co_await std::move(login);
    co_return QJsonValue();
}

/// A backend server on 127.0.0.1 and clients that reach it in-process or over its WebSocket.
class EndToEndTest : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        startServer(0);
    }

    // Uses the same directory each time, so data written before a restart is still there after it.
    // The listen options are read here; a test that changes them has to restart the server for
    // them to count.
    void startServer(quint16 port)
    {
        server = std::make_unique<BackendServer>(m_dir.path());
        // The port really bound, which differs from the argument when that is 0.
        m_port = server->listen(QHostAddress::LocalHost, port, listenOptions);
    }

    void restartServer()
    {
        // The old server must be gone before the new one starts, because both use the same port
        // and the same directory.
        server.reset();
        startServer(m_port);
    }

    MessageChannel *openChannel(QObject *parent)
    {
        // Runs for each connection a client opens, so the two lists cover reconnects and all
        // clients of a test together.
        return new RecordingChannel(innerChannel(), sent, received, parent);
    }

    // Looks up the port and the server at the time of the call, so a client that reconnects after
    // a restart reaches the new server.
    MessageChannel *innerChannel()
    {
        if (GetParam() == Transport::webSocket)
            return new WebSocketChannel(QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
        if (localPartBytes)
            return server->openChannel(nullptr, *localPartBytes);
        return server->openChannel(nullptr);
    }

    // The channel factory captures the fixture, so a client must not outlive it.
    std::unique_ptr<ProtocolBackendClient> client(CredentialSource credentials)
    {
        return std::make_unique<ProtocolBackendClient>([this](QObject *parent) { return openChannel(parent); },
                                                       std::move(credentials), fastTiming);
    }

    // Takes a token straight from the server and finishes the login before returning, so the test
    // starts with a connected client. A failed login throws into the test.
    std::unique_ptr<ProtocolBackendClient> signedInClient(const QString &user)
    {
        auto signedIn = client(tokenSource(server->issueSessionToken(user, user + "@example.com")));
        runTask(signedIn->loginFromCache());
        return signedIn;
    }

    // Keeps the order of the list, so the last match is the latest message.
    QList<QJsonObject> messagesOfType(const QList<QJsonObject> &messages, const QString &type) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &message : messages) {
            if (message.value("type").toString() == type)
                found.append(message);
        }
        return found;
    }

    /// The caller's documents as a one-shot query gives them.
    QJsonValue documentsOf(const QString &user)
    {
        // Asks the core directly, past channels and client, so the expected value does not depend
        // on the protocol under test.
        return runTask(server->core().call(Identity{user}, FunctionKind::query, "documents:getDocuments", {}));
    }

    QTemporaryDir m_dir;
    ListenOptions listenOptions;
    /// The part size of in-process channels; the server's own channels when none.
    std::optional<qint64> localPartBytes;
    // Declared after the directory and so destroyed before it, which means the server is gone when
    // the directory is removed.
    std::unique_ptr<BackendServer> server;
    quint16 m_port = 0;
    QList<QJsonObject> sent;
    QList<QJsonObject> received;
};

TEST_P(EndToEndTest, LoginAcceptsValidTokensAndRefusesOthers)
{
    auto valid = client(tokenSource(server->issueSessionToken("user_a", "user_a@example.com")));
    std::vector<State> states;
    // Connected before the first login, or the change to connecting would be missed.
    QObject::connect(valid.get(), &BackendClient::connectionStateChanged,
                     [&](State state) { states.push_back(state); });
    runTask(valid->loginFromCache());
    // The client is already connected, so this second login must not add states: the list stays at
    // connecting, connected.
    runTask(valid->login());
    EXPECT_EQ(states, (std::vector<State>{State::connecting, State::connected}));

    // The source hands this token over without complaint, so the refusal has to come from the
    // backend and reach the caller as the client's error type.
    auto forged = client(tokenSource("v1.forged.token"));
    try {
        runTask(forged->login());
        ADD_FAILURE() << "a forged token was accepted";
    } catch (const BackendClientError &error) {
        EXPECT_TRUE(error.message().contains("refused")) << error.message().toStdString();
    }

    auto signedOut = client({[] { return refuseSignIn(); }, [] { return refuseSignIn(); }, [] { return nothing(); }});
    // The source's exception comes through login unchanged, not wrapped in a BackendClientError.
    EXPECT_THROW(runTask(signedOut->loginFromCache()), SourceError);
    EXPECT_EQ(signedOut->connectionState(), State::disconnected);
}

TEST_P(EndToEndTest, SubscriptionDeliversTheCurrentValueThenEachChange)
{
    auto writer = signedInClient("user_a");
    AsyncStream<QJsonValue> documents = writer->subscribe("documents:getDocuments", std::nullopt);
    // A new directory holds no documents, and the subscription still delivers that as an empty
    // list instead of waiting for the first write.
    EXPECT_EQ(runTask(documents.next()), std::optional<QJsonValue>(QJsonArray()));

    runTask(writer->mutation("documents:upsertDocument", documentArgs("Hello")));
    const std::optional<QJsonValue> changed = runTask(documents.next());
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->toArray().size(), 1);
    EXPECT_EQ(changed->toArray().at(0).toObject().value("title").toString(), "Hello");
}

TEST_P(EndToEndTest, DroppingTheStreamUnsubscribes)
{
    auto reader = signedInClient("user_a");
    {
        AsyncStream<QJsonValue> documents = reader->subscribe("documents:getDocuments", std::nullopt);
        runTask(documents.next());
    }
    // The latest subscribe message belongs to the stream just dropped; the unsubscribe message
    // must carry the same id to release the right query.
    const QJsonValue requestId = messagesOfType(sent, "subscribe").constLast().value("requestId");
    // Nothing has run the event loop since the scope ended, so dropping the stream must itself
    // have sent the message.
    const QList<QJsonObject> unsubscribes = messagesOfType(sent, "unsubscribe");
    ASSERT_EQ(unsubscribes.size(), 1);
    EXPECT_EQ(unsubscribes.first().value("requestId"), requestId);

    // A write the released query reads, then a round trip that the backend answers after re-evaluating.
    const qsizetype valuesBefore = messagesOfType(received, "value").size();
    runTask(reader->mutation("documents:upsertDocument", documentArgs("Later")));
    runTask(reader->mutation("users:ensureUser", QJsonObject{{"clerkId", "user_a"}, {"email", "a@example.com"}}));
    EXPECT_EQ(messagesOfType(received, "value").size(), valuesBefore);
}

TEST_P(EndToEndTest, CallsGiveResultsAndTheBackendsErrors)
{
    auto caller = signedInClient("user_a");
    // The address is an HTTP one with the server's own port for both transports, as image bytes
    // are uploaded over HTTP even when calls stay in-process.
    const QJsonValue uploadUrl = runTask(caller->mutationWithResult("images:generateUploadUrl", std::nullopt));
    EXPECT_TRUE(uploadUrl.toString().startsWith(QStringLiteral("http://127.0.0.1:%1/api/storage/upload/").arg(m_port)))
        << uploadUrl.toString().toStdString();

    EXPECT_EQ(failureOf(caller->mutationWithResult("nothing:here", std::nullopt)), "Unknown function \"nothing:here\"");
    // The function exists but is called as the wrong kind; the backend must refuse it instead of
    // running it.
    EXPECT_TRUE(failureOf(caller->action("documents:upsertDocument", documentArgs("A"))).contains("is a mutation"));
    // The clerkId argument differs from user_a, the user the session token was issued for.
    EXPECT_TRUE(failureOf(caller->mutationWithResult("users:ensureUser", QJsonObject{{"clerkId", "someone_else"},
                                                                                     {"email", "x@example.com"}}))
                    .contains("not the signed-in user"));

    // Subscribing itself succeeds; the backend's error arrives when the first value is asked for.
    AsyncStream<QJsonValue> unknown = caller->subscribe("nothing:here", std::nullopt);
    try {
        runTask(unknown.next());
        ADD_FAILURE() << "an unknown query delivered a value";
    } catch (const BackendClientError &error) {
        EXPECT_EQ(error.message(), "Unknown function \"nothing:here\"");
    }
}

TEST_P(EndToEndTest, ReconnectsAuthenticatesAndSubscribesAgainAfterTheServerCloses)
{
    auto reader = signedInClient("user_a");
    AsyncStream<QJsonValue> documents = reader->subscribe("documents:getDocuments", std::nullopt);
    runTask(documents.next());
    // Filled only from here on, after the login, so its first entry is what the restart caused.
    std::vector<State> states;
    QObject::connect(reader.get(), &BackendClient::connectionStateChanged,
                     [&](State state) { states.push_back(state); });

    restartServer();
    // Both conditions are needed: right after the restart the client may still report connected
    // because it has not yet noticed the loss.
    ASSERT_TRUE(waitUntil([&] { return !states.empty() && reader->connectionState() == State::connected; }));
    EXPECT_EQ(states.front(), State::disconnected);

    runTask(reader->mutation("documents:upsertDocument", documentArgs("After")));
    // The restart may bring the empty list once more before the write shows. In that case the next
    // value is the one with the document; otherwise this first one already has it.
    std::optional<QJsonValue> value = runTask(documents.next());
    if (value && value->toArray().isEmpty()) // the current value again, delivered on subscribing anew
        value = runTask(documents.next());
    ASSERT_TRUE(value);
    ASSERT_EQ(value->toArray().size(), 1);
    EXPECT_EQ(value->toArray().at(0).toObject().value("title").toString(), "After");
}

TEST_P(EndToEndTest, LostConnectionFailsWaitingCallsAndNewSubscriptions)
{
    auto caller = signedInClient("user_a");
    AsyncStream<QJsonValue> documents = caller->subscribe("documents:getDocuments", std::nullopt);
    // The task is kept without being awaited, so the call is still waiting when the server goes
    // away.
    QCoro::Task<QJsonValue> waiting = caller->mutationWithResult("images:generateUploadUrl", std::nullopt);
    server.reset();

    EXPECT_TRUE(failureOf(std::move(waiting)).startsWith("The connection to the backend was lost"));
    // This stream has not delivered a value yet, so it fails with the lost connection. In the
    // reconnect test above the stream had delivered one, and there it carries on after the
    // restart.
    EXPECT_THROW(runTask(documents.next()), BackendClientError);
    EXPECT_EQ(caller->connectionState(), State::disconnected);
}

TEST_P(EndToEndTest, LogoutEndsSubscriptionsAndForgetsTheSession)
{
    auto user = signedInClient("user_a");
    AsyncStream<QJsonValue> documents = user->subscribe("documents:getDocuments", std::nullopt);
    runTask(documents.next());

    runTask(user->logout());
    // Logging out ends the stream in an orderly way: next() gives no value, where a lost
    // connection would throw.
    EXPECT_EQ(runTask(documents.next()), std::nullopt);
    EXPECT_EQ(user->connectionState(), State::disconnected);
    // The credential source would still give its token if asked, so this also shows that a call
    // after logout does not sign in again by itself.
    EXPECT_EQ(failureOf(user->mutationWithResult("documents:upsertDocument", documentArgs("A"))), "Not authenticated");
}

TEST_P(EndToEndTest, ListsThatComeInPartsAndAsPatchesGiveTheClientTheBackendsList)
{
    listenOptions.limits.valuePartBytes = 700; // two records of the documents below
    // WebSocket channels take the part size from the listen options, in-process ones from this
    // field; both get 700 so that the two transports split alike.
    localPartBytes = 700;
    // The server already listening was started with the earlier options, so the new limit needs a
    // restart, and that before the client connects.
    restartServer();
    auto user = signedInClient("user_a");
    QList<QJsonObject> documents;
    for (int i = 0; i < 7; ++i) {
        documents.append(documentArgs(QStringLiteral("Document %1").arg(i)));
        // Fills the seven documents with 300 characters each, from 'a' for the first to 'g' for
        // the last, so that mixed-up records would show.
        documents.last().insert("content", QString(300, QLatin1Char('a' + i)));
        runTask(user->mutation("documents:upsertDocument", documents.last()));
    }
    AsyncStream<QJsonValue> list = user->subscribe("documents:getDocuments", std::nullopt);
    EXPECT_EQ(runTask(list.next()), std::optional<QJsonValue>(documentsOf("user_a")));

    // Sends a changed copy under the same id, so the backend updates the document instead of
    // adding one. The stored original keeps its first content and version 1.
    const auto edit = [&](int index) {
        QJsonObject document = documents[index];
        document.insert("content", QStringLiteral("Edited"));
        document.insert("version", 2);
        runTask(user->mutation("documents:upsertDocument", document));
    };
    const struct
    {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"the newest document edited", [&] { edit(6); }},
        {"the oldest document edited", [&] { edit(0); }},
        {"a document deleted",
         [&] { runTask(user->mutation("documents:deleteDocumentByUUID", QJsonObject{{"uuid", documents[3]["id"]}})); }},
        {"every document changed at once",
         [&] {
             // This statement goes round the backend's functions, and the new document after it
             // goes through them. The single value read below must hold both: the changed titles
             // and the added document.
             server->core().database().exec("UPDATE documents SET title = title || ' again'");
             runTask(user->mutation("documents:upsertDocument", documentArgs("Newer")));
         }},
    };
    // The changes build on each other over one subscription, so a patch applied wrongly would also
    // spoil the comparisons after it.
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        change.change();
        EXPECT_EQ(runTask(list.next()), std::optional<QJsonValue>(documentsOf("user_a")));
    }
    // The first list and the last patch, each of four records or more, came in parts.
    EXPECT_GE(messagesOfType(received, "valuePart").size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Transports, EndToEndTest, ::testing::Values(Transport::inProcess, Transport::webSocket),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the hyphenated text from PrintTo cannot serve here.
                             return std::string(info.param == Transport::inProcess ? "InProcess" : "WebSocket");
                         });

/// A backend server on 127.0.0.1 for the tests that speak HTTP or raw WebSocket to it.
class BackendFrontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        server = std::make_unique<BackendServer>(m_dir.path());
        port = server->listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    /// The finished reply; its status code tells the route's answer.
    std::unique_ptr<QNetworkReply> finished(QNetworkReply *reply)
    {
        // The network manager leaves deleting a reply to its user, so the pointer takes it over
        // before the wait can fail.
        std::unique_ptr<QNetworkReply> owned(reply);
        // When the wait runs out, this records a failure and the unfinished reply is still
        // returned.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        return owned;
    }

    // Gives 0 when no HTTP answer came, since the attribute is then unset; a refused connection
    // therefore shows as a wrong status.
    int status(QNetworkReply &reply) const { return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    QTemporaryDir m_dir;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
    QNetworkAccessManager network;
};

TEST_F(BackendFrontTest, ListensOnlyOnTheAddressAsked)
{
    EXPECT_EQ(server->core().httpBaseUrl(), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
    EXPECT_FALSE(other.waitForConnected(2000));
}

TEST_F(BackendFrontTest, RoutesAnswerWithTheirStatus)
{
    struct Case
    {
        QByteArray method;
        QString path;
        int status;
    };
    // The order of the checks shows here: a GET to the upload route is answered 405 for its method
    // although its token is unknown too, and only the POST gets as far as the token's 403.
    const Case cases[] = {
        {"GET", "/", 404},
        {"GET", "/api/unknown", 404},
        {"GET", "/ws", 426},
        {"GET", "/api/storage/download/unknown-token", 404},
        {"GET", "/api/storage/upload/some-token", 405},
        {"POST", "/api/storage/upload/unknown-token", 403},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.path.toStdString());
        QNetworkRequest request(url(item.path));
        // A GET carries no body: one would be refused (413) before the route is looked at.
        const QByteArray body = item.method == "GET" ? QByteArray() : QByteArray("body");
        auto reply = finished(network.sendCustomRequest(request, item.method, body));
        EXPECT_EQ(status(*reply), item.status);
    }
}

TEST_F(BackendFrontTest, UploadStoresTheBytesForTheTokensUser)
{
    const QString token = server->core().images().issueUploadToken("user_a");
    // Eight leading bytes and 64 of filler, 72 in all. The upload is expected to succeed although
    // the filler is no image data.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
    QNetworkRequest request(url("/api/storage/upload/" + token));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
    auto reply = finished(network.post(request, png));
    ASSERT_EQ(status(*reply), 200);
    EXPECT_FALSE(QJsonDocument::fromJson(reply->readAll()).object().value("storageId").toString().isEmpty());
}

TEST_F(BackendFrontTest, UploadOverTheStorageLimitIsAnsweredWithWhy)
{
    ImageStore &images = server->core().images();
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
    // The limit is the size of one image, 72 bytes. The first upload fills it exactly and is
    // stored; the second would bring the total to 144 and is refused, although its bytes are the
    // same.
    images.setStorageLimit(png.size());
    ASSERT_EQ(images.acceptUpload(images.issueUploadToken("user_a"), png).status,
              ImageStore::UploadResult::Status::stored);

    // A second token is issued for this upload, so the refusal can only be about storage and not
    // about a token already used.
    QNetworkRequest request(url("/api/storage/upload/" + images.issueUploadToken("user_a")));
    auto reply = finished(network.post(request, png));
    EXPECT_EQ(status(*reply), 507);
    EXPECT_TRUE(reply->readAll().startsWith("Storage limit reached: "));
}

TEST_F(BackendFrontTest, WebSocketRefusesUnreadableAndOversizedFrames)
{
    QWebSocket socket;
    QList<QJsonObject> answers;
    // Frames go out as text below, but the server's answers are read as binary frames.
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [&](const QByteArray &frame) { answers.append(QJsonDocument::fromJson(frame).object()); });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.sendTextMessage(QJsonDocument(QJsonObject{{"type", "authenticate"},
                                                     {"token", server->issueSessionToken("user_a", "a@example.com")}})
                               .toJson());
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
    // Taking the answer out empties the list, so the next wait ends only with a new answer.
    ASSERT_EQ(answers.takeFirst().value("type").toString(), "authenticated");

    socket.sendTextMessage("{not json");
    ASSERT_TRUE(waitUntil([&] { return !answers.isEmpty(); }));
    // An unreadable frame gets an answer and leaves the connection open: the close code checked at
    // the end belongs to the next frame.
    EXPECT_EQ(answers.first().value("type").toString(), "protocolError");

    // One character over the limit; 'x' is a single byte in UTF-8, so characters and bytes count
    // the same.
    socket.sendTextMessage(QString(qsizetype(FrontLimits().maxFrameBytes) + 1, QLatin1Char('x')));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

TEST_F(BackendFrontTest, ConnectorBuildsClientsForEachKindOfAddress)
{
    const QString token = server->issueSessionToken("user_a", "user_a@example.com");
    DefaultBackendConnector connector(server.get());
    // The address "local:" leads to the server handed to the connector; the other two reach the
    // same server through its port, whether written as http or ws.
    for (const QString &address : {QStringLiteral("local:"), QStringLiteral("http://127.0.0.1:%1").arg(port),
                                   QStringLiteral("ws://localhost:%1").arg(port)}) {
        SCOPED_TRACE(address.toStdString());
        auto client = connector.createClient(address, tokenSource(token));
        runTask(client->loginFromCache());
        EXPECT_EQ(client->connectionState(), State::connected);
    }

    // Building the client works even for this address; the refusal comes with the login, which is
    // why only that stands in the try block.
    auto remote = connector.createClient("ws://example.com", tokenSource(token));
    try {
        runTask(remote->loginFromCache());
        ADD_FAILURE() << "ws:// to another computer was used";
    } catch (const BackendClientError &error) {
        EXPECT_TRUE(error.message().contains("only allowed to this computer")) << error.message().toStdString();
    }

    DefaultBackendConnector withoutEmbedded;
    // Without a server of its own the connector has nothing for "local:" to lead to, and here
    // creating the client throws already.
    EXPECT_THROW(withoutEmbedded.createClient("local:", tokenSource(token)), BackendClientError);
}

TEST(BackendClientRobustness, SkipsMessagesItCannotUse)
{
    QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    // Declared after the server and so destroyed first. The server is the socket's parent and
    // would otherwise delete it before this pointer does so again.
    std::unique_ptr<QWebSocket> peer;
    QObject::connect(&fake, &QWebSocketServer::newConnection, [&] {
        peer.reset(fake.nextPendingConnection());
        QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
            const QJsonObject request = QJsonDocument::fromJson(frame).object();
            // The first two frames are not JSON objects. The others are, but with a wrong type, an
            // unusable, unknown or missing request id, or an answer to something the client never
            // asked.
            const char *const garbage[] = {"not json",
                                           "[1, 2]",
                                           R"({"type": 42})",
                                           R"({"type": "value", "requestId": "x"})",
                                           R"({"type": "result", "requestId": 999, "value": 1})",
                                           R"({"type": "error"})",
                                           R"({"type": "authenticated"})",
                                           R"({"type": "protocolError"})"};
            for (const char *frame : garbage)
                peer->sendTextMessage(frame);
            // The real answer comes last and echoes the request's id, so the call succeeds only if
            // the client got past every frame before it.
            const QJsonObject answer{{"type", "result"}, {"requestId", request.value("requestId")}, {"value", "ok"}};
            peer->sendTextMessage(QString::fromUtf8(QJsonDocument(answer).toJson()));
        });
    });

    // Set up before the client, so that its log lines are caught from the start.
    LogCapture log;
    ProtocolBackendClient client(
        [url = QStringLiteral("ws://127.0.0.1:%1").arg(fake.serverPort())](QObject *parent) {
            return new WebSocketChannel(url, parent);
        },
        tokenSource("unused"), fastTiming);
    EXPECT_EQ(runTask(client.mutationWithResult("any:thing", std::nullopt)), QJsonValue("ok"));
    EXPECT_EQ(client.connectionState(), State::connected);
    // Every frame from the client sets off the whole list again, so a count of exactly two also
    // shows that it sent a single request.
    EXPECT_EQ(log.lines().filter("not a JSON object").size(), 2) << log.lines().join("\n").toStdString();
}

TEST(BackendClientRobustness, PartsAndPatchesMakeTheValueOrEndTheSubscriptionWhenTheyDoNotFit)
{
    // Each case gives the frames sent on subscribing, the values expected from them and whether
    // the stream then fails. In the second case the patch without an order only replaces b, so the
    // list stays a, b. The next patch orders c, b: c comes from the part ahead of it, b keeps n =
    // 2 from the patch before, and a drops out because the order does not name it.
    const struct
    {
        const char *name;
        QList<const char *> frames; // "RID" stands for the subscription's request id
        QList<const char *> values; // what the stream gives, as JSON
        bool fails;
    } cases[] = {
        {"parts ahead of a value",
         {R"({"type":"valuePart","requestId":RID,"records":[{"_id":"a"}]})",
          R"({"type":"valuePart","requestId":RID,"records":[{"_id":"b"}]})",
          R"({"type":"value","requestId":RID,"value":[{"_id":"c"}]})"},
         {R"([{"_id":"a"},{"_id":"b"},{"_id":"c"}])"},
         false},
        {"a patch without an order, and one in parts",
         {R"({"type":"value","requestId":RID,"value":[{"_id":"a","n":1},{"_id":"b","n":1}]})",
          R"({"type":"value","requestId":RID,"patch":{"changed":[{"_id":"b","n":2}]}})",
          R"({"type":"valuePart","requestId":RID,"records":[{"_id":"c","n":1}]})",
          R"({"type":"value","requestId":RID,"patch":{"order":["c","b"],"changed":[]}})"},
         {R"([{"_id":"a","n":1},{"_id":"b","n":1}])", R"([{"_id":"a","n":1},{"_id":"b","n":2}])",
          R"([{"_id":"c","n":1},{"_id":"b","n":2}])"},
         false},
        {"a part whose records are no list", {R"({"type":"valuePart","requestId":RID,"records":{"_id":"a"}})"}, {},
         true},
        {"parts ahead of a value that is no list",
         {R"({"type":"valuePart","requestId":RID,"records":[{"_id":"a"}]})",
          R"({"type":"value","requestId":RID,"value":5})"},
         {},
         true},
        {"a patch without an order that names a record the list lacks",
         {R"({"type":"value","requestId":RID,"value":[{"_id":"a"}]})",
          R"({"type":"value","requestId":RID,"patch":{"changed":[{"_id":"z"}]}})"},
         {R"([{"_id":"a"}])"},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
        ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
        std::unique_ptr<QWebSocket> peer;
        QObject::connect(&fake, &QWebSocketServer::newConnection, [&] {
            peer.reset(fake.nextPendingConnection());
            QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray &frame) {
                const QJsonObject request = QJsonDocument::fromJson(frame).object();
                // Other requests get no reply, so the scripted frames are sent once per
                // subscription.
                if (request.value("type") != QJsonValue("subscribe"))
                    return;
                // The placeholder stands unquoted in the frames, so the id goes in as a JSON
                // number.
                const QByteArray requestId = QByteArray::number(request.value("requestId").toInteger());
                for (const char *reply : c.frames)
                    peer->sendBinaryMessage(QByteArray(reply).replace("RID", requestId));
            });
        });
        ProtocolBackendClient client(
            [url = QStringLiteral("ws://127.0.0.1:%1").arg(fake.serverPort())](QObject *parent) {
                return new WebSocketChannel(url, parent);
            },
            tokenSource("unused"), fastTiming);
        AsyncStream<QJsonValue> stream = client.subscribe("any:list", std::nullopt);
        for (const char *expected : c.values)
            EXPECT_EQ(runTask(stream.next()), std::optional<QJsonValue>(QJsonDocument::fromJson(expected).array()));
        // The values before the bad frame must still arrive; only the read after them throws. In
        // the last case the list with a is delivered first, then the patch for z fails because
        // without an order a new record has no place in the list.
        if (c.fails) {
            EXPECT_THROW(runTask(stream.next()), BackendClientError);
        }
    }
}

TEST(BackendClientRobustness, ARefusedConnectionFailsTheCall)
{
    quint16 closedPort = 0;
    {
        // Listening briefly yields a port number that was free; the end of the scope closes it
        // again, so the connection below is refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    ProtocolBackendClient client(
        [url = QStringLiteral("ws://127.0.0.1:%1").arg(closedPort)](QObject *parent) {
            return new WebSocketChannel(url, parent);
        },
        tokenSource("unused"));
    EXPECT_TRUE(failureOf(client.action("any:thing", std::nullopt)).startsWith("Cannot connect to the backend"));
}

TEST(BackendClientRobustness, AnUnansweredHandshakeTimesOut)
{
    // The system completes TCP connections to a listening socket, but nothing here answers the
    // WebSocket handshake, so only the client's own time limit can end the attempt.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    ProtocolBackendClient client(
        [url = QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort())](QObject *parent) {
            return new WebSocketChannel(url, parent);
        },
        tokenSource("unused"), ConnectionTiming{std::chrono::milliseconds(50), fastTiming.firstRetryDelay,
                                                fastTiming.maxRetryDelay});
    // With the limit cut from 5 seconds to 50 milliseconds the test ends quickly, and the text
    // tells a timeout from the refusal in the test before.
    EXPECT_EQ(failureOf(loginThenNothing(client.loginFromCache())), "Cannot connect to the backend (timed out)");
    EXPECT_EQ(client.connectionState(), State::disconnected);
}

} // namespace
