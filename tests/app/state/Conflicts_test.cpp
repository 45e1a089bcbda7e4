#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexUsers.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/SharedBases.h"
#include "app/state/SyncManager.h"
#include "platform/NotificationCenter.h"
#include "platform/backend/BackendClient.h"

#include <QStringList>

using namespace std::chrono_literals;

/// Changes that the backend has not confirmed meet a backend text that moved on: both texts are kept.
class ConflictTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        NotificationCenter::defaultCenter().observe(QStringLiteral("DocumentDidUpdateExternally"), &observer,
                                                    [this](const Notification &notification) {
                                                        reloaded.append(notification.userInfo
                                                                            .value(QStringLiteral("documentId"))
                                                                            .toString());
                                                    });
    }

    /// The conflict copies in the store: documents whose title says so.
    QList<Document *> conflictCopies()
    {
        QList<Document *> copies;
        for (Document *document : storedDocuments()) {
            if (document->title().contains(QStringLiteral("(conflict ")))
                copies.append(document);
        }
        return copies;
    }

    QString expectedCopyTitle(const QString &title) const
    {
        return QStringLiteral("%1 (conflict %2)")
            .arg(title, clock.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    /// Shares the user's document with a guest who may write it; the guest's backend client.
    BackendClient &shareWithGuest(const QString &documentId)
    {
        const QString guestId = QStringLiteral("user_guest");
        BackendClient &guest = otherDeviceOf(guestId);
        runTask(guest.mutation(QStringLiteral("users:ensureUser"),
                               QJsonObject{{QStringLiteral("clerkId"), guestId},
                                           {QStringLiteral("email"), guestId + QStringLiteral("@example.com")}}));
        runTask(ConvexUsers::ensureUser(*convex, userText, user().email, std::nullopt));
        CollaborationService &collaboration = *state->collaboration();
        collaboration.configure(convex.get(), userText);
        runTask(collaboration.inviteCollaborator(documentId, guestId + QStringLiteral("@example.com"),
                                                 DocumentPermission::write));
        runTask(guest.mutation(QStringLiteral("sharing:acceptInvitation"),
                               QJsonObject{{QStringLiteral("documentId"), documentId}}));
        return guest;
    }

    static void sendAsGuest(BackendClient &guest, const QString &documentId, const QString &text, qint64 baseVersion)
    {
        runTask(guest.mutationWithResult(QStringLiteral("documents:updateSharedContent"),
                                         QJsonObject{{QStringLiteral("documentId"), documentId},
                                                     {QStringLiteral("content"), text},
                                                     {QStringLiteral("baseVersion"), double(baseVersion)}}));
    }

    QObject observer;
    QStringList reloaded;
};

TEST_F(ConflictTest, theMergeKeepsBothTextsWhenTheBackendMovedOnUnderAnUnsentChange)
{
    struct Case
    {
        const char *name;
        qint64 localVersion;
        qint64 cloudVersion;
        bool textWaits;       // a save's upload is still waiting
        QString localText;
        qint64 backendVersion;
        QString backendText;
        bool copied;          // the local text is kept as a conflict copy
        QString textAfter;
        qint64 versionAfter;  // both counters
    };
    const Case cases[] = {
        {"waiting text, backend moved on", 2, 2, true, QStringLiteral("mine"), 5, QStringLiteral("theirs"), true,
         QStringLiteral("theirs"), 5},
        {"unsent change, backend moved on", 4, 2, false, QStringLiteral("mine"), 3, QStringLiteral("theirs"), true,
         QStringLiteral("theirs"), 3},
        {"unsent change equal to the backend's text", 4, 2, false, QStringLiteral("same"), 3, QStringLiteral("same"),
         false, QStringLiteral("same"), 3},
        {"backend still on the change's base", 4, 2, false, QStringLiteral("mine"), 2, QStringLiteral("theirs"), false,
         QStringLiteral("mine"), -1},
    };
    // The waiting text must still be waiting when the list arrives, however slow the machine is today.
    state.reset();
    state = std::make_unique<AppState>(context(), *convex, AppStateOptions{defaults.get(), 1h, 5s});
    adoptUser();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        runTask(state->clearLocalDocuments());
        reloaded.clear();
        Document *local =
            storedDocument(QStringLiteral("Plan"), test.localText, test.localVersion, test.cloudVersion);
        if (test.textWaits) {
            local->setLocalVersion(local->localVersion() - 1); // the save raises it again
            state->sync().save(local, test.localText);
        }
        const qint64 localVersionBefore = local->localVersion();
        const QList<Document *> storedBefore = storedDocuments();
        const QSet<Document *> before(storedBefore.cbegin(), storedBefore.cend());

        runTask(state->mergeCloudDocuments({cloudRecord(*local, test.backendText, test.backendVersion)}));

        EXPECT_EQ(bodyFile(*local), test.textAfter);
        if (test.versionAfter < 0) {
            EXPECT_EQ(local->localVersion(), localVersionBefore);
            EXPECT_EQ(local->cloudVersion(), test.cloudVersion);
        } else {
            EXPECT_EQ(local->localVersion(), test.versionAfter);
            EXPECT_EQ(local->cloudVersion(), test.versionAfter);
            EXPECT_FALSE(state->sync().pendingContent().contains(local->id()));
        }
        QList<Document *> added;
        for (Document *document : storedDocuments()) {
            if (!before.contains(document))
                added.append(document);
        }
        ASSERT_EQ(added.size(), test.copied ? 1 : 0);
        if (test.copied) {
            Document *copy = added.first();
            EXPECT_EQ(copy->title(), expectedCopyTitle(QStringLiteral("Plan")));
            EXPECT_EQ(copy->folderPath(), local->folderPath());
            EXPECT_EQ(copy->folderId(), local->folderId());
            EXPECT_EQ(bodyFile(*copy), test.localText);
            EXPECT_TRUE(state->documents().contains(copy));
            EXPECT_EQ(reloaded, QStringList{Uuid::text(local->id())});
            // The copy goes up like any new document.
            ASSERT_TRUE(waitUntil([&] { return copy->cloudVersion() == 1; }));
        }
    }
}

