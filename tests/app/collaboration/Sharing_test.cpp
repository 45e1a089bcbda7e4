/*
 * Runs invitations, answers, permission changes, removals and sign-in loading against the backend
 * and checks the lists each user's service then holds. SetUp leaves two logged-in services and one
 * uploaded document; a test then acts through one user's CollaborationService and reads the effect
 * through the other's. A service updates its own lists as part of its own operation, but the other
 * user's changes are read only after a load or refresh task, so that task has to come before the
 * checks. The sign-in test has to poll as well, because handleSignIn's loading goes on after its
 * task ends.
 */
#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "app/state/support/AppStateFixture.h"

#include "app/collaboration/CollaborationService.h"
#include "platform/backend/BackendClientError.h"
#include "platform/backend/DefaultBackendConnector.h"

#include <QSignalSpy>

// Two users share documents through the embedded backend: the owner through the application state's
// collaboration service, the guest through a service of their own.

namespace {
const QString guestText = QStringLiteral("user_guest");
// Must equal guestText plus "@example.com", the address registerUser records; with another one the
// invitation would not find the guest.
const QString guestEmail = QStringLiteral("user_guest@example.com");

// Keeps order and duplicates, so comparing with a one-element list checks the count as well as the
// id.
QStringList idsOf(const QList<SharedDocumentInfo> &documents)
{
    QStringList ids;
    for (const SharedDocumentInfo &document : documents)
        ids.append(document.documentId);
    return ids;
}

/// The owner ("user_library", with the application state) and a guest, each with a backend session and a
/// user record, and one document of the owner's on the backend.
class SharingTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // Each ConvexService keeps the session it logs in with (the test clock stands still), so the owner's
        // logs in before the sign-in client switches to the guest, and back.
        registerUser(*convex, userText, QStringLiteral("Olive Owner"));
        signInClient(guestText);
        guestConvex = makeTestGateway(QStringLiteral("local:"), *connector);
        registerUser(*guestConvex, guestText, QStringLiteral("Gus Guest"));
        // The owner has to be the signed-in user again before a test starts: the last one runs
        // handleSignIn for that user.
        signInClient(userText);
        // The service gets a plain pointer; guestConvex keeps the ownership and must stay alive
        // until TearDown detaches it.
        guest.configure(guestConvex.get(), guestText);
        documentId = uploadDocument(*convex, QStringLiteral("Plan"));
    }

    void TearDown() override
    {
        // The condition is never true, so this is a pause of the full 30 ms that lets background
        // work settle before the services are taken apart.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
        // Detached before the reset below, since guest itself lives on as a member and would
        // otherwise hold a dangling pointer.
        guest.configure(nullptr, std::nullopt);
        guestConvex.reset();
        AppStateFixture::TearDown();
    }

    static void registerUser(ConvexService &service, const QString &userId, const QString &name)
    {
        authenticateGateway(service);
        runTask(ConvexUsers::ensureUser(service, userId, userId + QStringLiteral("@example.com"), name));
    }

    /// Uploads a document of the service's user and gives its id text.
    static QString uploadDocument(ConvexService &service, const QString &title)
    {
        const QUuid id = Uuid::random();
        upsert(*gatewayClerkClient(service), id, title, QStringLiteral("text"), 1);
        return Uuid::text(id);
    }

    CollaborationService &owner() { return *state->collaboration(); }

    /// The owner invites the guest with the level and the guest accepts.
    void shareWithGuest(DocumentPermission permission)
    {
        // This also fills the owner's currentCollaborators, from which tests take the entry's id.
        // Nothing here reloads that list after the acceptance, so a test that needs the new status
        // must call loadCollaborators.
        runTask(owner().inviteCollaborator(documentId, guestEmail, permission));
        runTask(guest.loadPendingInvitations());
        runTask(guest.acceptInvitation(documentId));
    }

    std::shared_ptr<ConvexService> guestConvex;
    CollaborationService guest;
    QString documentId;
};

