// The backend over a WebSocket on loopback: one-shot reads of the document list, sequential upserts with a
// live subscriber attached, and the delay from an upsert to the subscriber's delivery, with 1,000 and
// 10,000 documents of 4 KiB in the store.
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

namespace {
const QString user = QStringLiteral("bench-user");
const QString body = QString(4096, u'x');

template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto driver = drive();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void await(QCoro::Task<void> task)
{
    await([](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}

QJsonObject documentArgs(const QString &id, const QString &content)
{
    return {{QStringLiteral("id"), id},         {QStringLiteral("title"), QStringLiteral("Bench")},
            {QStringLiteral("content"), content}, {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), 1.0},   {QStringLiteral("suggestionsDisabled"), false}};
}

QCoro::Task<QString> tokenFor(BackendServer *server)
{
    co_return server->issueSessionToken(user);
}

/// A backend with a number of documents, and a client logged in over a WebSocket.
struct Fixture
{
    QTemporaryDir folder;
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<BackendClient> client;

    explicit Fixture(int documents)
    {
        server = std::make_unique<BackendServer>(folder.path());
        const quint16 port = server->listen(QHostAddress::LocalHost, 0);
        const Identity caller{user};
        for (int i = 0; i < documents; ++i)
            await(server->core().call(caller, FunctionKind::mutation, QStringLiteral("documents:upsertDocument"),
                                      documentArgs(Uuid::text(Uuid::random()), body)));
        DefaultBackendConnector connector;
        BackendServer *s = server.get();
        CredentialSource source{[s] { return tokenFor(s); }, [s] { return tokenFor(s); },
                                []() -> QCoro::Task<void> { co_return; }};
        client = connector.createClient(QStringLiteral("ws://127.0.0.1:%1").arg(port), source);
        await(client->login());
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

/// 1,000 sequential upserts of one document with a live subscriber attached; reports upserts per second and
/// the mean delay from an upsert's answer to the subscriber's delivery of a list that holds it.
void BM_UpsertsWithSubscriber(benchmark::State &state)
{
    Fixture fixture(int(state.range(0)));
    const QString id = Uuid::text(Uuid::random());
    AsyncStream<QJsonValue> stream = fixture.client->subscribe(QStringLiteral("documents:getDocuments"), {});
    await(stream.next());
    double upsertsPerSecond = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i)
            await(fixture.client->mutation(QStringLiteral("documents:upsertDocument"),
                                           documentArgs(id, body + QString::number(i))));
        upsertsPerSecond = 1000.0 / (double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["upserts_per_s"] = upsertsPerSecond;
}
BENCHMARK(BM_UpsertsWithSubscriber)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        await(fixture.client->mutation(QStringLiteral("documents:upsertDocument"), documentArgs(id, content)));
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
