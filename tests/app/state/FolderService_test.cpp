/*
 * Exercises the folder service against a store and a test backend: creating, updating and deleting
 * folders, moving and counting documents, building the tree, and sending what is still unsent.
 * Local state changes at once and uploads finish later, so the tests check the local result first,
 * then wait for mutations or versions before they read the backend. A record's local version rises
 * with each change made through the service, and its cloud version follows once the backend
 * confirms what was sent. Where nothing may be sent, the backend is left to settle before the
 * check.
 */
#include "support/FolderServiceFixture.h"

#include "app/backend/ConvexFolders.h"
#include "platform/Clock.h"

#include <QSet>
#include <QSignalSpy>

#include <limits>
#include <string>

namespace {
// These names are the keys under which the fixture counts backend calls. The counts run from the
// start of a test, so a later wait names the total: 1 after a create, 2 after one update, 3 after
// the next.
const QString upsertFolder = QStringLiteral("documentFolders:upsertFolder");
const QString deleteFolder = QStringLiteral("documentFolders:deleteFolder");
const QString upsertDocument = QStringLiteral("documents:upsertDocument");

// Keeps the order of the list, so comparing the result checks the order of the folders as well as
// their names.
QStringList names(const QList<Folder *> &folders)
{
    QStringList found;
    for (const Folder *folder : folders)
        found << folder->name();
    return found;
}

// Equal versions mean that the backend has confirmed the latest local change. A change raises the
// local version first, so this is false from the change until the confirmation.
bool uploaded(const Document *document)
{
    return document->cloudVersion() == document->localVersion();
}
} // namespace

class FolderServiceTest : public FolderServiceFixture
{};

TEST_F(FolderServiceTest, aNewFolderIsListedAtOnceAndReachesTheBackendWithItsPlace)
{
    Folder *work = service->createFolder(QStringLiteral("Work"), FolderColor::teal);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Work")}) << "listed before the backend answers";
    EXPECT_EQ(work->sortOrder(), 0);
    EXPECT_EQ(work->userId(), user());
    EXPECT_EQ(work->localVersion(), 1);
    EXPECT_EQ(work->cloudVersion(), 0);

    Folder *first = service->createFolder(QStringLiteral("A"), FolderColor::red, work->id());
    first->setSortOrder(5); // gaps are not filled
    service->loadFolders();
    Folder *next = service->createFolder(QStringLiteral("B"), FolderColor::pink, work->id());
    // The next place is one above the largest among the siblings, not their number: the only
    // sibling has 5, so B gets 6 and not 1.
    EXPECT_EQ(next->sortOrder(), 6);
    // A null id asks about the top level, where only Work stands at 0; the orders 5 and 6 inside
    // Work do not count.
    EXPECT_EQ(service->nextSortOrder({}), 1);

    ASSERT_TRUE(waitForMutations(upsertFolder, 3));
    const QHash<QUuid, FolderResponse> remote = backendFolders();
    ASSERT_EQ(remote.size(), 3);
    // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
    // of the test.
    const FolderResponse &sent = remote.value(next->id());
    EXPECT_EQ(sent.swiftDataId, Uuid::text(next->id()));
    EXPECT_EQ(sent.name, QStringLiteral("B"));
    EXPECT_EQ(sent.color, QStringLiteral("pink"));
    EXPECT_EQ(sent.parentFolderId, Uuid::text(work->id()));
    EXPECT_EQ(sent.sortOrder, 6);
    EXPECT_FALSE(remote.value(work->id()).parentFolderId) << "no parent key for a top-level folder";
    EXPECT_TRUE(waitUntil([&] { return work->cloudVersion() == 1; })) << "the backend confirmed the version sent";
    // A confirmation raises only the cloud version. If it raised the local one too, the folder
    // would look changed again after each upload.
    EXPECT_EQ(work->localVersion(), 1);
}

