/*
 * Exercises AppState against a local backend: what construction sets up, which changes it signals,
 * and how sign-in, reload and clearing treat stored documents. The tests share the fixture's
 * store, gateway, clock and count of backend mutations, and read results from the store and body
 * files as well as from the state's own list. Much rests on two counters: a document whose
 * localVersion is above its cloudVersion holds changes the backend has not confirmed, and those
 * must survive clearing and a change of user. Work that finishes later is awaited with runTask or
 * waitUntil before anything is checked.
 */
#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/llm/GroqService.h"
#include "app/state/FolderService.h"
#include "app/state/ModelSettings.h"
#include "app/state/NLSearchService.h"
#include "app/state/SyncManager.h"
#include "app/state/WaitingRecords.h"
#include "platform/backend/BackendClient.h"

#include <QSignalSpy>

class AppStateTest : public AppStateFixture
{};

TEST_F(AppStateTest, constructionWiresTheServicesWithoutTouchingTheBackend)
{
    Document *stored = storedDocument(QStringLiteral("Left from before"), QStringLiteral("text"));
    int clientsBuilt = 0;
    // Counts client changes on the gateway, so the zero expected below shows that construction
    // opened no connection.
    onGatewayClientsChanged(*convex, [&] { ++clientsBuilt; });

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
    // The document is still in the store although the list above is empty: construction neither
    // loads nor removes what an earlier session left.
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
    // The first state is destroyed before the second is made, so the second can know the id from
    // storage alone.
    state.reset();

    state = makeState();

    EXPECT_EQ(state->sync().pendingDeletions(), QSet<QUuid>{deleted});
}

TEST_F(AppStateTest, observersHearOnlyRealChanges)
{
    QSignalSpy user(state.get(), &AppState::currentUserChanged);
    QSignalSpy onboarding(state.get(), &AppState::showOnboardingChanged);

    state->setCurrentUser(this->user());
    // Setting an equal value again must not signal, hence a count of one for two calls.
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
    // Moved back by 60 seconds so that the two documents have a definite order, whatever order
    // they were stored in.
    older->setUpdatedAt(clock.now().addSecs(-60));
    Document *newer = storedDocument(QStringLiteral("Newer"), QStringLiteral("n"));
    storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 1, 1, deterministicUUID(QStringLiteral("other")));
    context().save();

    state->reloadDocuments();
    // Three documents are stored, but without a user none of them belongs in the list.
    EXPECT_TRUE(state->documents().isEmpty());

    adoptUser();
    state->reloadDocuments();
    EXPECT_EQ(state->documents(), (QList<Document *>{newer, older}));

    state->setCurrentUser(std::nullopt);
    state->reloadDocuments();
    EXPECT_TRUE(state->documents().isEmpty());
}

