/*
 * Checks how the backend shares evaluation work between the subscriptions of two users, and which
 * limits it puts on reading, kept results and query texts. The fixture records each evaluation and
 * each committed mutation in one list, events. Tests subscribe, let the first evaluations finish,
 * note a position in that list, write, and then count what came after it. Limits are set on core
 * at the start of a test, before its subscriptions are made. The parameterized tests run one body
 * over a table of named cases.
 */
#include "ModuleFunctionsFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
const QString heavy = QStringLiteral("user_heavy");
const QString light = QStringLiteral("user_light");
const QString listByPrefix = QStringLiteral("contextNodes:listByPrefix");
const QString getDocuments = QStringLiteral("documents:getDocuments");

// Only the text varies between calls. Subscriptions with different texts count as different ones
// and are evaluated separately.
QJsonObject prefixArgs(const QString &text)
{
    return {{QStringLiteral("pathPrefix"), QStringLiteral("/")},
            {QStringLiteral("limit"), 10},
            {QStringLiteral("query"), text}};
}

QJsonObject node(const QString &path)
{
    return {{QStringLiteral("path"), path},
            {QStringLiteral("parentPath"), QStringLiteral("/")},
            {QStringLiteral("nodeType"), QStringLiteral("document")},
            {QStringLiteral("title"), QStringLiteral("Node")},
            {QStringLiteral("content"), QStringLiteral("text")}};
}

QJsonObject documentArgs(const QString &content)
{
    return {{QStringLiteral("id"), QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001")},
            {QStringLiteral("title"), QStringLiteral("Plan")},
            {QStringLiteral("content"), content},
            {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), 1},
            {QStringLiteral("suggestionsDisabled"), false}};
}
} // namespace

/// Two users' subscriptions on one backend: one user's many or costly evaluations against the other's own updates.
class SubscriptionTurns : public ModuleFunctionsTest
{
protected:
    // The base SetUp comes first, because the connections need core. Evaluations are recorded as
    // the bare user id and commits with the prefix "committed ", so counting a user's entries
    // never counts a commit.
    void SetUp() override
    {
        ModuleFunctionsTest::SetUp();
        QObject::connect(core.get(), &BackendCore::evaluated, core.get(),
                         [this](const QString &user, const QString &) { events.append(user); });
        QObject::connect(core.get(), &BackendCore::mutated, core.get(),
                         [this](const QString &name) { events.append(QStringLiteral("committed ") + name); });
    }

    /// Stored directly, in one transaction: context nodes whose texts take long to read through.
    void storeLongNodes(const QString &user, int count, qsizetype bytes)
    {
        const QString text(bytes, u'x');
        inTransaction(core->database(), [&] {
            for (int i = 0; i < count; ++i)
                core->database().exec(
                    QStringLiteral(
                        "INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, "
                        "createdAt, updatedAt) VALUES (?, ?, ?, '/', 'document', 'Long', ?, 0, 0)"),
                    {QStringLiteral("long-%1-%2").arg(user).arg(i), user, QStringLiteral("/long%1.md").arg(i), text});
        });
    }

    // Counts from index from to the end of events, which must lie between 0 and events.size(). For
    // the entries heavy, light, heavy and from 1, the heavy user has one.
    qsizetype evaluationsOf(const QString &user, qsizetype from = 0) const
    {
        return std::count(events.cbegin() + from, events.cend(), user);
    }

    /// The users evaluated and the mutations committed, in their order.
    QStringList events;
};

TEST_F(SubscriptionTurns, AnotherUsersUpdateWaitsForOneEvaluationOfTheFirstAtMost)
{
    // With no time for a round, the test can expect a turn to pass to the other user after a
    // single evaluation.
    core->setEvaluationRoundBudget(std::chrono::milliseconds(0));
    QList<std::shared_ptr<Delivered>> heavyOnes;
    // Twenty different texts, so that the subscriptions can't share an evaluation and the count
    // reaches 20.
    for (int i = 0; i < 20; ++i)
        heavyOnes.append(subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("nothing %1").arg(i))));
    const auto own = subscribe(light, getDocuments);
    ASSERT_TRUE(waitUntil([&] { return own->values.size() == 1 && evaluationsOf(heavy) == 20; }));
    // Lets work that is still queued finish, so that first evaluations don't mix with those the
    // writes cause.
    settle();

    // The heavy user writes first, so his 20 evaluations are already due when the light user's
    // write is committed.
    mutate(heavy, QStringLiteral("contextNodes:upsertNode"), node(QStringLiteral("/a.md")));
    mutate(light, QStringLiteral("documents:upsertDocument"), documentArgs(QStringLiteral("mine")));
    ASSERT_TRUE(waitUntil([&] { return own->values.size() == 2; }));

    // written is the light user's commit and served his first evaluation after it. Subtracting the
    // two tail counts leaves the heavy evaluations in between: with 19 from written on and 18 from
    // served on, one came first. The 40 at the end are 20 first evaluations and 20 after the
    // write.
    const qsizetype written = events.lastIndexOf(QStringLiteral("committed documents:upsertDocument"));
    const qsizetype served = events.indexOf(light, written);
    EXPECT_LE(evaluationsOf(heavy, written) - evaluationsOf(heavy, served), 1) << events.join(u',').toStdString();
    // The first user's subscriptions are all evaluated too, after their turns.
    EXPECT_TRUE(waitUntil([&] { return evaluationsOf(heavy) == 40; }));
}

