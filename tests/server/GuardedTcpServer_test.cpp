/*
 * Runs a BackendServer on a loopback port and drives its network front with raw HTTP and WebSocket
 * clients, to check what it refuses, when, and what it still serves under load. A test that needs
 * its own limits restarts the server with them, sends requests whose sizes or timing lie just
 * inside or outside a limit, and reads back the statuses and whether the connection was closed.
 * The tests cover framing and size, body budgets, pipelining and upgrades, connection caps, and
 * timeouts. Pauses between steps fix the order in which the server sees them.
 */
#include "server/AccountService.h"
#include "server/BackendServer.h"
#include "server/GuardedTcpServer.h"
#include "server/ImageStore.h"
#include "server/LlmTranscription.h"

#include "FrontClients.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

/// A POST request; fields are further header lines, each ended by CR LF.
QByteArray post(const QByteArray &path, const QByteArray &body, const QByteArray &fields = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Inside this namespace the name hides the json() function of FrontClients.h, so the tests here
// cannot call that function without qualifying it.
const QByteArray json = "Content-Type: application/json\r\n";

QByteArray get(const QByteArray &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Ends after the blank line and sends none of the body it declares, so an answer shows that the
// server judged the head alone. The token in the path is not a valid one; the test of the
// connection caps replaces it with a real ticket.
QByteArray postHeadDeclaring(qint64 length)
{
    return "POST /api/storage/upload/some-token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
           + QByteArray::number(length) + "\r\n\r\n";
}

/// A complete GET whose header block, blank line included, is exactly `size` bytes long.
QByteArray getWithHeaderBlockOf(qsizetype size)
{
    // The fixed parts take 50 and 4 bytes, so a size of 200 gets 146 bytes of filler. Sizes under
    // 54 cannot be met.
    const QByteArray start = "GET /unknown HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

// There is no Host field here, so that count is the exact number of fields the server sees.
QByteArray getWithFields(int count)
{
    QByteArray request = "GET /unknown HTTP/1.1\r\n";
    for (int index = 0; index < count; ++index)
        request += "X-Field-" + QByteArray::number(index) + ": x\r\n";
    return request + "\r\n";
}

// Holds one server and its data folder for each test. SetUp starts it with the default limits; a
// test that needs others calls restartWith() before it opens a connection, as that ends the old
// server and may change the port.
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
    void restartWith(const FrontLimits &limits) { restartWith(ListenOptions{.limits = limits}); }

    void restartWith(const ListenOptions &options)
    {
        // The old server goes first, so that two never work on the same data folder. The folder
        // stays, and port 0 lets the system choose a free port, so the number has to be stored
        // again.
        server.reset();
        server = std::make_unique<BackendServer>(m_dir.path());
        port = server->listen(QHostAddress::LocalHost, 0, options);
    }

    /// A ticket for one upload, valid now.
    QByteArray uploadTicket() { return server->core().images().issueUploadToken(QStringLiteral("user_a")).toLatin1(); }

    /// Another user's small upload, and grace's sign-in, from an address of their own, are both answered with 200.
    void expectASmallUploadAndASignInTakenFromAnotherAddress()
    {
        // The tests that call this hold no connection from the address ending in 9, so the two
        // requests draw on a share that is still untouched. The account signed in below must exist
        // already; both callers create it first.
        RawConnection upload(port, QHostAddress(QStringLiteral("127.0.0.9")));
        // A failed ASSERT leaves only this helper, which is why its callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(upload.connected());
        // The body begins with the PNG signature because an upload of plain filler is answered
        // 415, as RequestsAtTheLimitsReachTheirRoutes shows.
        upload.send(post("/api/storage/upload/" + uploadTicket(),
                         QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64 * 1024, 'p')));
        ASSERT_TRUE(upload.answered(1));
        EXPECT_EQ(upload.statuses(), QList<int>{200});

        RawConnection signIn(port, QHostAddress(QStringLiteral("127.0.0.9")));
        ASSERT_TRUE(signIn.connected());
        signIn.send(post("/api/auth/sign-in", R"({"email":"grace@example.com","password":"correct horse"})", json));
        ASSERT_TRUE(signIn.answered(1));
        EXPECT_EQ(signIn.statuses(), QList<int>{200});
    }

    /// An Authorization field with a valid session token.
    QByteArray bearerField() const
    {
        return "Authorization: Bearer "
               + server->issueSessionToken(QStringLiteral("ada"), QStringLiteral("ada@example.com")).toLatin1()
               + "\r\n";
    }

    /// Creates an account with the code its sign-up mailed to the data folder's outbox.
    void createAccount(const QString &email, const QString &password)
    {
        // signUp() is a task, so runTask() waits for it to finish. Its reply carries the signUpId,
        // while the code reaches the test only through the mail.
        const AccountReply started = runTask(server->accounts().signUp(
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, QStringLiteral("127.0.0.1")));
        const QDir outbox(QDir(m_dir.path()).filePath(QStringLiteral("outbox")));
        const QStringList mails = outbox.entryList(QDir::Files, QDir::Name);
        // The mails are sorted by name and the last one is taken as the newest. With an empty
        // outbox value() gives a default name, so the open() below fails and ends the helper.
        QFile mail(outbox.filePath(mails.value(mails.size() - 1)));
        ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
        static const QRegularExpression code(QStringLiteral("code is ([0-9]{6})"));
        const AccountReply verified = server->accounts().verifySignUp(
            {{QStringLiteral("signUpId"), started.body.value(QStringLiteral("signUpId"))},
             {QStringLiteral("code"), code.match(QString::fromUtf8(mail.readAll())).captured(1)}},
            QStringLiteral("127.0.0.1"));
        ASSERT_EQ(verified.status, 200);
    }

    /// Sends a request's head and the first byte of its body from the address, and leaves the rest unsent. When
    /// `settle`, waits for the server to have judged the head, so that the next request comes after it.
    std::unique_ptr<RawConnection> startSlowBody(const char *from, const QByteArray &path, qint64 length,
                                                 bool settle = true)
    {
        // The connection is on the heap because its socket handler holds its address while callers
        // move the pointer into lists. They must also keep it alive, as closing it gives the held
        // bytes back.
        auto connection = std::make_unique<RawConnection>(port, QHostAddress(QString::fromLatin1(from)));
        EXPECT_TRUE(connection->connected());
        connection->send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                         + QByteArray::number(length) + "\r\n\r\nx");
        // A condition that is never true makes waitUntil() run for its whole limit: a pause of 100
        // ms in which events are still handled. The tests below use the same form wherever they
        // need time to pass.
        if (settle)
            waitUntil([] { return false; }, 100ms);
        return connection;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
};

// Each case must end the same way: one answer with its status and "Connection: close", then the
// connection closed. Comparing the whole list of statuses also shows that nothing behind the bad
// head was answered as a further request.
TEST_F(GuardedTcpServerTest, RefusesRequestsThatAreTooLargeOrNotFramedByALength)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    // A length of twenty digits fits no 64-bit number, yet it is answered as too large and not as
    // malformed, unlike "5x". Two lengths are refused although they agree. In the case of newlines
    // no request line has begun at all, which shows that leading blank lines count towards the
    // header limit.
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

// Only heads are sent, so each answer must come from the head: its route, its token or ticket, and
// the declared length. The requests for 10 bytes are small enough to test the token alone. The
// unknown ticket gets 403 with a length over the small limit, as that limit does not apply to
// uploads.
TEST_F(GuardedTcpServerTest, ABodyIsRefusedByItsRouteBeforeAnyOfItIsRead)
{
    const QByteArray ticket = uploadTicket();
    struct Case
    {
        const char *name;
        QByteArray head;
        int status;
    };
    const auto headOf = [](const QByteArray &method, const QByteArray &path, qint64 length) {
        return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(length)
               + "\r\n\r\n";
    };
    const qint64 small = FrontLimits{}.maxSmallBodyBytes;
    // In the cases with a token, replace() puts the Authorization field in front of Host, the one
    // place in the head where that text occurs.
    const Case cases[] = {
        {"a body on a GET", headOf("GET", "/unknown", 1), 413},
        {"a body on a download", headOf("GET", "/api/storage/download/some-token", 1), 413},
        {"a body on a WebSocket route without the upgrade", headOf("GET", "/ws", 1), 413},
        {"an account request over its limit", headOf("POST", "/api/auth/sign-in", small + 1), 413},
        {"an unknown route over the small limit", headOf("POST", "/unknown", small + 1), 413},
        {"a chat request over its limit",
         headOf("POST", "/api/llm/chat-stream", FrontLimits{}.maxChatBodyBytes + 1)
             .replace("Host:", bearerField() + "Host:"),
         413},
        {"a chat request without a session token", headOf("POST", "/api/llm/chat-stream", 10), 401},
        {"a recording with a token that is not valid",
         headOf("POST", "/api/llm/transcribe", 10).replace("Host:", "Authorization: Bearer forged\r\nHost:"), 401},
        {"a recording whose token is not a bearer token",
         headOf("POST", "/api/llm/transcribe", 10).replace("Host:", bearerField().replace("Bearer", "Basic") + "Host:"),
         401},
        {"an upload without a valid ticket", headOf("POST", "/api/storage/upload/unknown-token", small + 1), 403},
        {"an upload over the upload limit",
         headOf("POST", "/api/storage/upload/" + ticket, ImageStore::maxUploadBytes + 1), 413},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(item.head);
        EXPECT_TRUE(connection.closed());
        EXPECT_EQ(connection.statuses(), QList<int>{item.status});
        EXPECT_TRUE(connection.received().contains("\r\nConnection: close\r\n"));
    }
    // The last case used this valid ticket and was refused for its length. The ticket must survive
    // that, so that the client can still use it for a smaller file.
    EXPECT_TRUE(server->core().images().uploadTokenUser(QString::fromLatin1(ticket))) << "refused unread";
}

TEST_F(GuardedTcpServerTest, ABodyMustKeepUpAMinimumRate)
{
    FrontLimits limits;
    limits.bodyGrace = 1000ms;
    limits.minBodyBytesPerSecond = 1000; // 100 bytes: 1.1 s in all
    limits.idleTimeout = 10s;
    restartWith(limits);
    const QByteArray request = post("/api/auth/unknown", QByteArray(100, 'x'));
    const QByteArray head = request.first(request.size() - 100);
    struct Case
    {
        const char *name;
        qsizetype bytesPerStep;
        QList<int> statuses;
    };
    // The body has 1000 ms of grace plus 100 ms for its 100 bytes. One byte every 50 ms would take
    // 5 s and is cut off after about 1.1 s; steps of 20 bytes finish in about 250 ms and get the
    // route's 404.
    const Case cases[] = {
        {"a byte every 50 ms, well within the idle time", 1, {408}},
        {"the whole body in five steps", 20, {404}},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        connection.send(head);
        for (qsizetype sent = 0; sent < 100 && connection.isConnected(); sent += item.bytesPerStep) {
            waitUntil([] { return false; }, 50ms);
            connection.send(QByteArray(item.bytesPerStep, 'x'));
        }
        ASSERT_TRUE(connection.answered(1));
        EXPECT_EQ(connection.statuses(), item.statuses);
    }
}

TEST_F(GuardedTcpServerTest, BodiesInProgressShareABudgetAndOneBeyondItIsAnsweredUnavailable)
{
    FrontLimits limits;
    limits.maxBodyBytesInProgress = 1000;
    restartWith(limits);
    const auto headDeclaring = [](qint64 length) {
        return "POST /api/auth/unknown HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(length)
               + "\r\n\r\n";
    };
    auto slow = std::make_unique<RawConnection>(port, QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(slow->connected());
    // The declared 800 bytes count from the start, not the 5 that arrive, which leaves 200 of the
    // 1000: a length of 201 is one byte too many.
    slow->send(headDeclaring(800) + "start");
    waitUntil([] { return false; }, 100ms); // the slow body holds its length

    RawConnection over(port, QHostAddress(QStringLiteral("127.0.0.3")));
    ASSERT_TRUE(over.connected());
    over.send(headDeclaring(201));
    EXPECT_TRUE(over.closed());
    EXPECT_EQ(over.statuses(), QList<int>{503});

    RawConnection fits(port, QHostAddress(QStringLiteral("127.0.0.4")));
    ASSERT_TRUE(fits.connected());
    // Two bodies go out together. 800 + 200 fills the budget exactly, so the second fits only if
    // the first has been given back by then; otherwise the sum would be 1200 and the answer 503.
    fits.send(post("/api/auth/unknown", QByteArray(200, 'x')) + post("/api/auth/unknown", QByteArray(200, 'x')));
    ASSERT_TRUE(fits.answered(2)) << "a finished body gives its bytes back";
    EXPECT_EQ(fits.statuses(), (QList<int>{404, 404}));

    // A body that never ends gives them back when its connection goes.
    const QByteArray large = post("/api/auth/unknown", QByteArray(900, 'x'));
    slow.reset();
    // The server may notice the closed connection a little later. Until then 800 + 900 is over the
    // budget and a try gets 503, so the test repeats with a new connection until the body is
    // taken.
    ASSERT_TRUE(waitUntil([&] {
        RawConnection again(port, QHostAddress(QStringLiteral("127.0.0.5")));
        if (!again.connected())
            return false;
        again.send(large);
        return again.answered(1) && again.statuses() == QList<int>{404};
    }));
}

TEST_F(GuardedTcpServerTest, SlowBodiesWithoutASignInLeaveAnUploadAndASignInTheirRoom)
{
    FrontLimits limits;
    limits.maxSmallBodyBytes = 4096;
    limits.maxUnauthenticatedBodyBytesPerAddress = 8192;
    // One recording's worth: first come, first served, a single slow one would take it all.
    limits.maxBodyBytesInProgress = LlmTranscription::maxBodyBytes;
    restartWith(limits);
    createAccount(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));

    // Recordings and chats without a token are refused before their bodies; small bodies from the same address
    // are held up to its share.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int index = 0; index < 14; ++index) {
        slow.push_back(startSlowBody("127.0.0.2", index % 2 ? "/api/llm/transcribe" : "/api/llm/chat-stream",
                                     index % 2 ? LlmTranscription::maxBodyBytes : limits.maxChatBodyBytes, false));
        EXPECT_TRUE(slow.back()->closed());
        EXPECT_EQ(slow.back()->statuses(), QList<int>{401});
        EXPECT_TRUE(slow.back()->received().endsWith("Not authenticated"));
    }
    std::vector<std::unique_ptr<RawConnection>> held;
    // Two bodies of 4096 bytes fill the share of 8192, so the first two stay held and later ones
    // are refused.
    for (int index = 0; index < 4; ++index)
        held.push_back(startSlowBody("127.0.0.2", "/api/auth/sign-in", limits.maxSmallBodyBytes));
    EXPECT_TRUE(held.at(0)->isConnected() && held.at(1)->isConnected());
    EXPECT_TRUE(held.at(3)->closed());
    EXPECT_EQ(held.at(3)->statuses(), QList<int>{503}) << "past the address's share";

    RawConnection upload(port, QHostAddress(QStringLiteral("127.0.0.3")));
    ASSERT_TRUE(upload.connected());
    upload.send(
        post("/api/storage/upload/" + uploadTicket(), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64 * 1024, 'p')));
    ASSERT_TRUE(upload.answered(1));
    EXPECT_EQ(upload.statuses(), QList<int>{200});
    EXPECT_TRUE(upload.received().contains("storageId"));

    RawConnection signIn(port, QHostAddress(QStringLiteral("127.0.0.3")));
    ASSERT_TRUE(signIn.connected());
    signIn.send(post("/api/auth/sign-in", R"({"email":"ada@example.com","password":"correct horse"})", json));
    ASSERT_TRUE(signIn.answered(1));
    EXPECT_EQ(signIn.statuses(), QList<int>{200});
    EXPECT_TRUE(signIn.received().contains("sessionSecret"));
    for (const auto &connection : {held.at(0).get(), held.at(1).get()})
        EXPECT_TRUE(connection->isConnected());
}

