#include "support/FolderServiceFixture.h"

#include "platform/Clock.h"
#include "server/ServerDatabase.h"

namespace {
FolderResponse entry(const std::optional<QString> &swiftDataId, const QString &name,
                     std::optional<double> deletedAt = std::nullopt)
{
    FolderResponse response;
    response._id = QStringLiteral("remote-") + name;
    response.swiftDataId = swiftDataId;
    response.userId = QStringLiteral("user_folders");
    response.name = name;
    response.color = QStringLiteral("red");
    response.deletedAt = deletedAt;
    return response;
}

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
        const std::optional<QString> parentText =
            parent.isNull() ? std::nullopt : std::optional<QString>(Uuid::text(parent));
        runTask(convex->upsertFolder(Uuid::text(id), name, color, parentText, order));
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
    const Folder *folder = service->rootFolders()[0];
    EXPECT_EQ(folder->id(), teal);
    EXPECT_EQ(folder->userId(), user());
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("teal"));
    EXPECT_EQ(folder->sortOrder(), 3);
    EXPECT_EQ(folder->localVersion(), 1);
    EXPECT_EQ(folder->cloudVersion(), 1);
    EXPECT_EQ(service->rootFolders()[1]->colorRaw(), QStringLiteral("indigo")) << "a new folder gets a real colour";
    EXPECT_FALSE(context().hasChanges()) << "saved";
}

TEST_F(FolderCloudMergeTest, aKnownFolderTakesTheBackendsValuesAndKeepsItsOwnCounters)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    Folder *parent = storedFolder(QStringLiteral("Parent"));
    Folder *folder = storedFolder(QStringLiteral("Old name"));
    folder->setLocalVersion(4);
    Folder *localOnly = storedFolder(QStringLiteral("Not uploaded yet"));
    context().save();
    const QDateTime updated = folder->updatedAt();
    putRemote(parent->id(), QStringLiteral("Parent"), QStringLiteral("blue"), {}, 0);
    putRemote(folder->id(), QStringLiteral("New name"), QStringLiteral("Magenta"), parent->id(), 7);
    clock.advance(60'000);

    runTask(service->syncFromCloud());

    EXPECT_EQ(folder->name(), QStringLiteral("New name"));
    EXPECT_EQ(folder->colorRaw(), QStringLiteral("Magenta")) << "stored as received";
    EXPECT_EQ(folder->color(), FolderColor::indigo);
    EXPECT_EQ(folder->parentFolderId(), parent->id());
    EXPECT_EQ(folder->sortOrder(), 7);
    EXPECT_EQ(folder->updatedAt(), updated);
    EXPECT_EQ(folder->localVersion(), 4);
    EXPECT_EQ(folder->cloudVersion(), 1);
    EXPECT_EQ(service->children(parent->id()), QList<Folder *>{folder});
    EXPECT_TRUE(service->folders().contains(localOnly));
    EXPECT_EQ(context().fetch<Folder>().size(), 3);
}

// Before, the backend's id texts were compared as text: a lower-case id made a second copy of the folder
// and its parent link pointed nowhere.
TEST_F(FolderCloudMergeTest, idsFromTheBackendAreMatchedAsUuidsInEitherLetterCase)
{
    Folder *parent = storedFolder(QStringLiteral("Parent"));
    Folder *child = storedFolder(QStringLiteral("Child"));
    putRemote(parent->id(), QStringLiteral("Parent"), QStringLiteral("red"), {}, 0);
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
// came back, or overwrote the local one.
TEST_F(FolderCloudMergeTest, entriesThatCannotBeMergedAreSkipped)
{
    Folder *local = storedFolder(QStringLiteral("Local"));
    const struct
    {
        const char *why;
        FolderResponse entry;
    } cases[] = {
        {"no id", entry(std::nullopt, QStringLiteral("No id"))},
        {"not a UUID", entry(QStringLiteral("folder-7"), QStringLiteral("Bad id"))},
        {"braced UUID", entry(Uuid::random().toString(), QStringLiteral("Braced"))},
        {"deleted in the backend", entry(Uuid::text(Uuid::random()), QStringLiteral("Deleted"), 1.7e12)},
        {"local folder deleted in the backend", entry(Uuid::text(local->id()), QStringLiteral("Gone"), 1.7e12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        service->mergeCloudFolders({c.entry}, &context(), user());
        EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Local")});
        EXPECT_EQ(local->cloudVersion(), 0);
    }
    EXPECT_EQ(context().fetch<Folder>().size(), 1);
}

TEST_F(FolderCloudMergeTest, oneIdListedTwiceGivesOneFolderWithTheLastValues)
{
    const QString id = Uuid::text(Uuid::random());
    service->mergeCloudFolders({entry(id, QStringLiteral("First")), entry(id, QStringLiteral("Second"))}, &context(),
                               user());
    ASSERT_EQ(context().fetch<Folder>().size(), 1);
    EXPECT_EQ(names(service->folders()), QStringList{QStringLiteral("Second")});
}

TEST_F(FolderCloudMergeTest, anEmptyListChangesNoFolderButSavesAndReloads)
{
    Folder *folder = storedFolder(QStringLiteral("Kept"));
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
    auto impatient = makeService(std::chrono::milliseconds(0));
    impatient->configure(userText);

    runTask(impatient->syncFromCloud());

    EXPECT_EQ(names(impatient->folders()), QStringList{QStringLiteral("Local name")});
    EXPECT_EQ(folder->cloudVersion(), 0);
}

TEST_F(FolderCloudMergeTest, aSyncWithoutUserDoesNothing)
{
    putRemote(Uuid::random(), QStringLiteral("Backend only"), QStringLiteral("red"), {}, 0);
    service->setCurrentUserId({});
    runTask(service->syncFromCloud());
    EXPECT_TRUE(context().fetch<Folder>().isEmpty());
}
