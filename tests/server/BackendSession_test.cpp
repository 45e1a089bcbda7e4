/*
 * Drives BackendSession objects over a BackendCore on a temporary directory and checks which
 * messages a client gets back for its messages. Messages go in through receive or receiveFrame,
 * the core runs calls and evaluates subscriptions in the event loop, and the session's signals
 * append the answers to a list that the tests take apart in order. Since that work is queued, a
 * test has to settle before it looks at the answers. Time comes from a manual clock, so token
 * expiry and the order of documents don't depend on the speed of the run. Some tests go past the
 * session, straight to the core or its database, to cause changes the session only sees through
 * its subscriptions.
 */
#include "platform/Clock.h"
#include "server/BackendCore.h"
#include "server/BackendSession.h"
#include "server/ServerDatabase.h"
#include "server/TokenIssuer.h"
#include "platform/backend/ValuePatch.h"
#include "support/RunTask.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// Text that isn't a JSON object gives an empty object here rather than a failure, because fromJson
// then returns a document without one. A typo in a literal therefore shows up later, as an
// unexpected answer.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Each call makes a new random id, so two calls with the same title describe two documents. A test
// that wants to change a document has to keep the object and send it again with the same id.
QJsonObject documentArgs(const QString &title)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"title", title},
            {"content", title + "\nBody"},
            {"folderPath", ""},
            {"version", 1},
            {"suggestionsDisabled", false}};
}

class BackendSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp keeps the test body from running, so no core is opened on a directory
        // that could not be created.
        ASSERT_TRUE(m_dir.isValid());
        core = std::make_unique<BackendCore>(m_dir.path());
        session = std::make_unique<BackendSession>(*core);
        QObject::connect(session.get(), &BackendSession::outgoing,
                         [this](const QJsonObject &message) { answers.append(message); });
        // Messages sent as text are parsed and put in the same list as those sent as objects. The
        // tests can then check the order of a result and a subscription value without knowing
        // which signal carried each.
        QObject::connect(session.get(), &BackendSession::outgoingText, [this](const QByteArray &message) {
            answers.append(QJsonDocument::fromJson(message).object());
        });
    }

    /// Hands the session a message and lets queued work (subscription evaluation) run.
    void send(const QJsonObject &message)
    {
        session->receive(message);
        settle();
    }

    // The order matters: a finished write is what makes subscriptions due for evaluation, so the
    // calls are waited for first and the evaluations after them. The event passes in between
    // deliver what either step has queued. A failed ASSERT here leaves only this helper; the
    // calling test goes on with the failure recorded.
    void settle()
    {
        ASSERT_TRUE(waitUntil([this] { return !core->calls().hasWaiting(); }));
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([this] { return !core->hasPendingEvaluations(); }));
        QCoreApplication::processEvents();
    }

    // Takes the confirmation out of the list, so the test goes on with the answers it had before.
    // It expects the confirmation to be the last message, which doesn't hold when a change of user
    // also delivers new subscription values; tests of such a change send the message themselves.
    void authenticateAs(const QString &user)
    {
        send({{"type", "authenticate"}, {"token", core->issueSessionToken(user, user + "@example.com")}});
        ASSERT_EQ(answers.takeLast().value("type").toString(), "authenticated");
    }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. With no answer
    // it returns an empty object, whose fields then fail the caller's checks instead of crashing.
    // With several it takes the first and leaves the rest, which is why loops clear the list after
    // each case.
    QJsonObject onlyAnswer()
    {
        EXPECT_EQ(answers.size(), 1);
        return answers.isEmpty() ? QJsonObject() : answers.takeFirst();
    }

    /// The caller's document list as a one-shot query gives it.
    QJsonArray documentsOf(const QString &user)
    {
        // Goes through the core and not the session, so reading the expected list adds nothing to
        // the recorded answers.
        return runTask(core->call(Identity{user}, FunctionKind::query, "documents:getDocuments", {})).toArray();
    }

    /// Runs an upsert as the user, through the core, and lets the subscriptions see it.
    void upsertAs(const QString &user, const QJsonObject &args)
    {
        clock.advance(1000); // the list is ordered by the time of the last change
        runTask(core->call(Identity{user}, FunctionKind::mutation, "documents:upsertDocument", args));
        settle();
    }

    // The order of the members is the order of construction, and destruction runs backwards. The
    // session goes before the core it refers to, the core before the directory that holds its
    // data, and the clock goes last.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    QTemporaryDir m_dir;
    std::unique_ptr<BackendCore> core;
    std::unique_ptr<BackendSession> session;
    QList<QJsonObject> answers;
};

