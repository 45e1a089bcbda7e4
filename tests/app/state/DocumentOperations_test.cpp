/*
 * Creates, deletes, moves and opens documents through the app state, then checks the outcome in
 * the listed documents, the local store, the body file and the test backend. Local effects are
 * checked straight after the call, because they must be there before the event loop runs again.
 * Uploads and deletions reach the backend in tasks nobody awaits, so those checks pump the loop
 * with `waitUntil` or `settle` first. The version numbers tie both halves together: the local
 * version grows with changes made here, and the cloud version follows once the backend has taken
 * them. The sharing tests add a second user whose documents the signed-in user opens, edits and
 * merges.
 */
#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"

#include "app/backend/ConvexSharing.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/AppStateAgentHost.h"
#include "app/state/SyncManager.h"
#include "platform/backend/BackendClient.h"

namespace {
// Answers with a text instead of `nullopt`, so the client does hold a token and it is the backend
// that turns it down.
QCoro::Task<std::optional<QString>> refusedToken(QString)
{
    co_return QStringLiteral("not-a-session-token");
}

/// Lets the tasks nobody waits for run for a while.
void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150))
{
    // The condition is never true, so the event loop runs for the whole time given. Tests use this
    // to show that something does not happen, which is proved only for as long as the wait lasts.
    waitUntil([] { return false; }, time);
}
} // namespace

class DocumentOperationsTest : public AppStateFixture
{
protected:
    // The user is adopted after the base set-up because that works on the state built there.
    // Without a user `createDocument` answers null, and nearly every test here would have nothing
    // to work on.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
    }

    /// A document created through the state and uploaded.
    Document *uploadedDocument(const QString &title, const QString &body)
    {
        // Waiting for cloud version 1 gives tests a known start: local and cloud version are both
        // 1 and one upsert has been counted. The wait is checked with EXPECT because ASSERT cannot
        // be used in a function that returns a value, so a failed upload is reported and the test
        // goes on.
        Document *document = state->createDocument(title, body);
        EXPECT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
        return document;
    }

    /// Every later backend call fails: the backend refuses the session.
    void loseTheSession()
    {
        // The source is replaced before the clients are reset, so a token asked for after the
        // reset is already the refused one. Anything a test needs from the backend has to be
        // fetched before this call.
        SignInClient::shared().setTokenSource(refusedToken);
        resetGatewayClients(*convex);
    }
};

// The number must be the last word of a title that starts with "Untitled", in exactly that case.
// The next title takes the largest such number plus one, or 1 when there is none.
TEST_F(DocumentOperationsTest, theNextUntitledTitleFollowsTheLargestNumberThatEndsAnUntitledTitle)
{
    struct TitleCase
    {
        QStringList titles;
        QString next;
    };
    // The number is read with its sign and is not held at zero, so "Untitled -5" alone leads to
    // -4. Twenty nines do not fit in 64 bits and count as no number, which gives 1. The largest
    // signed 64-bit value does count, and its successor ends in 808, so the addition must not be
    // done in a signed 64-bit integer.
    const TitleCase cases[] = {
        {{}, QStringLiteral("Untitled 1")},
        {{"Untitled", "Untitled 3", "Untitled 10"}, QStringLiteral("Untitled 11")},
        {{"Untitled 3 draft"}, QStringLiteral("Untitled 1")},
        {{"Untitled draft 4", "Notes 9"}, QStringLiteral("Untitled 5")},
        {{"Untitled 007"}, QStringLiteral("Untitled 8")},
        {{"Untitled -5"}, QStringLiteral("Untitled -4")},
        {{"Untitled +2", "untitled 6"}, QStringLiteral("Untitled 3")},
        {{"Untitled 1.5", "Untitled 2a", "Untitled "}, QStringLiteral("Untitled 1")},
        {{"Untitled 99999999999999999999"}, QStringLiteral("Untitled 1")},
        {{"Untitled 9223372036854775807"}, QStringLiteral("Untitled 9223372036854775808")},
    };
    for (const TitleCase &test : cases) {
        SCOPED_TRACE(test.titles.join(QStringLiteral(" | ")).toStdString());
        // Each case starts from an empty library, otherwise the 11 reached in the second case
        // would raise the results of those after it.
        runTask(state->clearLocalDocuments());
        for (const QString &title : test.titles)
            storedDocument(title, std::nullopt, 1, 1);
        // The documents were put into the store directly, so the state has to read them again
        // before its titles are counted.
        state->reloadDocuments();

        EXPECT_EQ(state->nextUntitledTitle(), test.next);
    }
}