TEST_F(GuardedTcpServerTest, OneAccountsBodiesFromManyAddressesLeaveAnUploadAndASignInTheirRoom)
{
    createAccount(QStringLiteral("grace@example.com"), QStringLiteral("correct horse"));
    const FrontLimits limits;
    // From seven addresses, each within its address's share, the account's recordings and chats would take more
    // than the whole budget; past the account's own share the server refuses them before their bodies.
    const QByteArray bearer = bearerField();
    std::vector<std::unique_ptr<RawConnection>> held;
    int refused = 0;
    for (int address = 2; address <= 8; ++address) {
        const QByteArray from = "127.0.0." + QByteArray::number(address);
        const auto start = [&](const QByteArray &path, qint64 length) {
            auto connection = std::make_unique<RawConnection>(port, QHostAddress(QString::fromLatin1(from)));
            EXPECT_TRUE(connection->connected());
            connection->send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer
                             + "Content-Length: " + QByteArray::number(length) + "\r\n\r\nx");
            // A refusal shows within 100 ms as a closed connection with 503. A connection closed
            // for another reason lands in held and fails the last check of the test.
            if (connection->closed(100ms) && connection->statuses() == QList<int>{503})
                ++refused;
            else
                held.push_back(std::move(connection));
        };
        // The recording goes first because the count below relies on it: one recording, then as
        // many chats as fit into what is left of the account's share.
        start(LlmTranscription::route.toLatin1(), LlmTranscription::maxBodyBytes);
        for (int chat = 0; chat < 4; ++chat)
            start("/api/llm/chat-stream", limits.maxChatBodyBytes);
    }
    // The division rounds down, so a remainder too small for a whole chat stays unused. All 35
    // bodies, five from each of seven addresses, must be either held or refused.
    EXPECT_EQ(qint64(held.size()),
              1 + (limits.maxBodyBytesInProgressPerUser - LlmTranscription::maxBodyBytes) / limits.maxChatBodyBytes);
    EXPECT_EQ(refused + qsizetype(held.size()), 7 * 5);

    ASSERT_NO_FATAL_FAILURE(expectASmallUploadAndASignInTakenFromAnotherAddress());
    for (const auto &connection : held)
        EXPECT_TRUE(connection->isConnected());
}