TEST_F(SharingTest, AnAcceptedInvitationReachesBothUsersLists)
{
    runTask(owner().inviteCollaborator(documentId, guestEmail, DocumentPermission::write));

    EXPECT_FALSE(owner().isLoading());
    EXPECT_EQ(idsOf(owner().sharedByMe()), QStringList{documentId});
    // An ASSERT rather than an EXPECT, because first() on an empty list is undefined; it ends the
    // test before that.
    ASSERT_EQ(owner().currentCollaborators().size(), 1);
    EXPECT_EQ(owner().currentCollaborators().first().email, guestEmail);
    EXPECT_EQ(owner().currentCollaborators().first().status, CollaboratorStatus::pending);
    EXPECT_TRUE(owner().isOwner(documentId));
    EXPECT_EQ(owner().permission(documentId), DocumentPermission::manage);

    runTask(guest.loadPendingInvitations());
    ASSERT_EQ(guest.pendingInvitations().size(), 1);
    // A copy, since accepting empties the list it comes from.
    const ShareInvitation invitation = guest.pendingInvitations().first();
    EXPECT_EQ(invitation.documentId, documentId);
    EXPECT_EQ(invitation.documentTitle, QStringLiteral("Plan"));
    EXPECT_EQ(invitation.ownerName, QStringLiteral("Olive Owner"));
    EXPECT_EQ(invitation.permission, DocumentPermission::write);
    EXPECT_FALSE(guest.isShared(documentId)); // not before the answer

    runTask(guest.acceptInvitation(invitation.documentId));

    EXPECT_TRUE(guest.pendingInvitations().isEmpty());
    ASSERT_EQ(guest.sharedWithMe().size(), 1);
    EXPECT_EQ(guest.sharedWithMe().first().ownerName, std::optional<QString>(QStringLiteral("Olive Owner")));
    EXPECT_TRUE(guest.sharedByMe().isEmpty());
    EXPECT_TRUE(guest.isShared(documentId));
    EXPECT_FALSE(guest.isOwner(documentId));
    EXPECT_EQ(guest.permission(documentId), DocumentPermission::write);
    EXPECT_TRUE(guest.canEdit(documentId));

    // The owner's list dates from the invitation and said pending; the reload brings the guest's
    // answer.
    runTask(owner().loadCollaborators(documentId));
    ASSERT_EQ(owner().currentCollaborators().size(), 1);
    EXPECT_EQ(owner().currentCollaborators().first().status, CollaboratorStatus::accepted);
    // "GG" comes from "Gus Guest", so the name in the guest's user record has reached the owner.
    EXPECT_EQ(owner().currentCollaborators().first().initials(), QStringLiteral("GG"));
    EXPECT_FALSE(owner().error());
    EXPECT_FALSE(guest.error());
}

TEST_F(SharingTest, ADeclinedInvitationLeavesNothingShared)
{
    runTask(owner().inviteCollaborator(documentId, guestEmail, DocumentPermission::read));
    runTask(guest.loadPendingInvitations());

    runTask(guest.declineInvitation(documentId));

    EXPECT_TRUE(guest.pendingInvitations().isEmpty());
    // Without this load the empty list would prove nothing, as the guest has not loaded any shared
    // documents yet.
    runTask(guest.loadSharedDocuments());
    EXPECT_TRUE(guest.sharedWithMe().isEmpty());
    runTask(owner().loadCollaborators(documentId));
    // Declining keeps the entry: the owner still sees one collaborator, now marked declined.
    ASSERT_EQ(owner().currentCollaborators().size(), 1);
    EXPECT_EQ(owner().currentCollaborators().first().status, CollaboratorStatus::declined);
}

TEST_F(SharingTest, APermissionChangeReachesTheGuest)
{
    shareWithGuest(DocumentPermission::write);
    // Copied before the update, which may replace the list holding it.
    const QString entry = owner().currentCollaborators().first().id;

    runTask(owner().updatePermission(documentId, entry, DocumentPermission::read));

    EXPECT_EQ(owner().currentCollaborators().first().permission, DocumentPermission::read);
    runTask(guest.loadSharedDocuments());
    EXPECT_EQ(guest.permission(documentId), DocumentPermission::read);
    EXPECT_FALSE(guest.canEdit(documentId));
}