TEST_F(BackendSessionTest, UnreadableMessagesGetAProtocolErrorAndChangeNothing)
{
    authenticateAs("user_a");
    // The cases fix the shape of a message: an object with a known string type, a string token for
    // authenticate, a whole number as requestId, a path that isn't empty, and args that are an
    // object if they are given at all. So 1.5 and "1" are both refused as a requestId.
    const char *const frames[] = {
        "not json",
        "[1, 2]",
        "{}",
        R"({"type": 5})",
        R"({"type": "bogus"})",
        R"({"type": "authenticate"})",
        R"({"type": "authenticate", "token": 5})",
        R"({"type": "subscribe", "path": "documents:getDocuments"})",
        R"({"type": "subscribe", "requestId": "1", "path": "documents:getDocuments"})",
        R"({"type": "subscribe", "requestId": 1.5, "path": "documents:getDocuments"})",
        R"({"type": "subscribe", "requestId": 1})",
        R"({"type": "subscribe", "requestId": 1, "path": "documents:getDocuments", "args": []})",
        R"({"type": "unsubscribe"})",
        R"({"type": "mutation", "requestId": 2, "path": ""})",
        R"({"type": "mutation", "requestId": 2, "path": "documents:upsertDocument", "args": "x"})",
        R"({"type": "action", "path": "llm:chat"})",
    };
    for (const char *frame : frames) {
        SCOPED_TRACE(frame);
        // The raw bytes go in here because receive takes an object, and text such as "not json" or
        // an array can't be given as one.
        session->receiveFrame(frame);
        settle();
        const QJsonObject answer = onlyAnswer();
        EXPECT_EQ(answer.value("type").toString(), "protocolError");
        EXPECT_FALSE(answer.value("message").toString().isEmpty());
        answers.clear();
    }
    // Nothing was subscribed by the refused subscribes: a write delivers no value.
    send({{"type", "mutation"}, {"requestId", 3}, {"path", "documents:upsertDocument"}, {"args", documentArgs("A")}});
    // A single answer is the point: had one of the subscribes been registered, its value would
    // come along with the result and onlyAnswer would fail.
    EXPECT_EQ(onlyAnswer().value("type").toString(), "result");
}

TEST_F(BackendSessionTest, CallsBeforeAuthenticationFail)
{
    // These are well formed, so they get an error with their requestId, which a client can match
    // to its call, and not a protocolError. One message of each kind of call shows that none of
    // them gets through without a user.
    const char *const messages[] = {
        R"({"type": "subscribe", "requestId": 7, "path": "documents:getDocuments"})",
        R"({"type": "mutation", "requestId": 7, "path": "users:ensureUser", "args": {"clerkId": "u", "email": "e"}})",
        R"({"type": "action", "requestId": 7, "path": "llm:chat"})",
    };
    for (const char *message : messages) {
        SCOPED_TRACE(message);
        send(parsed(message));
        const QJsonObject answer = onlyAnswer();
        EXPECT_EQ(answer.value("type").toString(), "error");
        EXPECT_EQ(answer.value("requestId").toInt(), 7);
        EXPECT_EQ(answer.value("message").toString(), "Not authenticated");
        answers.clear();
    }
}

TEST_F(BackendSessionTest, RefusedTokenKeepsTheSessionAsItWas)
{
    // Refusal is tried from both states. Without a user the session stays unauthenticated, and
    // with user_a signed in it stays able to call.
    send({{"type", "authenticate"}, {"token", "v1.forged.signature"}});
    EXPECT_EQ(onlyAnswer().value("type").toString(), "authenticationFailed");
    send(parsed(R"({"type": "mutation", "requestId": 1, "path": "documents:upsertDocument"})"));
    EXPECT_EQ(onlyAnswer().value("message").toString(), "Not authenticated");

    authenticateAs("user_a");
    // One character added to an otherwise good token of user_b is enough for a refusal.
    send({{"type", "authenticate"}, {"token", core->issueSessionToken("user_b", "user_b@example.com") + "x"}});
    EXPECT_EQ(onlyAnswer().value("type").toString(), "authenticationFailed");
    send({{"type", "subscribe"}, {"requestId", 2}, {"path", "documents:getDocuments"}});
    // A value, and not "Not authenticated", shows that the failed attempt didn't sign the session
    // out.
    EXPECT_EQ(onlyAnswer().value("type").toString(), "value");
}

TEST_F(BackendSessionTest, ReauthenticationFollowsTheNewUserInExistingSubscriptions)
{
    authenticateAs("user_a");
    send({{"type", "mutation"}, {"requestId", 1}, {"path", "documents:upsertDocument"}, {"args", documentArgs("A")}});
    send({{"type", "subscribe"}, {"requestId", 2}, {"path", "documents:getDocuments"}});
    // Drops the result and the first value, so that the count below covers only what the change of
    // user causes.
    answers.clear();

    send({{"type", "authenticate"}, {"token", core->issueSessionToken("user_b", "user_b@example.com")}});
    // The confirmation comes before the new value, so the client knows whose list it is about to
    // get. The list goes from one document to none, which is a change and is therefore sent under
    // the old requestId.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.takeFirst().value("subject").toString(), "user_b");
    const QJsonObject value = answers.takeFirst();
    EXPECT_EQ(value.value("type").toString(), "value");
    EXPECT_EQ(value.value("requestId").toInt(), 2);
    EXPECT_EQ(value.value("value").toArray(), QJsonArray());
}

