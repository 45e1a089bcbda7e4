/*
 * Calls the sharing and shared-document functions as alice, bob or carol and compares whole JSON
 * answers or exact error texts with what is expected. Most cases follow one path: a document is
 * inserted for an owner, a user is invited, the user accepts or declines, and then the queries of
 * both sides are read. The fixture's users, the address each caller's token carries and the test
 * clock are shared state, so expected times are written as startMs plus whatever the test has
 * advanced. SharingRightsTest builds on this by putting bob into a chosen relation to a fresh
 * document and trying operations from there.
 */
#include "SharingFixture.h"

namespace {
// These ids equal the clerkId values that SetUp inserts, so they serve both as callers and as
// expected userId values.
const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString carol = QStringLiteral("carol");
const QString bobEmail = QStringLiteral("bob@example.com");
const QString carolEmail = QStringLiteral("carol@example.com");
} // namespace

// Follows one invitation from pending to accepted and checks at each stage what the invited user,
// another user and the owner see.
TEST_F(SharingTest, InvitationByEmailIsAnsweredByTheMatchingUserOnly)
{
    const QString doc = addDocument(alice, QStringLiteral("Plan"));
    // Differs from bob's address in case and has blanks around it, so bob finds the invitation
    // only if both sides are compared in a normalized form.
    invite(alice, doc, QStringLiteral("  BOB@example.COM "), QStringLiteral("write"));

    EXPECT_EQ(query(carol, QStringLiteral("sharing:getPendingInvitations")), QJsonArray());
    EXPECT_EQ(query(bob, QStringLiteral("sharing:getPendingInvitations")),
              (QJsonArray{QJsonObject{{QStringLiteral("documentId"), doc},
                                      {QStringLiteral("documentTitle"), QStringLiteral("Plan")},
                                      {QStringLiteral("ownerName"), QStringLiteral("Alice Owner")},
                                      {QStringLiteral("permission"), QStringLiteral("write")},
                                      {QStringLiteral("invitedAt"), startMs}}}));
    // carol has a user row and "nobody" has none, yet both must get the same text as for a
    // document without an invitation.
    EXPECT_EQ(mutationError(carol, QStringLiteral("sharing:acceptInvitation"), onDocument(doc)),
              QStringLiteral("There is no pending invitation for this document."));
    EXPECT_EQ(mutationError(QStringLiteral("nobody"), QStringLiteral("sharing:acceptInvitation"), onDocument(doc)),
              QStringLiteral("There is no pending invitation for this document."));
    // A pending invitation gives no access yet, not even to the user it is meant for.
    EXPECT_TRUE(query(bob, QStringLiteral("documents:getSharedDocument"), onDocument(doc)).isNull());

    // Accepting happens at startMs + 2000, while the lists below still expect updatedAt at startMs
    // - 500. Accepting must therefore leave the document's own time alone.
    clock.advance(2000);
    mutate(bob, QStringLiteral("sharing:acceptInvitation"), onDocument(doc));

    EXPECT_EQ(query(bob, QStringLiteral("sharing:getPendingInvitations")), QJsonArray());
    EXPECT_EQ(query(bob, QStringLiteral("sharing:getSharedWithMe")),
              (QJsonArray{QJsonObject{{QStringLiteral("documentId"), doc},
                                      {QStringLiteral("title"), QStringLiteral("Plan")},
                                      {QStringLiteral("ownerName"), QStringLiteral("Alice Owner")},
                                      {QStringLiteral("permission"), QStringLiteral("write")},
                                      {QStringLiteral("updatedAt"), startMs - 500}}}));
    // The owner's list counts collaborators instead of naming them; bob's accepted entry makes the
    // count 1.
    EXPECT_EQ(query(alice, QStringLiteral("sharing:getSharedByMe")),
              (QJsonArray{QJsonObject{{QStringLiteral("documentId"), doc},
                                      {QStringLiteral("title"), QStringLiteral("Plan")},
                                      {QStringLiteral("collaboratorCount"), 1},
                                      {QStringLiteral("updatedAt"), startMs - 500}}}));
    // Accepting uses the invitation up, so a second attempt fails like one that never had an
    // invitation.
    EXPECT_EQ(mutationError(bob, QStringLiteral("sharing:acceptInvitation"), onDocument(doc)),
              QStringLiteral("There is no pending invitation for this document."));
}

