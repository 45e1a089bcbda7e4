// The command bar's document search ("folivo.search_documents") over 10,000 backend documents of 5 KB.
// Goals: under 500 ms, and within 2x of the bare "documents:getDocuments" read of the whole library. Each search
// is paired with that read, run just before it in the same iteration (read_ms; ratio: the search's time over it),
// so that the ratio stays meaningful on a machine shared with other work. The search itself reads no more than
// the backend's candidates and the texts of the five it shows.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexDocuments.h"
#include "app/command-provider/FolivoCommandProvider.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include "Await.h"
#include "support/BenchGateway.h"
#include "support/BenchState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
const QString benchUser = QStringLiteral("bench_user");
constexpr int libraryDocuments = 10'000;

QCoro::Task<std::optional<QString>> sessionToken(BackendServer *server)
{
    co_return server->issueSessionToken(benchUser, QStringLiteral("bench@example.com"));
}

/// The user's library in the embedded backend, and the provider over its application state.
class Library
{
public:
    explicit Library(const QString &root)
        : m_server(QDir(root).filePath(QStringLiteral("backend")))
        , m_connector(&m_server)
        , m_convex(makeBenchGateway(m_connector))
        , m_container(QDir(root).filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(QDir(root).filePath(QStringLiteral("settings.ini")))
        , m_state(*m_container.mainContext(), *m_convex, m_defaults)
        , m_provider(m_state.get(), std::chrono::minutes(1))
    {
        SignInClient &client = SignInClient::shared();
        BackendServer *server = &m_server;
        client.setTokenSource([server](const QString &) { return sessionToken(server); });
        client.setLoaded(true);
        const SignInUser user{benchUser, QStringLiteral("bench@example.com"), std::nullopt};
        client.completeSignIn(user, SignInSession{QStringLiteral("bench-session")});
        m_state.setCurrentUser(user);
    }

    /// Uploads `count` documents of about 5 KB; one in fifty names the searched words in its title.
    void fill(int count)
    {
        const QString paragraph = QStringLiteral("Notes on the week: meetings, reading and errands to run. ");
        for (int i = 0; i < count; ++i) {
            const QString title = i % 50 == 0 ? QStringLiteral("Harbour lantern %1").arg(i)
                                              : QStringLiteral("Document %1").arg(i);
            Document document(Uuid::random(), deterministicUUID(benchUser), title, QStringLiteral("/"), QUuid(), 1,
                              std::nullopt);
            const QString body = QStringLiteral("# ") + title + u'\n' + paragraph.repeated(88) +
                                 (i % 7 == 0 ? QStringLiteral("lantern") : QString());
            await(ConvexDocuments::upsertDocument(*m_convex, document, body));
        }
    }

    FolivoCommandProvider &provider() { return m_provider; }
    ConvexService &convex() { return *m_convex; }

private:
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    BenchState m_state;
    FolivoCommandProvider m_provider;
};

Library *library = nullptr;

void BM_SearchDocuments(benchmark::State &state)
{
    double readMs = 0;
    double searchMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QList<DocumentResponse> all = await(ConvexDocuments::getDocuments(library->convex()));
        readMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        const KorvexCommandResult found = await(library->provider().execute(
            QStringLiteral("folivo.search_documents"), {{QStringLiteral("query"), QStringLiteral("harbour lantern")}}));
        const double elapsed = clock.nsecsElapsed() / 1e6;
        searchMs += elapsed;
        state.SetIterationTime(elapsed / 1000);
        if (!found.success || all.size() != libraryDocuments)
            state.SkipWithError("the search or the read failed");
    }
    state.counters["read_ms"] = readMs / state.iterations();
    state.counters["ratio"] = searchMs / readMs;
}
BENCHMARK(BM_SearchDocuments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(root.path()).filePath(QStringLiteral("Documents")).toUtf8());
    qputenv("FOLIVO_DATA_DIR", QDir(root.path()).filePath(QStringLiteral("Data")).toUtf8());
    benchmark::Initialize(&argc, argv);
    Library filled(root.path());
    filled.fill(libraryDocuments);
    library = &filled;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
