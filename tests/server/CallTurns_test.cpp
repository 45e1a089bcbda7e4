/*
 * Checks how calls waiting on one backend share it between users: they take turns, a user's
 * waiting calls are limited in number and size, and a session's messages keep their order even if
 * it ends or changes its user. Messages go in through a session's receive and run as the event
 * loop turns. The answers collect in one log shared by the sessions, so a position in it shows who
 * was served first. Where a session has ended and answers no more, the tests read the stored rows
 * instead. The last test drives a bare CallQueue without sessions.
 */
#include "server/BackendCore.h"
#include "server/BackendSession.h"
#include "server/ServerDatabase.h"
#include "support/RunTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace {
const QString heavy = QStringLiteral("user_heavy");
const QString light = QStringLiteral("user_light");

// Builds a mutation message that stores a new document, since the id is fresh on each call. The
// request id comes back in the answer, which is how the tests match log entries to what they sent.
QJsonObject upsert(int requestId, const QString &title)
{
    const QJsonObject args{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {"title", title},
                           {"content", title},
                           {"folderPath", ""},
                           {"version", 1},
                           {"suggestionsDisabled", false}};
    return {{"type", "mutation"}, {"requestId", requestId}, {"path", "documents:upsertDocument"}, {"args", args}};
}

/// An answer as the log keeps it: whose session, which request, of what type.
struct Answer
{
    // The name given to connect(), not the user's id. Several sessions may share a name and then
    // count as one client in the log.
    QString client;
    // This is -1 for a message that carries no request id, such as the answer to an authenticate.
    qint64 requestId;
    QString type;
    QJsonObject message;
};
} // namespace

/// Sessions of two users on one backend, their answers in one log in the order they went out.
class CallTurns : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // a core.
        ASSERT_TRUE(folder.isValid());
        core = std::make_unique<BackendCore>(folder.path());
    }

    /// A session signed in as the user; its answers go to the log under the name.
    BackendSession &connect(const QString &user, const QString &name)
    {
        // The vector owns the session through a pointer, so the returned reference stays valid
        // while further sessions are added. It ends when a test resets that entry.
        auto &session = *sessions.emplace_back(std::make_unique<BackendSession>(*core));
        const auto record = [this, name](const QJsonObject &message) {
            log.push_back({name, message.value("requestId").toInteger(-1), message.value("type").toString(), message});
        };
        QObject::connect(&session, &BackendSession::outgoing, record);
        // A session sends some answers as objects and others as ready JSON text. Both go through
        // the same lambda, so the log holds them in one order.
        QObject::connect(&session, &BackendSession::outgoingText,
                         [record](const QByteArray &text) { record(QJsonDocument::fromJson(text).object()); });
        // The answer to this first authenticate is already logged when receive returns, and the
        // clear drops it. The whole log is emptied, so a test connects its sessions before it
        // sends calls whose answers it counts.
        session.receive({{"type", "authenticate"}, {"token", core->issueSessionToken(user, user + "@example.com")}});
        log.clear();
        return session;
    }

    // Waits for at least this many log entries, counted over the clients together, and for an
    // empty queue. The second condition also covers calls of an ended session, which leave no
    // entry, and makes an exact check of the log's size meaningful.
    bool answered(qsizetype count)
    {
        return waitUntil([&] { return qsizetype(log.size()) >= count && !core->calls().hasWaiting(); });
    }

    /// The positions in the log of the client's answers, and their request ids in that order.
    std::vector<qsizetype> positionsOf(const QString &client) const
    {
        std::vector<qsizetype> positions;
        for (qsizetype i = 0; i < qsizetype(log.size()); ++i) {
            if (log[i].client == client)
                positions.push_back(i);
        }
        return positions;
    }
    // Keeps the log's order and does not sort, so comparing the result with an ascending list
    // checks the order of the answers as well as their completeness.
    std::vector<qint64> requestIdsOf(const QString &client) const
    {
        std::vector<qint64> ids;
        for (const qsizetype i : positionsOf(client))
            ids.push_back(log[i].requestId);
        return ids;
    }

    /// The titles of the documents stored (committed), each after its owner ("user_heavy: One"), in the order
    /// they were first stored; read on a connection of the test's own.
    QStringList stored() const
    {
        const auto reader = ServerDatabase::readOnly(QDir(folder.path()).filePath(QStringLiteral("backend.sqlite")));
        // Rows are appended as documents are first stored, so ordering by rowid gives the order in
        // which the calls ran. The tests delete none in between.
        QSqlQuery rows = reader->exec(QStringLiteral("SELECT userId, title FROM documents ORDER BY rowid"));
        QStringList documents;
        while (rows.next())
            documents.append(rows.value(0).toString() + QStringLiteral(": ") + rows.value(1).toString());
        return documents;
    }

    // Members are destroyed in reverse order: the sessions go before the core they refer to, and
    // the core before the folder that holds its database.
    QTemporaryDir folder;
    std::unique_ptr<BackendCore> core;
    std::vector<std::unique_ptr<BackendSession>> sessions;
    std::vector<Answer> log;
};