TEST_F(BackendSessionTest, ASwitchOfUserEvaluatesOnlyThatSessionsSubscriptionsAgain)
{
    BackendSession other(*core);
    QList<QJsonObject> otherAnswers;
    QObject::connect(&other, &BackendSession::outgoing,
                     [&](const QJsonObject &message) { otherAnswers.append(message); });
    QObject::connect(&other, &BackendSession::outgoingText, [&](const QByteArray &message) {
        otherAnswers.append(QJsonDocument::fromJson(message).object());
    });
    // Nothing is waited for here, because the settle inside authenticateAs and send below waits on
    // the core, which both sessions share. By the count below the other session has its
    // confirmation and its first value.
    other.receive({{"type", "authenticate"}, {"token", core->issueSessionToken("user_c", "user_c@example.com")}});
    other.receive({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    authenticateAs("user_a");
    send({{"type", "subscribe"}, {"requestId", 2}, {"path", "documents:getDocuments"}});
    ASSERT_EQ(otherAnswers.size(), 2);
    otherAnswers.clear();
    answers.clear();

    // A row written behind the core's back: only an evaluation of the subscription would show it.
    core->database().exec("INSERT INTO documents (_id, swiftDataId, userId, title, content, folderPath, version, "
                          "createdAt, updatedAt) VALUES ('row-c', 'DOC-C', 'user_c', 'C', 'C', '', 1, 1, 1)");
    send({{"type", "authenticate"}, {"token", core->issueSessionToken("user_b", "user_b@example.com")}});
    // The subscription gives user_b an empty list, equal to the one already sent for user_a, so
    // only the confirmation goes out. In the preceding test the list differed and a value
    // followed.
    ASSERT_EQ(answers.size(), 1) << "user_b has no documents, like user_a";
    EXPECT_EQ(answers.takeFirst().value("subject").toString(), "user_b");
    // The streamed message is evaluated only when the expectation fails, so first() isn't reached
    // on an empty list.
    EXPECT_TRUE(otherAnswers.isEmpty()) << QJsonDocument(otherAnswers.first()).toJson().toStdString();

    send({{"type", "authenticate"}, {"token", core->issueSessionToken("user_c", "user_c@example.com")}});
    ASSERT_EQ(answers.size(), 2) << "the switching session's own subscription is evaluated";
    EXPECT_EQ(answers.last().value("type").toString(), "value");
    // Searches the text of the whole message, so the check holds whether the list comes as a full
    // value or as a patch.
    EXPECT_TRUE(QJsonDocument(answers.last()).toJson().contains("DOC-C"));
}

TEST_F(BackendSessionTest, FailedCallsCarryTheBackendMessage)
{
    authenticateAs("user_a");
    // The expected text is looked for inside the message and needn't be all of it, so the cases
    // name just the part that tells the reasons apart.
    struct Case
    {
        const char *message;
        const char *expected;
    };
    // The kind of message has to fit the kind of function: a mutation can't run a query, and
    // neither an action nor a subscribe can run a mutation. In the last case the clerkId in the
    // arguments, "other", differs from the signed-in user_a.
    const Case cases[] = {
        {R"({"type": "mutation", "requestId": 4, "path": "nothing:here"})", "Unknown function \"nothing:here\""},
        {R"({"type": "mutation", "requestId": 4, "path": "documents:getDocuments"})", "is a query"},
        {R"({"type": "action", "requestId": 4, "path": "documents:upsertDocument"})", "is a mutation"},
        {R"({"type": "subscribe", "requestId": 4, "path": "documents:upsertDocument"})", "is a mutation"},
        {R"({"type": "subscribe", "requestId": 4, "path": "documents:getDocuments", "args": {"x": 1}})", "x"},
        {R"({"type": "mutation", "requestId": 4, "path": "users:ensureUser",
             "args": {"clerkId": "other", "email": "e"}})",
         "not the signed-in user"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.message);
        send(parsed(item.message));
        const QJsonObject answer = onlyAnswer();
        EXPECT_EQ(answer.value("type").toString(), "error");
        EXPECT_EQ(answer.value("requestId").toInt(), 4);
        const QString message = answer.value("message").toString();
        EXPECT_TRUE(message.contains(item.expected)) << message.toStdString();
        answers.clear();
    }
}