TEST_F(GuardedTcpServerTest, ADozenAccountsWithinTheirSharesLeaveASignInAndAnotherUsersSmallUploadTheirRoom)
{
    createAccount(QStringLiteral("grace@example.com"), QStringLiteral("correct horse"));
    const FrontLimits limits;
    // Each account, from an address of its own, starts a chat and then a recording and more chats: its whole share.
    std::vector<std::unique_ptr<RawConnection>> sent;
    for (int account = 0; account < 12; ++account) {
        const QString user = QStringLiteral("user_%1").arg(account);
        const QByteArray token = server->issueSessionToken(user, user + QStringLiteral("@example.com")).toLatin1();
        const QByteArray bearer = "Authorization: Bearer " + token + "\r\n";
        const QHostAddress from(QStringLiteral("127.0.1.%1").arg(account + 1));
        const auto start = [&](const QByteArray &path, qint64 length) {
            sent.push_back(std::make_unique<RawConnection>(port, from));
            EXPECT_TRUE(sent.back()->connected());
            sent.back()->send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer
                              + "Content-Length: " + QByteArray::number(length) + "\r\n\r\nx");
        };
        start("/api/llm/chat-stream", limits.maxChatBodyBytes);
        // The pause lets the server judge this chat before the four bodies that follow, so the
        // account asks for its first body before it asks for more.
        waitUntil([] { return false; }, 50ms); // the account's first body
        start(LlmTranscription::route.toLatin1(), LlmTranscription::maxBodyBytes);
        for (int chat = 0; chat < 3; ++chat)
            start("/api/llm/chat-stream", limits.maxChatBodyBytes);
    }
    waitUntil([] { return false; }, 200ms);
    std::vector<RawConnection *> held;
    for (const auto &connection : sent) {
        if (connection->isConnected())
            held.push_back(connection.get());
    }
    // Without at least one refusal the budget was never under pressure, and the requests below
    // would prove nothing.
    EXPECT_LT(qsizetype(held.size()), qsizetype(sent.size())) << "the accounts asked for more than the budget";

    ASSERT_NO_FATAL_FAILURE(expectASmallUploadAndASignInTakenFromAnotherAddress());
    for (RawConnection *connection : held)
        EXPECT_TRUE(connection->isConnected());
}