TEST_F(ConflictTest, theBackendsEchoOfOurOwnUploadConfirmsItInsteadOfMakingACopy)
{
    Document *local = storedDocument(QStringLiteral("Echo"), QStringLiteral("sent"), 1, 0);
    context().finishCommits(); // a new document goes up once the store holds its record
    // The upload is on its way and its answer has not come back when the backend's list shows it.
    QCoro::Task<void> uploading = state->sync().syncNow(local, QStringLiteral("sent"));
    state->sync().save(local, QStringLiteral("typed after it"));

    runTask(state->mergeCloudDocuments({cloudRecord(*local, QStringLiteral("sent"), 1)}));

    EXPECT_TRUE(conflictCopies().isEmpty());
    EXPECT_EQ(bodyFile(*local), QStringLiteral("typed after it"));
    EXPECT_EQ(local->cloudVersion(), 1);
    runTask(std::move(uploading));
    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 2; }));
    EXPECT_EQ(backendDocuments().value(local->id()).content, QStringLiteral("typed after it"));
    EXPECT_TRUE(conflictCopies().isEmpty());
}

TEST_F(ConflictTest, aDocumentEditedWhileTheMergeWritesBodiesIsLeftForTheNextList)
{
    Document *local = storedDocument(QStringLiteral("Busy"), QStringLiteral("old"), 2, 2);
    QCoro::Task<void> merging = state->mergeCloudDocuments({cloudRecord(*local, QStringLiteral("newer"), 7)});
    // The merge now waits for its bodies to reach the disk; the user types meanwhile.
    state->sync().save(local, QStringLiteral("typed meanwhile"));

    runTask(std::move(merging));

    EXPECT_EQ(bodyFile(*local), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(local->localVersion(), 3);
    // 2, or 3 once the typed text's own upload went up meanwhile; never the list's 7.
    EXPECT_LT(local->cloudVersion(), 7);
    EXPECT_TRUE(conflictCopies().isEmpty());
    const QStringList leftovers = QDir(documentsDir()).entryList({QStringLiteral("*.tmp")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ConflictTest, anUploadRefusedByTheBackendKeepsBothTexts)
{
    Document *local = state->createDocument(QStringLiteral("Shared plan"), QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 1; }));
    // Another device of the user edits version 1 and uploads first.
    BackendClient &device = otherDeviceOf(userText);
    runTask(device.mutation(QStringLiteral("documents:upsertDocument"),
                            QJsonObject{{QStringLiteral("id"), Uuid::text(local->id())},
                                        {QStringLiteral("title"), QStringLiteral("Shared plan")},
                                        {QStringLiteral("content"), QStringLiteral("their edit")},
                                        {QStringLiteral("folderPath"), QStringLiteral("/")},
                                        {QStringLiteral("version"), 4.0},
                                        {QStringLiteral("baseVersion"), 1.0},
                                        {QStringLiteral("suggestionsDisabled"), false}}));

    local->content = QStringLiteral("my edit");
    state->sync().save(local, local->content);

    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 4 && conflictCopies().size() == 1; }));
    EXPECT_EQ(bodyFile(*local), QStringLiteral("their edit"));
    EXPECT_EQ(local->content, QStringLiteral("their edit"));
    EXPECT_EQ(local->localVersion(), 4);
    Document *copy = conflictCopies().first();
    EXPECT_EQ(bodyFile(*copy), QStringLiteral("my edit"));
    ASSERT_TRUE(waitUntil([&] { return copy->cloudVersion() == 1; }));
    const QHash<QUuid, DocumentResponse> backend = backendDocuments();
    EXPECT_EQ(backend.value(local->id()).content, QStringLiteral("their edit"));
    EXPECT_EQ(backend.value(copy->id()).content, QStringLiteral("my edit"));
    EXPECT_EQ(reloaded, QStringList{Uuid::text(local->id())});
}

