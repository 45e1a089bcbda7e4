/*
 * Exercises the command registry and the executor on top of it, using scripted providers whose
 * answers, delays and failures the tests choose. The registry sends a command to the provider
 * named before the first dot of its id, and merges search results and recent items from its
 * providers. The executor runs a chosen row through the registry and announces the outcome in the
 * notification center. Provider errors are treated differently along the way: execute() passes
 * them on, search() leaves out the failing provider, and the executor still posts its
 * notification. runTask() gives the tests the coroutines' results as plain values.
 */
#include "CommandCore/CommandExecutor.h"
#include "CommandCore/CommandRegistry.h"
#include "KorvexCommandKit/KorvexNotifications.h"
#include "platform/NotificationCenter.h"
#include "tests/CommandCore/FakeProviders.h"
#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

namespace {
// The id fills the first two fields, as nothing here tells them apart. The single metadata entry
// is what the executor test later expects to find in the open command's parameters.
KorvexSearchResult found(const QString &id, const QString &appId, double score)
{
    return {id, id, std::nullopt, QStringLiteral("doc"), appId, score, {{QStringLiteral("k"), QStringLiteral("v")}}};
}

// The time is in seconds since the epoch, so small numbers are enough to set the order of recent
// items.
KorvexRecentItem used(const QString &id, const QString &appId, qint64 seconds)
{
    return {id, id, std::nullopt, QStringLiteral("doc"), appId, QDateTime::fromSecsSinceEpoch(seconds), {}};
}

KorvexCommandDefinition command(const QString &id)
{
    return {id, id, QString(), QStringLiteral("doc"), {}, std::nullopt};
}

class RegistryTest : public ::testing::Test
{
protected:
    // Returns the same object the registry holds, so a test can script its answers after
    // registering it and read what it was asked to do.
    std::shared_ptr<ScriptedProvider> add(const QString &appId)
    {
        auto provider = std::make_shared<ScriptedProvider>(appId);
        registry.registerProvider(provider);
        return provider;
    }

    // GoogleTest builds a new fixture for each test, so no provider carries over from one to the
    // next.
    CommandRegistry registry;
};

struct RouteCase
{
    const char *name;
    const char *commandId;
    // The exact message expected, or nullopt when the command must succeed.
    std::optional<QString> failure;
};

// Takes the parameter through WithParamInterface because RegistryTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class RegistryRouteTest : public RegistryTest, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(RegistryRouteTest, RoutesByTheTextBeforeTheFirstDot)
{
    auto provider = add(QStringLiteral("folivo"));
    const KorvexCommandResult result = runTask(registry.execute(QString::fromUtf8(GetParam().commandId), {}));
    if (GetParam().failure) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, GetParam().failure);
        // A refused id must be stopped in the registry, before the provider is called.
        EXPECT_TRUE(provider->executedIds.isEmpty());
    } else {
        EXPECT_TRUE(result.success);
        EXPECT_EQ(provider->executedIds, QStringList{QString::fromUtf8(GetParam().commandId)});
    }
}