/// One user's burst of calls spread over so many sessions, and another user's calls sent after it.
struct BurstCase
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    int heavySessions;
    int heavyCalls;
    int lightCalls;
};

// Without this, GoogleTest would print the parameter as raw bytes. It is found by argument lookup,
// so it has to stay in the namespace of BurstCase.
void PrintTo(const BurstCase &burstCase, std::ostream *out)
{
    *out << burstCase.name;
}

class CallBursts : public CallTurns, public testing::WithParamInterface<BurstCase>
{
};

TEST_P(CallBursts, AnotherUsersCallWaitsForOneCallOfTheBurstAtMost)
{
    const BurstCase &burst = GetParam();
    std::vector<BackendSession *> heavySessions;
    // The sessions of the burst share one name, so the log shows them as a single client however
    // many there are.
    for (int i = 0; i < burst.heavySessions; ++i)
        heavySessions.push_back(&connect(heavy, QStringLiteral("heavy")));
    BackendSession &lightSession = connect(light, QStringLiteral("light"));

    // Deals the calls out in turn: with four sessions, calls 1 to 4 go to sessions 1, 2, 3 and 0.
    // The other user's calls come after the whole burst, the worst place to start from.
    for (int i = 1; i <= burst.heavyCalls; ++i)
        heavySessions[i % burst.heavySessions]->receive(upsert(i, QStringLiteral("Heavy %1").arg(i)));
    for (int i = 1; i <= burst.lightCalls; ++i)
        lightSession.receive(upsert(i, QStringLiteral("Light %1").arg(i)));
    ASSERT_TRUE(answered(burst.heavyCalls + burst.lightCalls));

    // The users take turns: the other user's k-th call has at most k+1 of the burst's ahead of it.
    const std::vector<qsizetype> lightAt = positionsOf(QStringLiteral("light"));
    ASSERT_EQ(qsizetype(lightAt.size()), burst.lightCalls);
    // Subtracting k takes the user's own earlier answers out of the position and leaves the
    // burst's. In the order H L H L, the second light answer has k = 1 and position 3, so two of
    // the burst's are ahead, which is just allowed.
    for (qsizetype k = 0; k < qsizetype(lightAt.size()); ++k)
        EXPECT_LE(lightAt[k] - k, k + 1) << "answer " << k + 1 << " of the other user";
    // Each user's calls are answered in the order he sent them, all of them.
    std::vector<qint64> heavyOrder(burst.heavyCalls);
    std::iota(heavyOrder.begin(), heavyOrder.end(), 1);
    // The ids ascend over the sessions together, so with four sessions this also checks that a
    // user's calls keep one order across them.
    EXPECT_EQ(requestIdsOf(QStringLiteral("heavy")), heavyOrder);
    std::vector<qint64> lightOrder(burst.lightCalls);
    std::iota(lightOrder.begin(), lightOrder.end(), 1);
    EXPECT_EQ(requestIdsOf(QStringLiteral("light")), lightOrder);
    for (const Answer &answer : log)
        EXPECT_EQ(answer.type, "result") << answer.message.value("message").toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(CallTurns, CallBursts,
                         testing::Values(BurstCase{"one_session_one_call", 1, 40, 1},
                                         BurstCase{"one_session_calls_in_turn", 1, 40, 5},
                                         BurstCase{"many_sessions", 4, 40, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// The subscribe arrives while the mutation still waits. If it overtook that call, the first value
// would lack the document and would come ahead of the result.
TEST_F(CallTurns, ASessionsMessagesKeepTheirOrderBehindAWaitingCall)
{
    BackendSession &session = connect(heavy, QStringLiteral("heavy"));
    session.receive(upsert(1, QStringLiteral("Written first")));
    session.receive({{"type", "subscribe"}, {"requestId", 2}, {"path", "documents:getDocuments"}});
    ASSERT_TRUE(answered(2));

    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].type, "result");
    ASSERT_EQ(log[1].type, "value");
    // The subscription began after the mutation, so its first value has the document.
    const QJsonArray documents = log[1].message.value("value").toArray();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents.first().toObject().value("title").toString(), "Written first");
}

TEST_F(CallTurns, AUsersCallsPastHisShareAreRefusedWithTheirReason)
{
    // Sets one limit and leaves the others at their defaults. It has to happen before the calls
    // are sent, since they are counted as they arrive.
    core->calls().setLimits({.waitingPerUser = 3});
    BackendSession &first = connect(heavy, QStringLiteral("heavy"));
    BackendSession &second = connect(heavy, QStringLiteral("heavy"));
    BackendSession &lightSession = connect(light, QStringLiteral("light"));
    first.receive(upsert(1, QStringLiteral("One")));
    second.receive(upsert(2, QStringLiteral("Two")));
    first.receive(upsert(3, QStringLiteral("Three")));
    second.receive(upsert(4, QStringLiteral("Four")));                          // past the share of all his sessions
    first.receive({{"type", "unsubscribe"}, {"requestId", 9}});                 // waits behind the session's calls
    second.receive({{"type", "authenticate"}, {"token", QStringLiteral("x")}}); // no request id
    lightSession.receive(upsert(1, QStringLiteral("Light")));
    // Seven messages, seven answers: three results and three refusals for the first user, one
    // result for the other.
    ASSERT_TRUE(answered(7));

    const QString refusal =
        QStringLiteral("Too many calls are waiting: a user may have at most 3 calls waiting. Send the next one once "
                       "some are answered.");
    // Keyed by client name and request id. The two heavy sessions share a name, so their messages
    // use different ids, or one outcome would overwrite another.
    std::map<std::pair<QString, qint64>, QString> outcomes;
    for (const Answer &answer : log)
        outcomes[{answer.client, answer.requestId}] =
            answer.type == "result" ? QStringLiteral("result") : answer.message.value("message").toString();
    // A missing answer reads as an empty string, which equals neither a result nor the refusal, so
    // it fails the expectation.
    const auto outcome = [&](const QString &client, qint64 requestId) { return outcomes[{client, requestId}]; };
    EXPECT_EQ(outcome(QStringLiteral("heavy"), 1), "result");
    EXPECT_EQ(outcome(QStringLiteral("heavy"), 2), "result");
    EXPECT_EQ(outcome(QStringLiteral("heavy"), 3), "result");
    EXPECT_EQ(outcome(QStringLiteral("heavy"), 4), refusal);
    EXPECT_EQ(outcome(QStringLiteral("heavy"), 9), refusal);
    EXPECT_EQ(outcome(QStringLiteral("heavy"), -1), refusal) << "a message without a request id: protocolError";
    EXPECT_EQ(outcome(QStringLiteral("light"), 1), "result") << "the other user's share is his own";

    // Once they are answered, the user may send again.
    second.receive(upsert(5, QStringLiteral("Five")));
    ASSERT_TRUE(answered(8));
    EXPECT_EQ(log.back().type, "result");
}

TEST_F(CallTurns, WhatAUsersWaitingCallsTakeIsBounded)
{
    core->calls().setLimits({.waitingBytesPerUser = 1024 * 1024});
    BackendSession &first = connect(heavy, QStringLiteral("heavy"));
    BackendSession &second = connect(heavy, QStringLiteral("heavy"));
    BackendSession &lightSession = connect(light, QStringLiteral("light"));
    // Each content takes 300 KiB as JSON. Three such calls come to 900 KiB and fit into the limit
    // of 1024 KiB, while a fourth would make 1200 KiB.
    const QString large(300 * 1024, u'x');
    const auto frame = [&](int requestId) {
        QJsonObject message = upsert(requestId, QStringLiteral("Large"));
        QJsonObject args = message.value("args").toObject();
        args["content"] = large;
        message["args"] = args;
        return QJsonDocument(message).toJson(QJsonDocument::Compact);
    };
    // Odd requests go to the first session and even ones to the second, so neither passes the
    // limit alone. The refusal shows that the bytes are counted per user.
    for (int requestId = 1; requestId <= 4; ++requestId)
        (requestId % 2 ? first : second).receiveFrame(frame(requestId)); // the fourth passes 1 MiB
    lightSession.receiveFrame(frame(1));
    ASSERT_TRUE(answered(5));

    std::map<std::pair<QString, qint64>, QString> outcomes;
    for (const Answer &answer : log)
        outcomes[{answer.client, answer.requestId}] = answer.message.value("message").toString();
    EXPECT_EQ(outcomes[std::pair(QStringLiteral("heavy"), 4)],
              "Too many calls are waiting: a user's waiting calls may take at most 1 MiB. Send the next one once "
              "some are answered.");
    // The id alone is enough to skip the refused call, as the other user sent just request 1.
    for (const Answer &answer : log) {
        if (answer.requestId != 4)
            EXPECT_EQ(answer.type, "result") << answer.client.toStdString() << " " << answer.requestId;
    }
}

TEST_F(CallTurns, ASessionThatEndsStillMakesTheCallsItSentAndFreesItsShare)
{
    BackendSession &leaving = connect(heavy, QStringLiteral("leaving"));
    BackendSession &staying = connect(heavy, QStringLiteral("staying"));
    for (int i = 1; i <= 3; ++i)
        leaving.receive(upsert(i, QStringLiteral("Gone %1").arg(i)));
    staying.receive(upsert(1, QStringLiteral("Kept")));
    // The session connected first is the leaving one. Its reference is dead from here on, while
    // the emptied entry stays and keeps the other positions in the vector.
    sessions.front().reset();

    ASSERT_TRUE(answered(1));
    ASSERT_EQ(log.size(), 1u) << "the ended session's answers go nowhere";
    EXPECT_EQ(log[0].client, "staying");
    EXPECT_EQ(log[0].type, "result");
    QStringList titles;
    for (const QJsonValue document :
         runTask(core->call(Identity{heavy}, FunctionKind::query, "documents:getDocuments", {})).toArray())
        titles.append(document[QLatin1String("title")].toString());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Gone 1", "Gone 2", "Gone 3", "Kept"})) << "what a client sent before it left is kept";
    // The user's share is free again: what the ended session left counts no more.
    core->calls().setLimits({.waitingPerUser = 1});
    staying.receive(upsert(2, QStringLiteral("Again")));
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(log.back().type, "result");
}

TEST_F(CallTurns, AnEndedSessionsCallsWaitForTheirTurnsWhileAnotherUsersCallGoesThrough)
{
    core->calls().setLimits({.callsPerRound = 4});
    BackendSession &leaving = connect(heavy, QStringLiteral("leaving"));
    BackendSession &other = connect(light, QStringLiteral("light"));
    QStringList sent;
    for (int i = 1; i <= 40; ++i) { // ten rounds' worth
        sent.append(QStringLiteral("Gone %1").arg(i));
        leaving.receive(upsert(i, sent.last()));
    }
    sessions.front().reset();
    // Filled inside the handler of the light user's answer, so it holds what was committed at that
    // moment and not what was there once the wait ended.
    std::optional<QStringList> storedAtAnswer;
    QObject::connect(&other, &BackendSession::outgoing, [&] { storedAtAnswer = stored().filter(heavy + ": "); });
    other.receive(upsert(1, QStringLiteral("Light")));

    // The ended session's calls leave nothing in the log to count, so the database is polled until
    // it holds their 40 documents and the other user's one.
    ASSERT_TRUE(waitUntil([&] { return storedAtAnswer && stored().size() == sent.size() + 1; }));
    ASSERT_EQ(log.size(), 1u) << "the ended session's answers go nowhere";
    EXPECT_EQ(log[0].type, "result");
    EXPECT_LT(storedAtAnswer->size(), sent.size()) << "the other user's call waited for all the ended session's";
    QStringList expected;
    for (const QString &title : std::as_const(sent))
        expected.append(heavy + ": " + title);
    EXPECT_EQ(stored().filter(heavy + ": "), expected) << "what a client sent before it left is kept, in order";
}

TEST_F(CallTurns, AnEndedSessionsCallsRunAsTheUserItsAuthenticateBeforeThemNamed)
{
    BackendSession &busy = connect(heavy, QStringLiteral("busy"));
    BackendSession &switching = connect(heavy, QStringLiteral("switching"));
    for (int i = 1; i <= 3; ++i)
        busy.receive(upsert(i, QStringLiteral("Busy %1").arg(i)));
    switching.receive(upsert(1, QStringLiteral("One")));
    // This waits behind the call before it, so One still belongs to the first user and Two to the
    // second.
    switching.receive({{"type", "authenticate"}, {"token", core->issueSessionToken(light, light + "@example.com")}});
    switching.receive(upsert(2, QStringLiteral("Two")));
    switching.receive({{"type", "subscribe"}, {"requestId", 3}, {"path", "documents:getDocuments"}});
    // A token that is refused leaves the identity as it was: the call after it is stored as
    // user_light's.
    switching.receive({{"type", "authenticate"}, {"token", QStringLiteral("not a token")}});
    switching.receive(upsert(4, QStringLiteral("Three")));
    sessions[1].reset();

    // Six rows: three from the busy session and three from the ended one, whose subscribe stores
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return stored().size() == 6; }));
    ASSERT_TRUE(answered(3));
    // They waited in the line of the user they came as, behind the calls he sent before them.
    EXPECT_EQ(stored(), (QStringList{"user_heavy: Busy 1", "user_heavy: Busy 2", "user_heavy: Busy 3",
                                     "user_heavy: One", "user_light: Two", "user_light: Three"}));
    EXPECT_EQ(requestIdsOf(QStringLiteral("busy")), (std::vector<qint64>{1, 2, 3}));
    EXPECT_TRUE(positionsOf(QStringLiteral("switching")).empty()) << "the ended session's answers go nowhere";
}

