// The embedded backend on a thread of its own: the caller's event loop runs on while the backend works, and a quit
// stores what was handed over before it ends the backend's sessions.

#include "platform/backend/ProtocolBackendClient.h"
#include "server/BackendError.h"
#include "server/BackendServer.h"
#include "server/BackendThread.h"
#include "server/LocalChannel.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

// Takes the token by value on purpose: the copy lives in the coroutine's frame, so the task does
// not depend on the string that the calling lambda holds.
QCoro::Task<QString> giveToken(QString token)
{
    co_return token;
}

QCoro::Task<void> nothing()
{
    co_return;
}

// The callables capture the token by value, so the source may be built from a temporary, as the
// tests do with tokenOf(), and used long afterwards.
CredentialSource tokenSource(const QString &token)
{
    return {[token] { return giveToken(token); }, [token] { return giveToken(token); }, [] { return nothing(); }};
}

// Each call makes a fresh id, so two upserts never meet in one document. The title is also the
// first line of the content, and a test that needs other content replaces it afterwards.
QJsonObject documentArgs(const QString &title)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"title", title},
            {"content", title + "\nBody"},
            {"folderPath", ""},
            {"version", 1},
            {"suggestionsDisabled", false}};
}

/// Runs the mutation and notes its answer on the caller's thread.
QCoro::Task<void> noteAnswer(BackendClient *client, QJsonObject document, QStringList *events)
{
    co_await client->mutation(QStringLiteral("documents:upsertDocument"), document);
    // Reached once the mutation's answer has resumed this coroutine, which needs a running event
    // loop on the caller's side.
    events->append(QStringLiteral("answered"));
}

class BackendThreadTest : public ::testing::Test
{
protected:
    // The path is copied into the closure, so it does not refer back to the fixture. Backends
    // opened from it, and the server in storedTitles(), share one folder, which is how a test sees
    // what an ended backend has stored.
    BackendThread::Opener opener() const
    {
        return [path = m_dir.path()] { return std::make_unique<BackendServer>(path); };
    }

    /// A session token minted on the backend's thread.
    static QString tokenOf(BackendThread &backend, const QString &user)
    {
        // The string is shared between the work and this function. It is read after runTask() has
        // seen the work finish, so the two threads do not touch it at the same time.
        const auto token = std::make_shared<QString>();
        runTask(backend.run(
            [token, user](BackendServer &server) { *token = server.issueSessionToken(user, user + "@example.com"); }));
        return *token;
    }

    /// The titles of the user's documents in the backend's folder, read by a server of the test's own.
    QStringList storedTitles(const QString &user) const
    {
        BackendServer server(m_dir.path());
        const QJsonValue documents =
            runTask(server.core().call(Identity{user}, FunctionKind::query, "documents:getDocuments", {}));
        QStringList titles;
        for (const QJsonValue &document : documents.toArray())
            titles.append(document["title"].toString());
        return titles;
    }

    QTemporaryDir m_dir;
};

TEST_F(BackendThreadTest, TheCallersEventLoopRunsOnWhileTheBackendIsBusy)
{
    BackendThread backend(opener());
    ProtocolBackendClient client([&backend](QObject *parent) { return backend.openChannel(parent); },
                                 tokenSource(tokenOf(backend, "user_a")));
    // The login has to be complete before the backend's thread is held, because it needs that
    // thread to answer.
    runTask(client.loginFromCache());

    // The backend's thread is held by a piece of work (a long query) that only the caller's event loop lets go of.
    QSemaphore held;
    // Stays false if the semaphore is not released within ten seconds. A blocked caller's loop
    // thus shows as a failed expectation and not as a hanging test.
    std::atomic_bool letGo = false;
    // A QCoro task starts at once, so the blocking work is handed over before the mutation below
    // and keeps the backend from answering it.
    QCoro::Task<void> busy = backend.run([&held, &letGo](BackendServer &) { letGo = held.tryAcquire(1, 10000); });
    QStringList events;
    QCoro::Task<void> mutation = noteAnswer(&client, documentArgs("Typed"), &events);
    // A zero timer fires from the event loop, which first turns inside runTask() below. If waiting
    // for the backend blocked that loop, the semaphore would not be released from here.
    QTimer::singleShot(0, [&events, &held] {
        events.append(QStringLiteral("the caller's turn"));
        held.release();
    });
    runTask(std::move(busy));
    runTask(std::move(mutation));

    EXPECT_TRUE(letGo);
    EXPECT_EQ(events, QStringList({"the caller's turn", "answered"}));
}

TEST_F(BackendThreadTest, AQuitStoresTheChangesHandedOverAndClosesTheChannels)
{
    // Declared outside the block, so that the channel outlives the backend and can still report
    // why it closed.
    std::unique_ptr<MessageChannel> channel;
    QStringList closedReasons;
    {
        BackendThread backend(opener());
        const QString token = tokenOf(backend, "user_a");
        channel.reset(backend.openChannel(nullptr));
        QObject::connect(channel.get(), &MessageChannel::closed,
                         [&closedReasons](const QString &reason) { closedReasons.append(reason); });
        channel->open();
        ASSERT_TRUE(waitUntil([&] { return channel->isOpen(); }));
        // Neither message waits for an answer. Their order matters: the mutation has to follow the
        // authenticate to be stored as user_a's.
        channel->send({{"type", "authenticate"}, {"token", token}});
        channel->send({{"type", "mutation"},
                       {"requestId", 1},
                       {"path", "documents:upsertDocument"},
                       {"args", documentArgs("Handed over")}});
        // The quit follows at once, before any answer.
    }
    EXPECT_TRUE(closedReasons.isEmpty()); // on a later turn
    EXPECT_TRUE(waitUntil([&] { return !closedReasons.isEmpty(); }));
    EXPECT_EQ(closedReasons, QStringList({"The backend stopped"}));
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(storedTitles("user_a"), QStringList({"Handed over"}));
}

