/*
 * Tests the mutation that stores a memory and the query that lists a user's memories, both called
 * through the backend core. A test usually writes with create, reads back with memories and
 * compares only the texts that contents picks out. One test fills the table by SQL instead, and
 * the last one watches a subscription rather than asking. Timestamps come from the fixture's
 * manual clock, which moves only when a test advances it, so they can be compared exactly.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

namespace {
// Holds just the two required arguments; a test that needs confidence or sourceDocumentId inserts
// it into the result.
QJsonObject memory(const QString &content, const QString &type)
{
    return {{QStringLiteral("content"), content}, {QStringLiteral("type"), type}};
}
} // namespace

class MemoriesFunctions : public ModuleFunctionsTest
{
protected:
    void create(const QString &user, const QJsonObject &args)
    {
        mutate(user, QStringLiteral("userMemories:createMemory"), args);
    }
    // The limit is a double so that tests can pass fractions and huge numbers. An empty type is
    // left out of the arguments altogether, which asks for memories of every type.
    QJsonArray memories(const QString &user, double limit, const QString &type = {})
    {
        QJsonObject args{{QStringLiteral("limit"), limit}};
        if (!type.isEmpty())
            args.insert(QStringLiteral("type"), type);
        return query(user, QStringLiteral("userMemories:getMemories"), args).toArray();
    }
    static QStringList contents(const QJsonArray &list)
    {
        QStringList result;
        for (const QJsonValue &entry : list)
            result.append(entry.toObject().value(QStringLiteral("content")).toString());
        return result;
    }

    // The SQL in LimitIsClampedToAThousand spells this id out as 'user_a', so the two must stay
    // equal.
    const QString a = QStringLiteral("user_a");
    const QString b = QStringLiteral("user_b");
};

TEST_F(MemoriesFunctions, CreateStoresARecordShapedAsMemoryResponse)
{
    QJsonObject full = memory(QStringLiteral("Writes short sentences."), QStringLiteral("style"));
    full.insert(QStringLiteral("confidence"), 0.8);
    full.insert(QStringLiteral("sourceDocumentId"), QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223"));
    create(a, full);
    // Without this step both records would carry startMs, and the timestamps below could not tell
    // them apart.
    clock.advance(1);
    create(a, memory(QStringLiteral("Birds"), QStringLiteral("topic")));

    const QJsonArray list = memories(a, 10);
    ASSERT_EQ(list.size(), 2);
    // The generated _id can't be predicted, so it is taken out and only its length is checked. The
    // rest is compared as a whole object: a confidence or sourceDocumentId that was never given
    // must be absent, and a null in its place would fail.
    QJsonObject newest = list[0].toObject();
    EXPECT_EQ(newest.take(QStringLiteral("_id")).toString().size(), 32);
    EXPECT_EQ(newest, (QJsonObject{{QStringLiteral("userId"), a},
                                   {QStringLiteral("content"), QStringLiteral("Birds")},
                                   {QStringLiteral("type"), QStringLiteral("topic")},
                                   {QStringLiteral("createdAt"), startMs + 1},
                                   {QStringLiteral("updatedAt"), startMs + 1}}))
        << json(newest).toStdString();
    QJsonObject older = list[1].toObject();
    older.remove(QStringLiteral("_id"));
    EXPECT_EQ(older,
              (QJsonObject{{QStringLiteral("userId"), a},
                           {QStringLiteral("content"), QStringLiteral("Writes short sentences.")},
                           {QStringLiteral("type"), QStringLiteral("style")},
                           {QStringLiteral("confidence"), 0.8},
                           {QStringLiteral("sourceDocumentId"), QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223")},
                           {QStringLiteral("createdAt"), startMs},
                           {QStringLiteral("updatedAt"), startMs}}));
}

TEST_F(MemoriesFunctions, GetMemoriesIsNewestFirstLimitedAndFilteredByType)
{
    // Odd numbers become topics and even ones projects, so m1 and m3 are the topics, and m0, m2
    // and m4 the projects.
    for (int i = 0; i < 5; ++i)
        create(a, memory(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("topic") : QStringLiteral("project")));
    // All in the same millisecond: the order of writing decides.
    EXPECT_EQ(contents(memories(a, 10)), (QStringList{"m4", "m3", "m2", "m1", "m0"}));
    EXPECT_EQ(contents(memories(a, 2)), (QStringList{"m4", "m3"}));
    EXPECT_EQ(contents(memories(a, 2.9)), (QStringList{"m4", "m3"})) << "a fractional limit is rounded down";
    EXPECT_EQ(contents(memories(a, 0)), (QStringList{"m4"})) << "the limit is at least 1";
    EXPECT_EQ(contents(memories(a, -7)), (QStringList{"m4"}));
    EXPECT_EQ(memories(a, 1e12).size(), 5) << "a huge limit is clamped, not refused";
    EXPECT_EQ(contents(memories(a, 10, QStringLiteral("topic"))), (QStringList{"m3", "m1"}));
    // A type that no memory has gives an empty list, not an error.
    EXPECT_TRUE(memories(a, 10, QStringLiteral("sources")).isEmpty());
}

TEST_F(MemoriesFunctions, LimitIsClampedToAThousand)
{
    // Writes the rows straight into the table, in one transaction, instead of making 1005 calls.
    // There must be more rows than the cap, or a clamped answer would look the same as a complete
    // one.
    inTransaction(core->database(), [&] {
        for (int i = 0; i < 1005; ++i)
            core->database().exec(QStringLiteral("INSERT INTO user_memories (_id, userId, content, type, createdAt, "
                                                 "updatedAt) VALUES (?, 'user_a', 'x', 'topic', ?, ?)"),
                                  {QStringLiteral("id%1").arg(i), double(i), double(i)});
    });
    // 5000 are asked for and 1005 exist, so a result of 1000 can only come from the cap.
    EXPECT_EQ(memories(a, 5000).size(), 1000);
}

TEST_F(MemoriesFunctions, EachUserSeesOnlyTheirOwnMemories)
{
    create(a, memory(QStringLiteral("A's"), QStringLiteral("topic")));
    create(b, memory(QStringLiteral("B's"), QStringLiteral("topic")));
    EXPECT_EQ(contents(memories(a, 10)), QStringList{QStringLiteral("A's")});
    EXPECT_EQ(contents(memories(b, 10)), QStringList{QStringLiteral("B's")});
    // This user has written nothing and still gets an empty list.
    EXPECT_TRUE(memories(QStringLiteral("user_c"), 10).isEmpty());
}

TEST_F(MemoriesFunctions, FunctionsCheckTheirArguments)
{
    // This local name hides the fixture's create for the rest of the test, so calls here go
    // through mutationError.
    const QString create = QStringLiteral("userMemories:createMemory");
    EXPECT_EQ(mutationError(a, create, {{QStringLiteral("type"), QStringLiteral("topic")}}),
              QStringLiteral("userMemories:createMemory: missing argument \"content\""));
    QJsonObject args = memory(QStringLiteral("x"), QStringLiteral("topic"));
    args.insert(QStringLiteral("confidence"), QStringLiteral("high"));
    EXPECT_EQ(mutationError(a, create, args),
              QStringLiteral("userMemories:createMemory: argument \"confidence\" must be a number"));
    args = memory(QStringLiteral("x"), QStringLiteral("topic"));
    // An explicit null counts as a value of the wrong type; only leaving the argument out makes it
    // optional.
    args.insert(QStringLiteral("sourceDocumentId"), QJsonValue::Null);
    EXPECT_EQ(mutationError(a, create, args),
              QStringLiteral("userMemories:createMemory: argument \"sourceDocumentId\" must be a string"));
    // An empty type is present, so it gets its own message instead of the one for a missing
    // argument.
    EXPECT_EQ(mutationError(a, create, memory(QStringLiteral("x"), QString())),
              QStringLiteral("userMemories:createMemory: argument \"type\" must not be empty"));
    // 70 * 1024 is 71680 one-byte characters, above the 65536 bytes of 64 KiB.
    EXPECT_EQ(mutationError(a, create, memory(QString(70 * 1024, u'x'), QStringLiteral("topic"))),
              QStringLiteral("userMemories:createMemory: argument \"content\" is larger than 64 KiB"));
    EXPECT_EQ(queryError(a, QStringLiteral("userMemories:getMemories")),
              QStringLiteral("userMemories:getMemories: missing argument \"limit\""));
    EXPECT_EQ(
        queryError(a, QStringLiteral("userMemories:getMemories"), {{QStringLiteral("limit"), QStringLiteral("10")}}),
        QStringLiteral("userMemories:getMemories: argument \"limit\" must be a number"));
    // None of the refused calls above may have left a row behind.
    EXPECT_TRUE(memories(a, 10).isEmpty());
}

TEST_F(MemoriesFunctions, SubscriptionFollowsNewMemories)
{
    auto delivered = subscribe(a, QStringLiteral("userMemories:getMemories"), {{QStringLiteral("limit"), 10}});
    // The first value is the list as it stands before any write. Waiting for it keeps the next
    // create from being merged into it, so that the second value is known to come from that write.
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    create(a, memory(QStringLiteral("new"), QStringLiteral("topic")));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    EXPECT_EQ(contents(delivered->values[1].toArray()), QStringList{QStringLiteral("new")});
    // A write by another user must not reach this subscription. Nothing signals that a delivery
    // did not happen, so settle gives a wrong one time to arrive before the count is checked
    // again.
    create(b, memory(QStringLiteral("other"), QStringLiteral("topic")));
    settle();
    EXPECT_EQ(delivered->values.size(), 2);
}