// Separates the address stored in the users table from the one in the token, and expects the token
// alone to decide who may see and answer an invitation.
TEST_F(SharingTest, InvitationReachesOnlyTheAddressTheCallersTokenVouchesFor)
{
    const QString doc = addDocument(alice);
    invite(alice, doc, bobEmail, QStringLiteral("write"));
    // carol's stored row claims bob's address, and bob calls with a token made before tokens carried addresses.
    core->database().exec(QStringLiteral("UPDATE users SET email = ? WHERE clerkId = ?"), {bobEmail, carol});
    // bob's row still holds the invited address, so he would get through if the server fell back
    // to the row when the token has no address.
    emails.insert(bob, QString());

    // The two callers fail for opposite reasons: carol has the right address in her row but
    // another in her token, bob has the right row but no address in his token.
    for (const QString &user : {carol, bob}) {
        SCOPED_TRACE(user.toStdString());
        EXPECT_EQ(query(user, QStringLiteral("sharing:getPendingInvitations")), QJsonArray());
        // Declining is tried as well as accepting, since a wrong caller who could decline would
        // destroy bob's invitation.
        for (const QString &answer : {QStringLiteral("sharing:acceptInvitation"),
                                      QStringLiteral("sharing:declineInvitation")})
            EXPECT_EQ(mutationError(user, answer, onDocument(doc)),
                      QStringLiteral("There is no pending invitation for this document."));
        EXPECT_TRUE(query(user, QStringLiteral("documents:getDocumentContent"), onDocument(doc)).isNull());
    }

    // Giving bob's token its address back is enough to find the invitation, which also proves that
    // the four refused answers above left it pending.
    emails.insert(bob, bobEmail);
    EXPECT_EQ(query(bob, QStringLiteral("sharing:getPendingInvitations")).toArray().size(), 1);
    mutate(bob, QStringLiteral("sharing:acceptInvitation"), onDocument(doc));
    EXPECT_EQ(query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc))[QStringLiteral("content")],
              QStringLiteral("Hello"));
}

// Compares complete objects, so an additional key, even one holding null, fails the test just as a
// missing key does.
TEST_F(SharingTest, SharedDocumentCarriesTheRecordFieldsAndLeavesOutMissingOnes)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("read"));

    // The numbers come from addDocument: version 3, created at startMs - 1000 and updated at
    // startMs - 500. Inviting and accepting in share() must change none of them.
    EXPECT_EQ(query(bob, QStringLiteral("documents:getSharedDocument"), onDocument(doc)),
              (QJsonObject{{QStringLiteral("id"), doc},
                           {QStringLiteral("title"), QStringLiteral("Draft")},
                           {QStringLiteral("content"), QStringLiteral("Hello")},
                           {QStringLiteral("folderPath"), QStringLiteral("/Notes")},
                           {QStringLiteral("version"), 3},
                           {QStringLiteral("createdAt"), startMs - 1000},
                           {QStringLiteral("updatedAt"), startMs - 500},
                           {QStringLiteral("ownerId"), alice}}));
    // The content query answers a subset of the record: just the text and what a client needs to
    // notice a newer version.
    EXPECT_EQ(query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc)),
              (QJsonObject{{QStringLiteral("content"), QStringLiteral("Hello")},
                           {QStringLiteral("version"), 3},
                           {QStringLiteral("updatedAt"), startMs - 500}}));
}