// Everything up to the `waitUntil` is checked without running the event loop, so storing, writing
// the body file and listing must all be finished when `createDocument` returns.
TEST_F(DocumentOperationsTest, aNewDocumentIsStoredWrittenListedAndUploadedAtOnce)
{
    Document *document = state->createDocument();

    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->title(), QStringLiteral("Untitled 1"));
    // With no body given, the text is a heading made from the title. The title was made up here as
    // well, which is why it is marked for selection; a title passed by the caller is not.
    EXPECT_EQ(document->content, QStringLiteral("# Untitled 1"));
    EXPECT_TRUE(document->pendingTitleSelection);
    EXPECT_EQ(document->userId(), owner());
    EXPECT_EQ(document->folderPath(), QStringLiteral("/"));
    EXPECT_TRUE(document->folderId().isNull());
    EXPECT_FALSE(document->context());
    EXPECT_EQ(document->createdAt(), clock.now());
    EXPECT_EQ(document->updatedAt(), clock.now());
    EXPECT_EQ(document->version(), 1);
    EXPECT_EQ(document->localVersion(), 1);
    EXPECT_EQ(document->cloudVersion(), 0);
    EXPECT_EQ(bodyFile(*document), QStringLiteral("# Untitled 1"));
    EXPECT_EQ(state->documents(), QList<Document *>{document});
    // No changes left in the context means that the new document has been saved, not merely
    // inserted.
    EXPECT_FALSE(context().hasChanges());

    // The cloud version moves from 0 to the uploaded local version once the upload is confirmed.
    // Only then is the backend's record worth comparing and the pending text gone.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
    const DocumentResponse uploaded = backendDocuments().value(document->id());
    EXPECT_EQ(uploaded.title, QStringLiteral("Untitled 1"));
    EXPECT_EQ(uploaded.content, QStringLiteral("# Untitled 1"));
    EXPECT_FALSE(state->sync().pendingContent().contains(document->id()));
}

// An empty title that is passed in still counts as given: it gets no "Untitled" number, and the
// heading made from it is the two characters "# ".
TEST_F(DocumentOperationsTest, aGivenTitleAndBodyAreKeptAsGiven)
{
    Document *withBody = state->createDocument(QStringLiteral("Plan"), QStringLiteral("Steps"));
    Document *emptyTitle = state->createDocument(QString());

    EXPECT_EQ(withBody->title(), QStringLiteral("Plan"));
    EXPECT_EQ(bodyFile(*withBody), QStringLiteral("Steps"));
    EXPECT_FALSE(withBody->pendingTitleSelection);
    EXPECT_EQ(emptyTitle->title(), QString());
    EXPECT_EQ(emptyTitle->content, QStringLiteral("# "));
}

TEST_F(DocumentOperationsTest, signedOutNothingIsCreated)
{
    state->setCurrentUser(std::nullopt);

    EXPECT_EQ(state->createDocument(QStringLiteral("Nobody's")), nullptr);
    // Gives an upload started by mistake the time to show up in `mutations`; without the wait the
    // count would be zero in any case.
    settle(std::chrono::milliseconds(50));
    EXPECT_TRUE(storedDocuments().isEmpty());
    EXPECT_TRUE(mutations.isEmpty());
}

// The deletion has two stages. The document leaves the list, the store and the disk at once, while
// its id stays in `pendingDeletions` until the backend has confirmed.
TEST_F(DocumentOperationsTest, aDeletionIsLocalAtOnceAndPendingUntilTheBackendConfirmsIt)
{
    Document *document = uploadedDocument(QStringLiteral("Doomed"), QStringLiteral("text"));
    const QUuid id = document->id();

    state->deleteDocument(document);

    EXPECT_TRUE(state->documents().isEmpty());
    EXPECT_EQ(storedDocument(id), nullptr);
    // The answer is empty because the file is gone, not because its text is. The document is still
    // read through its pointer here, so the object has to outlive its removal from the store.
    EXPECT_FALSE(bodyFile(*document));
    EXPECT_TRUE(state->sync().pendingDeletions().contains(id));
    ASSERT_TRUE(waitUntil([&] { return state->sync().pendingDeletions().isEmpty(); }));
    EXPECT_FALSE(backendDocuments().contains(id));
}