TEST_F(ConflictTest, anEditOfADocumentDeletedOnAnotherDeviceIsKeptAsANewDocument)
{
    Document *local = state->createDocument(QStringLiteral("Notes"), QStringLiteral("first"));
    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 1; }));
    const QUuid id = local->id();
    // Another device deletes it; this device, not knowing yet, edits it.
    BackendClient &device = otherDeviceOf(userText);
    runTask(device.mutation(QStringLiteral("documents:deleteDocumentByUUID"),
                            QJsonObject{{QStringLiteral("uuid"), Uuid::text(id)}}));
    local->content = QStringLiteral("edited meanwhile");
    state->sync().save(local, local->content);
    runTask(state->mergeCloudDocuments({})); // the list without it: the unsent edit keeps it here

    // The backend refuses to bring the deleted document back; the text lives on in a new one.
    ASSERT_TRUE(waitUntil([&] { return !storedDocument(id); }));
    QList<Document *> kept;
    ASSERT_TRUE(waitUntil([&] {
        kept = storedDocuments();
        return kept.size() == 1 && kept.first()->cloudVersion() == 1;
    }));
    EXPECT_EQ(kept.first()->title(), QStringLiteral("Notes"));
    EXPECT_EQ(bodyFile(*kept.first()), QStringLiteral("edited meanwhile"));
    EXPECT_EQ(backendDocuments().value(kept.first()->id()).content, QStringLiteral("edited meanwhile"));
    EXPECT_FALSE(backendDocuments().contains(id));
    clock.advance(std::chrono::milliseconds(AppState::recentInsertionAge).count() + 1000);
    runTask(state->mergeCloudDocuments(runTask(ConvexDocuments::getDocuments(*convex))));
    EXPECT_EQ(storedDocuments(), kept);
}

// The owner's edit of a shared text saved for upload never goes up as one: its document's replica takes it on the
// version it was made on, which it knows, and merges it with the paragraph a collaborator wrote meanwhile like a
// collaborator's edit, not split off into a copy.
TEST_F(ConflictTest, anOwnersSavedEditOfASharedTextIsMergedByItsReplicaWithTheCollaboratorsEdit)
{
    Document *local = state->createDocument(QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo."));
    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 1; }));
    const QString id = Uuid::text(local->id());
    BackendClient &guest = shareWithGuest(id);
    CollaborationService &collaboration = *state->collaboration();
    collaboration.startContentSync(id, QStringLiteral("One.\n\nTwo."), 1);
    sendAsGuest(guest, id, QStringLiteral("One.\n\nTwo, guest."), 1);

    local->content = QStringLiteral("One, owner.\n\nTwo.");
    state->sync().save(local, local->content);

    const QString merged = QStringLiteral("One, owner.\n\nTwo, guest.");
    EXPECT_TRUE(waitUntil([&] { return backendDocuments().value(local->id()).content == merged; }))
        << backendDocuments().value(local->id()).content.toString().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return local->cloudVersion() == local->localVersion() && state->sync().pendingContent().isEmpty();
    }));
    EXPECT_TRUE(conflictCopies().isEmpty());
    EXPECT_EQ(bodyFile(*local), merged);
    collaboration.stopPresence();
}

// Quitting while a shared text waits keeps no copy: the text stays in its body file and the base it was made on is
// kept on disk. The next start sends it again and merges it with what the collaborator wrote meanwhile, as the same
// session would have.
TEST_F(ConflictTest, aSharedTextStillWaitingAtQuitIsSentAndMergedAtTheNextStart)
{
    Document *local = state->createDocument(QStringLiteral("Plan"), QStringLiteral("One.\n\nTwo."));
    ASSERT_TRUE(waitUntil([&] { return local->cloudVersion() == 1; }));
    const QUuid documentId = local->id();
    const QString id = Uuid::text(documentId);
    BackendClient &guest = shareWithGuest(id);
    runTask(state->collaboration()->loadSharedDocuments());
    state->saveEdit(*local, QStringLiteral("One, owner.\n\nTwo."), QStringLiteral("One.\n\nTwo."));

    state->keepWaitingSharedTextForNextStart();
    state.reset();

    EXPECT_TRUE(conflictCopies().isEmpty());
    const QList<SharedBases::Base> kept = SharedBases::find(owner());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().text, QStringLiteral("One.\n\nTwo."));
    EXPECT_EQ(kept.first().version, 1);
    sendAsGuest(guest, id, QStringLiteral("One.\n\nTwo, guest."), 1);

    state = makeState();
    runTask(state->handleSignIn(user()));

    const QString merged = QStringLiteral("One, owner.\n\nTwo, guest.");
    EXPECT_TRUE(waitUntil([&] { return backendDocuments().value(documentId).content == merged; }))
        << backendDocuments().value(documentId).content.toString().toStdString();
    Document *restored = storedDocument(documentId);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(waitUntil([&] { return bodyFile(*restored) == merged; }));
    EXPECT_TRUE(conflictCopies().isEmpty());
    SharedBases::finishWrites();
    EXPECT_TRUE(waitUntil([&] {
        SharedBases::finishWrites();
        return SharedBases::find(owner()).isEmpty();
    }));
}
