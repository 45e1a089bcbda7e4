// The writing agent's own cost on a run: one user message that takes the full 25 model requests (24 replies
// calling a tool, then an answer), in a library of 10,000 documents with a conversation of 100 messages before it,
// through the embedded backend to a fake chat endpoint on 127.0.0.1. Beside it, the same 25 message lists sent
// straight through `GroqService::chat` with the same replies. Goal: the agent's run within 1.2x of the direct
// requests.
#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/agent/AgentService.h"
#include "app/agent/AgentToolTable.h"
#include "app/llm/GroqService.h"
#include "app/state/AppState.h"
#include "bench/Await.h"
#include "bench/support/BenchGateway.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>

namespace {
const QString benchUser = QStringLiteral("bench_agent");
constexpr int libraryDocuments = 10'000;
constexpr int historyToolCalls = 97;

QCoro::Task<std::optional<QString>> issuedToken(BackendServer *server)
{
    co_return server->issueSessionToken(benchUser, benchUser + QStringLiteral("@example.com"));
}

LlmSettings settingsFor(const QUrl &endpoint)
{
    LlmSettings settings;
    settings.url = endpoint;
    settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
    settings.dailyLimits = {};
    settings.dailyTokenBudget = std::numeric_limits<qint64>::max() / 2;
    return settings;
}

FakeChatEndpoint::Reply callingListFolders(int calls, int round)
{
    QJsonArray list;
    for (int i = 0; i < calls; ++i)
        list.append(QJsonObject{{"id", QStringLiteral("r%1c%2").arg(round).arg(i)},
                                {"type", "function"},
                                {"function", QJsonObject{{"name", "list_folders"}, {"arguments", "{}"}}}});
    return FakeChatEndpoint::message(QJsonObject{{"role", "assistant"}, {"content", ""}, {"tool_calls", list}},
                                     QStringLiteral("tool_calls"));
}

/// The application state over the embedded backend, signed in, its library filled, its model the endpoint.
class AgentWorld
{
public:
    explicit AgentWorld(const QString &root)
        : m_server(QDir(root).filePath(QStringLiteral("backend")), settingsFor(endpoint.url()))
        , m_connector(&m_server)
        , m_convex(makeBenchGateway(m_connector))
        , m_container(QDir(root).filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(QDir(root).filePath(QStringLiteral("settings.ini")))
    {
        SignInClient &client = SignInClient::shared();
        BackendServer *server = &m_server;
        client.setTokenSource([server](const QString &) { return issuedToken(server); });
        client.setLoaded(true);
        client.completeSignIn(SignInUser{benchUser, benchUser + QStringLiteral("@example.com"), std::nullopt},
                              SignInSession{QStringLiteral("session")});
        m_state = std::make_unique<AppState>(*m_container.mainContext(), *m_convex, AppStateOptions{&m_defaults});
        m_state->setCurrentUser(SignInUser{benchUser, benchUser + QStringLiteral("@example.com"), std::nullopt});
        ModelContext &context = *m_container.mainContext();
        for (int i = 0; i < libraryDocuments; ++i)
            context.insert(new Document(Uuid::random(), deterministicUUID(benchUser), QStringLiteral("Document %1").arg(i),
                                        QStringLiteral("/"), QUuid(), 1, std::nullopt));
        context.save();
        m_state->reloadDocuments();
    }

    AgentService &agent() { return *m_state->agent(); }
    GroqService &groq() { return m_state->groq(); }

    /// A conversation of 100 messages: a question, a reply calling 97 tools with their results, an answer.
    void seedHistory()
    {
        agent().clearConversation();
        endpoint.enqueue(callingListFolders(historyToolCalls, 0));
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("There are no folders yet.")));
        await(agent().sendMessage(QStringLiteral("Which folders do I have?")));
    }

    /// The replies of one full run: 24 that call a tool, then the answer.
    void scriptRun()
    {
        for (int round = 1; round < AgentService::maxRequests; ++round)
            endpoint.enqueue(callingListFolders(1, round));
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
    }

    FakeChatEndpoint endpoint;

private:
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    std::unique_ptr<AppState> m_state;
};

/// The requests one after another in one task, as the agent's run makes them.
QCoro::Task<void> chatEach(GroqService *groq, QList<QJsonArray> lists, QJsonArray tools)
{
    for (const QJsonArray &messages : lists)
        co_await groq->chat(messages, tools, AgentService::chatModel);
}

AgentWorld *world = nullptr;
/// The message lists the agent's last run sent, for the direct requests.
QList<QJsonArray> runMessages;

void BM_AgentRunOf25Requests(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        world->seedHistory();
        world->scriptRun();
        const qsizetype before = world->endpoint.requests().size();
        state.ResumeTiming();
        await(world->agent().sendMessage(QStringLiteral("Keep checking the folders.")));
        state.PauseTiming();
        runMessages.clear();
        for (qsizetype i = before; i < world->endpoint.requests().size(); ++i)
            runMessages.append(world->endpoint.requests().at(i).json().value(QLatin1String("messages")).toArray());
        if (runMessages.size() != AgentService::maxRequests || world->agent().messages().size() != 100 + 50) {
            qWarning("requests %lld, messages %lld", qlonglong(runMessages.size()),
                     qlonglong(world->agent().messages().size()));
            state.SkipWithError("the run did not take 25 requests");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AgentRunOf25Requests)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SameRequestsStraightThroughChat(benchmark::State &state)
{
    const QJsonArray tools = agentToolDefinitions();
    for (auto _ : state) {
        state.PauseTiming();
        world->scriptRun();
        state.ResumeTiming();
        await(chatEach(&world->groq(), runMessages, tools));
    }
}
BENCHMARK(BM_SameRequestsStraightThroughChat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(root.path()).filePath(QStringLiteral("Documents")).toUtf8());
    qputenv("FOLIVO_DATA_DIR", QDir(root.path()).filePath(QStringLiteral("Data")).toUtf8());
    benchmark::Initialize(&argc, argv);
    AgentWorld agentWorld(root.path());
    world = &agentWorld;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
