/*
 * Checks how the engine stores memories and caches the user's context when writes are refused,
 * memories repeat, reads overlap with stores or no backend is set. The engine has no local model,
 * so the text rules mine each document and give a predictable result. For the overlapping case a
 * connector wraps the embedded backend's clients and holds one read's answer until the test
 * releases it; connector and clients share that held state.
 */
#include "app/backend/support/TestGateway.h"
#include "app/context/ContextEngineService.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "llm-client/OnDeviceModel.h"
#include "platform/Log.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"

#include <gtest/gtest.h>

namespace {

/// One read held back: its first answer waits for the release, and the reads after the release go through.
struct HeldRead
{
    // The full name of the backend function whose read is held.
    QString name;
    // Empty until the first answer has arrived; holdsAnAnswer() relies on that, and calling it
    // delivers the answer to the waiting reader.
    std::function<void()> handOn;
    bool released = false;
};

/// A client of the embedded backend that holds back the first answer of one read (see HeldRead), so that the
/// read ends after whatever the test does meanwhile; everything else goes straight through.
class HoldingClient : public BackendClient
{
public:
    HoldingClient(std::unique_ptr<BackendClient> inner, HeldRead *held) : m_inner(std::move(inner)), m_held(held) {}

    QCoro::Task<void> loginFromCache() override { return m_inner->loginFromCache(); }
    QCoro::Task<void> login() override { return m_inner->login(); }
    QCoro::Task<void> logout() override { return m_inner->logout(); }
    AsyncStream<QJsonValue> subscribe(const QString &name, const std::optional<QJsonObject> &args) override
    {
        // After the release even the held name goes straight through, so a second fetch sees the
        // backend's current data.
        if (name != m_held->name || m_held->released)
            return m_inner->subscribe(name, args);
        auto [stream, feed] = AsyncStream<QJsonValue>::make();
        // The coroutine takes the stream and the feed by value, so they live on in its frame after
        // this call returns.
        holdFirstAnswer(m_inner->subscribe(name, args), feed, m_held);
        // The move is needed because a name from a structured binding is not moved implicitly on
        // return.
        return std::move(stream);
    }
    QCoro::Task<void> mutation(const QString &name, const std::optional<QJsonObject> &args) override
    {
        return m_inner->mutation(name, args);
    }
    QCoro::Task<QJsonValue> mutationWithResult(const QString &name, const std::optional<QJsonObject> &args) override
    {
        return m_inner->mutationWithResult(name, args);
    }
    QCoro::Task<QJsonValue> action(const QString &name, const std::optional<QJsonObject> &args) override
    {
        return m_inner->action(name, args);
    }
    ConnectionState connectionState() const override { return m_inner->connectionState(); }

private:
    // Static, so it does not depend on the client living on while it waits; only `held` must
    // outlive it. It reads a single answer, so later updates of the held subscription are not
    // passed on.
    static QCoro::Task<void> holdFirstAnswer(AsyncStream<QJsonValue> answers, StreamContinuation<QJsonValue> feed,
                                            HeldRead *held)
    {
        const std::optional<QJsonValue> first = co_await answers.next();
        // A stream that ended without a value is passed on as an end, so the reader does not wait
        // for ever.
        held->handOn = [feed, first] {
            if (first)
                feed.yield(*first);
            else
                feed.finish();
        };
    }

    std::unique_ptr<BackendClient> m_inner;
    HeldRead *m_held;
};

/// Builds the embedded backend's clients with one read held back.
class HoldingConnector : public BackendConnector
{
public:
    HoldingConnector(BackendConnector &inner, const QString &read) : m_inner(inner) { m_held.name = read; }

    // Each client gets a pointer to the connector's own state, so the connector must outlive the
    // clients it made. The test declares it before the gateway for that reason.
    std::unique_ptr<BackendClient> createClient(const QString &deploymentUrl, CredentialSource credentials) override
    {
        return std::make_unique<HoldingClient>(m_inner.createClient(deploymentUrl, std::move(credentials)), &m_held);
    }
    /// Whether the held read has its answer and waits for the release.
    bool holdsAnAnswer() const { return bool(m_held.handOn); }
    void release()
    {
        // Set before the answer is handed on, so that a read started in response is not held in
        // turn. Call this only once holdsAnAnswer() is true: an empty std::function throws when
        // called.
        m_held.released = true;
        m_held.handOn();
    }

private:
    BackendConnector &m_inner;
    HeldRead m_held;
};

/// Short sentences: the text rules make one style memory of them.
QString shortSentences(int count)
{
    return QStringLiteral("The tide came in. ").repeated(count);
}

class MemoryEngine : public LanguageModelStateFixture
{
protected:
    void SetUp() override
    {
        LanguageModelStateFixture::SetUp();
        startState(QStringLiteral("user_memories"), LlmSettings{}, AppStateOptions{});
        waitUntil([this] { return engine.availabilityMessage() != u"Checking availability..."; });
    }