/// A budget of evaluation time, and whether a user past it has his subscriptions evaluated after his own write.
struct BudgetCase
{
    const char *name;
    EvaluationBudget budget;
    bool evaluatedAfterWrite;
};

// GoogleTest calls this to show the parameter in its output, which would otherwise be a dump of
// the object's bytes.
void PrintTo(const BudgetCase &budgetCase, std::ostream *out)
{
    *out << budgetCase.name;
}

// Adds the parameter to a fixture that has none, which is what WithParamInterface is for.
class EvaluationBudgets : public SubscriptionTurns, public testing::WithParamInterface<BudgetCase>
{
};

TEST_P(EvaluationBudgets, HoldBackTheUserPastThemAlone)
{
    core->setEvaluationBudget(GetParam().budget);
    const auto own = subscribe(light, getDocuments);
    ASSERT_TRUE(waitUntil([&] { return own->values.size() == 1; }));
    // Each of these reads some 8 MB of text that holds nothing it looks for: together far past 50 ms.
    storeLongNodes(heavy, 80, 100'000);
    QList<std::shared_ptr<Delivered>> heavyOnes;
    for (int i = 0; i < 8; ++i)
        heavyOnes.append(subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("nothing %1").arg(i))));
    // No count can be awaited here: in the case without a share, some of these first evaluations
    // may themselves be held back.
    settle();

    // A position in events: the counts below start here and leave out the first evaluations.
    const qsizetype written = events.size();
    mutate(heavy, QStringLiteral("contextNodes:upsertNode"), node(QStringLiteral("/a.md")));
    mutate(light, QStringLiteral("documents:upsertDocument"), documentArgs(QStringLiteral("mine")));
    ASSERT_TRUE(waitUntil([&] { return own->values.size() == 2; }));
    if (GetParam().evaluatedAfterWrite) {
        // Within a quarter of the thread's time: a build that reads slowly (a sanitizer's) takes many seconds.
        EXPECT_TRUE(waitUntil([&] { return evaluationsOf(heavy, written) == 8; }, std::chrono::seconds(120)));
    } else {
        // Gives an evaluation that was wrongly let through the time to show up before zero is
        // checked.
        settle();
        EXPECT_EQ(evaluationsOf(heavy, written), 0);
    }
}

// Fields that an initializer doesn't name keep their defaults, so {} is the budget as it comes.
// With a share of 0 the heavy user has only the 50 ms burst, which his first reads use up. The
// last argument makes the case names part of the test names.
INSTANTIATE_TEST_SUITE_P(
    SubscriptionTurns, EvaluationBudgets,
    testing::Values(BudgetCase{"PastTheBurstWithNoShare", {.burst = std::chrono::milliseconds(50), .share = 0}, false},
                    BudgetCase{"WithinTheDefaults", {}, true}),
    [](const testing::TestParamInfo<BudgetCase> &info) { return std::string(info.param.name); });

TEST_F(SubscriptionTurns, IdenticalSubscriptionsOfAUserAreEvaluatedOnce)
{
    const QList<std::shared_ptr<Delivered>> same{subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("node"))),
                                                 subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("node"))),
                                                 subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("node")))};
    // One subscription differs in its arguments only, the other in its user only, so neither may
    // be merged with the three.
    const auto otherArgs = subscribe(heavy, listByPrefix, prefixArgs(QStringLiteral("else")));
    const auto otherUser = subscribe(light, listByPrefix, prefixArgs(QStringLiteral("node")));
    ASSERT_TRUE(waitUntil([&] { return otherArgs->values.size() == 1 && otherUser->values.size() == 1; }));
    settle();
    // One evaluation serves the three identical subscriptions and one the "else" subscription. The
    // light user's is recorded under his own id.
    EXPECT_EQ(evaluationsOf(heavy), 2);

    const qsizetype written = events.size();
    mutate(heavy, QStringLiteral("contextNodes:upsertNode"), node(QStringLiteral("/a.md")));
    // Sharing an evaluation doesn't merge deliveries: each of the three must get its own second
    // value.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(same.cbegin(), same.cend(), [](const auto &one) { return one->values.size() == 2; });
    }));
    settle();
    EXPECT_EQ(evaluationsOf(heavy, written), 2);
    EXPECT_EQ(same[0]->values.last().toArray().size(), 1);
}

