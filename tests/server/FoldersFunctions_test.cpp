/*
 * Exercises the documentFolders functions of the backend and compares what getFolders then
 * returns. The tests set the state through upsertFolder or deleteFolder, move the fixture's clock
 * where times matter, and read the caller's list back. The list comes ordered by sortOrder, so
 * records are picked by position. A deletion is a mark that wins over later upserts and belongs to
 * one user, which is why the tests act as two users.
 */
#include "ModuleFunctionsFixture.h"

#include <gtest/gtest.h>

namespace {
// The ids are written in capitals because the backend returns them so: a folder sent with
// folderA.toLower() comes back with folderA. Tests send the lower-case form to check that both
// spellings name one folder.
const QString folderA = QStringLiteral("AAAAAAAA-1111-4111-8111-111111111111");
const QString folderB = QStringLiteral("BBBBBBBB-2222-4222-8222-222222222222");

// Holds the arguments upsertFolder requires and leaves out the optional parentFolderId; tests add,
// replace or remove members for the other cases. sortOrder is a double so that a fraction such as
// 1.5 can be sent and refused.
QJsonObject folder(const QString &id, const QString &name, double sortOrder = 0)
{
    return {{QStringLiteral("swiftDataId"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("color"), QStringLiteral("#FF6B6B")},
            {QStringLiteral("sortOrder"), sortOrder}};
}
} // namespace

class FoldersFunctions : public ModuleFunctionsTest
{
protected:
    QJsonArray folders(const QString &user)
    {
        return query(user, QStringLiteral("documentFolders:getFolders")).toArray();
    }
    void upsert(const QString &user, const QJsonObject &args)
    {
        mutate(user, QStringLiteral("documentFolders:upsertFolder"), args);
    }
    // Makes the same call as upsert() but returns the error text, or "(no error)" when the call
    // succeeds, so it also serves to check that an upsert is accepted.
    QString upsertError(const QString &user, const QJsonObject &args)
    {
        return mutationError(user, QStringLiteral("documentFolders:upsertFolder"), args);
    }
    void remove(const QString &user, const QString &id)
    {
        mutate(user, QStringLiteral("documentFolders:deleteFolder"), {{QStringLiteral("swiftDataId"), id}});
    }

    const QString a = QStringLiteral("user_a");
    const QString b = QStringLiteral("user_b");
};

TEST_F(FoldersFunctions, UpsertInsertsARecordShapedAsFolderResponse)
{
    EXPECT_EQ(folders(a), QJsonArray{});
    upsert(a, folder(folderA.toLower(), QStringLiteral("School"), 3));

    const QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 1);
    QJsonObject record = list[0].toObject();
    // The generated _id cannot be predicted: take() removes it after a check of its length, and
    // the rest is then compared as a whole, so an extra or a lost field fails the test too.
    EXPECT_EQ(record.take(QStringLiteral("_id")).toString().size(), 32);
    EXPECT_EQ(record, (QJsonObject{{QStringLiteral("swiftDataId"), folderA},
                                   {QStringLiteral("userId"), a},
                                   {QStringLiteral("name"), QStringLiteral("School")},
                                   {QStringLiteral("color"), QStringLiteral("#FF6B6B")},
                                   {QStringLiteral("sortOrder"), 3.0},
                                   {QStringLiteral("createdAt"), startMs},
                                   {QStringLiteral("updatedAt"), startMs}}))
        << json(record).toStdString();
}

// An upsert replaces the folder's fields as a whole and keeps its _id and createdAt, so leaving
// out the parent takes the folder out of it.
TEST_F(FoldersFunctions, UpsertUpdatesByIdAndKeepsTheParentAsSent)
{
    upsert(a, folder(folderA, QStringLiteral("Parent"), 0));
    QJsonObject child = folder(folderB, QStringLiteral("Child"), 1);
    child.insert(QStringLiteral("parentFolderId"), folderA.toLower());
    upsert(a, child);
    const QString childId = folders(a)[1].toObject().value(QStringLiteral("_id")).toString();

    // Moving the clock tells the two times apart: createdAt must stay at startMs while updatedAt
    // becomes startMs + 500.
    clock.advance(500);
    upsert(a, folder(folderB, QStringLiteral("Renamed"), -1));
    const QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 2);
    const QJsonObject renamed = list[0].toObject(); // sortOrder -1 comes first now
    EXPECT_EQ(renamed.value(QStringLiteral("_id")).toString(), childId);
    EXPECT_EQ(renamed.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
    EXPECT_FALSE(renamed.contains(QStringLiteral("parentFolderId"))) << "a parent left out is none";
    EXPECT_EQ(renamed.value(QStringLiteral("createdAt")).toDouble(), startMs);
    EXPECT_EQ(renamed.value(QStringLiteral("updatedAt")).toDouble(), startMs + 500);

    // With its first arguments the child returns to position 1, and its parent comes back in lower
    // case: unlike swiftDataId, this id is not turned into capitals.
    upsert(a, child);
    EXPECT_EQ(folders(a)[1].toObject().value(QStringLiteral("parentFolderId")).toString(), folderA.toLower());
}