TEST_F(BackendSessionTest, SubscriptionDeliversChangesUntilUnsubscribed)
{
    authenticateAs("user_a");
    send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    QJsonObject first = onlyAnswer();
    EXPECT_EQ(first.value("type").toString(), "value");
    EXPECT_EQ(first.value("value").toArray(), QJsonArray());

    // The refusal concerns the second request alone. The first subscription keeps the id, as the
    // change delivered to requestId 1 below shows.
    send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    EXPECT_EQ(onlyAnswer().value("type").toString(), "protocolError"); // the id is taken

    send({{"type", "mutation"}, {"requestId", 2}, {"path", "documents:upsertDocument"}, {"args", documentArgs("A")}});
    // The caller gets the result of its own write first and the change of its subscription second.
    ASSERT_EQ(answers.size(), 2);
    const QJsonObject result = answers.takeFirst();
    EXPECT_EQ(result.value("type").toString(), "result");
    EXPECT_EQ(result.value("requestId").toInt(), 2);
    EXPECT_EQ(result.value("value").toObject(), QJsonObject({{"version", 1}})) << "the version stored";
    const QJsonObject change = answers.takeFirst();
    EXPECT_EQ(change.value("requestId").toInt(), 1);
    // The change comes as a patch of the empty list sent first: the new record and the order of ids.
    const QJsonObject patch = change.value("patch").toObject();
    EXPECT_EQ(patch.value("order").toArray().size(), 1);
    EXPECT_EQ(patch.value("changed").toArray().size(), 1);

    send(parsed(R"({"type": "unsubscribe", "requestId": 1})"));
    send(parsed(R"({"type": "unsubscribe", "requestId": 1})")); // already released: ignored
    send({{"type", "mutation"}, {"requestId", 3}, {"path", "documents:upsertDocument"}, {"args", documentArgs("B")}});
    // One answer covers three things: neither unsubscribe was answered, and the write no longer
    // reaches the released subscription.
    EXPECT_EQ(onlyAnswer().value("type").toString(), "result");
}

TEST_F(BackendSessionTest, ExpiredTokenEndsCallsAndSubscriptionsUntilTheClientSignsInAgain)
{
    authenticateAs("user_a");
    send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    ASSERT_EQ(onlyAnswer().value("type").toString(), "value");

    // The clock moves by exactly the default validity, with nothing added, so a token that has
    // reached that age already counts as expired.
    clock.advance(std::chrono::milliseconds(TokenIssuer::defaultValidity).count());
    send({{"type", "mutation"}, {"requestId", 2}, {"path", "documents:upsertDocument"}, {"args", documentArgs("A")}});
    // This is the only answer, so expiry by itself sends nothing to the open subscription. It is
    // noticed when a call arrives or when the subscription is next due.
    const QJsonObject refused = onlyAnswer();
    EXPECT_EQ(refused.value("type").toString(), "error");
    EXPECT_EQ(refused.value("message").toString(), "Not authenticated");
    send({{"type", "subscribe"}, {"requestId", 3}, {"path", "documents:getDocuments"}});
    EXPECT_EQ(onlyAnswer().value("message").toString(), "Not authenticated");

    // A change the subscription would show ends it instead.
    runTask(core->call(Identity{"user_a"}, FunctionKind::mutation, "documents:upsertDocument", documentArgs("A")));
    settle();
    const QJsonObject ended = onlyAnswer();
    EXPECT_EQ(ended.value("type").toString(), "error");
    EXPECT_EQ(ended.value("requestId").toInt(), 1);
    EXPECT_EQ(ended.value("message").toString(), "Not authenticated");
    runTask(core->call(Identity{"user_a"}, FunctionKind::mutation, "documents:upsertDocument", documentArgs("B")));
    settle();
    // The subscription was ended by the write before, so its error comes once and a further write
    // is silent.
    EXPECT_TRUE(answers.isEmpty());

    authenticateAs("user_a");
    // The id 1 can be used again because the error released it.
    send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    const QJsonObject value = onlyAnswer();
    EXPECT_EQ(value.value("type").toString(), "value");
    // Two documents, from the two writes through the core. The write refused after expiry would
    // have made a third, having an id of its own.
    EXPECT_EQ(value.value("value").toArray().size(), 2);
    send({{"type", "mutation"}, {"requestId", 4}, {"path", "documents:upsertDocument"}, {"args", documentArgs("C")}});
    // Looks at the first answer only, since the subscription's change follows the result.
    EXPECT_EQ(answers.value(0).value("type").toString(), "result");
}