// "folivo.docs.open" is cut at its first dot, giving the key "folivo", yet the provider receives
// the whole id. ".new" has a dot and so passes the format check; its key is empty, and the lookup
// fails with a message that ends after the colon. "folivo" has no dot and never gets as far as a
// lookup.
INSTANTIATE_TEST_SUITE_P(
    Ids, RegistryRouteTest,
    ::testing::Values(RouteCase{"noDot", "folivo", QStringLiteral("Invalid command ID format")},
                      RouteCase{"unknownApp", "notes.new", QStringLiteral("No provider registered for app: notes")},
                      RouteCase{"leadingDot", ".new", QStringLiteral("No provider registered for app: ")},
                      RouteCase{"wholeIdHanded", "folivo.new_note", std::nullopt},
                      RouteCase{"severalDots", "folivo.docs.open", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryTest, SecondProviderWithTheKeyReplacesTheFirst)
{
    add(QStringLiteral("folivo"))->commandList = {command(QStringLiteral("folivo.old"))};
    auto second = std::make_shared<ScriptedProvider>(QStringLiteral("folivo"));
    second->commandList = {command(QStringLiteral("folivo.new"))};
    registry.registerProvider(second);
    ASSERT_EQ(registry.allCommands().size(), 1);
    EXPECT_EQ(registry.allCommands().first().id, QStringLiteral("folivo.new"));
    // Removing a key that was never registered changes nothing.
    registry.unregisterProvider(QStringLiteral("absent"));
    EXPECT_EQ(registry.allProviders().size(), 1);
}

TEST_F(RegistryTest, ProviderErrorsPassThroughExecute)
{
    // The registry does not turn the exception into a failed result; a caller of execute() has to
    // catch it, as the executor does.
    add(QStringLiteral("folivo"))->executeFails = true;
    EXPECT_THROW(runTask(registry.execute(QStringLiteral("folivo.x"), {})), std::runtime_error);
}

TEST_F(RegistryTest, SearchKeepsTheOthersWhenOneFailsAndSortsByScore)
{
    // Given in ascending score, so the result with 9 can come first only if the registry sorts.
    // The failing provider "b" costs just its own results.
    add(QStringLiteral("a"))->searchResults = {found(QStringLiteral("1"), QStringLiteral("a"), 5),
                                               found(QStringLiteral("2"), QStringLiteral("a"), 9)};
    add(QStringLiteral("b"))->searchFails = true;
    const QList<KorvexSearchResult> results = runTask(registry.search(QStringLiteral("q"), 10));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results.at(0).id, QStringLiteral("2"));
}

TEST_F(RegistryTest, SearchHasNoOverallCapAndKeepsCompletionOrderForEqualScores)
{
    auto slow = add(QStringLiteral("slow"));
    auto fast = add(QStringLiteral("fast"));
    // The slow provider is registered first but finishes last. As all scores are equal, the fast
    // one's results lead only if results are collected in order of completion and the sort is
    // stable.
    slow->answerDelay = std::chrono::milliseconds(30);
    for (int index = 0; index < 10; ++index) {
        slow->searchResults.append(found(QStringLiteral("s%1").arg(index), QStringLiteral("slow"), 1));
        fast->searchResults.append(found(QStringLiteral("f%1").arg(index), QStringLiteral("fast"), 1));
    }
    const QList<KorvexSearchResult> results = runTask(registry.search(QStringLiteral("q"), 10));
    // The limit of 10 does not cap the merged list: two providers with 10 results each give 20.
    ASSERT_EQ(results.size(), 20);
    EXPECT_EQ(results.first().appId, QStringLiteral("fast"));
    EXPECT_EQ(results.last().appId, QStringLiteral("slow"));
}

TEST_F(RegistryTest, RecentItemsAreCutToTheLatest)
{
    auto a = add(QStringLiteral("a"));
    auto b = add(QStringLiteral("b"));
    for (int index = 0; index < 5; ++index) {
        // The times interleave: a0 to a4 get 100, 102 up to 108, and b0 to b4 get 101, 103 up to
        // 109. The latest five are therefore 109, 108, 107, 106 and 105, or b4, a4, b3, a3, b2,
        // which takes items from both providers.
        a->recent.append(used(QStringLiteral("a%1").arg(index), QStringLiteral("a"), 100 + 2 * index));
        b->recent.append(used(QStringLiteral("b%1").arg(index), QStringLiteral("b"), 101 + 2 * index));
    }
    // A limit of zero gives an empty list even though items exist.
    EXPECT_TRUE(runTask(registry.recentItems(0)).isEmpty());
    const QList<KorvexRecentItem> latest = runTask(registry.recentItems(5));
    QStringList ids;
    for (const KorvexRecentItem &item : latest)
        ids.append(item.id);
    EXPECT_EQ(ids, (QStringList{"b4", "a4", "b3", "a3", "b2"}));
}

TEST_F(RegistryTest, ProviderWithoutItsOwnSearchContributesNothing)
{
    // Leaves search and recent items to the base class, whose defaults must answer with nothing
    // rather than fail.
    class Plain : public KorvexCommandProvider
    {
    public:
        QString appId() const override { return QStringLiteral("plain"); }
        QString appName() const override { return QStringLiteral("Plain"); }
        QList<KorvexCommandDefinition> commands() const override { return {}; }
        QCoro::Task<KorvexCommandResult> execute(QString, QVariantMap) override { co_return KorvexCommandResult::ok(); }
    };
    registry.registerProvider(std::make_shared<Plain>());
    EXPECT_TRUE(runTask(registry.search(QStringLiteral("q"), 5)).isEmpty());
    EXPECT_TRUE(runTask(registry.recentItems(5)).isEmpty());
}

class ExecutorTest : public RegistryTest
{
protected:
    // Runs one row through the executor and returns the notification it posted. It listens for all
    // three names, so the caller can check which one the kind of row led to.
    Notification runRow(const CommandResultType &row, const KorvexCommandContext &context = {})
    {
        std::optional<Notification> seen;
        const auto keep = [&seen](const Notification &notification) { seen = notification; };
        center.observe(KorvexNotifications::commandExecuted, &center, keep);
        center.observe(KorvexNotifications::searchResultSelected, &center, keep);
        center.observe(KorvexNotifications::recentItemSelected, &center, keep);
        runTask(executor.execute(row, registry, context));
        // The notification must have been posted by the time the task ends. This is EXPECT because
        // ASSERT works only in functions that return void; the empty notification below then lets
        // the test go on to report its own failures.
        EXPECT_TRUE(seen.has_value());
        return seen.value_or(Notification{});
    }

    // Declared before the executor, which is built with a reference to it: members are initialised
    // in the order of their declaration.
    NotificationCenter center;
    CommandExecutor executor{center};
};

TEST_F(ExecutorTest, CommandGetsOnlyTheContextValuesPresent)
{
    auto provider = add(QStringLiteral("folivo"));
    KorvexCommandContext context;
    context.clipboardText = QStringLiteral("copied");
    // Set as well, yet missing from the parameters expected below: the application's name is not
    // handed to the command.
    context.activeAppName = QStringLiteral("Editor");
    const Notification posted = runRow(command(QStringLiteral("folivo.new_note")), context);
    EXPECT_EQ(provider->lastParameters, (QVariantMap{{QStringLiteral("clipboardText"), QStringLiteral("copied")}}));
    EXPECT_EQ(posted.name, KorvexNotifications::commandExecuted);
    EXPECT_EQ(posted.userInfo.value(QStringLiteral("commandId")).toString(), QStringLiteral("folivo.new_note"));
}

TEST_F(ExecutorTest, FailedAndThrowingCommandsBothAnnounceAFailure)
{
    auto provider = add(QStringLiteral("folivo"));
    // The first way to fail: the provider answers normally, with a result that says it failed. Its
    // message must arrive unchanged.
    provider->executeResult = KorvexCommandResult::failure(QStringLiteral("Nope"));
    Notification posted = runRow(command(QStringLiteral("folivo.x")));
    EXPECT_EQ(posted.userInfo.value(QStringLiteral("result")).value<KorvexCommandResult>().message,
              QStringLiteral("Nope"));
    // The second way: the provider throws. The executor catches it and announces a failed result
    // carrying the exception's text, so observers handle both ways alike.
    provider->executeFails = true;
    posted = runRow(command(QStringLiteral("folivo.x")));
    const auto result = posted.userInfo.value(QStringLiteral("result")).value<KorvexCommandResult>();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("provider broke"));
}

