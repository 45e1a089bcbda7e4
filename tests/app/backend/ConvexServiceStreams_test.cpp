/*
 * Checks how live backend values reach callers as typed streams. A typical test opens a stream,
 * takes hold of the fake subscription behind it, pushes JSON or an end into that by hand and reads
 * the decoded results back. The login comes before the subscription, so a login that fails or is
 * still held must leave no subscription behind. Release runs the other way: a stream that ends on
 * bad data or is dropped has to let go of its subscription.
 */
#include "support/ServiceFixture.h"

#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexSharing.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>

namespace {
// Fills in more than the id because a record holding only "_id" does not decode, which a later
// test relies on.
QJsonObject documentJson(const QString &id)
{
    return QJsonObject{{"_id", id},         {"userId", "u1"}, {"title", "T"},     {"content", "C"},
                       {"folderPath", "/"}, {"version", 1},   {"createdAt", 1.0}, {"updatedAt", 2.0}};
}

QJsonObject contentJson(const QString &content, int version)
{
    return QJsonObject{{"content", content}, {"version", version}, {"updatedAt", 900}};
}

// The fake backend takes its failures as exception pointers, so the error is built here and thrown
// only when the scripted step is reached.
std::exception_ptr backendFailure(const char *text)
{
    return std::make_exception_ptr(BackendClientError(QString::fromLatin1(text)));
}
} // namespace

class ConvexServiceStreamsTest : public ServiceFixture
{};

TEST_F(ConvexServiceStreamsTest, aFailedLoginFinishesTheStreamBeforeAnythingIsSubscribed)
{
    // The two logins fail with different texts, so the assertion shows that the caller gets the
    // error of the second one, not of the cached session.
    backend->cachedLoginError = backendFailure("no session");
    backend->loginError = backendFailure("Sign-in required");

    AsyncStream<QList<DocumentResponse>> documents = ConvexDocuments::subscribeToDocuments(*service);

    EXPECT_EQ(failureOf(documents.next()), QStringLiteral("Sign-in required"));
    EXPECT_TRUE(backend->subscriptions.empty());
}

TEST_F(ConvexServiceStreamsTest, theDocumentsStreamDeliversEveryListAndEndsWithItsSubscription)
{
    AsyncStream<QList<DocumentResponse>> documents = ConvexDocuments::subscribeToDocuments(*service);
    // The subscription is there before anything is read: opening the stream is enough to start it.
    const auto subscription = backend->lastSubscription();
    ASSERT_TRUE(subscription);
    EXPECT_EQ(subscription->name, QStringLiteral("documents:getDocuments"));
    EXPECT_EQ(subscription->args, std::nullopt);

    // Both lists are queued before the first read, so a stream that kept just the newest value
    // would fail on the size 1.
    subscription->values.yield(QJsonArray{documentJson("a")});
    subscription->values.yield(QJsonArray{documentJson("a"), documentJson("b")});
    subscription->values.finish();

    EXPECT_EQ(runTask(documents.next())->size(), 1);
    EXPECT_EQ(runTask(documents.next())->size(), 2);
    EXPECT_EQ(runTask(documents.next()), std::nullopt);
}

TEST_F(ConvexServiceStreamsTest, aFailingSubscriptionFinishesTheStreamWithItsError)
{
    AsyncStream<QList<DocumentResponse>> documents = ConvexDocuments::subscribeToDocuments(*service);
    backend->lastSubscription()->values.finish(backendFailure("Connection lost"));

    EXPECT_EQ(failureOf(documents.next()), QStringLiteral("Connection lost"));
}

TEST_F(ConvexServiceStreamsTest, aValueThatDoesNotDecodeEndsTheStreamAndReleasesTheSubscription)
{
    AsyncStream<QList<DocumentResponse>> documents = ConvexDocuments::subscribeToDocuments(*service);
    // Held separately so that the released flag can still be read after the stream has ended.
    const auto subscription = backend->lastSubscription();
    subscription->values.yield(QJsonArray{QJsonObject{{"_id", "a"}}});

    EXPECT_THROW(runTask(documents.next()), BackendClientError);
    EXPECT_TRUE(subscription->released);
}