    // With an empty address the model is reported unavailable, which leaves the mining to the text
    // rules.
    ContextEngineService engine{std::make_shared<OnDeviceModel>(QUrl(), QString())};
    QStringList lines;
    // Declared after `lines`, so it is destroyed first and its callback cannot append to a list
    // that is gone.
    ScopedLogSink sink{[this](const QString &line) { lines.append(line); }};
};

TEST_F(MemoryEngine, aFailedStoreRecordsNothingSoTheTextIsMinedAgain)
{
    // Memory writes fail while refusing is set.
    bool refusing = true;
    // `refusing` is captured by reference, so the test can let writes through later without
    // building another gateway.
    const std::shared_ptr<ConvexService> flaky = makeRefusingGateway(
        QStringLiteral("local:"), *connector, [&refusing](const QString &name, const ConvexArguments &) {
            return refusing && name == QLatin1String("userMemories:createMemory");
        });
    engine.setConvexService(flaky.get());
    const QUuid document = QUuid::createUuid();
    runTask(engine.documentDidChange(document, QStringLiteral("Tides"), shortSentences(15), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: Extraction failed - refused")));
    EXPECT_FALSE(engine.isExtracting());
    EXPECT_TRUE(engine.recentMemoriesCache().isEmpty());

    refusing = false;
    // Same document, same text: it yields a memory now only because the failed run did not mark
    // the text as already mined.
    runTask(engine.documentDidChange(document, QStringLiteral("Tides"), shortSentences(15), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: Extracted 1 memories from changes in 'Tides'")));
    EXPECT_EQ(engine.recentMemoriesCache().size(), 1);
}

TEST_F(MemoryEngine, storedMemoriesEmptyTheCachedContextAndRepeatsAreDropped)
{
    engine.setConvexService(convex.get());
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(), QString());
    // An empty context is cached too, which gives the next store something to clear.
    ASSERT_TRUE(engine.cachedUserContext().has_value());
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("One"), shortSentences(15), false));
    EXPECT_FALSE(engine.cachedUserContext().has_value());
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(),
              QStringLiteral("Writing Style: Prefers concise, shorter sentences"));

    // Another document and a longer text, but the rules derive the same style memory, so it is
    // dropped as a repeat and the cache stays at one.
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("Two"), shortSentences(16), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: No new unique memories extracted")));
    EXPECT_EQ(engine.recentMemoriesCache().size(), 1);
}

TEST_F(MemoryEngine, aFetchBegunBeforeTheCacheWasEmptiedDoesNotWriteItsOlderAnswerBack)
{
    HoldingConnector holding(*connector, QStringLiteral("userMemories:getMemories"));
    const std::shared_ptr<ConvexService> held = makeTestGateway(QStringLiteral("local:"), holding);
    engine.setConvexService(held.get());
    // The fetch starts here and stops at the held read. The store below then happens between its
    // reading and its answer.
    QCoro::Task<UserContext> fetch = engine.fetchUserContext();
    ASSERT_TRUE(waitUntil([&] { return holding.holdsAnAnswer(); })) << "the fetch read the memories before the store";

    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("One"), shortSentences(15), false));
    ASSERT_EQ(engine.recentMemoriesCache().size(), 1);
    holding.release();
    // The memory stored meanwhile is missing from this answer, so caching it would hide the new
    // memory from later fetches.
    EXPECT_EQ(runTask(std::move(fetch)).formattedSummary(), QString()) << "the fetch answers what it read";
    EXPECT_FALSE(engine.cachedUserContext().has_value());
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(),
              QStringLiteral("Writing Style: Prefers concise, shorter sentences"));
    EXPECT_TRUE(engine.cachedUserContext().has_value());
}

TEST_F(MemoryEngine, withoutABackendServiceTheContextIsEmptyAndStoringFails)
{
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(), QString());
    EXPECT_TRUE(lines.contains(
        QStringLiteral("ContextEngine: Failed to fetch user context - ContextEngineService not configured")));
    // A missing service must not throw out of the task: the fetch gives an empty context, the
    // extraction logs the same reason, and the engine is free again afterwards.
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("One"), shortSentences(15), true));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("ContextEngine: Extraction failed - ContextEngineService not configured")));
    EXPECT_FALSE(engine.isExtracting());
}

} // namespace