TEST_F(AppStateTest, clearingRemovesEverySettledDocumentAndCancelsTheWaitingUploads)
{
    adoptUser();
    Document *mine = storedDocument(QStringLiteral("Mine"), QStringLiteral("m"));
    Document *theirs =
        storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 1, 1, deterministicUUID(QStringLiteral("other")));
    // Local version 2 over cloud version 1 is an unsent change, which clearing has to keep.
    Document *unsent = storedDocument(QStringLiteral("Unsent"), QStringLiteral("u"), 2, 1);
    Document *saved = storedDocument(QStringLiteral("Saved"), QStringLiteral("before"));
    state->reloadDocuments();
    // Mine, Unsent and Saved are listed; the other user's document is in the store but not counted
    // here.
    ASSERT_EQ(state->documents().size(), 3);
    state->sync().save(saved, QStringLiteral("after")); // its upload waits for the debounce

    runTask(state->clearLocalDocuments());
    // The condition never holds, so this runs the event loop for five debounce periods, long
    // enough for an upload that was not cancelled to show up in the mutation count.
    waitUntil([] { return false; }, 5 * uploadDebounce);

    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_FALSE(bodyFile(*mine));
    EXPECT_FALSE(bodyFile(*theirs));
    // What the backend has not confirmed stays, for its owner's next sign-in, and nothing is sent now.
    EXPECT_EQ(storedDocuments().size(), 2);
    EXPECT_EQ(bodyFile(*unsent), QStringLiteral("u"));
    EXPECT_EQ(bodyFile(*saved), QStringLiteral("after"));
    EXPECT_TRUE(state->sync().pendingContent().isEmpty());
    EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), 0);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(AppStateTest, signingInKeepsTheUsersDocumentsSendsTheUnsentOnesAndFollowsTheBackend)
{
    BackendClient &device = otherDeviceOf(userText);
    const QUuid id = Uuid::random();
    upsert(device, id, QStringLiteral("In the backend"), QStringLiteral("backend text"), 4);
    // Version 1 over 0 means never uploaded, so signing in has to send it; the wait below sees its
    // cloudVersion rise from 0 to 1.
    Document *unsent = storedDocument(QStringLiteral("Written offline"), QStringLiteral("offline text"), 1, 0);
    const QUuid someoneElse = deterministicUUID(QStringLiteral("someone_else"));
    Document *theirsSettled = storedDocument(QStringLiteral("Theirs"), QStringLiteral("t"), 2, 2, someoneElse);
    Document *theirsUnsent = storedDocument(QStringLiteral("Theirs, unsent"), QStringLiteral("u"), 3, 2, someoneElse);

    runTask(state->handleSignIn(user()));

    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_EQ(state->currentUserId(), std::optional<QString>(userText));
    EXPECT_EQ(mutations.value(QStringLiteral("users:ensureUser")), 1);
    EXPECT_TRUE(state->hasDocumentSubscription());
    // Receiving and sending both go on after handleSignIn has finished, so the test waits for two
    // listed documents and the confirmed upload together.
    ASSERT_TRUE(waitUntil([&] { return state->documents().size() == 2 && unsent->cloudVersion() == 1; }));
    // The same object must still be in the store: the user's own document is kept through the
    // sign-in, not removed and fetched again.
    EXPECT_EQ(storedDocument(unsent->id()), unsent);
    EXPECT_EQ(bodyFile(*unsent), QStringLiteral("offline text"));
    Document *received = storedDocument(id);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->cloudVersion(), 4);
    EXPECT_EQ(bodyFile(*received), QStringLiteral("backend text"));
    // Another user's settled document leaves; one with unsent changes is kept aside for him with its body, out of
    // the store and the Documents folder, and never sent under this user's account.
    EXPECT_EQ(storedDocument(theirsSettled->id()), nullptr);
    EXPECT_FALSE(bodyFile(*theirsSettled));
    EXPECT_EQ(storedDocument(theirsUnsent->id()), nullptr);
    EXPECT_FALSE(bodyFile(*theirsUnsent));
    const QList<WaitingRecords::Kept> keptAside = WaitingRecords::find(someoneElse);
    ASSERT_EQ(keptAside.size(), 1);
    EXPECT_EQ(keptAside.first().id, theirsUnsent->id());
    EXPECT_EQ(keptAside.first().body, std::optional<QString>(QStringLiteral("u")));
    const QHash<QUuid, DocumentResponse> backend = backendDocuments();
    EXPECT_EQ(backend.value(unsent->id()).content, QStringLiteral("offline text"));
    // Checked in the backend itself, because an upload under the wrong account would leave no
    // trace in this device's store.
    EXPECT_FALSE(backend.contains(theirsUnsent->id()));
}

TEST_F(AppStateTest, aSignInWhoseRegistrationFailsStillLoadsTheDocuments)
{
    BackendClient &device = otherDeviceOf(userText);
    upsert(device, Uuid::random(), QStringLiteral("Kept in the backend"), QStringLiteral("k"), 1);
    SignInUser unregistrable = user();
    unregistrable.fullName = QString(5000, QLatin1Char('x')); // longer than the backend takes

    runTask(state->handleSignIn(unregistrable));

    // The refused registration is not counted, yet the user counts as signed in and the backend's
    // document still arrives.
    EXPECT_EQ(mutations.value(QStringLiteral("users:ensureUser")), 0);
    EXPECT_TRUE(state->isAuthenticated());
    EXPECT_TRUE(waitUntil([&] { return state->documents().size() == 1; }));
}

TEST_F(AppStateTest, ACompletedSignUpShowsTheIntroductionAndASignInDoesNot)
{
    // The event is emitted by hand on the shared client that the state listens to, so no real
    // sign-in runs.
    Q_EMIT SignInClient::shared().authEvent(SignInEvent::signInCompleted);
    EXPECT_FALSE(state->showOnboarding());
    Q_EMIT SignInClient::shared().authEvent(SignInEvent::signUpCompleted);
    EXPECT_TRUE(state->showOnboarding());
}