TEST_F(ConvexServiceStreamsTest, documentContentSkipsNulls)
{
    AsyncStream<DocumentContentUpdate> updates = ConvexSharing::subscribeToDocumentContent(*service, "D1");
    const auto subscription = backend->lastSubscription();
    EXPECT_EQ(subscription->args, (QJsonObject{{"documentId", "D1"}}));

    subscription->values.yield(contentJson("one", 1));
    // The null sits between versions 1 and 2. The second read must give version 2, so a null is
    // neither delivered nor taken as the end.
    subscription->values.yield(QJsonValue::Null);
    subscription->values.yield(contentJson("two", 2));
    subscription->values.finish();

    const std::optional<DocumentContentUpdate> first = runTask(updates.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->content, QStringLiteral("one"));
    EXPECT_EQ(first->updatedAt, 900.0);
    EXPECT_EQ(runTask(updates.next())->version, 2);
    EXPECT_EQ(runTask(updates.next()), std::nullopt);
}

TEST_F(ConvexServiceStreamsTest, presenceMapsEveryEntryAndDeliversEmptyLists)
{
    AsyncStream<QList<CollaboratorPresence>> presence = ConvexSharing::subscribeToPresence(*service, "D1");
    const auto subscription = backend->lastSubscription();
    EXPECT_EQ(subscription->name, QStringLiteral("presence:getPresence"));

    // An explicit null (cursorPosition) and an absent key (selectionEnd) must both come out as
    // nullopt.
    subscription->values.yield(QJsonArray{QJsonObject{{"userId", "u1"}, {"displayName", "Ann"}, {"color", "#FF0000"},
                                                      {"cursorPosition", QJsonValue::Null}, {"selectionStart", 3},
                                                      {"isTyping", true}}});
    // An empty list is a value of its own here and must be delivered, unlike the null that
    // document content skips.
    subscription->values.yield(QJsonArray());
    subscription->values.finish();

    const QList<CollaboratorPresence> first = *runTask(presence.next());
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].id, QStringLiteral("u1"));
    EXPECT_EQ(first[0].color, QStringLiteral("#FF0000"));
    EXPECT_EQ(first[0].cursorPosition, std::nullopt);
    EXPECT_EQ(first[0].selectionStart, 3);
    EXPECT_EQ(first[0].selectionEnd, std::nullopt);
    EXPECT_EQ(first[0].isTyping, true);
    EXPECT_TRUE(runTask(presence.next())->isEmpty());
}

TEST_F(ConvexServiceStreamsTest, droppingTheStreamReleasesItsSubscription)
{
    // Declared outside the block so that it outlives the stream and can show what the stream's
    // destruction did.
    std::shared_ptr<FakeSubscription> subscription;
    {
        AsyncStream<QList<CollaboratorPresence>> presence = ConvexSharing::subscribeToPresence(*service, "D1");
        subscription = backend->lastSubscription();
        subscription->values.yield(QJsonArray());
        EXPECT_TRUE(runTask(presence.next()));
        EXPECT_FALSE(subscription->released);
    }
    EXPECT_TRUE(subscription->released);
    subscription->values.yield(QJsonArray()); // a late value goes nowhere
}

TEST_F(ConvexServiceStreamsTest, droppingTheStreamDuringTheLoginSubscribesNothing)
{
    // The stream dies at the closing brace while its login is still waiting. Releasing the login
    // afterwards must not let the abandoned work go on to subscribe.
    backend->holdLogins = true;
    {
        AsyncStream<DocumentContentUpdate> updates = ConvexSharing::subscribeToDocumentContent(*service, "D1");
    }
    backend->releaseLogins();

    EXPECT_TRUE(backend->subscriptions.empty());
}