TEST_F(BackendSessionTest, FrameWithHalfASurrogatePairIsRefusedBeforeParsing)
{
    authenticateAs("user_a");
    const struct
    {
        const char *model;      // as written in the frame's JSON
        const char16_t *stored; // what the backend keeps; null: the frame is refused
    } cases[] = {
        {R"(a\ud800\"b)", nullptr},              // high surrogate before an escaped quote
        {R"(a\ud800)", nullptr},                 // high surrogate at the end of the string
        {R"(\ud800b)", nullptr},                 // high surrogate before a plain character
        {R"(\udc00a)", nullptr},                 // low surrogate alone
        {R"(\ud800\u0041)", nullptr},            // high surrogate before another escape
        {R"(\ud800\ud800\udc00)", nullptr},      // two highs, one low
        {R"(\ud83c\udf3f)", u"\U0001F33F"},      // a pair
        {R"(x\uD83C\uDF3Fy)", u"x\U0001F33Fy"},  // a pair in capitals
        {"x\xF0\x9F\x8C\xBFy", u"x\U0001F33Fy"}, // the same character as UTF-8
        {R"(\u00e9\"\\)", u"\u00e9\"\\"},        // escapes that are no surrogates
        {R"(\\ud800)", u"\\ud800"},              // an escaped backslash, then plain text
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        // The frame is put together from bytes because building it as a QJsonObject would escape
        // the backslashes of the model and lose the very escapes under test.
        const QByteArray frame = QByteArrayLiteral(R"({"type": "mutation", "requestId": 5, )")
                                 + R"("path": "users:updateModelSettings", "args": {"agentModel": ")" + c.model
                                 + R"("}})";
        // Empties the table before each case, so a row found afterwards comes from this frame.
        // After a refusal the query finds no row and the variant is invalid.
        core->database().exec("DELETE FROM user_model_settings");
        session->receiveFrame(frame);
        settle();
        const QJsonObject answer = onlyAnswer();
        const QVariant stored = core->database().scalar("SELECT agentModel FROM user_model_settings");
        if (!c.stored) {
            EXPECT_EQ(answer.value("type").toString(), "protocolError");
            EXPECT_EQ(answer.value("message").toString(), "Invalid surrogate escape in a JSON string");
            EXPECT_FALSE(stored.isValid());
        } else {
            EXPECT_EQ(answer.value("type").toString(), "result");
            EXPECT_EQ(stored.toString(), QString::fromUtf16(c.stored));
        }
        answers.clear();
    }
}

TEST_F(BackendSessionTest, ErrorsNeverRepeatMuchOfWhatTheClientSent)
{
    authenticateAs("user_a");
    // Both errors quote what was sent, so the checks want the start of the quotation to be there
    // and the length to stay small: under 80 and at most 200 characters for an input of 100,000.
    const QString huge(100'000, QLatin1Char('q'));
    session->receiveFrame(QJsonDocument(QJsonObject{{"type", huge}}).toJson());
    settle();
    const QString unknownType = onlyAnswer().value("message").toString();
    EXPECT_TRUE(unknownType.startsWith("Unknown message type \"qqqq")) << unknownType.toStdString();
    EXPECT_LT(unknownType.size(), 80);

    send({{"type", "action"}, {"requestId", 1}, {"path", huge}});
    const QString unknownFunction = onlyAnswer().value("message").toString();
    EXPECT_TRUE(unknownFunction.startsWith("Unknown function \"qqqq")) << unknownFunction.toStdString();
    EXPECT_LE(unknownFunction.size(), 200);
}

TEST_F(BackendSessionTest, ASessionFollowsOnlySoManyQueriesAtOnce)
{
    // Lowers the limit for this session alone, which lets two subscriptions fill it.
    session->setSubscriptionLimit(2);
    authenticateAs("user_a");
    for (int requestId = 1; requestId <= 2; ++requestId) {
        send({{"type", "subscribe"}, {"requestId", requestId}, {"path", "documents:getDocuments"}});
        EXPECT_EQ(onlyAnswer().value("type").toString(), "value");
    }
    send({{"type", "subscribe"}, {"requestId", 3}, {"path", "documents:getDocuments"}});
    const QJsonObject refused = onlyAnswer();
    EXPECT_EQ(refused.value("type").toString(), "error");
    EXPECT_EQ(refused.value("requestId").toInt(), 3);
    const QString message = refused.value("message").toString();
    EXPECT_TRUE(message.contains("at most 2")) << message.toStdString();

    // Releasing one makes room for another.
    send(parsed(R"({"type": "unsubscribe", "requestId": 1})"));
    // Uses the id 3 of the refused subscribe, which shows that a refusal doesn't leave the id
    // taken.
    send({{"type", "subscribe"}, {"requestId", 3}, {"path", "documents:getDocuments"}});
    EXPECT_EQ(onlyAnswer().value("type").toString(), "value");
}

/// Another session of the backend, with the answers it gets.
struct OtherSession
{
    explicit OtherSession(BackendCore &core) : session(core)
    {
        QObject::connect(&session, &BackendSession::outgoing,
                         [this](const QJsonObject &message) { answers.append(message); });
    }

    BackendSession session;
    QList<QJsonObject> answers;
};

TEST_F(BackendSessionTest, AUserFollowsOnlySoManyQueriesInAllSessionsTogether)
{
    // Read from the defaults, which this test leaves in force in the core, so the test follows a
    // change of the number. One session uses up the whole share here, so the limit per session
    // must not be below it.
    const qsizetype most = SubscriptionLimits{}.perUser;
    authenticateAs("user_a");
    for (int requestId = 1; requestId <= most; ++requestId)
        session->receive({{"type", "subscribe"}, {"requestId", requestId}, {"path", "users:getModelSettings"}});
    settle();
    // One answer for each subscribe: several subscriptions to the same query are each answered and
    // each counted.
    ASSERT_EQ(answers.size(), most);
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(),
                            [](const QJsonObject &answer) { return answer.value("type") == QLatin1String("value"); }));
    answers.clear();

    OtherSession sameUser(*core);
    // The e-mail differs from the first session's while the user is the same, so the share goes by
    // the user.
    sameUser.session.receive({{"type", "authenticate"}, {"token", core->issueSessionToken("user_a", "a@example.com")}});
    sameUser.session.receive({{"type", "subscribe"}, {"requestId", 1}, {"path", "users:getModelSettings"}});
    settle();
    // The confirmation and the refusal: signing in is still possible when the share is used up,
    // only following is not.
    ASSERT_EQ(sameUser.answers.size(), 2);
    EXPECT_EQ(sameUser.answers.last().value("type").toString(), "error");
    EXPECT_EQ(sameUser.answers.last().value("message").toString(),
              QStringLiteral("Too many subscriptions: a user may follow at most %1 queries").arg(most));

    // Another user is not held back, and a released subscription makes room.
    OtherSession otherUser(*core);
    otherUser.session.receive(
        {{"type", "authenticate"}, {"token", core->issueSessionToken("user_b", "b@example.com")}});
    otherUser.session.receive({{"type", "subscribe"}, {"requestId", 1}, {"path", "users:getModelSettings"}});
    settle();
    EXPECT_EQ(otherUser.answers.last().value("type").toString(), "value");
    send(parsed(R"({"type": "unsubscribe", "requestId": 1})"));
    sameUser.session.receive({{"type", "subscribe"}, {"requestId", 2}, {"path", "users:getModelSettings"}});
    settle();
    EXPECT_EQ(sameUser.answers.last().value("type").toString(), "value");
}