// With the session refused, the deletion cannot be confirmed and its id stays pending. A cloud
// list that still holds the document must then not be taken for news of a document missing here.
TEST_F(DocumentOperationsTest, aDeletionTheBackendNeverConfirmedKeepsTheDocumentFromComingBack)
{
    Document *document = uploadedDocument(QStringLiteral("Doomed"), QStringLiteral("text"));
    // The record is built while the document still exists, and stands for what the backend would
    // go on listing.
    const DocumentResponse stillInBackend = cloudRecord(*document, QStringLiteral("text"), 1);
    loseTheSession();

    state->deleteDocument(document);
    // Lets the deletion be tried and refused before the merge, so the pending id is shown to
    // survive a failure.
    settle();
    runTask(state->mergeCloudDocuments({stillInBackend}));

    EXPECT_TRUE(state->sync().pendingDeletions().contains(document->id()));
    EXPECT_EQ(storedDocument(document->id()), nullptr);
    EXPECT_TRUE(state->documents().isEmpty());
}

TEST_F(DocumentOperationsTest, aListSentBeforeAConfirmedDeletionDoesNotBringTheDocumentBack)
{
    Document *document = uploadedDocument(QStringLiteral("Doomed"), QStringLiteral("text"));
    const DocumentResponse sentBeforeTheDeletion = cloudRecord(*document, QStringLiteral("text"), 1);

    state->deleteDocument(document);
    // Once the deletion is confirmed its id is no longer pending, so the pending set cannot be
    // what holds back the old list in the merge below. The state has to remember confirmed
    // deletions in some other way.
    ASSERT_TRUE(waitUntil([&] { return state->sync().pendingDeletions().isEmpty(); }));
    runTask(state->mergeCloudDocuments({sentBeforeTheDeletion}));

    EXPECT_EQ(storedDocument(document->id()), nullptr);
    EXPECT_TRUE(state->documents().isEmpty());
}

// The save leaves "v2" waiting to be sent. If it went out after the deletion, the upsert could
// create the document in the backend again.
TEST_F(DocumentOperationsTest, deletingADocumentCancelsItsWaitingUpload)
{
    Document *document = uploadedDocument(QStringLiteral("Edited then deleted"), QStringLiteral("v1"));
    document->content = QStringLiteral("v2");
    state->sync().save(document, document->content);

    state->deleteDocument(document);

    EXPECT_FALSE(state->sync().pendingContent().contains(document->id()));
    ASSERT_TRUE(waitUntil([&] { return state->sync().pendingDeletions().isEmpty(); }));
    settle();
    EXPECT_EQ(document->cloudVersion(), 1);
    // The single upsert is the one that carried "v1" in `uploadedDocument`; a second would mean
    // that the waiting text was sent after all.
    EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), 1);
}

TEST_F(DocumentOperationsTest, deletingSeveralSkipsIdsOfNoDocument)
{
    Document *first = state->createDocument(QStringLiteral("One"));
    Document *second = state->createDocument(QStringLiteral("Two"));
    Document *kept = state->createDocument(QStringLiteral("Three"));

    // The random id belongs to no document. It must neither stop the deletion of the two others
    // nor touch the third.
    state->deleteDocuments({first->id(), second->id(), Uuid::random()});

    EXPECT_EQ(state->documents(), QList<Document *>{kept});
    EXPECT_EQ(storedDocuments(), QList<Document *>{kept});
}

// A move also sends the text, so the body is read from its file and uploaded along with the new
// folder.
TEST_F(DocumentOperationsTest, movingSetsTheFolderAndUploadsTheDocumentWithItsBody)
{
    Document *document = uploadedDocument(QStringLiteral("Moving"), QStringLiteral("body"));
    const QUuid folder = Uuid::random();

    state->moveDocument({document->id(), Uuid::random()}, folder);

    EXPECT_EQ(document->folderId(), folder);
    EXPECT_EQ(document->folderPath(), QStringLiteral("/"));
    // One move raises the local version by two, from 1 to 3. The test below, where no body can be
    // sent, stops at 2, so one step belongs to the move and the other to saving the text for
    // upload. Moving back makes it 5.
    EXPECT_EQ(document->localVersion(), 3);
    EXPECT_FALSE(context().hasChanges());
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 3; }));
    DocumentResponse uploaded = backendDocuments().value(document->id());
    EXPECT_EQ(uploaded.folderId, std::optional<QString>(Uuid::text(folder)));
    EXPECT_EQ(uploaded.content, QStringLiteral("body"));

    // A null id takes the document out of its folder, and the backend's record must then have no
    // folder at all rather than the text of a null id.
    state->moveDocument({document->id()}, QUuid());

    EXPECT_TRUE(document->folderId().isNull());
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 5; }));
    EXPECT_FALSE(backendDocuments().value(document->id()).folderId);
}