TEST_F(FolderServiceTest, withoutAUserOrAStoreNothingIsCreated)
{
    // Each case takes away exactly one of the two things createFolder needs, so a failure points
    // to the one that was not checked.
    struct Case
    {
        const char *name;
        bool withUser;
        bool withStore;
    } cases[] = {{"signed out", false, true}, {"no store", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto lonely = makeService(FolderService::defaultSyncTimeout);
        if (c.withUser)
            lonely->configure(userText);
        if (!c.withStore)
            lonely->setModelContext(nullptr);
        EXPECT_EQ(lonely->createFolder(QStringLiteral("Nope"), FolderColor::red), nullptr);
        EXPECT_TRUE(lonely->folders().isEmpty());
    }
    EXPECT_TRUE(context().fetch<Folder>().isEmpty());
    // An upload started by mistake would arrive late, so an empty backend proves nothing until it
    // has settled.
    settleBackend();
    EXPECT_TRUE(backendFolders().isEmpty());
}

TEST_F(FolderServiceTest, anUpdateMarksTheFolderChangedAndUploadsItsCurrentValues)
{
    // A clock that moves only by hand lets updatedAt be compared exactly. ScopedClock is declared
    // after it and so is destroyed before it.
    ManualClock clock;
    ScopedClock useClock(clock);
    Folder *folder = service->createFolder(QStringLiteral("Draft"), FolderColor::red);
    ASSERT_TRUE(waitForMutations(upsertFolder, 1));

    // One minute separates the update from the creation; without it, an updatedAt that was never
    // renewed would pass the check below.
    clock.advance(60'000);
    folder->setName(QStringLiteral("Renamed elsewhere")); // an update without values still uploads
    service->updateFolder(folder, std::nullopt, std::nullopt);
    EXPECT_EQ(folder->localVersion(), 2);
    EXPECT_EQ(folder->updatedAt(), clock.now());
    ASSERT_TRUE(waitForMutations(upsertFolder, 2));
    EXPECT_EQ(backendFolders().value(folder->id()).name, QStringLiteral("Renamed elsewhere"));

    // QString() makes an optional that holds a value, unlike std::nullopt above, so the name is
    // replaced by an empty one instead of being kept.
    service->updateFolder(folder, QString(), FolderColor::green);
    EXPECT_EQ(folder->name(), QString()) << "an empty name is a name";
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("green"));
    EXPECT_EQ(folder->localVersion(), 3);
    ASSERT_TRUE(waitForMutations(upsertFolder, 3));
    EXPECT_EQ(backendFolders().value(folder->id()).color, QStringLiteral("green"));
}

// Before: the moved documents were only marked changed, so the backend kept them in the deleted folder and
// the next refill of the store brought them back pointing at a folder that no longer exists.
TEST_F(FolderServiceTest, deletingARootFolderMovesItsSubtreesDocumentsToTheTopAndUploadsThem)
{
    Folder *root = service->createFolder(QStringLiteral("Root"), FolderColor::red);
    Folder *sub = service->createFolder(QStringLiteral("Sub"), FolderColor::blue, root->id());
    Folder *keep = service->createFolder(QStringLiteral("Keep"), FolderColor::blue);
    ASSERT_TRUE(waitForMutations(upsertFolder, 3));
    Document *inRoot = storedDocument(QStringLiteral("In root"), root->id());
    Document *inSub = storedDocument(QStringLiteral("In sub"), sub->id());
    Document *elsewhere = storedDocument(QStringLiteral("Elsewhere"), keep->id());
    // The backend must first hold the documents in their old folders. Otherwise the checks on the
    // remote records could not tell a move from a first upload.
    for (Document *document : {inRoot, inSub, elsewhere})
        upload(*document);
    const qint64 versionBefore = inSub->localVersion();

    service->deleteFolder(root);

    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Keep")});
    EXPECT_TRUE(inRoot->folderId().isNull());
    EXPECT_TRUE(inSub->folderId().isNull());
    EXPECT_EQ(inSub->folderPath(), QStringLiteral("/"));
    EXPECT_EQ(inSub->localVersion(), versionBefore + 1);
    EXPECT_EQ(elsewhere->folderId(), keep->id());
    EXPECT_FALSE(context().hasChanges()) << "saved";

    ASSERT_TRUE(waitUntil([&] { return uploaded(inRoot) && uploaded(inSub); }));
    // One call goes out for Root and one for Sub: the backend is told about each folder of the
    // subtree, not just its top.
    ASSERT_TRUE(waitForMutations(deleteFolder, 2));
    const QHash<QUuid, DocumentResponse> remote = backendDocuments();
    EXPECT_FALSE(remote.value(inRoot->id()).folderId);
    EXPECT_FALSE(remote.value(inSub->id()).folderId);
    EXPECT_EQ(remote.value(inSub->id()).content, inSub->content) << "the body goes up unchanged";
    EXPECT_EQ(remote.value(elsewhere->id()).folderId, Uuid::text(keep->id()));
    EXPECT_EQ(backendFolders().keys(), QList<QUuid>{keep->id()});
}

TEST_F(FolderServiceTest, deletingANestedFolderMovesTheWholeSubtreeIntoItsParent)
{
    Folder *parent = service->createFolder(QStringLiteral("P"), FolderColor::red);
    Folder *doomed = service->createFolder(QStringLiteral("D"), FolderColor::red, parent->id());
    Folder *deeper = service->createFolder(QStringLiteral("E"), FolderColor::red, doomed->id());
    // The tree is P > D > E with one document in D and one in E. Deleting D must lift both into P,
    // so B climbs two levels and does not stay in a folder that goes away with D.
    Document *a = storedDocument(QStringLiteral("A"), doomed->id());
    Document *b = storedDocument(QStringLiteral("B"), deeper->id());

    service->deleteFolder(doomed);

    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("P")});
    EXPECT_EQ(a->folderId(), parent->id());
    EXPECT_EQ(b->folderId(), parent->id());
    ASSERT_TRUE(waitUntil([&] { return uploaded(a) && uploaded(b); }));
    EXPECT_EQ(backendDocuments().value(b->id()).folderId, Uuid::text(parent->id()));
}