// A declined entry stays in the owner's collaborator list but counts neither as sharing nor as
// access, and a new invitation makes it pending again.
TEST_F(SharingTest, DeclinedInvitationIsNotSharingUntilInvitedAgain)
{
    const QString doc = addDocument(alice);
    invite(alice, doc, bobEmail, QStringLiteral("read"));
    mutate(bob, QStringLiteral("sharing:declineInvitation"), onDocument(doc));

    EXPECT_EQ(query(bob, QStringLiteral("sharing:getPendingInvitations")), QJsonArray());
    // The document has an entry, but a declined one does not make it a shared document in the
    // owner's list.
    EXPECT_EQ(query(alice, QStringLiteral("sharing:getSharedByMe")), QJsonArray());
    EXPECT_TRUE(query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc)).isNull());
    const QJsonArray entries = query(alice, QStringLiteral("sharing:getCollaborators"), onDocument(doc))
                                   .toObject().value(QStringLiteral("collaborators")).toArray();
    // ASSERT stops the test here when the size is wrong, so that entries[0] is not read from an
    // empty array.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0][QStringLiteral("status")], QStringLiteral("declined"));

    // Moving the clock makes the second invitation distinguishable: invitedAt must become startMs
    // + 1000 instead of keeping startMs.
    clock.advance(1000);
    invite(alice, doc, bobEmail, QStringLiteral("manage"));
    const QJsonArray pending = query(bob, QStringLiteral("sharing:getPendingInvitations")).toArray();
    // Exactly one pending entry with "manage" means the new invitation replaced the declined
    // "read" one in bob's view and did not appear beside it.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0][QStringLiteral("permission")], QStringLiteral("manage"));
    EXPECT_EQ(pending[0][QStringLiteral("invitedAt")], startMs + 1000);
}

// Reads the list as bob, an accepted collaborator, and expects the owner in a separate object and
// the accepted and the pending entry in one array.
TEST_F(SharingTest, CollaboratorListShowsOwnerAndEveryEntry)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    // carol is invited a second later than bob, which gives the entries different times; the
    // checks below read bob's at index 0 and carol's at index 1.
    clock.advance(1000);
    invite(alice, doc, carolEmail, QStringLiteral("read"));

    const QJsonObject list = query(bob, QStringLiteral("sharing:getCollaborators"), onDocument(doc)).toObject();
    EXPECT_EQ(list[QStringLiteral("owner")],
              (QJsonObject{{QStringLiteral("userId"), alice},
                           {QStringLiteral("email"), QStringLiteral("alice@example.com")},
                           {QStringLiteral("displayName"), QStringLiteral("Alice Owner")},
                           {QStringLiteral("isOwner"), true}}));
    const QJsonArray entries = list[QStringLiteral("collaborators")].toArray();
    ASSERT_EQ(entries.size(), 2);
    QJsonObject accepted = entries[0].toObject();
    // The entry id is not known in advance. take() checks that it is there and removes it, so the
    // rest can be compared as a whole object.
    EXPECT_FALSE(accepted.take(QStringLiteral("id")).toString().isEmpty());
    // invitedAt and acceptedAt are both startMs because share() invites and accepts without the
    // clock moving in between.
    EXPECT_EQ(accepted, (QJsonObject{{QStringLiteral("userId"), bob},
                                     {QStringLiteral("email"), bobEmail},
                                     {QStringLiteral("displayName"), QStringLiteral("Bob")},
                                     {QStringLiteral("permission"), QStringLiteral("write")},
                                     {QStringLiteral("status"), QStringLiteral("accepted")},
                                     {QStringLiteral("invitedAt"), startMs},
                                     {QStringLiteral("acceptedAt"), startMs}}));
    QJsonObject pending = entries[1].toObject();
    pending.remove(QStringLiteral("id"));
    // A pending entry has no userId and no acceptedAt, although carol has a user row: it is known
    // by its address until she accepts.
    EXPECT_EQ(pending, (QJsonObject{{QStringLiteral("email"), carolEmail},
                                    {QStringLiteral("permission"), QStringLiteral("read")},
                                    {QStringLiteral("status"), QStringLiteral("pending")},
                                    {QStringLiteral("invitedAt"), startMs + 1000}}));

    // Being invited is not enough to read the list, so carol gets null. A document id that does
    // not exist gives the same null, even to alice.
    EXPECT_TRUE(query(carol, QStringLiteral("sharing:getCollaborators"), onDocument(doc)).isNull());
    EXPECT_TRUE(
        query(alice, QStringLiteral("sharing:getCollaborators"), onDocument(QStringLiteral("missing"))).isNull());
}