// The application closes its channels (its clients go first) and then ends the backend: what a channel sent before
// it closed is stored all the same, and work handed over just before the quit runs, its caller resumed afterwards.
TEST_F(BackendThreadTest, AQuitRightAfterTheChannelsCloseStoresWhatTheySent)
{
    const auto issued = std::make_shared<QString>();
    // The task is made while the backend exists but awaited after it is gone, so it needs a place
    // outside the block that can start out empty.
    std::optional<QCoro::Task<void>> handedOver;
    {
        BackendThread backend(opener());
        const QString token = tokenOf(backend, "user_a");
        std::unique_ptr<MessageChannel> channel(backend.openChannel(nullptr));
        channel->open();
        ASSERT_TRUE(waitUntil([&] { return channel->isOpen(); }));
        channel->send({{"type", "authenticate"}, {"token", token}});
        channel->send({{"type", "mutation"},
                       {"requestId", 1},
                       {"path", "documents:upsertDocument"},
                       {"args", documentArgs("Sent before closing")}});
        // Closing the channel straight after the send leaves no turn of this thread's loop in
        // which an answer could have arrived, so the mutation counts as merely sent.
        channel.reset();
        handedOver.emplace(backend.run(
            [issued](BackendServer &server) { *issued = server.issueSessionToken("user_b", "user_b@example.com"); }));
    }
    runTask(std::move(*handedOver));

    EXPECT_FALSE(issued->isEmpty());
    EXPECT_EQ(storedTitles("user_a"), QStringList({"Sent before closing"}));
}

TEST_F(BackendThreadTest, AListLargerThanAPartComesInPartsAcrossTheThreads)
{
    BackendThread backend(opener());
    const QString token = tokenOf(backend, "user_a");
    ProtocolBackendClient writer([&backend](QObject *parent) { return backend.openChannel(parent); },
                                 tokenSource(token));
    runTask(writer.loginFromCache());
    QStringList titles;
    for (int i = 0; i < 3; ++i) {
        QJsonObject document = documentArgs(QStringLiteral("Document %1").arg(i));
        // Each content fills half a part, so the three documents come to one and a half parts and
        // cannot travel in a single one. The letter differs from document to document: a, b, c.
        document.insert("content", QString(LocalChannel::defaultPartBytes / 2, QLatin1Char('a' + i)));
        runTask(writer.mutation("documents:upsertDocument", document));
        titles.append(document["title"].toString());
    }

    std::unique_ptr<MessageChannel> channel(backend.openChannel(nullptr));
    QJsonArray records;
    int parts = 0;
    bool whole = false;
    // A long list arrives as valuePart messages that carry records, then a value message with the
    // remaining ones, which also marks the end. Both kinds are gathered into one array.
    QObject::connect(channel.get(), &MessageChannel::received, [&](const QJsonObject &message) {
        const QString type = message["type"].toString();
        if (type == "valuePart") {
            ++parts;
            for (const QJsonValue &record : message["records"].toArray())
                records.append(record);
        } else if (type == "value") {
            for (const QJsonValue &record : message["value"].toArray())
                records.append(record);
            whole = true;
        }
    });
    channel->open();
    ASSERT_TRUE(waitUntil([&] { return channel->isOpen(); }));
    channel->send({{"type", "authenticate"}, {"token", token}});
    channel->send({{"type", "subscribe"}, {"requestId", 1}, {"path", "documents:getDocuments"}});
    ASSERT_TRUE(waitUntil([&] { return whole; }));

    QStringList received;
    for (const QJsonValue &record : std::as_const(records))
        received.append(record["title"].toString());
    // The titles were made in ascending order, Document 0 to Document 2, so sorting the received
    // ones makes the comparison independent of the order in which the backend lists them.
    received.sort();
    EXPECT_EQ(received, titles);
    EXPECT_GE(parts, 1);
}

TEST_F(BackendThreadTest, WorkThatFailsOnTheBackendsThreadFailsTheCaller)
{
    BackendThread backend(opener());
    try {
        // The exception is thrown on the backend's thread and has to come out of runTask() here
        // with its type and message intact, or the catch below does not match.
        runTask(backend.run([](BackendServer &) { throw BackendError(QStringLiteral("Refused there")); }));
        ADD_FAILURE() << "no failure";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.message(), "Refused there");
    }
}

TEST_F(BackendThreadTest, AChannelOpenedOnceTheBackendHasStoppedReportsClosed)
{
    auto backend = std::make_unique<BackendThread>(opener());
    // The channel is made while the backend still runs and opened after it has ended, so open()
    // meets a backend that is no longer there.
    std::unique_ptr<MessageChannel> late(backend->openChannel(nullptr));
    backend.reset();

    QString closedReason;
    QObject::connect(late.get(), &MessageChannel::closed,
                     [&closedReason](const QString &reason) { closedReason = reason; });
    late->open();
    EXPECT_TRUE(waitUntil([&] { return !closedReason.isEmpty(); }));
    EXPECT_EQ(closedReason, "The backend stopped");
    EXPECT_FALSE(late->isOpen());
}

} // namespace
