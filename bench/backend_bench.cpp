// The backend over a WebSocket on loopback, with 1,000 and 10,000 documents of 4 KiB in the store: one-shot reads
// of the document list, upserts from one or many clients at once with a live subscriber attached (each upsert
// answered after its durable commit; upserts that arrive together share one), the delay from an upsert to the
// subscriber's delivery, and the peak memory of a standalone server that serves the
// list to one subscriber. Anchors in the same run: SQLite reading the ids and revisions of the documents (what a
// delivery cannot do without), and the size of the list's JSON text. Two cases of many subscribers: 1,000
// subscriptions of another user to an image's address while a session switches between two users, or while one
// user writes; and a small call's latency while another signed-in connection sends frames of the largest size.
// A personal context of 100 nodes of 1 MiB: findRelated over it, and a third user's call after a small write while
// 40 subscriptions follow it.
#include "bench/Await.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"
#include "server/ImageStore.h"
#include "server/ServerDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {
const QString user = QStringLiteral("bench-user");
const QString body = QString(4096, u'x');
const QString upsertName = QStringLiteral("documents:upsertDocument");
const QString listName = QStringLiteral("documents:getDocuments");

/// An upsert of a document; a changed text needs a version above the stored one.
QJsonObject documentArgs(const QString &id, const QString &content, double version = 1)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), QStringLiteral("Bench")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}

/// Stores the documents in commits of many: all are sent at once, then awaited. Returns their ids.
QStringList seed(BackendCore &core, int documents)
{
    const Identity caller{user};
    QStringList ids;
    std::vector<QCoro::Task<QJsonValue>> upserts;
    upserts.reserve(documents);
    for (int i = 0; i < documents; ++i) {
        ids.append(Uuid::text(Uuid::random()));
        upserts.push_back(core.call(caller, FunctionKind::mutation, upsertName, documentArgs(ids.last(), body)));
    }
    for (QCoro::Task<QJsonValue> &upsert : upserts)
        await(std::move(upsert));
    return ids;
}

QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

std::unique_ptr<BackendClient> connectClient(quint16 port, const QString &token)
{
    DefaultBackendConnector connector;
    CredentialSource source{[token] { return giveToken(token); }, [token] { return giveToken(token); },
                            []() -> QCoro::Task<void> { co_return; }};
    std::unique_ptr<BackendClient> connected =
        connector.createClient(QStringLiteral("ws://127.0.0.1:%1").arg(port), source);
    await(connected->login());
    return connected;
}

/// A backend with a number of documents, and clients logged in over WebSockets of their own.
struct Fixture
{
    QTemporaryDir folder;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
    QStringList ids; // of the documents, oldest first
    std::vector<std::unique_ptr<BackendClient>> clients;
    BackendClient *client = nullptr; // the first

    explicit Fixture(int documents, int clientCount = 1)
    {
        server = std::make_unique<BackendServer>(folder.path());
        port = server->listen(QHostAddress::LocalHost, 0);
        ids = seed(server->core(), documents);
        const QString token = server->issueSessionToken(user, user + QStringLiteral("@example.com"));
        for (int i = 0; i < clientCount; ++i)
            clients.push_back(connectClient(port, token));
        client = clients.front().get();
    }
};