TEST_F(FolderServiceTest, aMovedDocumentWhoseBodyCannotBeReadIsNotUploadedAsEmptyText)
{
    Folder *folder = service->createFolder(QStringLiteral("F"), FolderColor::red);
    Document *document = storedDocument(QStringLiteral("Kept"), folder->id());
    upload(*document);
    // Removed only after the upload, so the backend holds a good body that an upload of empty text
    // would overwrite.
    QFile::remove(document->fileURL().toLocalFile());

    service->deleteFolder(folder);

    EXPECT_TRUE(document->folderId().isNull());
    ASSERT_TRUE(waitForMutations(deleteFolder, 1));
    settleBackend();
    EXPECT_EQ(mutations.value(upsertDocument), 1) << "only the upload made before";
    // The move still counts as a local change, so the cloud version stays behind and marks the
    // document as unsent.
    EXPECT_LT(document->cloudVersion(), document->localVersion()) << "it goes up with its next save";
    EXPECT_EQ(backendDocuments().value(document->id()).content, document->content);
}

TEST_F(FolderServiceTest, movingDocumentsTouchesOnlyTheCurrentUsersAndIncludesDeletionMarked)
{
    // No folder has either of these ids: moveDocuments works on the ids in the documents alone and
    // does not need the folders to exist.
    const QUuid source = Uuid::random();
    const QUuid target = Uuid::random();
    Document *mine = storedDocument(QStringLiteral("Mine"), source);
    Document *marked = storedDocument(QStringLiteral("Marked"), source);
    marked->setDeletedAt(Clock::current().now());
    // Shares the source folder with the others, so only its different owner can keep it from being
    // moved.
    Document *theirs = storedDocument(QStringLiteral("Theirs"), source, deterministicUUID(QStringLiteral("other")));

    const QList<Document *> moved = service->moveDocuments(source, target);

    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(mine->folderId(), target);
    EXPECT_EQ(marked->folderId(), target);
    EXPECT_EQ(mine->localVersion(), 2);
    EXPECT_EQ(theirs->folderId(), source);
    EXPECT_EQ(theirs->localVersion(), 1);
    EXPECT_TRUE(context().hasChanges()) << "the caller saves";
}

