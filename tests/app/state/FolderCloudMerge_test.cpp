/*
 * Checks how the backend's folder list is merged into the local store. Some tests go the whole
 * way, putting folders on a test server and fetching them with syncFromCloud; others pass
 * hand-made entries straight to mergeCloudFolders. The two version counters steer the outcome: a
 * folder whose localVersion is ahead of its cloudVersion holds changes the backend has not
 * confirmed, and keeps its own values. Several tests look at both the service's list and the
 * context's stored folders, because a merge has to keep the two in step.
 */
#include "support/FolderServiceFixture.h"

#include "app/backend/ConvexFolders.h"
#include "platform/Clock.h"
#include "server/ServerDatabase.h"

#include <string>

namespace {
FolderResponse entry(const std::optional<QString> &swiftDataId, const QString &name,
                     std::optional<double> deletedAt = std::nullopt)
{
    FolderResponse response;
    // Differs from swiftDataId on purpose: folders are matched by swiftDataId, never by the
    // backend's row id.
    response._id = QStringLiteral("remote-") + name;
    response.swiftDataId = swiftDataId;
    response.userId = QStringLiteral("user_folders");
    response.name = name;
    response.color = QStringLiteral("red");
    response.deletedAt = deletedAt;
    return response;
}

// Sorted by name, so expected lists must be alphabetical, whatever order the service keeps.
QStringList names(const QList<Folder *> &folders)
{
    QStringList found;
    for (const Folder *folder : folders)
        found << folder->name();
    found.sort();
    return found;
}
} // namespace

class FolderCloudMergeTest : public FolderServiceFixture
{
protected:
    void putRemote(const QUuid &id, const QString &name, const QString &color, const QUuid &parent, qint64 order)
    {
        // A root folder is sent with no parent at all, not with the text of a null UUID, which
        // would look like a link to a folder.
        const std::optional<QString> parentText =
            parent.isNull() ? std::nullopt : std::optional<QString>(Uuid::text(parent));
        runTask(ConvexFolders::upsertFolder(*convex, Uuid::text(id), name, color, parentText, order));
    }
};

TEST_F(FolderCloudMergeTest, aFolderOnlyTheBackendKnowsIsInsertedAsReceived)
{
    const QUuid teal = Uuid::random();
    const QUuid odd = Uuid::random();
    putRemote(teal, QStringLiteral("Teal"), QStringLiteral("teal"), {}, 3);
    putRemote(odd, QStringLiteral("Odd"), QStringLiteral("magenta"), {}, 4);

    runTask(service->syncFromCloud());

    ASSERT_EQ(names(service->rootFolders()), (QStringList{QStringLiteral("Odd"), QStringLiteral("Teal")}));
    // The service orders by sortOrder, not by name: Teal with 3 comes before Odd with 4, although
    // the sorted names above start with Odd.
    const Folder *folder = service->rootFolders()[0];
    EXPECT_EQ(folder->id(), teal);
    EXPECT_EQ(folder->userId(), user());
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("teal"));
    EXPECT_EQ(folder->sortOrder(), 3);
    // Equal counters mark the folder as settled; a localVersion ahead of cloudVersion would make
    // it look unsent.
    EXPECT_EQ(folder->localVersion(), 1);
    EXPECT_EQ(folder->cloudVersion(), 1);
    // "magenta" is not a colour the app knows. On insert it is replaced by indigo, while a folder
    // already held keeps the text as received.
    EXPECT_EQ(service->rootFolders()[1]->colorRaw(), QStringLiteral("indigo")) << "a new folder gets a real colour";
    EXPECT_FALSE(context().hasChanges()) << "saved";
}

TEST_F(FolderCloudMergeTest, aKnownFolderTakesTheBackendsValuesAndKeepsItsOwnCounters)
{
    // Installed before the folders are made, so their updatedAt comes from this clock. Moving it
    // on by a minute before the sync would expose a merge that stamps updatedAt.
    ManualClock clock;
    ScopedClock useClock(clock);
    Folder *parent = storedFolder(QStringLiteral("Parent"));
    Folder *folder = storedFolder(QStringLiteral("Old name"));
    // Equal counters mean nothing is unsent, so the backend's values may be taken. Using 4 rather
    // than 1 shows up a merge that resets or raises them.
    folder->setLocalVersion(4);
    folder->setCloudVersion(4);
    // Never put on the backend: being absent from the list must not count as deleted.
    Folder *localOnly = storedFolder(QStringLiteral("Not uploaded yet"));
    context().save();
    const QDateTime updated = folder->updatedAt();
    putRemote(parent->id(), QStringLiteral("Parent"), QStringLiteral("blue"), {}, 0);
    putRemote(folder->id(), QStringLiteral("New name"), QStringLiteral("Magenta"), parent->id(), 7);
    clock.advance(60'000);

    runTask(service->syncFromCloud());

    EXPECT_EQ(folder->name(), QStringLiteral("New name"));
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("Magenta")) << "stored as received";
    // The unknown text stays in colorRaw, and only reading it as a colour falls back to indigo.
    EXPECT_EQ(folder->color(), FolderColor::indigo);
    EXPECT_EQ(folder->parentFolderId(), parent->id());
    EXPECT_EQ(folder->sortOrder(), 7);
    EXPECT_EQ(folder->updatedAt(), updated);
    EXPECT_EQ(folder->localVersion(), 4);
    EXPECT_EQ(folder->cloudVersion(), 4) << "still nothing to upload";
    EXPECT_EQ(service->children(parent->id()), QList<Folder *>{folder});
    EXPECT_TRUE(service->folders().contains(localOnly));
    // Parent, folder and localOnly: a fourth would mean a known folder was inserted again.
    EXPECT_EQ(context().fetch<Folder>().size(), 3);
}

// Before, the backend's id texts were compared as text: a lower-case id made a second copy of the folder
// and its parent link pointed nowhere.
TEST_F(FolderCloudMergeTest, idsFromTheBackendAreMatchedAsUuidsInEitherLetterCase)
{
    Folder *parent = storedFolder(QStringLiteral("Parent"));
    Folder *child = storedFolder(QStringLiteral("Child"));
    putRemote(parent->id(), QStringLiteral("Parent"), QStringLiteral("red"), {}, 0);
    // Written straight into the table, because putRemote sends ids just as Uuid::text forms them,
    // and here both the row's id and its parent link must be in lower case.
    server->core().database().exec(
        QStringLiteral("INSERT INTO document_folders (_id, swiftDataId, userId, name, color, parentFolderId, "
                       "sortOrder, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {QStringLiteral("row-child"), Uuid::text(child->id()).toLower(), userText, QStringLiteral("Child renamed"),
         QStringLiteral("red"), Uuid::text(parent->id()).toLower(), 1, 1.0, 1.0});

    runTask(service->syncFromCloud());

    EXPECT_EQ(context().fetch<Folder>().size(), 2);
    EXPECT_EQ(child->name(), QStringLiteral("Child renamed"));
    EXPECT_EQ(service->children(parent->id()), QList<Folder *>{child});
}

// Before, an entry the backend marks deleted was merged like any other: a folder deleted on another device
// came back.
TEST_F(FolderCloudMergeTest, entriesThatCannotBeMergedAreSkipped)
{
    storedFolder(QStringLiteral("Local"));
    // Each entry is merged on its own, so one case cannot hide another. The braced id comes from
    // QUuid::toString(), which adds braces by default; QUuid's own parser accepts that form, so
    // the merge has to be stricter than the parser.
    const struct
    {
        const char *why;
        FolderResponse entry;
    } cases[] = {
        {"no id", entry(std::nullopt, QStringLiteral("No id"))},
        {"not a UUID", entry(QStringLiteral("folder-7"), QStringLiteral("Bad id"))},
        {"braced UUID", entry(Uuid::random().toString(), QStringLiteral("Braced"))},
        {"deleted in the backend, unknown here", entry(Uuid::text(Uuid::random()), QStringLiteral("Deleted"), 1.7e12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        service->mergeCloudFolders({c.entry}, &context(), user());
        EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Local")});
    }
    EXPECT_EQ(context().fetch<Folder>().size(), 1);
}

TEST_F(FolderCloudMergeTest, oneIdListedTwiceGivesOneFolderWithTheLastValues)
{
    const QString id = Uuid::text(Uuid::random());
    // Neither entry is in the store beforehand, so the second must find the folder the first has
    // just inserted in the same merge.
    service->mergeCloudFolders({entry(id, QStringLiteral("First")), entry(id, QStringLiteral("Second"))}, &context(),
                               user());
    ASSERT_EQ(context().fetch<Folder>().size(), 1);
    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Second")});
}

TEST_F(FolderCloudMergeTest, anEmptyListChangesNoFolderButSavesAndReloads)
{
    Folder *folder = storedFolder(QStringLiteral("Kept"));
    // Left unsaved on purpose, so that a merge with nothing to do still has a change to save.
    folder->setName(QStringLiteral("Kept, renamed"));
    service->mergeCloudFolders({}, &context(), user());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Kept, renamed")});
}

TEST_F(FolderCloudMergeTest, aBackendThatDoesNotAnswerInTimeChangesNothing)
{
    Folder *folder = storedFolder(QStringLiteral("Local name"));
    putRemote(folder->id(), QStringLiteral("Backend name"), QStringLiteral("red"), {}, 0);
    putRemote(Uuid::random(), QStringLiteral("Backend only"), QStringLiteral("red"), {}, 1);
    // With a limit of zero the wait runs out before the backend can answer. This is a separate
    // service, so it needs its own configure call.
    auto impatient = makeService(std::chrono::milliseconds(0));
    impatient->configure(userText);

    runTask(impatient->syncFromCloud());

    // Neither the backend's new name nor its extra folder may appear.
    EXPECT_EQ(names(impatient->folders()), QStringList{QStringLiteral("Local name")});
}

TEST_F(FolderCloudMergeTest, aSyncWithoutUserDoesNothing)
{
    // Gives the backend something to deliver, so an empty store afterwards shows that the sync
    // stopped, not that there was nothing to fetch.
    putRemote(Uuid::random(), QStringLiteral("Backend only"), QStringLiteral("red"), {}, 0);
    service->setCurrentUserId({});
    runTask(service->syncFromCloud());
    EXPECT_TRUE(context().fetch<Folder>().isEmpty());
}

namespace {
struct LocalStateCase
{
    const char *name;
    // 1 therefore means settled, and 2 means one change not yet uploaded.
    qint64 localVersion;  ///< the local folder's; its cloudVersion is 1
    bool unsentDocument;  ///< a document of the user in it waits for upload
    bool deletedInBackend;
    bool folderStays;
    // Read only when the folder stays; the test returns before using it otherwise.
    bool takesBackendValues;
};

// An unsent rename guards against both overwriting and deletion. An unsent document guards only
// against deletion: without one it changes nothing, and the folder still takes the backend's name,
// colour and order.
const LocalStateCase localStateCases[] = {
    {"settledFolderIsOverwritten", 1, false, false, true, true},
    {"unsentRenameIsKept", 2, false, false, true, false},
    {"unsentDocumentDoesNotKeepBackendValuesOut", 1, true, false, true, true},
    {"deletionRemovesASettledFolder", 1, false, true, false, false},
    {"deletionKeepsAnUnsentRename", 2, false, true, true, false},
    {"deletionKeepsAFolderWithAnUnsentDocument", 1, true, true, true, false},
};
} // namespace

/// One backend entry for a folder we hold, against what the folder holds that the backend has not confirmed.
class FolderLocalStateTest : public FolderCloudMergeTest, public ::testing::WithParamInterface<LocalStateCase>
{};

// Before, a listed folder took the backend's values whatever it held, so a rename whose upload had failed
// was undone by the backend's older name; and a folder deleted on another device stayed here for good.
TEST_P(FolderLocalStateTest, unsentChangesWinOverTheBackendsEntry)
{
    const LocalStateCase &c = GetParam();
    Folder *folder = storedFolder(QStringLiteral("Local"), {}, 2);
    folder->setLocalVersion(c.localVersion);
    Folder *child = storedFolder(QStringLiteral("Child"), folder->id());
    Document *settled = storedDocument(QStringLiteral("Uploaded"), folder->id());
    // Marks the document as uploaded. Left as stored it would count as unsent and keep the folder
    // in the row that expects its removal.
    settled->setCloudVersion(settled->localVersion());
    // Belongs to another user and is not marked as uploaded, yet it must not hold back the
    // deletion: only the current user's documents count.
    Document *theirs = storedDocument(QStringLiteral("Someone else's"), folder->id(),
                                      deterministicUUID(QStringLiteral("other")));
    if (c.unsentDocument)
        storedDocument(QStringLiteral("Unsent"), folder->id());
    // Saved first, so the later check for pending changes speaks of the merge alone.
    context().save();
    FolderResponse backend = entry(Uuid::text(folder->id()), QStringLiteral("Backend"),
                                   c.deletedInBackend ? std::optional<double>(1.7e12) : std::nullopt);
    // Green and 9 differ from the local blue and 2, so it is visible which side won.
    backend.color = QStringLiteral("green");
    backend.sortOrder = 9;

    service->mergeCloudFolders({backend}, &context(), user());

    // Compares pointers only, so it is valid even if the merge deleted the folder. It is an ASSERT
    // because the checks below read through that pointer.
    ASSERT_EQ(service->folders().contains(folder), c.folderStays);
    EXPECT_EQ(context().fetch<Folder>().contains(folder), c.folderStays) << "and from the store";
    EXPECT_TRUE(service->folders().contains(child)) << "a subfolder has its own entry when deleted";
    // After a deletion these links name a folder that is gone; the merge leaves them as they are.
    EXPECT_EQ(child->parentFolderId(), folder->id());
    EXPECT_EQ(settled->folderId(), folder->id()) << "the document merge moves documents";
    EXPECT_EQ(theirs->folderId(), folder->id());
    EXPECT_FALSE(context().hasChanges());
    // The merge has removed the folder, so its pointer must not be read any further.
    if (!c.folderStays)
        return;
    if (c.takesBackendValues) {
        EXPECT_EQ(folder->name(), QStringLiteral("Backend"));
        EXPECT_EQ(folder->colorRaw(), QStringLiteral("green"));
        EXPECT_EQ(folder->sortOrder(), 9);
    } else {
        EXPECT_EQ(folder->name(), QStringLiteral("Local"));
        EXPECT_EQ(folder->colorRaw(), QStringLiteral("blue"));
        EXPECT_EQ(folder->sortOrder(), 2);
    }
    EXPECT_EQ(folder->localVersion(), c.localVersion);
    // The present rows expect 1 either way. A kept rename ends with localVersion 2 and
    // cloudVersion 1, so it still counts as unsent and can be uploaded later.
    EXPECT_EQ(folder->cloudVersion(), c.takesBackendValues ? c.localVersion : 1);
}

INSTANTIATE_TEST_SUITE_P(Entries, FolderLocalStateTest, ::testing::ValuesIn(localStateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderCloudMergeTest, aRenameWhoseUploadFailedSurvivesSyncsAndGoesUpWithTheUnsentFolders)
{
    Folder *folder = service->createFolder(QStringLiteral("Old"), FolderColor::red);
    // The first upload has to arrive before uploads are made to fail, or the backend would have no
    // older name to offer.
    ASSERT_TRUE(waitUntil([&] { return folder->cloudVersion() == 1; }));
    failUploads = true;
    service->updateFolder(folder, QStringLiteral("New"), FolderColor::green);

    runTask(service->syncFromCloud());
    EXPECT_EQ(folder->name(), QStringLiteral("New"));
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("green"));
    // Confirms that the sync really did bring the old name and the local one won.
    EXPECT_EQ(backendFolders().value(folder->id()).name, QStringLiteral("Old"));

    failUploads = false;
    service->uploadUnsentFolders();
    // Equal counters again show that the upload was confirmed; only then is the backend's copy
    // worth checking.
    ASSERT_TRUE(waitUntil([&] { return folder->cloudVersion() == folder->localVersion(); }));
    EXPECT_EQ(backendFolders().value(folder->id()).name, QStringLiteral("New"));
    // With the folder settled the merge takes the backend's values again, which by now hold the
    // new name.
    runTask(service->syncFromCloud());
    EXPECT_EQ(folder->name(), QStringLiteral("New"));
}

TEST_F(FolderCloudMergeTest, aFolderDeletedOnAnotherDeviceGoesAtTheNextSync)
{
    Folder *doomed = service->createFolder(QStringLiteral("Deleted elsewhere"), FolderColor::red);
    Folder *kept = service->createFolder(QStringLiteral("Kept"), FolderColor::red);
    // Both must be settled first: a folder with unsent changes would survive the deletion.
    ASSERT_TRUE(waitUntil([&] { return doomed->cloudVersion() == 1 && kept->cloudVersion() == 1; }));
    // Goes to the backend directly, past the service, as a deletion from another device would.
    runTask(ConvexFolders::deleteFolder(*convex, Uuid::text(doomed->id())));
    runTask(ConvexFolders::deleteFolder(*convex, Uuid::text(Uuid::random()))); // one this device never had

    // A folder merely missing from the list would stay, so the deletion has to arrive as an entry
    // marked deleted. The one for the unknown id must not create a folder.
    runTask(service->syncFromCloud());

    // The deleted folder's pointer is not used from here on; comparing with the kept one alone is
    // enough.
    EXPECT_EQ(service->folders(), QList<Folder *>{kept});
    EXPECT_EQ(context().fetch<Folder>(), QList<Folder *>{kept});
}