// The argument collaboratorUserId takes either a user's id or the id of a collaborator entry. The
// second form is what reaches someone who has not accepted yet.
TEST_F(SharingTest, CollaboratorIsNamedByEntryIdOrUserId)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("read"));
    invite(alice, doc, carolEmail, QStringLiteral("read"));
    // The address alone finds the entry because this test has a single document and invites carol
    // once.
    const QString carolEntry =
        scalar(QStringLiteral("SELECT _id FROM collaborators WHERE email = ?"), {carolEmail}).toString();

    // Passes its first argument on unchanged, so the two calls below differ just in the kind of id
    // they send.
    const auto changeTo = [&](const QString &collaborator, const QString &permission) {
        mutate(alice, QStringLiteral("sharing:updateCollaboratorPermission"),
               {{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), collaborator},
                {QStringLiteral("permission"), permission}});
    };
    changeTo(bob, QStringLiteral("manage"));
    changeTo(carolEntry, QStringLiteral("write"));
    // bob's row can be found by userId because he accepted; carol's pending row is looked up by
    // its own id instead.
    EXPECT_EQ(scalar(QStringLiteral("SELECT permission FROM collaborators WHERE userId = ?"), {bob}),
              QStringLiteral("manage"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT permission FROM collaborators WHERE _id = ?"), {carolEntry}),
              QStringLiteral("write"));

    mutate(alice, QStringLiteral("sharing:removeCollaborator"),
           {{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), carolEntry}});
    // Removing the same entry again must report an error, so the removal is not silently
    // repeatable.
    EXPECT_EQ(mutationError(alice, QStringLiteral("sharing:removeCollaborator"),
                            {{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), carolEntry}}),
              QStringLiteral("The collaborator was not found."));
    // bob's accepted entry is the one left after carol's removal, hence 1.
    EXPECT_EQ(query(alice, QStringLiteral("sharing:getSharedByMe"))[0][QStringLiteral("collaboratorCount")], 1);
}

// Each case has one thing wrong and the rest valid, so the expected text does not depend on the
// order in which the server checks its arguments.
TEST_F(SharingTest, RefusesBadInvitations)
{
    const QString doc = addDocument(alice);
    const struct
    {
        const char *email;
        const char *permission;
        const char *error;
    } cases[] = {
        {"bob@example.com", "admin", "The permission must be \"read\", \"write\" or \"manage\"."},
        {"bob@example.com", "Read", "The permission must be \"read\", \"write\" or \"manage\"."},
        {"bob", "read", "The e-mail address is not valid."},
        {"@example.com", "read", "The e-mail address is not valid."},
        {"bob smith@example.com", "read", "The e-mail address is not valid."},
        {" ALICE@example.com", "read", "The owner of the document cannot be invited."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email + std::string(" / ") + c.permission);
        EXPECT_EQ(mutationError(alice, QStringLiteral("sharing:inviteCollaborator"),
                                {{QStringLiteral("documentId"), doc},
                                 {QStringLiteral("email"), QString::fromUtf8(c.email)},
                                 {QStringLiteral("permission"), QString::fromUtf8(c.permission)}}),
                  QString::fromUtf8(c.error));
    }
    // A refused invitation must leave nothing behind, so the table is still empty after the whole
    // loop.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM collaborators")), 0);
}

// What bob may do on a document, by his standing on it. carol is an accepted reader of the same document.
class SharingRightsTest : public SharingTest
{
protected:
    // Failure messages print these as numbers, from 0 for stranger to 5 for owner, so reordering
    // them changes how the traces read.
    enum class Standing { stranger, invited, reader, writer, manager, owner };

    // Makes a new document on each call and brings bob into the given standing through the real
    // invite and accept functions. For owner the document is bob's own and he gets no collaborator
    // entry; for stranger nothing is done for him.
    QString documentWhereBobIs(Standing standing)
    {
        const QString owner = standing == Standing::owner ? bob : alice;
        const QString doc = addDocument(owner);
        // carol takes part in every standing so that operations on another collaborator have a
        // target; without her they could fail for bob because the entry is missing and not because
        // of his rights.
        share(doc, carol, carolEmail, QStringLiteral("read"));
        // The invitation offers the strongest permission, so a refusal can only come from bob not
        // having accepted it.
        if (standing == Standing::invited)
            invite(alice, doc, bobEmail, QStringLiteral("manage"));
        // The last branch also yields "manage" for stranger, invited and owner, but the value is
        // used below for the three accepted standings alone.
        const QString permission = standing == Standing::reader   ? QStringLiteral("read")
                                   : standing == Standing::writer ? QStringLiteral("write")
                                                                  : QStringLiteral("manage");
        if (standing == Standing::reader || standing == Standing::writer || standing == Standing::manager)
            share(doc, bob, bobEmail, permission);
        return doc;
    }
};