// Each call breaks one rule and leaves the rest valid, so a message can be traced to its rule. The
// last check shows that no refused call stored a folder.
TEST_F(FoldersFunctions, UpsertChecksItsArguments)
{
    const QString prefix = QStringLiteral("documentFolders:upsertFolder: ");
    QJsonObject args = folder(folderA, QStringLiteral("F"));
    args.remove(QStringLiteral("color"));
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("missing argument \"color\""));
    args = folder(folderA, QStringLiteral("F"));
    args.insert(QStringLiteral("sortOrder"), QStringLiteral("1"));
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("argument \"sortOrder\" must be a number"));
    EXPECT_EQ(upsertError(a, folder(folderA, QStringLiteral("F"), 1.5)),
              prefix + QStringLiteral("argument \"sortOrder\" must be a whole number"));
    EXPECT_EQ(upsertError(a, folder(QStringLiteral("folder-1"), QStringLiteral("F"))),
              prefix + QStringLiteral("argument \"swiftDataId\" must be a UUID text"));
    args = folder(folderA, QStringLiteral("F"));
    // An explicit null is not the same as an argument left out: it is refused as a value that is
    // not a string.
    args.insert(QStringLiteral("parentFolderId"), QJsonValue::Null);
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("argument \"parentFolderId\" must be a string"));
    // The parent is the folder's own id in the other case, so the comparison has to ignore case to
    // catch it.
    args.insert(QStringLiteral("parentFolderId"), folderA.toLower());
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("a folder cannot be its own parent"));
    args = folder(folderA, QStringLiteral("F"));
    args.insert(QStringLiteral("userId"), b);
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("unknown argument \"userId\""));
    EXPECT_TRUE(folders(a).isEmpty());
}

// The upsert fails, and the deletion leaves no mark for either user. An id that nobody holds is
// treated differently: deleting it does record an entry for the caller.
TEST_F(FoldersFunctions, AnotherUserCanNeitherReadNorChangeTheFolder)
{
    upsert(a, folder(folderA, QStringLiteral("Mine")));
    EXPECT_TRUE(folders(b).isEmpty());
    EXPECT_EQ(upsertError(b, folder(folderA, QStringLiteral("Theirs"))), QStringLiteral("Folder not found"));
    remove(b, folderA);
    EXPECT_TRUE(folders(b).isEmpty()) << "no deleted entry for another user's folder";
    const QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));
    EXPECT_FALSE(list[0].toObject().contains(QStringLiteral("deletedAt")));
}

