/*
 * Calls the users: functions in the name of a chosen user through the fixture's query, mutate and
 * subscribe, then checks the answer or reads the table with SQL. The emails map holds the address
 * that a user's token vouches for, so a test changes the map to play a token with another address.
 * Times are compared exactly against startMs, which works because a test moves the clock itself.
 * Refused calls are checked by their full error text, so a reworded message has to be changed here
 * too.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

namespace {
// Gives just the two arguments that ensureUser accepts on their own; tests insert a further key to
// vary one thing at a time.
QJsonObject user(const QString &clerkId, const QString &email)
{
    return {{QStringLiteral("clerkId"), clerkId}, {QStringLiteral("email"), email}};
}
} // namespace

/// user_a calls with a token that vouches for a@example.com.
class UsersFunctions : public ModuleFunctionsTest
{
protected:
    void SetUp() override
    {
        ModuleFunctionsTest::SetUp();
        // Added after the base class has set up; user_b gets no address here.
        emails.insert(QStringLiteral("user_a"), QStringLiteral("a@example.com"));
    }
};

// The row is read with SQL, so the check does not lean on another users: function being right.
TEST_F(UsersFunctions, EnsureUserCreatesTheCallersRow)
{
    QJsonObject args = user(QStringLiteral("user_a"), QStringLiteral("a@example.com"));
    args.insert(QStringLiteral("fullName"), QStringLiteral("Ada A"));
    EXPECT_TRUE(mutate(QStringLiteral("user_a"), QStringLiteral("users:ensureUser"), args).isNull());

    QSqlQuery row = core->database().exec(
        QStringLiteral("SELECT email, fullName, createdAt, updatedAt FROM users WHERE clerkId = 'user_a'"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("a@example.com"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("Ada A"));
    // The clock stands still in this test, so a new row has the same time in both columns.
    EXPECT_EQ(row.value(2).toDouble(), startMs);
    EXPECT_EQ(row.value(3).toDouble(), startMs);
}

TEST_F(UsersFunctions, EnsureUserUpdatesAndKeepsTheNameWhenNoneIsGiven)
{
    QJsonObject first = user(QStringLiteral("user_a"), QStringLiteral("a@example.com"));
    first.insert(QStringLiteral("fullName"), QStringLiteral("Ada A"));
    mutate(QStringLiteral("user_a"), QStringLiteral("users:ensureUser"), first);
    // Moves updatedAt away from createdAt: the second call must leave startMs in the one and write
    // startMs + 5000 in the other.
    clock.advance(5000);
    emails.insert(QStringLiteral("user_a"), QStringLiteral("ada@example.org")); // a token of a changed address
    // This call has no "fullName" key at all. Leaving it out keeps the stored "Ada A", while a
    // null would be refused as a wrong type.
    mutate(QStringLiteral("user_a"), QStringLiteral("users:ensureUser"),
           user(QStringLiteral("user_a"), QStringLiteral("ada@example.org")));

    // One row shows that the second call changed the existing row rather than adding another.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 1);
    QSqlQuery row = core->database().exec(
        QStringLiteral("SELECT email, fullName, createdAt, updatedAt FROM users WHERE clerkId = 'user_a'"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("Ada A"));
    EXPECT_EQ(row.value(2).toDouble(), startMs);
    EXPECT_EQ(row.value(3).toDouble(), startMs + 5000);
}

TEST_F(UsersFunctions, EnsureUserRecordsTheTokensAddressWhateverTheCallDeclares)
{
    const struct
    {
        const char *verified; // by the caller's token; empty: a token made before tokens carried addresses
        const char *declared;
        const char *stored;
    } cases[] = {
        {"a@example.com", "a@example.com", "a@example.com"},
        {"a@example.com", "b@example.com", "a@example.com"},
        {"a@example.com", "", "a@example.com"},
        {"", "b@example.com", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.verified) + " / " + c.declared);
        emails.insert(QStringLiteral("user_a"), QString::fromUtf8(c.verified));
        // A declared address that differs from the token's is no error; the call succeeds and the
        // declared value is ignored.
        EXPECT_TRUE(mutate(QStringLiteral("user_a"), QStringLiteral("users:ensureUser"),
                           user(QStringLiteral("user_a"), QString::fromUtf8(c.declared)))
                        .isNull());
        EXPECT_EQ(scalar(QStringLiteral("SELECT email FROM users WHERE clerkId = 'user_a'")).toString(),
                  QString::fromUtf8(c.stored));
    }
}

// The token belongs to user_b while the argument names user_a. The count of 0 shows that the
// refused call left no row behind for either of them.
TEST_F(UsersFunctions, EnsureUserRefusesAnotherUsersId)
{
    EXPECT_EQ(mutationError(QStringLiteral("user_b"), QStringLiteral("users:ensureUser"),
                            user(QStringLiteral("user_a"), QStringLiteral("a@example.com"))),
              QStringLiteral("users:ensureUser: \"clerkId\" is not the signed-in user"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 0);
}

TEST_F(UsersFunctions, EnsureUserChecksItsArguments)
{
    const QString a = QStringLiteral("user_a");
    const QString name = QStringLiteral("users:ensureUser");
    EXPECT_EQ(mutationError(a, name, {{QStringLiteral("clerkId"), a}}),
              QStringLiteral("users:ensureUser: missing argument \"email\""));
    // An optional argument may be absent but not null, so null gets the type error instead of
    // counting as "no name given".
    QJsonObject nullName = user(a, QStringLiteral("a@example.com"));
    nullName.insert(QStringLiteral("fullName"), QJsonValue::Null);
    EXPECT_EQ(mutationError(a, name, nullName),
              QStringLiteral("users:ensureUser: argument \"fullName\" must be a string"));
    QJsonObject extra = user(a, QStringLiteral("a@example.com"));
    extra.insert(QStringLiteral("userId"), a);
    EXPECT_EQ(mutationError(a, name, extra), QStringLiteral("users:ensureUser: unknown argument \"userId\""));
    // The number 5 is not the caller's id either, yet the type error is what comes back: the type
    // is checked ahead of the comparison with the signed-in user.
    EXPECT_EQ(mutationError(a, name, {{QStringLiteral("clerkId"), 5}, {QStringLiteral("email"), QStringLiteral("x")}}),
              QStringLiteral("users:ensureUser: argument \"clerkId\" must be a string"));
    QJsonObject longName = user(a, QStringLiteral("a@example.com"));
    // 5000 letters of one UTF-8 byte each exceed the limit of 4 KiB, which is 4096 bytes.
    longName.insert(QStringLiteral("fullName"), QString(5000, u'x'));
    EXPECT_EQ(mutationError(a, name, longName),
              QStringLiteral("users:ensureUser: argument \"fullName\" is larger than 4 KiB"));
}

TEST_F(UsersFunctions, ModelSettingsAreNullUntilSetAndChangeOnlyGivenKeys)
{
    const QString a = QStringLiteral("user_a");
    EXPECT_TRUE(query(a, QStringLiteral("users:getModelSettings")).isNull());

    // Sent without arguments. The settings must stay null afterwards and not turn into an empty
    // object.
    mutate(a, QStringLiteral("users:updateModelSettings"));
    EXPECT_TRUE(query(a, QStringLiteral("users:getModelSettings")).isNull()) << "an empty update sets nothing";

    // False is a value that was set, so it has to come back as false and not be dropped like a key
    // that was never given.
    mutate(a, QStringLiteral("users:updateModelSettings"), {{QStringLiteral("suggestionsEnabled"), false}});
    EXPECT_EQ(query(a, QStringLiteral("users:getModelSettings")),
              QJsonValue(QJsonObject{{QStringLiteral("suggestionsEnabled"), false}}));

    mutate(a, QStringLiteral("users:updateModelSettings"),
           {{QStringLiteral("agentModel"), QStringLiteral("model-x")},
            {QStringLiteral("inlineEditModel"), QStringLiteral("model-y")}});
    // The update named two models only, so the earlier false must still be there. The order of the
    // keys does not matter when QJsonObjects are compared.
    EXPECT_EQ(query(a, QStringLiteral("users:getModelSettings")),
              QJsonValue(QJsonObject{{QStringLiteral("suggestionsEnabled"), false},
                                     {QStringLiteral("agentModel"), QStringLiteral("model-x")},
                                     {QStringLiteral("inlineEditModel"), QStringLiteral("model-y")}}));

    // Replaces the value of a key that is already set; both models have to survive this.
    mutate(a, QStringLiteral("users:updateModelSettings"), {{QStringLiteral("suggestionsEnabled"), true}});
    EXPECT_EQ(query(a, QStringLiteral("users:getModelSettings")),
              QJsonValue(QJsonObject{{QStringLiteral("suggestionsEnabled"), true},
                                     {QStringLiteral("agentModel"), QStringLiteral("model-x")},
                                     {QStringLiteral("inlineEditModel"), QStringLiteral("model-y")}}));

    // Settings belong to the caller: user_b has set none and sees null despite the updates of
    // user_a.
    EXPECT_TRUE(query(QStringLiteral("user_b"), QStringLiteral("users:getModelSettings")).isNull());
}

TEST_F(UsersFunctions, ModelSettingsCheckTheirArguments)
{
    const QString a = QStringLiteral("user_a");
    EXPECT_EQ(mutationError(a, QStringLiteral("users:updateModelSettings"),
                            {{QStringLiteral("suggestionsEnabled"), QStringLiteral("yes")}}),
              QStringLiteral("users:updateModelSettings: argument \"suggestionsEnabled\" must be a boolean"));
    EXPECT_EQ(mutationError(a, QStringLiteral("users:updateModelSettings"),
                            {{QStringLiteral("agentModel"), QJsonValue::Null}}),
              QStringLiteral("users:updateModelSettings: argument \"agentModel\" must be a string"));
    // The user is taken from the token, so a "userId" argument is refused even when it names the
    // caller.
    EXPECT_EQ(queryError(a, QStringLiteral("users:getModelSettings"), {{QStringLiteral("userId"), a}}),
              QStringLiteral("users:getModelSettings: unknown argument \"userId\""));
    EXPECT_TRUE(query(a, QStringLiteral("users:getModelSettings")).isNull()) << "a failed update changed nothing";
}

// A subscription delivers the current value first and then a new one after a change, collected in
// order in values.
TEST_F(UsersFunctions, ModelSettingsSubscriptionFollowsUpdates)
{
    auto delivered = subscribe(QStringLiteral("user_a"), QStringLiteral("users:getModelSettings"));
    // ASSERT and not EXPECT, because the next line indexes the list and must not run while it is
    // empty.
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    EXPECT_TRUE(delivered->values[0].isNull());
    mutate(QStringLiteral("user_a"), QStringLiteral("users:updateModelSettings"),
           {{QStringLiteral("suggestionsEnabled"), true}});
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    EXPECT_EQ(delivered->values[1], QJsonValue(QJsonObject{{QStringLiteral("suggestionsEnabled"), true}}));
    mutate(QStringLiteral("user_b"), QStringLiteral("users:updateModelSettings"),
           {{QStringLiteral("suggestionsEnabled"), false}});
    // A delivery that should not happen gives no condition to wait for, so events are left to
    // settle before the count is checked again. It must still be 2: the null and the update by
    // user_a.
    settle();
    EXPECT_EQ(delivered->values.size(), 2) << "another user's settings are not the caller's";
}

TEST_F(UsersFunctions, UserSummaryIsTheCallersRowOrNull)
{
    EXPECT_TRUE(query(QStringLiteral("user_a"), QStringLiteral("users:getUserSummary")).isNull());
    // The summaries are written straight into the table, so this test covers reading alone.
    core->database().exec(QStringLiteral("INSERT INTO user_summaries (userId, summary, summaryUpdatedAt, memoryHash) "
                                         "VALUES ('user_a', 'Writes about birds.', 1700000000500, 'abc')"));
    // Leaves summaryUpdatedAt and memoryHash unset. The answer for user_c must then lack both keys
    // rather than carry them as null.
    core->database().exec(
        QStringLiteral("INSERT INTO user_summaries (userId, summary) VALUES ('user_c', 'Only text')"));
    EXPECT_EQ(query(QStringLiteral("user_a"), QStringLiteral("users:getUserSummary")),
              QJsonValue(QJsonObject{{QStringLiteral("summary"), QStringLiteral("Writes about birds.")},
                                     {QStringLiteral("summaryUpdatedAt"), 1700000000500.0},
                                     {QStringLiteral("memoryHash"), QStringLiteral("abc")}}));
    EXPECT_EQ(query(QStringLiteral("user_c"), QStringLiteral("users:getUserSummary")),
              QJsonValue(QJsonObject{{QStringLiteral("summary"), QStringLiteral("Only text")}}));
    // The table holds rows by now, but none for user_b, so the answer is null and not someone
    // else's summary.
    EXPECT_TRUE(query(QStringLiteral("user_b"), QStringLiteral("users:getUserSummary")).isNull());
}