// Without a readable body the move stays local. Sending an empty text instead would replace the
// good one in the backend, and writing one would destroy the bytes on disk.
TEST_F(DocumentOperationsTest, aDocumentWhoseBodyCannotBeReadMovesWithoutItsBodyBeingRewritten)
{
    struct UnreadableCase
    {
        const char *name;
        std::optional<QByteArray> fileBytes; // none: no file
    };
    // The length is given because these are raw bytes: two that cannot begin UTF-8 text and the
    // seven of " broken", 9 in all.
    const UnreadableCase cases[] = {{"missing file", std::nullopt}, {"not UTF-8", QByteArray("\xff\xfe broken", 9)}};
    for (const UnreadableCase &test : cases) {
        SCOPED_TRACE(test.name);
        Document *document = uploadedDocument(QStringLiteral("Unreadable"), QStringLiteral("uploaded body"));
        QFile file(document->fileURL().toLocalFile());
        // The file goes in both cases and is written again only in the second. The same `QFile`
        // object is used later to look at what the move left behind.
        file.remove();
        if (test.fileBytes) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*test.fileBytes);
            file.close();
        }
        // The upload in `uploadedDocument` raises this count in each round, so it is taken afresh
        // just before the move.
        const int uploadsBefore = mutations.value(QStringLiteral("documents:upsertDocument"));
        const QUuid folder = Uuid::random();

        state->moveDocument({document->id()}, folder);
        settle();

        EXPECT_EQ(document->folderId(), folder);
        // The move itself is counted, and the cloud version staying at 1 leaves the document
        // visibly ahead of the backend.
        EXPECT_EQ(document->localVersion(), 2);
        EXPECT_EQ(document->cloudVersion(), 1);
        EXPECT_EQ(file.exists(), test.fileBytes.has_value());
        if (test.fileBytes) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), *test.fileBytes);
            file.close();
        }
        EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), uploadsBefore);
        EXPECT_EQ(backendDocuments().value(document->id()).content, QStringLiteral("uploaded body"));
    }
}

// Adds a second user who owns documents and changes them through `otherDevice`, while the state
// under test belongs to the signed-in user. The backend is read back with that user's own client,
// so the helpers see what was shared with them.
class SharedDocumentTest : public DocumentOperationsTest
{
protected:
    inline static const QString ownerText = QStringLiteral("user_owner");

    /// A document of another user, shared with this one (for reading unless told); answers its id text.
    QString sharedByOwner(const QString &title, const QString &content,
                          const QString &permission = QStringLiteral("read"))
    {
        return sharedBy(ownerText, title, content, permission);
    }

    /// The owner writes the shared document's text.
    void ownerWrites(const QString &id, const QString &content)
    {
        // The base version is fetched just before the write, so the owner's text is always built
        // on the backend's latest. It travels as a double because JSON numbers are doubles, which
        // hold whole numbers exactly up to 2^53.
        runTask(otherDevice->mutationWithResult(
            QStringLiteral("documents:updateSharedContent"),
            QJsonObject{{QStringLiteral("documentId"), id},
                        {QStringLiteral("content"), content},
                        {QStringLiteral("baseVersion"), double(backendVersion(id))}}));
    }

    QString backendText(const QString &id)
    {
        const std::optional<SharedDocumentContent> shared = runTask(ConvexSharing::getSharedDocument(*convex, id));
        // An empty text stands for a document that could not be fetched, so a condition polling
        // this helper simply stays false instead of failing.
        return shared ? shared->content : QString();
    }

    qint64 backendVersion(const QString &id)
    {
        const std::optional<SharedDocumentContent> shared = runTask(ConvexSharing::getSharedDocument(*convex, id));
        return shared ? shared->version : 0;
    }
};