// Runs six operations in each of six standings, 36 combinations, and checks that success occurs
// exactly where the table allows it.
TEST_F(SharingRightsTest, EachOperationNeedsItsStanding)
{
    using S = Standing;
    // A null permission leaves the key out altogether, which lets updating and removing share this
    // helper.
    const auto withCarol = [](const QString &doc, const char *permission) {
        QJsonObject args{{QStringLiteral("documentId"), doc}, {QStringLiteral("collaboratorUserId"), carol}};
        if (permission)
            args.insert(QStringLiteral("permission"), QString::fromUtf8(permission));
        return args;
    };
    // The arguments are functions because the document id is not known until the loop has created
    // a document for the standing being tried.
    const struct
    {
        const char *name;
        std::function<QJsonObject(const QString &)> args;
        QList<Standing> allowed;
    } operations[] = {
        {"sharing:inviteCollaborator",
         [](const QString &doc) {
             // No user row exists for this address. The manager and the owner must still succeed,
             // so inviting does not require a registered user.
             return QJsonObject{{QStringLiteral("documentId"), doc},
                                {QStringLiteral("email"), QStringLiteral("dave@example.com")},
                                {QStringLiteral("permission"), QStringLiteral("read")}};
         },
         {S::manager, S::owner}},
        {"sharing:updateCollaboratorPermission", [&](const QString &doc) { return withCarol(doc, "write"); },
         {S::manager, S::owner}},
        {"sharing:removeCollaborator", [&](const QString &doc) { return withCarol(doc, nullptr); },
         {S::manager, S::owner}},
        {"documents:updateSharedContent",
         [](const QString &doc) {
             // Base version 3 is what addDocument stores, so the update cannot fail as outdated
             // and a refusal is about bob's rights.
             return QJsonObject{{QStringLiteral("documentId"), doc},
                                {QStringLiteral("content"), QStringLiteral("x")},
                                {QStringLiteral("baseVersion"), 3}};
         },
         {S::writer, S::manager, S::owner}},
        {"sharing:stopSharing", [](const QString &doc) { return onDocument(doc); }, {S::owner}},
        {"sharing:leaveDocument", [](const QString &doc) { return onDocument(doc); },
         {S::reader, S::writer, S::manager}},
    };
    // A standing added to the enum has to be added here too, or the loop will not try it.
    const QList<Standing> standings{S::stranger, S::invited, S::reader, S::writer, S::manager, S::owner};
    for (const auto &operation : operations) {
        for (Standing standing : standings) {
            SCOPED_TRACE(std::string(operation.name) + " as standing " + std::to_string(int(standing)));
            // A fresh document for each combination keeps them independent, since a successful
            // removal or stopSharing would change the starting point of the next one.
            const QString doc = documentWhereBobIs(standing);
            // mutationError answers "(no error)" on success. Allowed cases need exactly that text;
            // refused ones accept any other, as the messages differ between operations.
            const QString error = mutationError(bob, QString::fromUtf8(operation.name), operation.args(doc));
            if (operation.allowed.contains(standing))
                EXPECT_EQ(error, QStringLiteral("(no error)"));
            else
                EXPECT_NE(error, QStringLiteral("(no error)"));
        }
    }
}

// Reads that are not permitted answer null instead of an error, so each check turns "not null"
// into a bool and compares it with the table.
TEST_F(SharingRightsTest, OnlyAcceptedCollaboratorsAndTheOwnerRead)
{
    using S = Standing;
    const struct
    {
        Standing standing;
        bool reads;
    } cases[] = {{S::stranger, false}, {S::invited, false}, {S::reader, true}, {S::owner, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.standing));
        // In the invited case bob holds an unanswered "manage" invitation, and even that must not
        // open the document to him.
        const QString doc = documentWhereBobIs(c.standing);
        EXPECT_EQ(!query(bob, QStringLiteral("documents:getSharedDocument"), onDocument(doc)).isNull(), c.reads);
        EXPECT_EQ(!query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc)).isNull(), c.reads);
        EXPECT_EQ(!query(bob, QStringLiteral("sharing:getCollaborators"), onDocument(doc)).isNull(), c.reads);
    }
}

