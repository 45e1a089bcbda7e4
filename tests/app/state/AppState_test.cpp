#include "support/AppStateFixture.h"

#include "app/llm/GroqService.h"
#include "app/state/FolderService.h"
#include "app/state/ModelSettings.h"
#include "app/state/NLSearchService.h"
#include "app/state/SyncManager.h"

#include <QSignalSpy>

class AppStateTest : public AppStateFixture
{};

TEST_F(AppStateTest, constructionWiresTheServicesWithoutTouchingTheBackend)
{
    Document *stored = storedDocument(QStringLiteral("Left from before"), QStringLiteral("text"));
    int clientsBuilt = 0;
    QObject::connect(convex.get(), &ConvexService::clientsChanged, [&] { ++clientsBuilt; });

    state = makeState();

    EXPECT_EQ(&state->modelContext(), &context());
    EXPECT_EQ(&state->convexService(), convex.get());
    EXPECT_EQ(state->groq().convexService(), convex.get());
    ASSERT_NE(state->folderService(), nullptr);
    EXPECT_EQ(state->folderService()->modelContext(), &context());
    EXPECT_EQ(state->folderService()->convexService(), convex.get());
    ASSERT_NE(state->nlSearchService(), nullptr);
    EXPECT_EQ(state->nlSearchService()->groqService(), &state->groq());
    EXPECT_EQ(ModelSettings::shared().convexService(), convex.get());
    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_EQ(storedDocument(stored->id()), stored);
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_FALSE(state->currentUserId());
    EXPECT_FALSE(state->hasDocumentSubscription());
    EXPECT_EQ(clientsBuilt, 0);
    EXPECT_TRUE(mutations.isEmpty());
}

TEST_F(AppStateTest, constructionReadsTheStoredPendingDeletions)
{
    const QUuid deleted = Uuid::random();
    state->sync().addPendingDeletion(deleted);
    state.reset();

    state = makeState();

    EXPECT_EQ(state->sync().pendingDeletions(), QSet<QUuid>{deleted});
}

TEST_F(AppStateTest, observersHearOnlyRealChanges)
{
    QSignalSpy user(state.get(), &AppState::currentUserChanged);
    QSignalSpy onboarding(state.get(), &AppState::showOnboardingChanged);

    state->setCurrentUser(this->user());
    state->setCurrentUser(this->user());
    state->setShowOnboarding(true);
    state->setShowOnboarding(true);

    EXPECT_EQ(user.count(), 1);
    EXPECT_EQ(onboarding.count(), 1);
    EXPECT_EQ(state->currentUserId(), std::optional<QString>(userText));
}

TEST_F(AppStateTest, reloadListsOnlyTheSignedInUsersDocumentsNewestFirst)
{
    Document *older = storedDocument(QStringLiteral("Older"), QStringLiteral("o"));
    older->setUpdatedAt(clock.now().addSecs(-60));
    Document *newer = storedDocument(QStringLiteral("Newer"), QStringLiteral("n"));
    storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 1, 1, deterministicUUID(QStringLiteral("other")));
    context().save();

    state->reloadDocuments();
    EXPECT_TRUE(state->documents().isEmpty());

    adoptUser();
    state->reloadDocuments();
    EXPECT_EQ(state->documents(), (QList<Document *>{newer, older}));

    state->setCurrentUser(std::nullopt);
    state->reloadDocuments();
    EXPECT_TRUE(state->documents().isEmpty());
}

TEST_F(AppStateTest, clearingRemovesEveryUsersDocumentsAndBodyFiles)
{
    adoptUser();
    Document *mine = storedDocument(QStringLiteral("Mine"), QStringLiteral("m"));
    Document *theirs =
        storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 1, 1, deterministicUUID(QStringLiteral("other")));
    state->reloadDocuments();
    ASSERT_EQ(state->documents().size(), 1);

    runTask(state->clearLocalDocuments());

    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_TRUE(storedDocuments().isEmpty());
    EXPECT_FALSE(bodyFile(*mine));
    EXPECT_FALSE(bodyFile(*theirs));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(AppStateTest, signingInRegistersTheUserReplacesTheLocalDocumentsAndFollowsTheBackend)
{
    BackendClient &device = otherDeviceOf(userText);
    const QUuid id = Uuid::random();
    upsert(device, id, QStringLiteral("In the backend"), QStringLiteral("backend text"), 4);
    Document *stale = storedDocument(QStringLiteral("Stale"), QStringLiteral("s"), 1, 0);

    runTask(state->handleSignIn(user()));

    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_EQ(state->currentUserId(), std::optional<QString>(userText));
    EXPECT_EQ(mutations.value(QStringLiteral("users:ensureUser")), 1);
    EXPECT_EQ(storedDocument(stale->id()), nullptr);
    EXPECT_FALSE(bodyFile(*stale));
    EXPECT_TRUE(state->hasDocumentSubscription());
    ASSERT_TRUE(waitUntil([&] { return state->documents().size() == 1; }));
    Document *received = state->documents().first();
    EXPECT_EQ(received->id(), id);
    EXPECT_EQ(received->cloudVersion(), 4);
    EXPECT_EQ(bodyFile(*received), QStringLiteral("backend text"));
}

TEST_F(AppStateTest, aSignInWhoseRegistrationFailsStillLoadsTheDocuments)
{
    BackendClient &device = otherDeviceOf(userText);
    upsert(device, Uuid::random(), QStringLiteral("Kept in the backend"), QStringLiteral("k"), 1);
    SignInUser unregistrable = user();
    unregistrable.email = QString(5000, QLatin1Char('x')); // longer than the backend takes

    runTask(state->handleSignIn(unregistrable));

    EXPECT_EQ(mutations.value(QStringLiteral("users:ensureUser")), 0);
    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_TRUE(waitUntil([&] { return state->documents().size() == 1; }));
}