/// Adds memories of the user, each of about a hundred bytes.
void addMemories(BackendCore &core, const QString &user, int count)
{
    for (int i = 0; i < count; ++i)
        runTask(core.call(Identity{user}, FunctionKind::mutation, "userMemories:createMemory",
                          {{"content", QStringLiteral("Prefers short sentences, note %1").arg(i)}, {"type", "style"}}));
}

// The limit of 1000 lies well above the 100 memories a test here creates at most, so the list
// grows with each one added.
QJsonObject memoriesSubscription(int requestId)
{
    return {{"type", "subscribe"},
            {"requestId", requestId},
            {"path", "userMemories:getMemories"},
            {"args", QJsonObject{{"limit", 1000}}}};
}

// Each case sets one share to 30 KiB and lifts the other, so a refusal can come from just one of
// them.
struct KeptShareCase
{
    const char *name;
    SubscriptionLimits limits;
    /// Whether the subscriptions come from two sessions of the user rather than one.
    bool twoSessions;
    // The whole message, compared for equality, both for a refused subscribe and for a
    // subscription that is ended later.
    QString refusal;
};

// GoogleTest finds this by the type's namespace and prints the name in its reports. Without it, it
// would print the bytes of the struct.
void PrintTo(const KeptShareCase &c, std::ostream *out)
{
    *out << c.name;
}

class KeptShares : public BackendSessionTest, public ::testing::WithParamInterface<KeptShareCase>
{
};

TEST_P(KeptShares, AreNeverPassedAndTheFollowersOfOthersGoOn)
{
    const KeptShareCase &c = GetParam();
    core->setSubscriptionLimits(c.limits);
    addMemories(*core, "user_a", 40);
    authenticateAs("user_a");
    OtherSession second(*core);
    second.session.receive({{"type", "authenticate"}, {"token", core->issueSessionToken("user_a", "a@example.com")}});
    // A list of 40 records keeps about 8 KiB: three fit a share of 30 KiB, a fourth does not.
    for (int requestId = 1; requestId <= 3; ++requestId) {
        // With two sessions, request 2 goes to the second and requests 1 and 3 to the first. No
        // session then holds all three lists, and the refusal of the fourth depends on adding up
        // both.
        BackendSession &target = c.twoSessions && requestId % 2 == 0 ? second.session : *session;
        target.receive(memoriesSubscription(requestId));
    }
    settle();
    const auto errorsIn = [](const QList<QJsonObject> &messages) {
        return std::count_if(messages.begin(), messages.end(), [](const QJsonObject &message) {
            return message.value("type") == QLatin1String("error");
        });
    };
    ASSERT_EQ(errorsIn(answers) + errorsIn(second.answers), 0);
    // About 4 * 8 = 32 KiB would be kept with this one, against 24 KiB for the three before it.
    session->receive(memoriesSubscription(4));
    settle();
    ASSERT_EQ(answers.last().value("type").toString(), "error");
    EXPECT_EQ(answers.last().value("message").toString(), c.refusal);

    // A list that grows past the share ends its subscription with the same message; the others go on.
    answers.clear();
    second.answers.clear();
    // The lists grow from 40 to 100 records, so each keeps about 20 KiB. One fits the 30 KiB and
    // two don't, so at least one subscription must end, while the room it frees lets another
    // continue.
    addMemories(*core, "user_a", 60);
    settle();
    const QList<QJsonObject> all = answers + second.answers;
    EXPECT_GE(errorsIn(all), 1);
    // Patches also have the type "value", so this accepts both forms of delivery and no error but
    // the expected one.
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [&](const QJsonObject &message) {
        return message.value("type") == QLatin1String("value") || message.value("message").toString() == c.refusal;
    }));
    EXPECT_LT(errorsIn(all), 3) << "the subscriptions within the share go on";

    // Another user's subscriptions count apart.
    OtherSession otherUser(*core);
    otherUser.session.receive(
        {{"type", "authenticate"}, {"token", core->issueSessionToken("user_b", "b@example.com")}});
    otherUser.session.receive(memoriesSubscription(1));
    settle();
    EXPECT_EQ(otherUser.answers.last().value("type").toString(), "value");
}