// Access can end from either side: bob leaves by himself, then alice stops sharing for whoever
// remains.
TEST_F(SharingTest, LeavingAndStoppingEndAccess)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    share(doc, carol, carolEmail, QStringLiteral("read"));

    // The owner has no collaborator entry, so there is nothing for her to leave.
    EXPECT_EQ(mutationError(alice, QStringLiteral("sharing:leaveDocument"), onDocument(doc)),
              QStringLiteral("You are not a collaborator of this document."));
    mutate(bob, QStringLiteral("sharing:leaveDocument"), onDocument(doc));
    EXPECT_EQ(query(bob, QStringLiteral("sharing:getSharedWithMe")), QJsonArray());
    EXPECT_TRUE(query(bob, QStringLiteral("documents:getSharedDocument"), onDocument(doc)).isNull());

    // carol is still an accepted reader here, so the refusal is about not being the owner and not
    // about being a stranger.
    EXPECT_EQ(mutationError(carol, QStringLiteral("sharing:stopSharing"), onDocument(doc)),
              QStringLiteral("Only the owner can stop sharing this document."));
    mutate(alice, QStringLiteral("sharing:stopSharing"), onDocument(doc));
    EXPECT_EQ(query(alice, QStringLiteral("sharing:getSharedByMe")), QJsonArray());
    // carol never left, so losing the content shows that stopSharing ended her access too.
    EXPECT_TRUE(query(carol, QStringLiteral("documents:getDocumentContent"), onDocument(doc)).isNull());
}

// Covers one accepted and one pending entry, because they appear in different lists.
TEST_F(SharingTest, DeletedDocumentDisappearsFromEveryList)
{
    const QString shared = addDocument(alice);
    const QString invited = addDocument(alice);
    share(shared, bob, bobEmail, QStringLiteral("read"));
    invite(alice, invited, bobEmail, QStringLiteral("read"));
    // Deletes the rows directly, without a server function that could tidy up the sharing first.
    // The lists must cope with documents that are simply gone.
    core->database().exec(QStringLiteral("DELETE FROM documents"));

    EXPECT_EQ(query(bob, QStringLiteral("sharing:getSharedWithMe")), QJsonArray());
    EXPECT_EQ(query(bob, QStringLiteral("sharing:getPendingInvitations")), QJsonArray());
    EXPECT_EQ(query(alice, QStringLiteral("sharing:getSharedByMe")), QJsonArray());
    // Any error will do here; what matters is that an invitation to a deleted document cannot be
    // accepted.
    EXPECT_NE(mutationError(bob, QStringLiteral("sharing:acceptInvitation"), onDocument(invited)),
              QStringLiteral("(no error)"));
}