TEST_F(FoldersFunctions, DeleteMarksTheCallersFolderDeletedAndKeepsItDeleted)
{
    upsert(a, folder(folderA, QStringLiteral("One")));
    upsert(a, folder(folderB, QStringLiteral("Two"), 1));
    clock.advance(100);
    remove(a, folderA.toLower());

    // The deleted folder stays listed with the time of its deletion, so that other devices learn of it.
    QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 2);
    QJsonObject deleted = list[0].toObject();
    EXPECT_EQ(deleted.value(QStringLiteral("swiftDataId")).toString(), folderA);
    EXPECT_EQ(deleted.value(QStringLiteral("name")).toString(), QStringLiteral("One"));
    EXPECT_EQ(deleted.value(QStringLiteral("deletedAt")).toDouble(), startMs + 100);
    EXPECT_EQ(deleted.value(QStringLiteral("updatedAt")).toDouble(), startMs + 100);
    EXPECT_FALSE(list[1].toObject().contains(QStringLiteral("deletedAt"))) << "a live folder has no deletedAt";

    // A late upsert (sent before the deletion, or retried) is answered and changes nothing.
    clock.advance(100);
    // Were this upsert applied, the name would change and sortOrder 5 would move the folder behind
    // the other one, whose sortOrder is 1.
    EXPECT_EQ(upsertError(a, folder(folderA, QStringLiteral("Late"), 5)), QStringLiteral("(no error)"));
    remove(a, folderA); // deleting again keeps the first deletion
    list = folders(a);
    ASSERT_EQ(list.size(), 2);
    // The clock stands at startMs + 200 by now. The whole record is compared, so deletedAt and
    // updatedAt must both still hold startMs + 100.
    EXPECT_EQ(list[0].toObject(), deleted);

    EXPECT_EQ(mutationError(a, QStringLiteral("documentFolders:deleteFolder"), {{QStringLiteral("swiftDataId"), 5}}),
              QStringLiteral("documentFolders:deleteFolder: argument \"swiftDataId\" must be a string"));
}

// A deletion can reach the backend before the folder itself does. It is then recorded with filler
// values, so that the entry has the required fields of a folder and a later upsert finds the
// deletion.
TEST_F(FoldersFunctions, DeletingAnUnknownIdRecordsAnEntryTheClientCanDecode)
{
    clock.advance(100);
    remove(a, folderA);
    const QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 1);
    QJsonObject entry = list[0].toObject();
    EXPECT_EQ(entry.take(QStringLiteral("_id")).toString().size(), 32);
    EXPECT_EQ(entry, (QJsonObject{{QStringLiteral("swiftDataId"), folderA},
                                  {QStringLiteral("userId"), a},
                                  {QStringLiteral("name"), QString()},
                                  {QStringLiteral("color"), QStringLiteral("indigo")},
                                  {QStringLiteral("sortOrder"), 0},
                                  {QStringLiteral("createdAt"), startMs + 100},
                                  {QStringLiteral("updatedAt"), startMs + 100},
                                  {QStringLiteral("deletedAt"), startMs + 100}}))
        << json(entry).toStdString();

    // The folder's first upsert, arriving after its deletion, does not bring it back.
    upsert(a, folder(folderA, QStringLiteral("Late")));
    EXPECT_EQ(folders(a)[0].toObject().value(QStringLiteral("name")).toString(), QString());
}

// Deletion entries are kept per user: one id can be deleted for user_b and live for user_a.
// Otherwise the owner's first upsert would be swallowed as a late one.
TEST_F(FoldersFunctions, AnotherUsersDeletedEntryNeverBlocksTheOwnersFolder)
{
    remove(b, folderA);
    EXPECT_EQ(upsertError(a, folder(folderA, QStringLiteral("Mine"))), QStringLiteral("(no error)"));
    const QJsonArray list = folders(a);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));
    EXPECT_FALSE(list[0].toObject().contains(QStringLiteral("deletedAt")));

    // b's entry stays b's: b's late upsert is swallowed, and b's list shows only b's deletion.
    upsert(b, folder(folderA, QStringLiteral("Late")));
    const QJsonArray theirs = folders(b);
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_TRUE(theirs[0].toObject().contains(QStringLiteral("deletedAt")));
    EXPECT_EQ(folders(a)[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Mine"));
}

// Each delivery adds one full list to values: the first on subscribing, then one for each change
// of the caller's folders. The count therefore tells whether a change was delivered.
TEST_F(FoldersFunctions, SubscriptionFollowsTheCallersFolders)
{
    auto delivered = subscribe(a, QStringLiteral("documentFolders:getFolders"));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    upsert(a, folder(folderA, QStringLiteral("One")));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    EXPECT_EQ(delivered->values[1].toArray().size(), 1);
    upsert(b, folder(folderB, QStringLiteral("Other user's")));
    // No condition can wait for something that must not happen, so settle() gives a stray delivery
    // its chance before the count is compared again.
    settle();
    EXPECT_EQ(delivered->values.size(), 2);
    remove(a, folderA);
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 3; }));
    ASSERT_EQ(delivered->values[2].toArray().size(), 1);
    EXPECT_TRUE(delivered->values[2].toArray()[0].toObject().contains(QStringLiteral("deletedAt")));
}