// The largest number the type holds, for the share that a case doesn't test.
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

// The last argument turns the name of a case into the suffix of its test's name, so names have to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Shares, KeptShares,
    ::testing::Values(KeptShareCase{"session",
                                    {.keptBytesPerSession = 30 * 1024, .keptBytesPerUser = unlimited},
                                    false,
                                    "Subscriptions keep too much: a session's may keep at most 30 KiB"},
                      KeptShareCase{"user",
                                    {.keptBytesPerSession = unlimited, .keptBytesPerUser = 30 * 1024},
                                    true,
                                    "Subscriptions keep too much: a user's may keep at most 30 KiB"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BackendSessionTest, LargeValuesAreFollowedByTheirDigestAndListsStillChangeByPatches)
{
    // Each text below has 1 MiB, 16 times this share, and ten subscriptions follow it. They are
    // accepted only because the text itself isn't counted as kept.
    core->setSubscriptionLimits({.keptBytesPerSession = 64 * 1024, .keptBytesPerUser = 64 * 1024});
    authenticateAs("user_a");
    QJsonObject document = documentArgs("Large");
    document.insert("content", QString(1024 * 1024, QLatin1Char('x')));
    upsertAs("user_a", document);
    constexpr int followers = 10;
    for (int requestId = 1; requestId <= followers; ++requestId)
        send({{"type", "subscribe"},
              {"requestId", requestId},
              {"path", "documents:getDocumentContent"},
              {"args", QJsonObject{{"documentId", document.value("id")}}}});
    ASSERT_EQ(answers.size(), followers);
    EXPECT_EQ(answers.first().value("value")["content"].toString().size(), 1024 * 1024);
    answers.clear();

    // A write of another document makes every follower evaluate the same value again: nothing is sent. Another
    // text reaches every follower.
    upsertAs("user_a", documentArgs("Other"));
    EXPECT_TRUE(answers.isEmpty());
    document.insert("content", QString(1024 * 1024, QLatin1Char('y')));
    document.insert("version", 3);
    // The new text comes as a whole value and not as a patch, and each of the ten followers gets
    // it.
    upsertAs("user_a", document);
    ASSERT_EQ(answers.size(), followers);
    EXPECT_TRUE(answers.first().value("value")["content"].toString().startsWith("yyy"));
    answers.clear();

    addMemories(*core, "user_a", 3);
    // The ids 1 to 10 are still in use by the followers, so this one takes 11.
    send(memoriesSubscription(followers + 1));
    const QJsonArray memories = onlyAnswer().value("value").toArray();
    ASSERT_EQ(memories.size(), 3);
    addMemories(*core, "user_a", 1);
    settle();
    // A small list is still kept in a form that can be compared record by record: one record is
    // sent, with the order of all four.
    const QJsonObject patch = onlyAnswer().value("patch").toObject();
    ASSERT_EQ(patch.value("changed").toArray().size(), 1);
    EXPECT_EQ(patch.value("order").toArray().size(), 4);
}

TEST_F(BackendSessionTest, AChangedListSendsOnlyTheChangedRecordsAndTheirOrderWhenItChanged)
{
    authenticateAs("user_a");
    QList<QJsonObject> documents;
    for (const char *title : {"A", "B", "C"}) {
        documents.append(documentArgs(title));
        upsertAs("user_a", documents.last());
    }
    send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    QJsonValue list = onlyAnswer().value("value");
    // The delivered list must equal a one-shot query, as this is the base to which the patches
    // below are applied.
    ASSERT_EQ(list, QJsonValue(documentsOf("user_a")));

    // Takes the document by value, so the entries of documents stay as they were created and each
    // edit starts from the original title and id.
    const auto edited = [](QJsonObject document, int version) {
        document.insert("content", QStringLiteral("Edit %1").arg(version));
        document.insert("version", version);
        return document;
    };
    const auto removal = [](const QJsonObject &document) {
        return QJsonObject{{"uuid", document.value("id")}};
    };
    // The cases build on each other, so their order matters. The list starts as C, B, A, newest
    // first; editing C leaves that, editing A gives A, C, B, adding D gives D, A, C, B, deleting B
    // gives D, A, C, and the last edit gives C, D, A. Each change has to settle before it returns,
    // because the answer is read straight after it.
    const struct
    {
        const char *name;
        std::function<void()> change;
        bool orderChanges;
        QStringList changed; // titles
    } cases[] = {
        {"an edit of the newest document, which keeps its place",
         [&] { upsertAs("user_a", edited(documents[2], 2)); }, false, {"C"}},
        {"an edit of the oldest document, which moves to the top",
         [&] { upsertAs("user_a", edited(documents[0], 2)); }, true, {"A"}},
        {"a new document", [&] { upsertAs("user_a", documentArgs("D")); }, true, {"D"}},
        {"a deletion",
         [&] {
             runTask(core->call(Identity{"user_a"}, FunctionKind::mutation, "documents:deleteDocumentByUUID",
                                removal(documents[1])));
             settle();
         },
         true, {}},
        {"two changes of one document between deliveries",
         [&] {
             // The first is written past the core, so that no evaluation can come between the two.
             core->database().exec("UPDATE documents SET title = 'C1' WHERE swiftDataId = ?",
                                   {documents[2].value("id").toString()});
             upsertAs("user_a", edited(documents[2], 3));
         },
         true, {"C"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // One message for each case, including the last, where two writes lie between deliveries:
        // just the final state is sent.
        const QJsonObject message = onlyAnswer();
        ASSERT_EQ(message.value("type").toString(), "value");
        const QJsonObject patch = message.value("patch").toObject();
        // The order is left out when it stays the same. A deletion is the opposite case: an order
        // without the removed id and no changed records.
        EXPECT_EQ(patch.contains("order"), c.orderChanges);
        QStringList titles;
        for (const QJsonValue &record : patch.value("changed").toArray())
            titles.append(record["title"].toString());
        EXPECT_EQ(titles, c.changed);
        const std::optional<QJsonValue> patched = ValuePatch::apply(list, patch);
        ASSERT_TRUE(patched);
        EXPECT_EQ(*patched, QJsonValue(documentsOf("user_a")));
        // The next patch is relative to this list, just as a client applies patches one after
        // another, so an error in one would carry on into the next comparison.
        list = *patched;
    }

    // Another user's upsert writes the table, and changes nothing of this list: nothing is sent.
    upsertAs("user_b", documentArgs("Other"));
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(BackendSessionTest, ALargeListGoesInPartsWhenTheChannelTakesThemAndChangesWaitForItsEnd)
{
    bool channelTakesMore = false;
    // The function captures the flag by reference, so the test can open the channel later by
    // setting it. With the size given here the five documents need more than one part.
    session->setPartFlow(300, [&] { return channelTakesMore; });
    authenticateAs("user_a");
    for (int i = 0; i < 5; ++i) {
        QJsonObject document = documentArgs(QStringLiteral("Document %1").arg(i));
        // Every document gets a different letter, so parts that are lost, doubled or out of order
        // change the assembled list.
        document.insert("content", QString(200, QLatin1Char('a' + i)));
        upsertAs("user_a", document);
    }
    // Taken before the write below, because the list sent in parts has to be the one from the time
    // of the subscribe, without "Later".
    const QJsonArray before = documentsOf("user_a");
    // The condition is never met, so this simply runs events for 100 ms. The test has to see that
    // something does not arrive, and there is no state to wait for in that case.
    const auto runEvents = [] { waitUntil([] { return false; }, std::chrono::milliseconds(100)); };

    session->receive({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    runEvents();
    ASSERT_EQ(answers.size(), 1) << "the first part goes at once, the others wait for the channel";
    EXPECT_EQ(answers[0].value("type").toString(), "valuePart");

    // A change made meanwhile comes after the whole list, as a patch of it.
    clock.advance(1000);
    session->receive({{"type", "mutation"}, {"requestId", 2}, {"path", "documents:upsertDocument"},
                      {"args", documentArgs("Later")}});
    runEvents();
    // The result doesn't queue behind the waiting parts. Only the change of the list is held back,
    // since a patch makes no sense to a client that has not got the whole list.
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[1].value("type").toString(), "result");

    channelTakesMore = true;
    // Setting the flag only changes what the function returns; this call has the session go on
    // with the parts it held back.
    session->sendWaitingParts();
    runEvents();
    QJsonArray parts;
    qsizetype index = 0;
    // Collects records up to the first message of type "value", which ends the parts, and steps
    // over the mutation's result lying between them. Index then points at the closing message.
    for (; index < answers.size() && answers[index].value("type") != QJsonValue("value"); ++index) {
        if (answers[index].value("type") == QJsonValue("valuePart")) {
            for (const QJsonValue &record : answers[index].value("records").toArray())
                parts.append(record);
        }
    }
    // Makes sure that both the closing message and the patch after it exist before they are read.
    ASSERT_LT(index + 1, answers.size());
    const std::optional<QJsonValue> value = ValuePatch::withParts(parts, answers[index].value("value"));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, QJsonValue(before));
    const QJsonObject change = answers[index + 1];
    ASSERT_TRUE(change.value("patch").isObject());
    // The left side is an optional, which is unequal to a value when it is empty, so a patch that
    // can't be applied fails here as well.
    EXPECT_EQ(ValuePatch::apply(*value, change.value("patch").toObject()), QJsonValue(documentsOf("user_a")));
}

} // namespace