// Combines three things: an edit raises the version by one, a subscriber receives the new value,
// and a reader may not edit.
TEST_F(SharingTest, SharedContentUpdateRaisesTheVersionAndReachesSubscribers)
{
    const QString doc = addDocument(alice);
    share(doc, bob, bobEmail, QStringLiteral("write"));
    share(doc, carol, carolEmail, QStringLiteral("read"));
    const auto followed = subscribe(carol, QStringLiteral("documents:getDocumentContent"), onDocument(doc));
    // Waits for the value delivered on subscribing. Without this, the edit could come first and
    // the value counted as second might not be the one it caused.
    ASSERT_TRUE(waitUntil([&] { return followed->values.size() == 1; }));

    clock.advance(5000);
    // The base equals the stored version 3, so the edit is taken and the mutation answers the new
    // version, 3 + 1 = 4.
    const QJsonValue version =
        mutate(bob, QStringLiteral("documents:updateSharedContent"),
               {{QStringLiteral("documentId"), doc},
                {QStringLiteral("content"), QStringLiteral("Hi all")},
                {QStringLiteral("baseVersion"), 3}});

    EXPECT_EQ(version, 4);
    // carol asks for nothing again; the second value has to be pushed to her because bob changed
    // the document.
    ASSERT_TRUE(waitUntil([&] { return followed->values.size() == 2; }));
    EXPECT_EQ(followed->values.last(), (QJsonObject{{QStringLiteral("content"), QStringLiteral("Hi all")},
                                                    {QStringLiteral("version"), 4},
                                                    {QStringLiteral("updatedAt"), startMs + 5000}}));
    // The owner can use the same function as her collaborators, and naming base 4 gives version 5.
    EXPECT_EQ(mutate(alice, QStringLiteral("documents:updateSharedContent"),
                     {{QStringLiteral("documentId"), doc},
                      {QStringLiteral("content"), QStringLiteral("Mine")},
                      {QStringLiteral("baseVersion"), 4}}),
              5);
    // Base 5 is current, so this fails because carol holds "read" and not because her text is
    // outdated.
    EXPECT_EQ(mutationError(carol, QStringLiteral("documents:updateSharedContent"),
                            {{QStringLiteral("documentId"), doc},
                             {QStringLiteral("content"), QStringLiteral("No")},
                             {QStringLiteral("baseVersion"), 5}}),
              QStringLiteral("The document was not found or you may not edit it."));
    // Reads the row itself to confirm that the refused edit stored nothing.
    EXPECT_EQ(scalar(QStringLiteral("SELECT content FROM documents WHERE swiftDataId = ?"), {doc}),
              QStringLiteral("Mine"));
}

// The owner uploads through a different function than collaborators use, and it must not overwrite
// an edit she has not seen.
TEST_F(SharingTest, OwnersUploadBasedOnTheTextBeforeACollaboratorsEditIsRefused)
{
    const QString doc = addDocument(alice); // "Hello" at version 3
    share(doc, bob, bobEmail, QStringLiteral("write"));
    // Moves the stored version from 3 to 4 behind the back of the owner's device.
    EXPECT_EQ(mutate(bob, QStringLiteral("documents:updateSharedContent"),
                     {{QStringLiteral("documentId"), doc},
                      {QStringLiteral("content"), QStringLiteral("Bob's text")},
                      {QStringLiteral("baseVersion"), 3}}),
              4);

    // The owner's device edited version 3 and uploads it as version 4, with and without naming its base.
    QJsonObject upload{{QStringLiteral("id"), doc},
                       {QStringLiteral("title"), QStringLiteral("Draft")},
                       {QStringLiteral("content"), QStringLiteral("Alice's text")},
                       {QStringLiteral("folderPath"), QStringLiteral("/Notes")},
                       {QStringLiteral("version"), 4},
                       {QStringLiteral("suggestionsDisabled"), false}};
    // Names no base, so the version has to give the conflict away: 4 is not above the stored 4.
    EXPECT_EQ(mutationError(alice, QStringLiteral("documents:upsertDocument"), upload),
              QStringLiteral("Document changed elsewhere"));
    // Version 5 would now be above the stored 4, but the base 3 shows that the text was made
    // before bob's edit, so it is still refused.
    upload.insert(QStringLiteral("version"), 5);
    upload.insert(QStringLiteral("baseVersion"), 3);
    EXPECT_EQ(mutationError(alice, QStringLiteral("documents:upsertDocument"), upload),
              QStringLiteral("Document changed elsewhere"));
    EXPECT_EQ(query(alice, QStringLiteral("documents:getDocumentContent"), onDocument(doc))[QStringLiteral("content")],
              QStringLiteral("Bob's text"));

    // Once the owner's edit is based on the collaborator's version, it is stored.
    upload.insert(QStringLiteral("baseVersion"), 4);
    // Version 5 with base 4 matches what is stored. The document then has updatedAt startMs, the
    // unmoved clock, in place of the startMs - 500 it was inserted with.
    mutate(alice, QStringLiteral("documents:upsertDocument"), upload);
    EXPECT_EQ(query(bob, QStringLiteral("documents:getDocumentContent"), onDocument(doc)),
              (QJsonObject{{QStringLiteral("content"), QStringLiteral("Alice's text")},
                           {QStringLiteral("version"), 5},
                           {QStringLiteral("updatedAt"), startMs}}));
}