TEST_F(SharingTest, RemovingTheCollaboratorEmptiesTheList)
{
    shareWithGuest(DocumentPermission::write);

    runTask(owner().removeCollaborator(documentId, owner().currentCollaborators().first().id));

    EXPECT_TRUE(owner().currentCollaborators().isEmpty());
    // The guest's list still holds the document from the acceptance until it is loaded again.
    runTask(guest.loadSharedDocuments());
    EXPECT_FALSE(guest.isShared(documentId));
}

TEST_F(SharingTest, TheGuestLeaves)
{
    shareWithGuest(DocumentPermission::read);

    runTask(guest.leaveDocument(documentId));

    EXPECT_TRUE(guest.sharedWithMe().isEmpty());
    EXPECT_FALSE(guest.isShared(documentId));
}

TEST_F(SharingTest, TheOwnerStopsSharing)
{
    shareWithGuest(DocumentPermission::read);
    // Created after the sharing, so it counts the signals of stopSharing alone and not those of
    // the invitation.
    QSignalSpy byMe(&owner(), &CollaborationService::sharedByMeChanged);

    runTask(owner().stopSharing(documentId));

    EXPECT_TRUE(owner().sharedByMe().isEmpty());
    // True in the first test once the guest was invited, false here: the answer follows the
    // sharing, not who uploaded the document.
    EXPECT_FALSE(owner().isOwner(documentId));
    EXPECT_EQ(byMe.size(), 1);
    runTask(guest.refresh());
    EXPECT_TRUE(guest.sharedWithMe().isEmpty());
}

TEST_F(SharingTest, ABackendRefusalReachesTheCallerAndLeavesTheLists)
{
    shareWithGuest(DocumentPermission::read);
    // Snapshots by value, to compare with the lists after the refused call.
    const QList<SharedDocumentInfo> byMe = owner().sharedByMe();
    const QList<Collaborator> collaborators = owner().currentCollaborators();

    try {
        // registerUser gave the owner this very address, so the owner is inviting themselves.
        runTask(owner().inviteCollaborator(documentId, userText + QStringLiteral("@example.com"),
                                           DocumentPermission::write));
        FAIL() << "the owner was invited";
    } catch (const BackendClientError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The owner of the document cannot be invited."));
    }
    // The loading state has to end on the throwing path too.
    EXPECT_FALSE(owner().isLoading());
    EXPECT_EQ(owner().sharedByMe(), byMe);
    EXPECT_EQ(owner().currentCollaborators(), collaborators);
    // The refusal reaches the caller as an exception and is not also kept as the service's error.
    EXPECT_FALSE(owner().error());
}

TEST_F(SharingTest, SigningInLoadsTheUsersSharingLists)
{
    const QString guestDocument = uploadDocument(*guestConvex, QStringLiteral("Guest notes"));
    // Both invitations go straight to the backend, past the owner's CollaborationService, so its
    // lists stay empty until the sign-in loads them. The two asserts below confirm that starting
    // point.
    runTask(ConvexSharing::inviteCollaborator(*guestConvex, guestDocument, userText + QStringLiteral("@example.com"),
                                              QStringLiteral("read")));
    runTask(ConvexSharing::inviteCollaborator(*convex, documentId, guestEmail, QStringLiteral("read")));
    // Kept to show that signing in reuses the same service object, so pointers held elsewhere stay
    // valid.
    CollaborationService *before = state->collaboration();
    ASSERT_TRUE(owner().pendingInvitations().isEmpty());
    ASSERT_TRUE(owner().sharedByMe().isEmpty());

    runTask(state->handleSignIn(user()));

    EXPECT_EQ(state->collaboration(), before);
    EXPECT_EQ(owner().currentUserId(), std::optional<QString>(userText));
    // Loaded in the background: the shared lists first, then the invitations.
    ASSERT_TRUE(waitUntil([&] { return owner().pendingInvitations().size() == 1; }));
    EXPECT_EQ(owner().pendingInvitations().first().documentId, guestDocument);
    // Needs no wait of its own, because the shared lists are loaded before the invitation just
    // waited for. The guest has not accepted, yet the document already counts as shared by the
    // owner.
    EXPECT_EQ(idsOf(owner().sharedByMe()), QStringList{documentId});
    EXPECT_TRUE(owner().sharedWithMe().isEmpty()); // an invitation not yet accepted shares nothing
}
} // namespace