TEST_F(FolderServiceTest, countsAndListsDocumentsByFolder)
{
    Folder *folder = service->createFolder(QStringLiteral("F"), FolderColor::red);
    Folder *child = service->createFolder(QStringLiteral("C"), FolderColor::red, folder->id());
    QList<Document *> documents;
    for (int i = 0; i < 2; ++i)
        documents << storedDocument(QStringLiteral("in F"), folder->id());
    for (int i = 0; i < 3; ++i)
        documents << storedDocument(QStringLiteral("in C"), child->id());
    Document *loose = storedDocument(QStringLiteral("loose"), {});
    // Stored in F but left out of the list passed in, which shows that counts and lists come from
    // that list and not from the store.
    Document *notListed = storedDocument(QStringLiteral("not listed"), folder->id());
    documents << loose;

    // A count takes in the subfolders: 2 in F and 3 in C make 5. documents() gives only what lies
    // directly in the folder, and a null id stands for the top level.
    EXPECT_EQ(service->documentCount(folder->id(), documents), 5);
    EXPECT_EQ(service->documentCount(child->id(), documents), 3);
    EXPECT_EQ(service->documents({}, documents), QList<Document *>{loose});
    EXPECT_EQ(service->documents(child->id(), documents).size(), 3);
    EXPECT_FALSE(service->documents(folder->id(), documents).contains(notListed));
}

TEST_F(FolderServiceTest, theListChangesOnlyOnARealChangeAndEmptiesAtSignOut)
{
    // Both folders get the order 1 on purpose, to make a tie. The checks below therefore ask
    // whether each is listed, not which comes first.
    Folder *second = storedFolder(QStringLiteral("Second"), {}, 1);
    Folder *first = storedFolder(QStringLiteral("First"), {}, 1);
    storedFolder(QStringLiteral("Someone else's"), {}, 0, deterministicUUID(QStringLiteral("other")));
    Folder *hidden = storedFolder(QStringLiteral("Marked"), {}, 0);
    hidden->setDeletedAt(Clock::current().now());
    context().save();

    QSignalSpy changed(service.get(), &FolderService::foldersChanged);
    service->loadFolders();
    service->loadFolders();
    // The first load fills the list and signals; the second finds the same folders and must stay
    // silent, or views would be rebuilt for nothing.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(service->folders().size(), 2);
    EXPECT_TRUE(service->folders().contains(first) && service->folders().contains(second));
    EXPECT_EQ(service->rootFolders(), service->folders()) << "equal orders keep the list's order";

    QSignalSpy userChanged(service.get(), &FolderService::currentUserIdChanged);
    service->configure(userText);
    // Configuring the user who is already set is no change, so no signal may follow.
    EXPECT_EQ(userChanged.count(), 0);

    service->setCurrentUserId({});
    service->loadFolders();
    EXPECT_TRUE(service->folders().isEmpty());
    EXPECT_TRUE(service->rootFolders().isEmpty());
    // All four are still there, including the marked one and the other user's: signing out clears
    // the list, not the data.
    EXPECT_EQ(context().fetch<Folder>().size(), 4) << "the records stay in the store";
}

TEST_F(FolderServiceTest, theNextSortOrderStaysAtTheLargestValue)
{
    // One more than this value would overflow a signed 64-bit number, which is undefined in C++,
    // so the next order has to stop here. Two folders may then share it.
    storedFolder(QStringLiteral("Last"), {}, std::numeric_limits<qint64>::max());
    service->loadFolders();
    EXPECT_EQ(service->nextSortOrder({}), std::numeric_limits<qint64>::max());
}