TEST_F(GuardedTcpServerTest, BodiesShareTheBudgetByClientAddressWithARestForSignedInRequests)
{
    FrontLimits limits;
    limits.maxSmallBodyBytes = 1000;
    limits.maxUnauthenticatedBodyBytesPerAddress = 2000;
    limits.maxUnauthenticatedBodyBytesInProgress = 4000;
    limits.maxBodyBytesInProgressPerAddress = 5000;
    limits.maxBodyBytesInProgress = 12000;
    restartWith(limits);
    const QByteArray route = "/api/auth/unknown";
    const auto uploadPath = [&] { return "/api/storage/upload/" + uploadTicket(); };
    struct Step
    {
        const char *name;
        const char *from;
        bool signedIn;
        qint64 length;
        bool held;
    };
    // Each step builds on the bodies held by those before it. Without a sign-in, 2000 bytes from
    // each of two addresses reach 4000, so even 1 byte more is refused. The uploads then raise the
    // total to 7000 and 10000. The second upload of one address fails because 6000 is over its
    // 5000, though the total would fit, and the last one fails because 13000 is over 12000.
    const Step steps[] = {
        {"a first body without a sign-in", "127.0.0.2", false, 1000, true},
        {"its address's second", "127.0.0.2", false, 1000, true},
        {"its address's third, past the address's share", "127.0.0.2", false, 1000, false},
        {"another address's first", "127.0.0.3", false, 1000, true},
        {"its second, which fills the part of bodies without a sign-in", "127.0.0.3", false, 1000, true},
        {"a third address's first, past that part", "127.0.0.4", false, 1, false},
        {"an upload, from the rest", "127.0.0.4", true, 3000, true},
        {"a second upload of its address", "127.0.0.4", true, 3000, false},
        {"an upload of another address", "127.0.0.5", true, 3000, true},
        {"an upload past the whole budget", "127.0.0.6", true, 3000, false},
    };
    // The connections are kept to the end of the test: a held one that was destroyed would free
    // its bytes and upset the later steps.
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        connections.push_back(startSlowBody(step.from, step.signedIn ? uploadPath() : route, step.length));
        if (step.held) {
            EXPECT_TRUE(connections.back()->isConnected());
            EXPECT_TRUE(connections.back()->statuses().isEmpty());
        } else {
            EXPECT_TRUE(connections.back()->closed());
            EXPECT_EQ(connections.back()->statuses(), QList<int>{503});
        }
    }
}