TEST_F(CallTurns, ASessionThatBecomesAnotherUserKeepsItsOrder)
{
    core->calls().setLimits({.roundBudget = std::chrono::milliseconds(0)}); // a call a turn: sent between them
    BackendSession &busy = connect(heavy, QStringLiteral("busy"));
    BackendSession &switching = connect(heavy, QStringLiteral("switching"));
    switching.receive(upsert(1, QStringLiteral("One")));
    for (int i = 1; i <= 5; ++i)
        busy.receive(upsert(i, QStringLiteral("Busy %1").arg(i)));
    switching.receive({{"type", "authenticate"}, {"token", core->issueSessionToken(light, light + "@example.com")}});
    for (int i = 6; i <= 10; ++i)
        busy.receive(upsert(i, QStringLiteral("Busy %1").arg(i)));
    // Sent before the switch of user has been carried out, so it joins the first user's line
    // behind the ten busy calls.
    switching.receive(upsert(2, QStringLiteral("Two")));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(log.cbegin(), log.cend(),
                           [](const Answer &answer) { return answer.type == "authenticated"; });
    }));
    // A precondition for the rest: if nothing waited any more, the third call would have nothing
    // to overtake and the order below would prove nothing.
    ASSERT_TRUE(core->calls().hasWaiting()) << "the second call still waits behind the first user's";

    // Sent as the other user, it still waits behind the session's call sent before it.
    switching.receive(upsert(3, QStringLiteral("Three")));
    // Ten busy answers, three results of the switching session and the answer to its authenticate,
    // which is the -1 in the list below.
    ASSERT_TRUE(answered(14));
    EXPECT_EQ(requestIdsOf(QStringLiteral("switching")), (std::vector<qint64>{1, -1, 2, 3}));
}

TEST(CallQueueTurns, AUserWhoComesAgainAtOnceGoesBehindTheOthersWaiting)
{
    CallQueue queue;
    QStringList served;
    int heavyCalls = 0;
    // The function refers to itself by reference in order to queue itself again, so it has to
    // outlive the queue's use of it. The wait below sees to that.
    std::function<void()> heavyCall = [&] {
        served.append(QStringLiteral("H"));
        if (++heavyCalls < 5)
            queue.add(heavy, 0, heavyCall); // his line was empty meanwhile
    };
    queue.add(heavy, 0, heavyCall);
    for (int i = 0; i < 3; ++i)
        queue.add(light, 0, [&] { served.append(QStringLiteral("L")); });
    ASSERT_TRUE(waitUntil([&] { return !queue.hasWaiting(); }));

    // After each H the user rejoins behind the light calls that wait, which gives HL three times.
    // The light line is then empty, and the remaining two of the five H run one after the other.
    EXPECT_EQ(served.join(QString()), "HLHLHLHH");
}