// Parent links from the backend may loop or name folders that are not there. Before, walks over such a
// tree never ended, and the folders (and their documents) were shown nowhere.
TEST_F(FolderServiceTest, loopsAndMissingParentsFromTheBackendStayReachableAndWalksEnd)
{
    const QUuid a = Uuid::random();
    const QUuid b = Uuid::random();
    const QUuid orphan = Uuid::random();
    const QUuid child = Uuid::random();
    // Writes straight to the backend instead of through the service, which gives the test full
    // control over the parent links.
    const auto put = [&](const QUuid &id, const QString &name, const QUuid &parent, qint64 order) {
        runTask(ConvexFolders::upsertFolder(*convex, Uuid::text(id), name, QStringLiteral("red"), Uuid::text(parent),
                                            order));
    };
    // A names B as its parent before B exists, and B then names A, which closes the loop. Orphan
    // names a random id that no folder has.
    put(a, QStringLiteral("A"), b, 0);
    put(b, QStringLiteral("B"), a, 1);
    put(orphan, QStringLiteral("Orphan"), Uuid::random(), 2);
    put(child, QStringLiteral("Child"), orphan, 3);
    runTask(service->syncFromCloud());
    ASSERT_EQ(service->folders().size(), 4);

    // The loop has no natural top, so one of its members has to be shown there; here it is A, with
    // B below it. Orphan counts as top-level because its parent cannot be found.
    EXPECT_EQ(names(service->rootFolders()), (QStringList{QStringLiteral("A"), QStringLiteral("Orphan")}));
    EXPECT_EQ(names(service->children(a)), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(service->children(b).isEmpty()) << "the loop is cut at A";
    EXPECT_EQ(names(service->children(orphan)), QStringList{QStringLiteral("Child")});
    // The top level is the one shown, not the one stored: A has 0 and Orphan 2, so the next is 3.
    // Child's 3 lies inside Orphan; if it counted, the result would be 4.
    EXPECT_EQ(service->nextSortOrder({}), 3);

    const QList<Document *> documents{storedDocument(QStringLiteral("in A"), a),
                                      storedDocument(QStringLiteral("in B"), b),
                                      storedDocument(QStringLiteral("in child"), child)};
    // From A the walk reaches B and ends: one document each makes 2. From B it does not return to
    // A, so only B's own document counts.
    EXPECT_EQ(service->documentCount(a, documents), 2);
    EXPECT_EQ(service->documentCount(b, documents), 1);

    Folder *folderA = service->folders()[0]->id() == a ? service->folders()[0] : service->folders()[1];
    service->deleteFolder(folderA); // its parent B is deleted with it: the documents go to the top
    EXPECT_TRUE(documents[0]->folderId().isNull());
    EXPECT_TRUE(documents[1]->folderId().isNull());

    Folder *folderOrphan = service->rootFolders().value(0);
    ASSERT_EQ(folderOrphan->id(), orphan);
    service->deleteFolder(folderOrphan); // its parent is not here: the documents go to the top
    // This document was in Child, so it shows that the subtree of a folder with a missing parent
    // is handled like any other.
    EXPECT_TRUE(documents[2]->folderId().isNull());
    EXPECT_TRUE(service->folders().isEmpty());
}

TEST_F(FolderServiceTest, aFolderThatIsItsOwnParentShowsAtTheTop)
{
    Folder *self = storedFolder(QStringLiteral("Self"));
    // The id exists only once the folder is made, so the link to itself is set afterwards and
    // saved before the list is loaded.
    self->setParentFolderId(self->id());
    context().save();
    service->loadFolders();
    EXPECT_EQ(names(service->rootFolders()), QStringList{QStringLiteral("Self")});
    EXPECT_TRUE(service->children(self->id()).isEmpty());
    // With no documents the number is 0 either way; what matters is that the walk over a folder
    // naming itself comes to an end.
    EXPECT_EQ(service->documentCount(self->id(), {}), 0);
}

namespace {
// One outcome of an upload. The two versions are the values expected at the end, not those the
// folder starts with.
struct UploadCase
{
    const char *name;
    bool fails;
    bool editedWhileSending; ///< renamed again before the backend answers, and that upload fails
    qint64 localVersion;
    qint64 cloudVersion;
};

// Every case starts at local 1 and cloud 1. The rename makes local 2; its upload takes cloud to 2
// or, if it fails, leaves it at 1. In the last case a second rename makes local 3 and fails, so
// cloud must stop at 2, the version that was really sent.
const UploadCase uploadCases[] = {
    {"confirmed", false, false, 2, 2},
    {"failed", true, false, 2, 1},
    {"editedWhileSending", false, true, 3, 2},
};
} // namespace

class FolderUploadTest : public FolderServiceFixture, public ::testing::WithParamInterface<UploadCase>
{};

// Before, a successful upload was never recorded, so nothing could tell a folder the backend has from one
// whose upload failed.
TEST_P(FolderUploadTest, onlyTheVersionSentIsConfirmedAndAFailureIsSilent)
{
    const UploadCase &c = GetParam();
    Folder *folder = service->createFolder(QStringLiteral("Draft"), FolderColor::red);
    ASSERT_TRUE(waitUntil([&] { return folder->cloudVersion() == 1; }));
    // Started after the first upload is confirmed, so it holds only what the update and its
    // outcome write.
    LogCapture log;

    failUploads = c.fails;
    service->updateFolder(folder, QStringLiteral("Sent"), std::nullopt);
    if (c.editedWhileSending) {
        // Nothing has waited since the update, so the answer cannot have been handled yet. If it
        // had been, the second rename would no longer fall inside the upload.
        ASSERT_EQ(folder->cloudVersion(), 1) << "the upload is still on its way";
        failUploads = true;
        service->updateFolder(folder, QStringLiteral("Edited meanwhile"), std::nullopt);
    }

    // The result is not checked here: in the failed case the expected 1 is already there and the
    // wait ends at once. Settling afterwards gives a wrong late confirmation time to show up in
    // the checks below.
    waitUntil([&] { return folder->cloudVersion() == c.cloudVersion; });
    settleBackend();
    EXPECT_EQ(folder->localVersion(), c.localVersion);
    EXPECT_EQ(folder->cloudVersion(), c.cloudVersion);
    EXPECT_TRUE(log.lines().isEmpty());
}

// The case names become part of the test names, so they may hold only letters and digits and must
// differ from each other.
INSTANTIATE_TEST_SUITE_P(Outcomes, FolderUploadTest, ::testing::ValuesIn(uploadCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderServiceTest, theUnsentFoldersOfTheCurrentUserGoUpAgain)
{
    // Stored folders start at 1 and 1, as if already confirmed. The others are moved away from
    // that: a local version ahead means an unsent edit, and a cloud version of 0 means the backend
    // never had the folder.
    Folder *settled = storedFolder(QStringLiteral("Settled"));
    Folder *renamed = storedFolder(QStringLiteral("Renamed offline"));
    renamed->setLocalVersion(2);
    Folder *created = storedFolder(QStringLiteral("Created offline"));
    created->setCloudVersion(0);
    Folder *marked = storedFolder(QStringLiteral("Marked deleted"));
    // Marked and theirs are unsent by their versions too, so only the deletion mark and the owner
    // can keep them back.
    marked->setCloudVersion(0);
    marked->setDeletedAt(Clock::current().now());
    Folder *theirs = storedFolder(QStringLiteral("Someone else's"), {}, 0, deterministicUUID(QStringLiteral("other")));
    theirs->setCloudVersion(0);
    context().save();

    service->uploadUnsentFolders();

    ASSERT_TRUE(waitUntil([&] { return renamed->cloudVersion() == 2 && created->cloudVersion() == 1; }));
    settleBackend();
    const QList<QUuid> sent = backendFolders().keys();
    // The keys of a hash come in no fixed order, so they are compared as sets. The named list also
    // gives begin and end of the same container.
    EXPECT_EQ(QSet<QUuid>(sent.begin(), sent.end()), (QSet<QUuid>{renamed->id(), created->id()}));
    // The set alone would not show a folder sent twice; the count does.
    EXPECT_EQ(mutations.value(upsertFolder), 2);
    EXPECT_EQ(settled->cloudVersion(), 1);
    EXPECT_EQ(marked->cloudVersion(), 0);
    EXPECT_EQ(theirs->cloudVersion(), 0);
}

TEST_F(FolderServiceTest, withoutAUserAStoreOrABackendNoUnsentFolderIsSent)
{
    Folder *unsent = storedFolder(QStringLiteral("Unsent"));
    // Local 2 against cloud 1 makes the folder due for upload, so in each case only the missing
    // user, store or backend can hold it back.
    unsent->setLocalVersion(2);
    context().save();
    const struct
    {
        const char *name;
        bool withUser;
        bool withStore;
        bool withBackend;
    } cases[] = {{"signed out", false, true, true}, {"no store", true, false, true}, {"no backend", true, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service for each case, so that what one case takes away does not carry over into
        // the next.
        auto lonely = makeService(FolderService::defaultSyncTimeout);
        if (c.withUser)
            lonely->configure(userText);
        if (!c.withStore)
            lonely->setModelContext(nullptr);
        if (!c.withBackend)
            lonely->setConvexService(nullptr);
        lonely->uploadUnsentFolders();
    }
    settleBackend();
    EXPECT_TRUE(backendFolders().isEmpty());
    EXPECT_EQ(unsent->cloudVersion(), 1);
}