TEST_F(GuardedTcpServerTest, TheFirstRequestHasAShorterTimeThanTheOnesAfterIt)
{
    FrontLimits limits;
    limits.firstRequestTimeout = 200ms;
    limits.headerTimeout = 2000ms;
    limits.idleTimeout = 10s;
    restartWith(limits);
    RawConnection silent(port);
    ASSERT_TRUE(silent.connected());
    // 1500 ms is less than the header time of 2000, so only the shorter first-request time of 200
    // can have closed it.
    EXPECT_TRUE(silent.closed(1500ms));
    EXPECT_EQ(silent.statuses(), QList<int>{408});

    RawConnection asking(port);
    ASSERT_TRUE(asking.connected());
    asking.send(get("/unknown"));
    ASSERT_TRUE(asking.answered(1));
    const QByteArray next = get("/other");
    // The second request pauses for 500 ms after 10 bytes, longer than a first one may take and
    // well within the 2000 for later ones.
    asking.send(next.first(10));
    waitUntil([] { return false; }, 500ms);
    asking.send(next.sliced(10));
    ASSERT_TRUE(asking.answered(2));
    EXPECT_EQ(asking.statuses(), (QList<int>{404, 404}));
}

// The counterpart of RefusesRequestsThatAreTooLargeOrNotFramedByALength, with sizes exactly at the
// limits. The statuses come from the routes and not from the front, for instance 415 for an upload
// of plain filler and 400 for an account request that is not JSON, which shows that the requests
// got through.
TEST_F(GuardedTcpServerTest, RequestsAtTheLimitsReachTheirRoutes)
{
    struct Case
    {
        const char *name;
        QByteArray request;
        int status;
    };
    const Case cases[] = {
        {"upload of the largest size",
         post("/api/storage/upload/" + uploadTicket(), QByteArray(ImageStore::maxUploadBytes, 'x')), 415},
        {"account request of the largest size", post("/api/auth/sign-in", QByteArray(64 * 1024, 'x'), json), 400},
        {"small body of an unknown route", post("/unknown", QByteArray(64 * 1024, 'x')), 404},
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
    // Four requests share this stream: the upload with its 403, a GET, a POST after a stray blank
    // line, and the first 20 bytes of the last. If the server lost count of the body's length, the
    // text inside it would bring a 413.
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
    // Sent byte by byte, the line ends, the blank line and the border between a body and the next
    // request can all be split across reads.
    connection.sendByteByByte(post("/api/storage/upload/unknown-token", "hello") + get("/"));
    ASSERT_TRUE(connection.answered(2));
    EXPECT_EQ(connection.statuses(), (QList<int>{403, 404}));

    // The second round uses the same connection, so the state kept between requests is tested too:
    // the 2-byte body has to end exactly where the oversized head begins.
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
    // Whether the GET is still answered before the close is left open, so only the last status is
    // checked.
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
        // If the front stopped checking at the sight of an Upgrade field, the oversized head
        // behind it would go through unexamined. No status is compared, since the two cases are
        // closed for different reasons.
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
    // The client speaks the protocol in binary frames, so a text message of filler brings a
    // protocolError. That answer, and the connection staying open, show that the message was not
    // measured as a header block, which would have brought a 431.
    EXPECT_FALSE(client.next("protocolError").isEmpty());
    EXPECT_EQ(client.socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(GuardedTcpServerTest, AConnectionOverACapClosesTheOldestUnauthenticatedOneOrIsClosedAtOnce)
{
    FrontLimits limits;
    limits.maxConnections = 3;
    limits.maxConnectionsPerAddress = 2;
    restartWith(limits);
    // Connections come from 127.0.0.1 unless they are made from another address of the loopback network.
    const QHostAddress second(QStringLiteral("127.0.0.2"));
    const QHostAddress third(QStringLiteral("127.0.0.3"));

    // Two authenticated WebSockets hold the share of 127.0.0.1: nothing of it may make room for a third.
    const QString token = server->issueSessionToken("user_a", "user_a@example.com");
    auto webSocket = std::make_unique<ProtocolClient>(port);
    ProtocolClient otherWebSocket(port);
    ASSERT_TRUE(webSocket->connected() && webSocket->authenticate(token));
    ASSERT_TRUE(otherWebSocket.connected() && otherWebSocket.authenticate(token));
    // The system can complete the TCP connection before the server judges it, so the test does not
    // ask whether it was made, only that it is closed without an answer.
    RawConnection thirdFromFirst(port);
    EXPECT_TRUE(thirdFromFirst.closed());
    EXPECT_TRUE(thirdFromFirst.statuses().isEmpty());

    // The fourth in all closes the only connection that has not authenticated, from another address.
    RawConnection fromSecond(port, second);
    ASSERT_TRUE(fromSecond.connected());
    fromSecond.send(get("/unknown"));
    ASSERT_TRUE(fromSecond.answered(1));
    // Two WebSockets and the second address's connection make three, so this one is over the cap.
    // The earlier request was answered first, so the server has counted that connection already.
    RawConnection fromThird(port, third);
    ASSERT_TRUE(fromThird.connected());
    EXPECT_TRUE(fromSecond.closed());
    fromThird.send(get("/unknown"));
    ASSERT_TRUE(fromThird.answered(1));
    EXPECT_EQ(fromThird.statuses(), QList<int>{404});

    // An upload with a valid ticket vouches for its sender: with it, every open connection has authenticated.
    fromThird.send(postHeadDeclaring(10).replace("some-token", uploadTicket()) + "part");
    waitUntil([] { return false; }, 100ms);
    RawConnection refused(port, second);
    EXPECT_TRUE(refused.closed());
    EXPECT_TRUE(fromThird.isConnected());
    EXPECT_EQ(webSocket->socket().state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(otherWebSocket.socket().state(), QAbstractSocket::ConnectedState);

    // One that ends makes room for another.
    webSocket.reset();
    // The server may learn of the closed WebSocket a little later; a try that comes too early is
    // closed again within the 100 ms and repeated.
    ASSERT_TRUE(waitUntil([&] {
        RawConnection again(port);
        return again.connected() && !again.closed(100ms);
    }));
}

TEST_F(GuardedTcpServerTest, IdleConnectionsOfOneAddressGiveWayOldestFirst)
{
    FrontLimits limits;
    limits.maxConnectionsPerAddress = 2;
    restartWith(limits);
    std::vector<std::unique_ptr<RawConnection>> connections;
    // Connections 0 and 1 fill the cap of two. Number 2 closes 0 and number 3 closes 1, so from
    // index 2 on the one two places back must go.
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        auto connection = std::make_unique<RawConnection>(port);
        ASSERT_TRUE(connection->connected());
        connection->send(get("/unknown"));
        ASSERT_TRUE(connection->answered(1)); // counted, in this order
        connections.push_back(std::move(connection));
        if (index >= 2) {
            EXPECT_TRUE(connections.at(index - 2)->closed());
        }
    }
    EXPECT_TRUE(connections.at(2)->isConnected());
    EXPECT_TRUE(connections.at(3)->isConnected());
    // A WebSocket that has not authenticated takes its turn like any other connection.
    ProtocolClient webSocket(port);
    ASSERT_TRUE(webSocket.connected());
    EXPECT_TRUE(connections.at(2)->closed());
    EXPECT_TRUE(connections.at(3)->isConnected());
    // By age the open ones are now connection 3, then the WebSocket: number 4 takes the place of
    // the former and number 5 that of the latter.
    for (int index = 4; index < 6; ++index) {
        auto connection = std::make_unique<RawConnection>(port);
        ASSERT_TRUE(connection->connected());
        connection->send(get("/unknown"));
        ASSERT_TRUE(connection->answered(1));
        connections.push_back(std::move(connection));
    }
    EXPECT_TRUE(connections.at(3)->closed());
    EXPECT_TRUE(webSocket.closed());
    EXPECT_TRUE(connections.at(4)->isConnected());
    EXPECT_TRUE(connections.at(5)->isConnected());
}

TEST_F(GuardedTcpServerTest, ConnectionsThroughTheTrustedProxyCountUnderTheClientsItForwardsFor)
{
    const QHostAddress proxy(QStringLiteral("127.0.0.2"));
    const QHostAddress otherPeer(QStringLiteral("127.0.0.3"));
    FrontLimits limits;
    limits.maxConnectionsPerAddress = 2;
    restartWith(ListenOptions{.trustedProxy = proxy, .limits = limits});
    // Only the last address is the proxy's word; the one before it is the client's own claim.
    const auto open = [&](const QHostAddress &from, const QByteArray &client) {
        auto connection = std::make_unique<RawConnection>(port, from);
        EXPECT_TRUE(connection->connected());
        // The same first entry is sent for every client. If the front counted by it, the proxy's
        // connections would all share one cap of two and the checks below would fail.
        connection->send("GET /unknown HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.1, " + client
                         + "\r\n\r\n");
        EXPECT_TRUE(connection->answered(1));
        return connection;
    };

    // Two clients behind the proxy, two connections each: twice the proxy's own share, all served.
    std::vector<std::unique_ptr<RawConnection>> first;
    std::vector<std::unique_ptr<RawConnection>> second;
    for (int index = 0; index < 2; ++index) {
        first.push_back(open(proxy, "10.0.0.2"));
        second.push_back(open(proxy, "10.0.0.3"));
    }
    // A third of one client makes room among that client's own connections only.
    const auto third = open(proxy, "10.0.0.2");
    EXPECT_TRUE(first.at(0)->closed());
    for (const RawConnection *kept : {first.at(1).get(), second.at(0).get(), second.at(1).get(), third.get()})
        EXPECT_TRUE(kept->isConnected());

    // Until its first request has come, a connection counts as the proxy's own.
    RawConnection firstPending(port, proxy);
    RawConnection secondPending(port, proxy);
    RawConnection thirdPending(port, proxy);
    // None of the three has sent a request, so all count under the proxy, and the third closes the
    // oldest of them. The earlier ones count under their clients by now and are not touched.
    ASSERT_TRUE(firstPending.connected() && secondPending.connected() && thirdPending.connected());
    EXPECT_TRUE(firstPending.closed());
    EXPECT_TRUE(secondPending.isConnected());
    EXPECT_TRUE(second.at(0)->isConnected());

    // Another peer's X-Forwarded-For counts for nothing: its connections count under the peer.
    std::vector<std::unique_ptr<RawConnection>> fromOtherPeer;
    for (const QByteArray client : {"10.0.0.4", "10.0.0.5", "10.0.0.6"})
        fromOtherPeer.push_back(open(otherPeer, client));
    EXPECT_TRUE(fromOtherPeer.at(0)->closed());
    EXPECT_TRUE(fromOtherPeer.at(2)->isConnected());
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
    // A head that does not arrive in time is answered 408, and blank lines do not count as a
    // request. After an answered request, or when the head is complete and the body stalls, the
    // connection closes without a further status.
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
    // At 20 ms a byte the 200 bytes would take 4 s. The time runs from the start of the block and
    // does not begin anew with each byte, so the close comes after about 300 ms.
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
    // Here 600 ms of the first block's 1000 have passed. The second block ends at 1200 ms, too
    // late if it were timed with the first, but only 600 ms after its own start.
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
    // The six pauses add up to 600 ms, more than either limit of 500, so the connection survives
    // only because its times start anew with the requests.
    for (int request = 1; request <= 6; ++request) {
        connection.send(get("/unknown"));
        ASSERT_TRUE(connection.answered(request));
        waitUntil([] { return false; }, 100ms); // well within the idle time between requests
    }
    EXPECT_TRUE(connection.isConnected());
}

} // namespace
