/*
 * Signs a user in over an embedded backend and checks the two sides of ending the session. One
 * test resets the session and finds the documents, folders, sharing and settings cleared, except
 * for a change the backend has not confirmed. The other signs out with a save still waiting and
 * finds its text on the backend.
 */
#include "support/AppStateFixture.h"

#include "app/collaboration/CollaborationService.h"
#include "app/state/FolderService.h"
#include "app/state/ModelSettings.h"
#include "app/state/SyncManager.h"
#include "server/BackendServer.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace std::chrono_literals;

/// Signing out leaves nothing of the user to the next one, and loses nothing the user wrote.
class SignOutTest : public AppStateFixture
{
protected:
    /// A state whose saves wait an hour before they go up, so that only the sign-out sends them.
    void useSlowUploads()
    {
        // The old state goes first; otherwise the new one would be built while the old one still
        // works on the same settings and backend connection.
        state.reset();
        state = std::make_unique<AppState>(context(), *convex, AppStateOptions{defaults.get(), 1h, 5s});
    }
};

TEST_F(SignOutTest, TheSessionResetLeavesNothingOfTheUserBehind)
{
    runTask(state->handleSignIn(user()));
    Document *sent = storedDocument(QStringLiteral("Sent"), QStringLiteral("done"));
    // The local version 3 is ahead of the confirmed 2, which is what keeps this document through
    // the reset.
    Document *unsent = storedDocument(QStringLiteral("Unsent"), QStringLiteral("mine"), 3, 2);
    state->reloadDocuments();
    state->folderService()->createFolder(QStringLiteral("Work"), FolderColor::blue);
    ModelSettings::shared().setSuggestionsEnabled(false);
    QSignalSpy reset(state.get(), &AppState::sessionReset);
    // The ids are copied now because the reset deletes stored documents, after which the pointers
    // must not be used.
    const QUuid sentId = sent->id();
    const QUuid unsentId = unsent->id();

    runTask(state->resetSession());

    EXPECT_FALSE(state->currentUser().has_value());
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_FALSE(state->hasDocumentSubscription());
    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_TRUE(state->folderService()->folders().isEmpty());
    EXPECT_FALSE(state->collaboration()->currentUserId().has_value());
    EXPECT_TRUE(state->collaboration()->sharedByMe().isEmpty());
    EXPECT_TRUE(ModelSettings::shared().suggestionsEnabled());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(storedDocument(sentId));
    ASSERT_TRUE(storedDocument(unsentId)) << "a change the backend has not confirmed waits for its owner";
}

TEST_F(SignOutTest, ASignOutSendsWhatWaitsBeforeTheSessionEnds)
{
    useSlowUploads();
    runTask(state->handleSignIn(user()));
    Document *document = state->createDocument(QStringLiteral("Draft"), QStringLiteral("# Draft"));
    ASSERT_TRUE(document);
    // The upload of the new document has to be confirmed first, so that the save below is the one
    // thing left waiting.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    state->sync().save(document, QStringLiteral("# Draft\nThe last line."));
    const QUuid id = document->id();

    runTask(state->signOut());

    EXPECT_FALSE(SignInClient::shared().user().has_value());
    EXPECT_FALSE(state->currentUser().has_value());
    // The backend is asked directly under the user's identity, since the client has no session any
    // more.
    const QJsonValue listed = runTask(
        server->core().call(Identity{userText}, FunctionKind::query, QStringLiteral("documents:getDocuments"), {}));
    QString uploaded;
    for (const QJsonValue &record : listed.toArray()) {
        if (record[QStringLiteral("swiftDataId")].toString() == Uuid::text(id))
            uploaded = record[QStringLiteral("content")].toString();
    }
    EXPECT_EQ(uploaded, QStringLiteral("# Draft\nThe last line."));
}