TEST_F(SubscriptionTurns, WhatOneEvaluationReadsIsBounded)
{
    // At 0 ms any read is too long, so the refusal comes without storing large data first.
    core->setEvaluationBudget({.readLimit = std::chrono::milliseconds(0)});
    const QString refusal =
        QStringLiteral("documents:getDocuments read for too long and was stopped: a query may read for at most 0 ms");
    const auto own = subscribe(light, getDocuments);
    ASSERT_TRUE(waitUntil([&] { return !own->errors.isEmpty(); }));
    EXPECT_EQ(own->errors, QStringList{refusal});
    // A single query meets the same limit with the same message, here as its error and not through
    // a subscription's error callback.
    EXPECT_EQ(queryError(light, getDocuments), refusal);
}

TEST_F(SubscriptionTurns, AllUsersSubscriptionsTogetherKeepABoundedAmount)
{
    core->setSubscriptionLimits({.keptBytesOfAll = 4096});
    const QString refusal = QStringLiteral("Subscriptions keep too much: all users' together may keep at most 4 KiB");
    // Calls core directly because the test needs the ids for unsubscribe() below. The callbacks do
    // nothing: only being accepted or refused matters.
    const auto subscribeAs = [this](const QString &user) {
        return core->subscribe(
            std::make_shared<const Identity>(identityOf(user)), getDocuments, {}, [](const SubscriptionUpdate &) {},
            [](const QString &) {});
    };
    QList<BackendCore::SubscriptionId> heavyOnes;
    QString heavyRefusal;
    // Ends at the first refusal. The bound of 100 stops the loop should the limit never take
    // effect.
    while (heavyRefusal.isEmpty() && heavyOnes.size() < 100) {
        // When subscribe is refused, append doesn't run, so heavyOnes holds accepted ids only.
        // errorOf reports success as "(no error)", which is cleared to keep the loop going.
        heavyRefusal = errorOf([&] { heavyOnes.append(subscribeAs(heavy)); });
        if (heavyRefusal == u"(no error)")
            heavyRefusal.clear();
    }
    EXPECT_EQ(heavyRefusal, refusal);
    // The light user keeps nothing yet and is refused all the same, because the amount is counted
    // over all users.
    EXPECT_EQ(errorOf([&] { subscribeAs(light); }), refusal);

    // Once the heavy user's subscriptions are gone, what they kept no longer counts and the light
    // user is accepted.
    for (const BackendCore::SubscriptionId id : std::as_const(heavyOnes))
        core->unsubscribe(id);
    EXPECT_EQ(errorOf([&] { subscribeAs(light); }), QStringLiteral("(no error)"));
}

/// A function, the text of one of its arguments, and the refusal it gets (empty: none for its length).
struct TextCase
{
    const char *name;
    FunctionKind kind;
    QString function;
    QJsonObject args;
    QString refusal;
};

void PrintTo(const TextCase &textCase, std::ostream *out)
{
    *out << textCase.name;
}

class QueryTexts : public ModuleFunctionsTest, public testing::WithParamInterface<TextCase>
{
};

TEST_P(QueryTexts, AreShort)
{
    const QString error =
        errorOf([&] { runTask(core->call(identityOf(heavy), GetParam().kind, GetParam().function, GetParam().args)); });
    // An empty refusal stands for success, which errorOf reports as "(no error)", so the two can't
    // be compared directly.
    if (GetParam().refusal.isEmpty())
        EXPECT_EQ(error, QStringLiteral("(no error)"));
    else
        EXPECT_EQ(error, GetParam().refusal);
}

// The limit is 65536 bytes of UTF-8, and a text of exactly that size passes. U+00E9 takes two
// bytes, so 32769 of them make 65538 and are refused, though they are far fewer characters. The
// mutation's text of 1048576 bytes passes, since the limit is for queries alone.
INSTANTIATE_TEST_SUITE_P(
    SubscriptionTurns, QueryTexts,
    testing::Values(
        TextCase{"AtTheLimit", FunctionKind::query, listByPrefix, prefixArgs(QString(64 * 1024, u'q')), {}},
        TextCase{"PastIt", FunctionKind::query, listByPrefix, prefixArgs(QString(64 * 1024 + 1, u'q')),
                 QStringLiteral("contextNodes:listByPrefix: argument \"query\" is too long (a query's texts may have "
                                "at most 64 KiB)")},
        TextCase{"PastItInBytesOfUtf8", FunctionKind::query, listByPrefix,
                 prefixArgs(QString(32 * 1024 + 1, QChar(0xe9))),
                 QStringLiteral("contextNodes:listByPrefix: argument \"query\" is too long (a query's texts may have "
                                "at most 64 KiB)")},
        TextCase{"AMutationsTextKeepsItsOwnLimit",
                 FunctionKind::mutation,
                 QStringLiteral("documents:upsertDocument"),
                 documentArgs(QString(1024 * 1024, u'm')),
                 {}}),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });
