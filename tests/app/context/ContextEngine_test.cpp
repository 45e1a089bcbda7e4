#include "app/backend/ConvexService.h"
#include "app/context/ContextEngineService.h"
#include "app/llm/OnDeviceModel.h"
#include "app/state/support/LanguageModelStateFixture.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

namespace {

/// A backend service whose memory writes fail while `refusing` is set.
class FlakyConvex : public ConvexService
{
public:
    explicit FlakyConvex(BackendConnector &connector) : ConvexService(QStringLiteral("local:"), connector) {}
    QCoro::Task<void> mutateEach(QString name, QList<ConvexArguments> argumentSets) override
    {
        if (refusing && name == QLatin1String("userMemories:createMemory"))
            throw std::runtime_error("refused");
        co_await ConvexService::mutateEach(std::move(name), std::move(argumentSets));
    }
    bool refusing = true;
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

    ContextEngineService engine{std::make_shared<OnDeviceModel>(QUrl(), QString())};
    QStringList lines;
    ScopedLogSink sink{[this](const QString &line) { lines.append(line); }};
};

TEST_F(MemoryEngine, aFailedStoreRecordsNothingSoTheTextIsMinedAgain)
{
    FlakyConvex flaky(*connector);
    engine.setConvexService(&flaky);
    const QUuid document = QUuid::createUuid();
    runTask(engine.documentDidChange(document, QStringLiteral("Tides"), shortSentences(15), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: Extraction failed - refused")));
    EXPECT_FALSE(engine.isExtracting());
    EXPECT_TRUE(engine.recentMemoriesCache().isEmpty());

    flaky.refusing = false;
    runTask(engine.documentDidChange(document, QStringLiteral("Tides"), shortSentences(15), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: Extracted 1 memories from changes in 'Tides'")));
    EXPECT_EQ(engine.recentMemoriesCache().size(), 1);
}

TEST_F(MemoryEngine, storedMemoriesEmptyTheCachedContextAndRepeatsAreDropped)
{
    engine.setConvexService(convex.get());
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(), QString());
    ASSERT_TRUE(engine.cachedUserContext().has_value());
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("One"), shortSentences(15), false));
    EXPECT_FALSE(engine.cachedUserContext().has_value());
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(),
              QStringLiteral("Writing Style: Prefers concise, shorter sentences"));

    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("Two"), shortSentences(16), false));
    EXPECT_TRUE(lines.contains(QStringLiteral("ContextEngine: No new unique memories extracted")));
    EXPECT_EQ(engine.recentMemoriesCache().size(), 1);
}

TEST_F(MemoryEngine, withoutABackendServiceTheContextIsEmptyAndStoringFails)
{
    EXPECT_EQ(runTask(engine.fetchUserContext()).formattedSummary(), QString());
    EXPECT_TRUE(lines.contains(
        QStringLiteral("ContextEngine: Failed to fetch user context - ContextEngineService not configured")));
    runTask(engine.documentDidChange(QUuid::createUuid(), QStringLiteral("One"), shortSentences(15), true));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("ContextEngine: Extraction failed - ContextEngineService not configured")));
    EXPECT_FALSE(engine.isExtracting());
}

} // namespace