void BM_GetDocumentsOneShot(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        AsyncStream<QJsonValue> stream = fixture.client->subscribe(listName, {});
        const std::optional<QJsonValue> value = await(stream.next());
        if (!value || value->toArray().size() != state.range(0))
            return state.SkipWithError("the list did not come whole");
    }
}
BENCHMARK(BM_GetDocumentsOneShot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The anchor of a delivery: SQLite reading the ids and revisions of the documents, in the list's order.
void BM_ReadIdsAndRevisions(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        QSqlQuery query = fixture.server->core().database().exec(
            QStringLiteral("SELECT _id, revision FROM documents WHERE userId = ? ORDER BY updatedAt DESC, swiftDataId"),
            {user});
        qsizetype rows = 0;
        while (query.next()) {
            benchmark::DoNotOptimize(query.value(0).toString());
            benchmark::DoNotOptimize(query.value(1).toLongLong());
            ++rows;
        }
        if (rows != state.range(0))
            return state.SkipWithError("not every row was read");
    }
}
BENCHMARK(BM_ReadIdsAndRevisions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// One client's share of the upserts: its own document, one upsert after the answer to the one before, each
/// a new version of a changed text.
QCoro::Task<void> upsertInTurn(BackendClient *client, QString id, int count)
{
    for (int i = 1; i <= count; ++i)
        co_await client->mutation(upsertName, documentArgs(id, body + QString::number(i), i));
}

/// 1,000 upserts with a live subscriber attached, shared among a number of clients that send at once (each
/// waits for its answer before its next upsert); reports upserts per second.
void BM_UpsertsWithSubscriber(benchmark::State &state)
{
    const int clientCount = int(state.range(1));
    Fixture fixture(int(state.range(0)), clientCount);
    AsyncStream<QJsonValue> stream = fixture.client->subscribe(listName, {});
    await(stream.next());
    constexpr int upserts = 1000;
    double upsertsPerSecond = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::vector<QCoro::Task<void>> senders;
        for (const std::unique_ptr<BackendClient> &client : fixture.clients)
            senders.push_back(upsertInTurn(client.get(), Uuid::text(Uuid::random()), upserts / clientCount));
        for (QCoro::Task<void> &sender : senders)
            await(std::move(sender));
        upsertsPerSecond = upserts / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["upserts_per_s"] = upsertsPerSecond;
}
BENCHMARK(BM_UpsertsWithSubscriber)
    ->ArgNames({"documents", "clients"})
    ->Args({1000, 1})
    ->Args({1000, 50})
    ->Args({10000, 1})
    ->Args({10000, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The anchor of the upserts of one client: small mutations one after another, each answered after its durable
/// commit, in-process and with no subscriber; reports commits per second (the disk's sync time bounds it).
void BM_CommitsInTurn(benchmark::State &state)
{
    Fixture fixture(0);
    const QJsonObject args{{QStringLiteral("suggestionsEnabled"), true}};
    constexpr int commits = 200;
    double commitsPerSecond = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < commits; ++i)
            await(fixture.server->core().call(Identity{user}, FunctionKind::mutation,
                                              QStringLiteral("users:updateModelSettings"), args));
        commitsPerSecond = commits / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["commits_per_s"] = commitsPerSecond;
}
BENCHMARK(BM_CommitsInTurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Whether the list holds the document with this text; only the document of the id is looked at, so that the
/// check costs little beside the delivery it waits for.
bool holdsContent(const QJsonValue &list, const QString &id, const QString &content)
{
    for (const QJsonValue &document : list.toArray()) {
        if (document[QStringLiteral("swiftDataId")].toString() == id)
            return document[QStringLiteral("content")].toString() == content;
    }
    return false;
}

/// state.range(1): 0 edits the newest document, which stays in its place; 1 edits the oldest, which moves to the
/// top of the list (its order changes).
void BM_DeliveryDelay(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    const bool moves = state.range(1) == 1;
    AsyncStream<QJsonValue> stream = fixture.client->subscribe(listName, {});
    await(stream.next());
    QStringList ids = fixture.ids;
    int round = 0;
    for (auto _ : state) {
        const QString id = moves ? ids.takeFirst() : ids.constLast();
        if (moves)
            ids.append(id);
        const QString content = body + QStringLiteral("round %1").arg(++round);
        QElapsedTimer timer;
        timer.start();
        await(fixture.client->mutation(upsertName, documentArgs(id, content, round + 1)));
        while (true) {
            const std::optional<QJsonValue> value = await(stream.next());
            if (!value || holdsContent(*value, id, content))
                break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DeliveryDelay)
    ->ArgNames({"documents", "moves"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// The peak resident size of a process so far, in bytes (VmHWM); none when it cannot be read.
std::optional<double> peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return std::nullopt;
}

/// folivo-backend run over a data folder on a free port, until it is destroyed.
class StandaloneServer
{
public:
    explicit StandaloneServer(const QString &dataDir)
    {
        m_process.start(QStringLiteral(FOLIVO_BACKEND_EXECUTABLE),
                        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataDir});
        const QRegularExpression serving(QStringLiteral("Serving .* port (\\d+)"));
        QByteArray output;
        const QDeadlineTimer deadline(std::chrono::seconds(60));
        while (m_port == 0 && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            output += m_process.readAllStandardOutput();
            if (const QRegularExpressionMatch match = serving.match(QString::fromUtf8(output)); match.hasMatch())
                m_port = quint16(match.captured(1).toUInt());
        }
    }

    ~StandaloneServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    /// The port it serves on; 0 when it did not start.
    quint16 port() const { return m_port; }
    std::optional<double> peakResidentBytes() const { return ::peakResidentBytes(m_process.processId()); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

/// A standalone server with 10,000 documents serves the list to one subscriber, then a change of one document.
/// Reports the server's peak resident size beside the anchor, the size of the list's JSON text, and the peak
/// of the same server before the subscriber came.
void BM_ServerPeakMemory(benchmark::State &state)
{
    QTemporaryDir folder;
    QString token;
    QStringList ids;
    double listBytes = 0;
    {
        BackendCore core(folder.path());
        ids = seed(core, int(state.range(0)));
        token = core.issueSessionToken(user, user + QStringLiteral("@example.com"));
        const QJsonValue list = await(core.call(Identity{user}, FunctionKind::query, listName, {}));
        listBytes = double(QJsonDocument(list.toArray()).toJson(QJsonDocument::Compact).size());
    }
    for (auto _ : state) {
        StandaloneServer server(folder.path());
        if (server.port() == 0)
            return state.SkipWithError("folivo-backend did not start (is it built?)");
        const std::optional<double> idlePeak = server.peakResidentBytes();
        std::unique_ptr<BackendClient> client = connectClient(server.port(), token);
        AsyncStream<QJsonValue> stream = client->subscribe(listName, {});
        const std::optional<QJsonValue> value = await(stream.next());
        if (!value || value->toArray().size() != state.range(0))
            return state.SkipWithError("the list did not come whole");
        await(client->mutation(upsertName, documentArgs(ids.first(), body + QStringLiteral("changed"), 2)));
        await(stream.next());
        const std::optional<double> peak = server.peakResidentBytes();
        if (!idlePeak || !peak)
            return state.SkipWithError("the server's peak memory could not be read");
        state.counters["peak_MiB"] = *peak / (1024 * 1024);
        state.counters["idle_peak_MiB"] = *idlePeak / (1024 * 1024);
        state.counters["list_json_MiB"] = listBytes / (1024 * 1024);
        state.counters["peak_per_json"] = *peak / listBytes;
    }
}
BENCHMARK(BM_ServerPeakMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Lets the server evaluate what waits, and deliver it.
void settle(BackendCore &core)
{
    QCoreApplication::processEvents();
    while (core.hasPendingEvaluations())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
}

/// Subscriptions of another user to the address of one of its images, made in-process; counts the values sent
/// to them after the first ones.
class ImageFollowers
{
public:
    ImageFollowers(BackendCore &core, int count)
    {
        const QString follower = QStringLiteral("bench-follower");
        ImageStore &images = core.images();
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(1024, 'p');
        const ImageStore::UploadResult upload = images.acceptUpload(images.issueUploadToken(follower), png);
        const QString imageId = Uuid::text(Uuid::random());
        images.registerImage(follower, {upload.storageId, Uuid::text(Uuid::random()), imageId, 640, 480});
        const auto identity = std::make_shared<const Identity>(Identity{follower, follower + "@example.com"});
        const QJsonObject args{{QStringLiteral("imageId"), imageId}};
        for (int i = 0; i < count; ++i) {
            core.subscribe(
                identity, QStringLiteral("images:getImageUrl"), args,
                [values = m_values](const SubscriptionUpdate &) { ++*values; }, [](const QString &) {});
        }
        while (*m_values < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        *m_values = 0;
    }

    int values() const { return *m_values; }

private:
    std::shared_ptr<int> m_values = std::make_shared<int>(0);
};

/// A WebSocket session that authenticates as one user, then another, and so on; each switch waits for its answer.
class SwitchingSession
{
public:
    SwitchingSession(quint16 port, QStringList tokens) : m_tokens(std::move(tokens))
    {
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray &message) {
            if (message.contains("\"authenticated\""))
                ++m_answers;
        });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        while (m_socket.state() != QAbstractSocket::ConnectedState)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    void switchUser()
    {
        const int expected = m_answers + 1;
        const QJsonObject authenticate{{"type", "authenticate"}, {"token", m_tokens.at(expected % m_tokens.size())}};
        m_socket.sendBinaryMessage(QJsonDocument(authenticate).toJson(QJsonDocument::Compact));
        while (m_answers < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

private:
    QStringList m_tokens;
    QWebSocket m_socket;
    int m_answers = 0;
};

enum class Churn { userSwitches, writes };

/// 1,000 subscriptions of another user to an image's address while a session switches between two users 400 times
/// (churn:0), or while one user makes 50 upserts (churn:1), each answered; the time runs until the server has
/// evaluated what waited. Reports the time per switch or write and the values sent to the other user meanwhile.
void BM_ManySubscribers(benchmark::State &state)
{
    const auto churn = Churn(state.range(0));
    Fixture fixture(100);
    BackendCore &core = fixture.server->core();
    ImageFollowers followers(core, 1000);
    const int rounds = churn == Churn::userSwitches ? 400 : 50;
    const QStringList tokens{fixture.server->issueSessionToken(QStringLiteral("switch-a"), "a@example.com"),
                             fixture.server->issueSessionToken(QStringLiteral("switch-b"), "b@example.com")};
    SwitchingSession session(fixture.port, tokens);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int round = 0; round < rounds; ++round) {
            if (churn == Churn::userSwitches)
                session.switchUser();
            else
                await(fixture.client->mutation(upsertName, documentArgs(fixture.ids.at(round), body + "w", round + 2)));
        }
        settle(core);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["ms_per_round"] = double(timer.nsecsElapsed()) / 1e6 / rounds;
    }
    state.counters["values_to_others"] = followers.values();
}
BENCHMARK(BM_ManySubscribers)
    ->ArgName("churn")
    ->Arg(int(Churn::userSwitches))
    ->Arg(int(Churn::writes))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const QString upsertNodeName = QStringLiteral("contextNodes:upsertNode");
const QString findRelatedName = QStringLiteral("contextSearch:findRelated");

QJsonObject contextNodeArgs(const QString &folder, const QString &name, const QString &content)
{
    return {{QStringLiteral("path"), folder + u'/' + name},
            {QStringLiteral("parentPath"), folder},
            {QStringLiteral("nodeType"), QStringLiteral("document")},
            {QStringLiteral("title"), name},
            {QStringLiteral("content"), content}};
}

/// The path of one of the large context's nodes.
QString contextNodePath(int node)
{
    return QStringLiteral("/notes/f%1/n%2.md").arg(node % 10).arg(node);
}

/// Gives the user a personal context of 100 nodes of 1 MiB in 10 folders, each tagged with one of five topics (the
/// quotas raised to hold it).
void seedLargeContext(BackendCore &core, const QString &owner)
{
    core.setUserQuotas({.contextBytes = qint64(1) << 30});
    const Identity caller{owner};
    const QString content(1 << 20, u'c');
    std::vector<QCoro::Task<QJsonValue>> writes;
    for (int node = 0; node < 100; ++node) {
        const QString path = contextNodePath(node);
        writes.push_back(core.call(caller, FunctionKind::mutation, upsertNodeName,
                                   contextNodeArgs(path.section(u'/', 0, -2), path.section(u'/', -1), content)));
    }
    for (QCoro::Task<QJsonValue> &write : writes)
        await(std::move(write));
    core.database().exec(QStringLiteral("UPDATE context_nodes SET metadata = json_object('tags', json_array('topic' || "
                                        "(rowid % 5))) WHERE userId = ? AND nodeType = 'document'"),
                         {owner});
}

/// `contextSearch:findRelated` over a context of 100 nodes of 1 MiB, answering 1 or 10 nodes (with their contents).
void BM_FindRelatedInALargeContext(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    seedLargeContext(core, user);
    const QJsonObject args{{QStringLiteral("path"), contextNodePath(33)},
                           {QStringLiteral("limit"), int(state.range(0))}};
    for (auto _ : state) {
        const QJsonValue related = await(core.call(Identity{user}, FunctionKind::query, findRelatedName, args));
        if (related.toArray().size() != state.range(0))
            return state.SkipWithError("not every related node came");
    }
}
BENCHMARK(BM_FindRelatedInALargeContext)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

/// An anchor of the above: one node of 1 MiB read by its path, the cost of each node answered.
void BM_GetOneLargeContextNode(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    seedLargeContext(core, user);
    const QJsonObject args{{QStringLiteral("path"), contextNodePath(33)}};
    for (auto _ : state) {
        const QJsonValue node =
            await(core.call(Identity{user}, FunctionKind::query, QStringLiteral("contextNodes:getByPath"), args));
        if (!node.isObject())
            return state.SkipWithError("the node did not come");
    }
}
BENCHMARK(BM_GetOneLargeContextNode)->Unit(benchmark::kMillisecond);

/// The other anchor: SQLite reading the contents of the 100 nodes, as every evaluation did before.
void BM_ReadLargeContextContents(benchmark::State &state)
{
    QTemporaryDir folder;
    BackendCore core(folder.path());
    seedLargeContext(core, user);
    for (auto _ : state) {
        QSqlQuery query =
            core.database().exec(QStringLiteral("SELECT content FROM context_nodes WHERE userId = ?"), {user});
        qint64 bytes = 0;
        while (query.next())
            bytes += query.value(0).toString().size();
        if (bytes != qint64(100) << 20)
            return state.SkipWithError("not every content was read");
    }
}
BENCHMARK(BM_ReadLargeContextContents)->Unit(benchmark::kMillisecond);

enum class ContextWriter { anotherUser, contextOwner };

/// Measures how long a call that comes while the server is busy waits: a timer due every 5 ms and how late it fires,
/// the longest lateness kept. Each firing serves a small call of a user of its own.
class CallLatencyProbe
{
public:
    static constexpr std::chrono::milliseconds interval{5};

    explicit CallLatencyProbe(BackendCore &core) : m_core(core) { next(); }

    qint64 longestWaitNs() const { return m_longestNs; }

private:
    void next()
    {
        QElapsedTimer scheduled;
        scheduled.start();
        // Timed on a context object of the probe's own, so that a firing still due goes with the probe.
        QTimer::singleShot(interval, Qt::PreciseTimer, &m_context, [this, scheduled] {
            const qint64 lateNs = scheduled.nsecsElapsed() - std::chrono::nanoseconds(interval).count();
            await(m_core.call(Identity{QStringLiteral("bench-reader")}, FunctionKind::query,
                              QStringLiteral("contextNodes:getByPath"),
                              {{QStringLiteral("path"), QStringLiteral("/")}}));
            m_longestNs = std::max(m_longestNs, lateNs);
            next();
        });
    }

    BackendCore &m_core;
    QObject m_context;
    qint64 m_longestNs = 0;
};

/// 40 subscriptions to `contextSearch:findRelated` (10 nodes each) over a context of 100 nodes of 1 MiB; a small
/// write by another user (writer:0) or by the context's owner (writer:1). The time is the longest a third user's
/// call waited from the write until every evaluation it caused had run (and at least 100 ms). Reports when, after
/// the write, the last of those evaluations ended.
void BM_CallAfterASmallWrite(benchmark::State &state)
{
    const auto writer = ContextWriter(state.range(0));
    QTemporaryDir folder;
    BackendCore core(folder.path());
    seedLargeContext(core, user);
    const auto owner = std::make_shared<const Identity>(Identity{user});
    for (int i = 0; i < 40; ++i) {
        core.subscribe(
            owner, findRelatedName, {{QStringLiteral("path"), contextNodePath(i)}, {QStringLiteral("limit"), 10}},
            [](const SubscriptionUpdate &) {}, [](const QString &) {});
    }
    settle(core);
    const Identity writing{writer == ContextWriter::anotherUser ? QStringLiteral("bench-writer") : user};
    double evaluatedMs = 0;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer sinceWrite;
        sinceWrite.start();
        CallLatencyProbe probe(core);
        await(core.call(writing, FunctionKind::mutation, upsertNodeName,
                        contextNodeArgs(QStringLiteral("/notes/f0"), QStringLiteral("small%1.md").arg(round++),
                                        QStringLiteral("a small note"))));
        settle(core);
        evaluatedMs += double(sinceWrite.nsecsElapsed()) / 1e6;
        while (sinceWrite.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(probe.longestWaitNs()) / 1e9);
    }
    state.counters["evaluated_after_ms"] = evaluatedMs / double(round);
}
BENCHMARK(BM_CallAfterASmallWrite)
    ->ArgName("writer")
    ->Arg(int(ContextWriter::anotherUser))
    ->Arg(int(ContextWriter::contextOwner))
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
