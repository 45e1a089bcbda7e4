// The backend over a WebSocket on loopback: one-shot reads of the document list, upserts from one or many
// clients at once with a live subscriber attached (each upsert answered after its durable commit; upserts that
// arrive together share one), and the delay from an upsert to the subscriber's delivery, with 1,000 and 10,000
// documents of 4 KiB in the store.
#include "bench/Await.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {
const QString user = QStringLiteral("bench-user");
const QString body = QString(4096, u'x');
const QString upsertName = QStringLiteral("documents:upsertDocument");

/// An upsert of a document; a changed text needs a version above the stored one.
QJsonObject documentArgs(const QString &id, const QString &content, double version = 1)
{
    return {{QStringLiteral("id"), id},           {QStringLiteral("title"), QStringLiteral("Bench")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version}, {QStringLiteral("suggestionsDisabled"), false}};
}

QCoro::Task<QString> tokenFor(BackendServer *server)
{
    co_return server->issueSessionToken(user, user + QStringLiteral("@example.com"));
}

/// A backend with a number of documents, and clients logged in over WebSockets of their own.
struct Fixture
{
    QTemporaryDir folder;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
    std::vector<std::unique_ptr<BackendClient>> clients;
    BackendClient *client = nullptr; // the first

    explicit Fixture(int documents, int clientCount = 1)
    {
        server = std::make_unique<BackendServer>(folder.path());
        port = server->listen(QHostAddress::LocalHost, 0);
        seed(documents);
        for (int i = 0; i < clientCount; ++i)
            clients.push_back(connectClient());
        client = clients.front().get();
    }

    /// Stores the documents in commits of many: all are sent at once, then awaited.
    void seed(int documents)
    {
        const Identity caller{user};
        std::vector<QCoro::Task<QJsonValue>> upserts;
        upserts.reserve(documents);
        for (int i = 0; i < documents; ++i)
            upserts.push_back(server->core().call(caller, FunctionKind::mutation, upsertName,
                                                  documentArgs(Uuid::text(Uuid::random()), body)));
        for (QCoro::Task<QJsonValue> &upsert : upserts)
            await(std::move(upsert));
    }

    std::unique_ptr<BackendClient> connectClient()
    {
        DefaultBackendConnector connector;
        BackendServer *s = server.get();
        CredentialSource source{[s] { return tokenFor(s); }, [s] { return tokenFor(s); },
                                []() -> QCoro::Task<void> { co_return; }};
        std::unique_ptr<BackendClient> connected =
            connector.createClient(QStringLiteral("ws://127.0.0.1:%1").arg(port), source);
        await(connected->login());
        return connected;
    }
};

void BM_GetDocumentsOneShot(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        AsyncStream<QJsonValue> stream = fixture.client->subscribe(QStringLiteral("documents:getDocuments"), {});
        const std::optional<QJsonValue> value = await(stream.next());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetDocumentsOneShot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    AsyncStream<QJsonValue> stream = fixture.client->subscribe(QStringLiteral("documents:getDocuments"), {});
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
    ->Args({10000, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

bool holdsContent(const QJsonValue &list, const QString &content)
{
    for (const QJsonValue &document : list.toArray()) {
        if (document[QStringLiteral("content")].toString() == content)
            return true;
    }
    return false;
}

void BM_DeliveryDelay(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    const QString id = Uuid::text(Uuid::random());
    AsyncStream<QJsonValue> stream = fixture.client->subscribe(QStringLiteral("documents:getDocuments"), {});
    await(stream.next());
    int round = 0;
    for (auto _ : state) {
        const QString content = body + QStringLiteral("round %1").arg(++round);
        QElapsedTimer timer;
        timer.start();
        await(fixture.client->mutation(upsertName, documentArgs(id, content, round)));
        while (true) {
            const std::optional<QJsonValue> value = await(stream.next());
            if (!value || holdsContent(*value, content))
                break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DeliveryDelay)->Arg(1000)->Arg(10000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