TEST_F(ExecutorTest, OpeningAnItemCallsOpenWithItsIdAndMetadata)
{
    auto provider = add(QStringLiteral("messages"));
    const Notification posted = runRow(found(QStringLiteral("42"), QStringLiteral("messages"), 1));
    // The executor builds this id from the item's application and ".open"; the item's own id,
    // "42", travels as a parameter.
    EXPECT_EQ(provider->executedIds, QStringList{QStringLiteral("messages.open")});
    EXPECT_EQ(provider->lastParameters.value(QStringLiteral("itemId")).toString(), QStringLiteral("42"));
    EXPECT_EQ(provider->lastParameters.value(QStringLiteral("metadata")).toMap(),
              (QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    EXPECT_TRUE(posted.userInfo.contains(QStringLiteral("commandResult")));
}

// The selection is announced even when opening fails, since the user did choose the row. The
// missing "commandResult" is how an observer can tell that the provider gave no answer.
TEST_F(ExecutorTest, ProviderErrorOnOpenLeavesOutTheCommandResult)
{
    add(QStringLiteral("messages"))->executeFails = true;
    Notification posted = runRow(found(QStringLiteral("42"), QStringLiteral("messages"), 1));
    EXPECT_EQ(posted.name, KorvexNotifications::searchResultSelected);
    EXPECT_TRUE(posted.userInfo.contains(QStringLiteral("result")));
    EXPECT_FALSE(posted.userInfo.contains(QStringLiteral("commandResult")));
    // The same rule holds for a recent item, which has its own notification name and is carried
    // under "item" instead of "result".
    posted = runRow(used(QStringLiteral("42"), QStringLiteral("messages"), 1));
    EXPECT_EQ(posted.name, KorvexNotifications::recentItemSelected);
    EXPECT_TRUE(posted.userInfo.contains(QStringLiteral("item")));
    EXPECT_FALSE(posted.userInfo.contains(QStringLiteral("commandResult")));
}
} // namespace