// The copy keeps the backend's document id but belongs to the signed-in user. Its cloud version is
// 0 because nothing was uploaded from here.
TEST_F(SharedDocumentTest, openingASharedDocumentMakesALocalCopyOfTheSignedInUser)
{
    const QString id = sharedByOwner(QStringLiteral("Their plan"), QStringLiteral("shared text"));

    Document *copy = runTask(state->openSharedDocument(id));

    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Uuid::text(copy->id()), id);
    EXPECT_EQ(copy->userId(), owner());
    EXPECT_EQ(copy->title(), QStringLiteral("Their plan"));
    EXPECT_EQ(copy->content, QStringLiteral("shared text"));
    EXPECT_EQ(copy->version(), 1);
    EXPECT_EQ(copy->localVersion(), 1);
    EXPECT_EQ(copy->cloudVersion(), 0);
    EXPECT_EQ(bodyFile(*copy), QStringLiteral("shared text"));
    EXPECT_EQ(state->documents(), QList<Document *>{copy});
    // Opening it again answers with the same object, so there is no second copy.
    EXPECT_EQ(runTask(state->openSharedDocument(id)), copy);
}

TEST_F(SharedDocumentTest, aLocalCopyListedWhileTheFetchRanIsRefreshedBodyFileIncluded)
{
    const QString id = sharedByOwner(QStringLiteral("Fresh title"), QStringLiteral("fresh text"));
    // QCoro tasks start running when they are called, so the look for a listed copy is already
    // over when the stale one is inserted below. The fetch must therefore look again when it ends,
    // or it would store a second document with the same id.
    QCoro::Task<Document *> opening = state->openSharedDocument(id);
    auto *listedMeanwhile = new Document(*Uuid::parse(id), owner(), QStringLiteral("Stale title"),
                                         QStringLiteral("/"), QUuid(), 1, std::nullopt);
    DocumentStorage::shared().write(QStringLiteral("stale text"), *listedMeanwhile);
    context().insert(listedMeanwhile);
    state->reloadDocuments();

    Document *opened = runTask(std::move(opening));

    EXPECT_EQ(opened, listedMeanwhile);
    EXPECT_EQ(opened->title(), QStringLiteral("Fresh title"));
    EXPECT_EQ(opened->content, QStringLiteral("fresh text"));
    EXPECT_EQ(bodyFile(*opened), QStringLiteral("fresh text"));
    // Version 1 marks a copy not edited here, so its old text can be replaced without keeping a
    // conflict copy.
    EXPECT_EQ(opened->localVersion(), 1);
    EXPECT_EQ(storedDocuments().size(), 1);
}

TEST_F(SharedDocumentTest, aListedDocumentIsReturnedWithoutAskingTheBackend)
{
    Document *local = storedDocument(QStringLiteral("Mine"), QStringLiteral("m"), 1, 0);
    state->reloadDocuments();
    // With the session refused a fetch would end in null, so getting the local document shows that
    // none was needed.
    loseTheSession();

    EXPECT_EQ(runTask(state->openSharedDocument(Uuid::text(local->id()))), local);
}

TEST_F(SharedDocumentTest, nothingIsOpenedForAnUnknownDocumentAFailedFetchOrNobodySignedIn)
{
    const QString id = sharedByOwner(QStringLiteral("Shared"), QStringLiteral("s"));
    EXPECT_EQ(runTask(state->openSharedDocument(Uuid::text(Uuid::random()))), nullptr);

    state->setCurrentUser(std::nullopt);
    EXPECT_EQ(runTask(state->openSharedDocument(id)), nullptr);

    // The user is adopted again first, so that the last case fails because of the fetch and not
    // for want of a user.
    adoptUser();
    loseTheSession();
    EXPECT_EQ(runTask(state->openSharedDocument(id)), nullptr);
    EXPECT_TRUE(storedDocuments().isEmpty());
}

TEST_F(SharedDocumentTest, refreshingALocalCopySavedHereKeepsTheUsersTextAsAConflictCopy)
{
    const QString id = sharedByOwner(QStringLiteral("Fresh title"), QStringLiteral("fresh text"));
    QCoro::Task<Document *> opening = state->openSharedDocument(id);
    // Listed while the fetch runs, and saved here twice since it was copied: its text is the user's own.
    auto *copy = new Document(*Uuid::parse(id), owner(), QStringLiteral("Stale title"), QStringLiteral("/"), QUuid(), 3,
                              std::nullopt);
    DocumentStorage::shared().write(QStringLiteral("my notes"), *copy);
    context().insert(copy);
    state->reloadDocuments();

    Document *opened = runTask(std::move(opening));

    EXPECT_EQ(opened, copy);
    EXPECT_EQ(bodyFile(*copy), QStringLiteral("fresh text"));
    EXPECT_EQ(copy->title(), QStringLiteral("Fresh title"));
    // Back to 1, the version of a fresh copy: the user's edits now live in the conflict copy, and
    // this one holds the owner's text only.
    EXPECT_EQ(copy->localVersion(), 1);
    QList<Document *> kept;
    for (Document *document : storedDocuments()) {
        if (document != copy)
            kept.append(document);
    }
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first()->title().startsWith(QStringLiteral("Stale title (conflict ")));
    EXPECT_EQ(bodyFile(*kept.first()), QStringLiteral("my notes"));
}

// A collaborator's copy is listed as the user's own, yet the backend takes its texts only through the shared send:
// the agent's edit goes there, made on the text it read and merged with what the owner wrote meanwhile.
TEST_F(SharedDocumentTest, anAgentsEditOfADocumentSharedWithTheUserIsSentAndMergedNeverUploaded)
{
    const QString id = sharedByOwner(QStringLiteral("Their plan"), QStringLiteral("One.\n\nTwo."),
                                     QStringLiteral("write"));
    state->collaboration()->configure(convex.get(), userText);
    // The sharing lists must be loaded before the edit, since they are what tells the state that
    // this copy belongs to someone else. The next test leaves this out and sees the text take the
    // ordinary upload.
    runTask(state->collaboration()->loadSharedDocuments());
    Document *copy = runTask(state->openSharedDocument(id));
    ASSERT_NE(copy, nullptr);
    // The owner writes after the copy was made, so the agent works on an older text. The owner
    // changes the second paragraph and the agent the first, which lets the merge keep both.
    ownerWrites(id, QStringLiteral("One.\n\nTwo, owner."));
    const int uploadsBefore = mutations.value(QStringLiteral("documents:upsertDocument"));

    AppStateAgentHost(*state).saveDocument(*copy, QStringLiteral("One, agent.\n\nTwo."));

    EXPECT_TRUE(waitUntil([&] { return backendText(id) == QStringLiteral("One, agent.\n\nTwo, owner."); }))
        << backendText(id).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !state->collaboration()->hasPendingLocalChanges(); }));
    EXPECT_EQ(mutations.value(QStringLiteral("documents:upsertDocument")), uploadsBefore);
    // Both edits fit together, so no conflict copy may appear beside the document.
    EXPECT_EQ(storedDocuments(), QList<Document *>{copy});
    // The merge is the document's text now, on disk too, though no editor shows it.
    EXPECT_TRUE(waitUntil([&] { return bodyFile(*copy) == QStringLiteral("One, agent.\n\nTwo, owner."); }));
}

// Saved before the sharing lists were loaded, the copy's text takes the upload, which the backend refuses as someone
// else's document: the user's text is kept as a copy of their own and the user told, not dropped.
TEST_F(SharedDocumentTest, anUploadOfTheUsersTextRefusedAsSomeoneElsesIsKeptAsACopyAndTold)
{
    const QString id = sharedByOwner(QStringLiteral("Their plan"), QStringLiteral("One."), QStringLiteral("write"));
    Document *copy = runTask(state->openSharedDocument(id));
    ASSERT_NE(copy, nullptr);
    QStringList notices;
    // The lambda writes to a local list, and the connection has no context object, so it lasts as
    // long as the state does.
    QObject::connect(state.get(), &AppState::conflictCopyMade,
                     [&](const QString &, const QString &, const QString &notice) { notices.append(notice); });

    copy->content = QStringLiteral("One. Mine.");
    state->sync().save(copy, copy->content);

    // The copy is looked up as soon as the notice has come, so it has to be in the store before
    // the user is told.
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    QList<Document *> kept;
    for (Document *document : storedDocuments()) {
        if (document->title().startsWith(QStringLiteral("Their plan (conflict ")))
            kept.append(document);
    }
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(bodyFile(*kept.first()), QStringLiteral("One. Mine."));
    EXPECT_EQ(kept.first()->userId(), owner());
}
