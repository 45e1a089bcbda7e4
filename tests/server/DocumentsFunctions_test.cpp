/*
 * Exercises the backend's document functions end to end: storing, listing, deleting, searching and
 * live subscription. Tests build an argument object with document(), send it as one of two users
 * through the fixture, then read the result back with documents(), with an error text or with SQL
 * on the database itself. Timestamps are exact because they come from the fixture's clock, which
 * stands at startMs until a test advances it. Conflict rules are driven by a table of cases run
 * through one parameterised test. A separate test without the fixture compares the registered
 * functions with the tables they declare.
 */
#include "ModuleFunctionsFixture.h"

#include "server/FunctionRegistry.h"
#include "server/modules/Modules.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
// Kept in upper case because that is the form the server stores and returns. Tests send toLower()
// of this id to show that both spellings name the same document.
const QString docA = QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223");
const QString docB = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
const QString folderX = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Builds arguments that the upsert accepts as they stand. The optional folderId, context and
// baseVersion are left out, so a test that needs them inserts them. The version is a double so
// that values such as 2.5 and -1 can be sent as well.
QJsonObject document(const QString &id, const QString &title = QStringLiteral("Notes"), double version = 1)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("content"), QStringLiteral("# Notes\nBody")},
            {QStringLiteral("folderPath"), QStringLiteral("/")},
            {QStringLiteral("version"), version},
            {QStringLiteral("suggestionsDisabled"), false}};
}
} // namespace

class DocumentsFunctions : public ModuleFunctionsTest
{
protected:
    QJsonArray documents(const QString &user)
    {
        return query(user, QStringLiteral("documents:getDocuments")).toArray();
    }
    void upsert(const QString &user, const QJsonObject &args)
    {
        mutate(user, QStringLiteral("documents:upsertDocument"), args);
    }
    void remove(const QString &user, const QString &id)
    {
        mutate(user, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("uuid"), id}});
    }
    // Really runs the upsert and returns its error text, or "(no error)" when it was accepted. An
    // accepted call therefore changes the stored data just as upsert() does.
    QString upsertError(const QString &user, const QJsonObject &args)
    {
        return mutationError(user, QStringLiteral("documents:upsertDocument"), args);
    }

    // The raw SQL in the delete test repeats this text as ownerUserId, so the two must be kept in
    // step.
    const QString a = QStringLiteral("user_a");
    const QString b = QStringLiteral("user_b");
};

TEST_F(DocumentsFunctions, UpsertInsertsARecordShapedAsDocumentResponse)
{
    // The id goes in as lower case and is expected back as docA. Version 3 and the true flag below
    // differ from the helper's 1 and false, so the comparison shows that the sent values were
    // stored.
    QJsonObject args = document(docA.toLower(), QStringLiteral("Notes"), 3);
    args.insert(QStringLiteral("suggestionsDisabled"), true);
    upsert(a, args);

    const QJsonArray list = documents(a);
    // An assertion that ends the test, since the next line indexes the first element and needs it
    // to exist.
    ASSERT_EQ(list.size(), 1);
    QJsonObject record = list[0].toObject();
    // The server makes up the _id, so its value cannot be predicted. It is taken out and checked
    // for length only, which lets the rest be compared as one object; an extra or absent field
    // then fails the test too.
    const QString id = record.take(QStringLiteral("_id")).toString();
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(record, (QJsonObject{{QStringLiteral("swiftDataId"), docA},
                                   {QStringLiteral("userId"), a},
                                   {QStringLiteral("title"), QStringLiteral("Notes")},
                                   {QStringLiteral("content"), QStringLiteral("# Notes\nBody")},
                                   {QStringLiteral("folderPath"), QStringLiteral("/")},
                                   {QStringLiteral("version"), 3.0},
                                   {QStringLiteral("suggestionsDisabled"), true},
                                   {QStringLiteral("createdAt"), startMs},
                                   {QStringLiteral("updatedAt"), startMs}}))
        << json(record).toStdString();
    // Checks the written form besides the value: the double 3 has to be printed as 3, without a
    // fraction. The brackets belong to the expected text because json() writes the single value
    // inside a list.
    EXPECT_EQ(json(list[0].toObject().value(QStringLiteral("version"))), QStringLiteral("[3]"));
}

TEST_F(DocumentsFunctions, UpsertUpdatesTheSameRecordWithEveryField)
{
    QJsonObject first = document(docA);
    first.insert(QStringLiteral("folderId"), folderX.toLower());
    first.insert(QStringLiteral("context"), QStringLiteral("An essay for school"));
    upsert(a, first);
    const QJsonObject before = documents(a)[0].toObject();
    EXPECT_EQ(before.value(QStringLiteral("folderId")).toString(), folderX);
    EXPECT_EQ(before.value(QStringLiteral("context")).toString(), QStringLiteral("An essay for school"));

    // Separates the two timestamps. Without this step createdAt and updatedAt would both be
    // startMs, and the checks at the end could not tell an update from a fresh insert.
    clock.advance(60'000);
    // Carries neither folderId nor context, although the stored record has both. An upsert
    // replaces the whole record instead of merging into it, so both must be gone afterwards, while
    // _id and createdAt survive.
    QJsonObject second = document(docA, QStringLiteral("Renamed"), 2);
    second.insert(QStringLiteral("folderPath"), QStringLiteral("/School"));
    upsert(a, second);

    const QJsonArray list = documents(a);
    ASSERT_EQ(list.size(), 1);
    const QJsonObject after = list[0].toObject();
    EXPECT_EQ(after.value(QStringLiteral("_id")), before.value(QStringLiteral("_id")));
    EXPECT_EQ(after.value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(after.value(QStringLiteral("folderPath")).toString(), QStringLiteral("/School"));
    EXPECT_EQ(after.value(QStringLiteral("version")).toDouble(), 2.0) << "the version is stored as sent";
    EXPECT_FALSE(after.contains(QStringLiteral("folderId"))) << "a folder left out is no folder";
    EXPECT_FALSE(after.contains(QStringLiteral("context")));
    EXPECT_EQ(after.value(QStringLiteral("createdAt")).toDouble(), startMs);
    EXPECT_EQ(after.value(QStringLiteral("updatedAt")).toDouble(), startMs + 60'000);
}

TEST_F(DocumentsFunctions, GetDocumentsListsNewestUpdateFirst)
{
    upsert(a, document(docA, QStringLiteral("Older")));
    // Gives the two documents different update times, so the expected order does not hang on how a
    // tie is broken.
    clock.advance(1000);
    upsert(a, document(docB, QStringLiteral("Newer")));
    QJsonArray list = documents(a);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Newer"));

    clock.advance(1000);
    // The edit puts docA at startMs + 2000, ahead of docB at startMs + 1000. The order thus
    // follows the last update and not the creation.
    upsert(a, document(docA, QStringLiteral("Older, edited"), 2));
    list = documents(a);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Older, edited"));
}

TEST_F(DocumentsFunctions, UpsertChecksItsArguments)
{
    const QString prefix = QStringLiteral("documents:upsertDocument: ");
    // Each case starts from a valid set of arguments and spoils just one of them, so the error can
    // only come from that one.
    QJsonObject args = document(docA);
    args.remove(QStringLiteral("suggestionsDisabled"));
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("missing argument \"suggestionsDisabled\""));

    args = document(docA);
    args.insert(QStringLiteral("version"), QStringLiteral("3"));
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("argument \"version\" must be a number"));

    args = document(docA);
    // Null is not the same as left out: an optional argument is either absent or a string.
    args.insert(QStringLiteral("folderId"), QJsonValue::Null);
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("argument \"folderId\" must be a string"));

    args = document(docA);
    args.insert(QStringLiteral("deletedAt"), 5);
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("unknown argument \"deletedAt\""));

    EXPECT_EQ(upsertError(a, document(QStringLiteral("not-a-uuid"))),
              prefix + QStringLiteral("argument \"id\" must be a UUID text"));
    // The braced form holds a valid UUID but is refused, so ids have one accepted shape apart from
    // letter case.
    EXPECT_EQ(upsertError(a, document(QLatin1Char('{') + docA + QLatin1Char('}'))),
              prefix + QStringLiteral("argument \"id\" must be a UUID text"));

    args = document(docA);
    args.insert(QStringLiteral("folderId"), QStringLiteral("Folder 1"));
    EXPECT_EQ(upsertError(a, args), prefix + QStringLiteral("argument \"folderId\" must be a UUID text"));

    EXPECT_EQ(upsertError(a, document(docA, QStringLiteral("T"), 2.5)),
              prefix + QStringLiteral("argument \"version\" must be a whole number"));
    EXPECT_EQ(upsertError(a, document(docA, QStringLiteral("T"), -1)),
              prefix + QStringLiteral("argument \"version\" is out of range"));

    // Stands after all the refused calls, so a single check covers every one of them.
    EXPECT_TRUE(documents(a).isEmpty()) << "no failed upsert stored anything";
}

TEST_F(DocumentsFunctions, ContentIsCappedAtEightMebibytes)
{
    QJsonObject args = document(docA);
    // 8 * 1024 * 1024 is 8388608 letters of one UTF-8 byte each, which is exactly the limit and
    // still accepted.
    args.insert(QStringLiteral("content"), QString(8 * 1024 * 1024, u'a'));
    upsert(a, args);
    EXPECT_EQ(documents(a)[0].toObject().value(QStringLiteral("content")).toString().size(), 8 * 1024 * 1024);

    // Has the same 8388608 characters as before, but the last one takes two bytes in UTF-8, giving
    // 8388609. The refusal shows that the limit counts bytes and not characters. The version is
    // still 1, which for a changed text would be a conflict, so the expected message also shows
    // that the size is checked first.
    args.insert(QStringLiteral("content"), QString(8 * 1024 * 1024 - 1, u'a') + QStringLiteral("\u00e9"));
    EXPECT_EQ(upsertError(a, args),
              QStringLiteral("documents:upsertDocument: argument \"content\" is larger than 8 MiB"));
    EXPECT_EQ(documents(a)[0].toObject().value(QStringLiteral("content")).toString().size(), 8 * 1024 * 1024)
        << "the refused upsert changed nothing";
}

TEST_F(DocumentsFunctions, AnotherUserCanNeitherReadNorChangeTheDocument)
{
    upsert(a, document(docA, QStringLiteral("Private")));

    EXPECT_TRUE(documents(b).isEmpty());
    // An id belongs to the user who stored it first. The other user gets the answer for a document
    // that does not exist, and the lower case spelling below must not pass as a different, free
    // id.
    EXPECT_EQ(upsertError(b, document(docA, QStringLiteral("Hijacked"))), QStringLiteral("Document not found"));
    EXPECT_EQ(upsertError(b, document(docA.toLower(), QStringLiteral("Hijacked"))),
              QStringLiteral("Document not found"));
    remove(b, docA);

    const QJsonArray list = documents(a);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Private"));
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("userId")).toString(), a);
    // The query yields no row, hence an invalid value. Deleting an id that is stored for someone
    // else leaves no trace, unlike deleting an id that nobody has stored.
    EXPECT_FALSE(scalar(QStringLiteral("SELECT 1 FROM document_tombstones")).isValid())
        << "no tombstone for another user's document";
    upsert(a, document(docA, QStringLiteral("Still mine"), 2));
    EXPECT_EQ(documents(a)[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Still mine"));
}

TEST_F(DocumentsFunctions, DeleteRemovesTheDocumentAndItsCollaboratorsAndKeepsItDeleted)
{
    upsert(a, document(docA));
    upsert(a, document(docB));
    // One collaborator row for each document, so the checks below show that the deletion picks
    // rows by documentId: c1 goes with docA and c2 stays with docB.
    core->database().exec(QStringLiteral("INSERT INTO collaborators (_id, documentId, ownerUserId, email, permission, "
                                         "status, invitedAt) VALUES ('c1', ?, 'user_a', 'b@example.com', 'read', "
                                         "'pending', 1), ('c2', ?, 'user_a', 'b@example.com', 'read', 'pending', 1)"),
                          {docA, docB});
    // Moves the deletion to startMs + 10, so the tombstone's time can be told from the time of the
    // upserts.
    clock.advance(10);
    remove(a, docA.toLower());

    const QJsonArray list = documents(a);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("swiftDataId")).toString(), docB);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM collaborators WHERE documentId = ?"), {docA}).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM collaborators WHERE documentId = ?"), {docB}).toInt(), 1);
    QSqlQuery tombstone = core->database().exec(
        QStringLiteral("SELECT userId, deletedAt FROM document_tombstones WHERE swiftDataId = ?"), {docA});
    ASSERT_TRUE(tombstone.next());
    EXPECT_EQ(tombstone.value(0).toString(), a);
    EXPECT_EQ(tombstone.value(1).toDouble(), startMs + 10);

    // A late upsert of the deleted text (sent before the deletion, or retried) must not bring the document back.
    EXPECT_EQ(upsertError(a, document(docA, QStringLiteral("Late"))), QStringLiteral("(no error)"));
    // Only docB is left, although the late upsert reported success. It carried the same text as
    // the deleted document, so nothing was lost by dropping it; a different text would be answered
    // with an error.
    EXPECT_EQ(documents(a).size(), 1);

    clock.advance(10);
    remove(a, docA); // deleting again has no further effect
    // The second deletion runs at startMs + 20, yet there is still one tombstone and it keeps the
    // first time, startMs + 10.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM document_tombstones")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT deletedAt FROM document_tombstones")).toDouble(), startMs + 10);
}

TEST_F(DocumentsFunctions, DeletingAnUnsyncedIdKeepsItsLateUpsertOut)
{
    // Nothing is stored under this id, but the deletion still writes a tombstone for the caller.
    // That is what makes the upsert arriving afterwards vanish without being stored.
    remove(a, docA);
    EXPECT_EQ(scalar(QStringLiteral("SELECT userId FROM document_tombstones WHERE swiftDataId = ?"), {docA}).toString(),
              a);
    upsert(a, document(docA));
    EXPECT_TRUE(documents(a).isEmpty());
}

TEST_F(DocumentsFunctions, AnotherUsersTombstoneNeverSwallowsTheOwnersUpsert)
{
    remove(b, docA); // an id b never had: b may have deleted it before its first upload arrived
    // A tombstone counts only for the user who made it, so the one left by b does not stop a from
    // storing the same id.
    upsert(a, document(docA, QStringLiteral("Mine")));
    const QJsonArray list = documents(a);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Mine"));

    // b's tombstone still keeps b's own late upsert of that id out, without an error.
    EXPECT_EQ(upsertError(b, document(docA, QStringLiteral("Late"))), QStringLiteral("(no error)"));
    EXPECT_EQ(documents(a)[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Mine"));
    EXPECT_TRUE(documents(b).isEmpty());

    // a's deletion of the document a stranger had tombstoned before still leaves a's own tombstone.
    remove(a, docA);
    // One tombstone of b and one of a for the same id. If the table kept a single one per id, a's
    // deletion would go unrecorded and the late upsert below would bring the document back.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM document_tombstones WHERE swiftDataId = ?"), {docA}).toInt(),
              2);
    upsert(a, document(docA, QStringLiteral("Late")));
    EXPECT_TRUE(documents(a).isEmpty());
}

namespace {
/// An upsert of a document stored at version 3 with the text "Stored".
struct ConflictCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    const char *content;
    double version;
    // When empty, the argument is left out of the call altogether; it is not sent as null.
    std::optional<double> baseVersion;
    const char *error;   // "(no error)" when accepted
    double versionAfter; // the stored version afterwards
    bool takesFields;    // the title and the other fields are the upsert's afterwards
};

const QString storedText = QStringLiteral("Stored");
// Every row below is written relative to this 3, so changing it means working out each row's
// versions and outcome again.
constexpr double storedVersion = 3;
const char *const accepted = "(no error)";
const char *const changedElsewhere = "Document changed elsewhere";

// A changed text needs a version above 3 and, if a base is given, a base of exactly 3: version 4
// on base 2 is refused, and so is version 5 on base 4. The stored text is always accepted and the
// version never goes down: sending 1 leaves 3, sending 6 gives 6. Title and other fields are taken
// only when the version is newer and the base is absent or 3.
const ConflictCase conflictCases[] = {
    {"NewerVersion", "Edited", 4, std::nullopt, accepted, 4, true},
    {"NewerVersionOnTheStoredBase", "Edited", 4, 3, accepted, 4, true},
    {"SameVersion", "Edited", 3, std::nullopt, changedElsewhere, 3, false},
    {"OlderVersion", "Edited", 2, std::nullopt, changedElsewhere, 3, false},
    {"OlderBase", "Edited", 4, 2, changedElsewhere, 3, false},
    {"BaseAheadOfTheStoredVersion", "Edited", 5, 4, changedElsewhere, 3, false},
    // The same text is accepted whatever its base, but a rename or move made on the stored version stays.
    {"RetryOfTheStoredText", "Stored", 3, 2, accepted, 3, false},
    {"RetryWithAnOlderVersion", "Stored", 1, std::nullopt, accepted, 3, false},
    {"SameTextOnAnOlderBaseAtANewerVersion", "Stored", 6, 2, accepted, 6, false},
    {"SameTextAtANewerVersion", "Stored", 7, std::nullopt, accepted, 7, true},
    {"SameTextOnTheStoredBase", "Stored", 4, 3, accepted, 4, true},
};
} // namespace

// Adds the table row as a parameter to the document fixture, which TEST_P needs; the helpers and
// the fresh setup come from the base class.
class DocumentConflicts : public DocumentsFunctions, public ::testing::WithParamInterface<ConflictCase>
{
};

TEST_P(DocumentConflicts, ChangedTextMustBeBasedOnTheStoredVersion)
{
    const ConflictCase &c = GetParam();
    // Stored as "Before" and sent again as "After", so the title read back tells whose fields won.
    QJsonObject stored = document(docA, QStringLiteral("Before"), storedVersion);
    stored.insert(QStringLiteral("content"), storedText);
    upsert(a, stored);
    const QJsonObject before = documents(a)[0].toObject();

    clock.advance(1000);
    QJsonObject args = document(docA, QStringLiteral("After"), c.version);
    args.insert(QStringLiteral("content"), QString::fromUtf8(c.content));
    // Leaves the argument out for rows without a base, which is a case of its own and differs from
    // any number.
    if (c.baseVersion)
        args.insert(QStringLiteral("baseVersion"), *c.baseVersion);
    EXPECT_EQ(upsertError(a, args), QString::fromUtf8(c.error));

    const QJsonObject after = documents(a)[0].toObject();
    EXPECT_EQ(after.value(QStringLiteral("version")).toDouble(), c.versionAfter);
    if (QString::fromUtf8(c.error) == QLatin1String(accepted)) {
        // The answer names the version stored, which the client takes as confirmed.
        const QJsonValue answer = mutate(a, QStringLiteral("documents:upsertDocument"), args);
        // The answer comes from sending the same upsert a second time, which is a retry of the
        // text now stored and so is accepted again. The record in after was read before that
        // resend, so the checks below still describe the first call.
        EXPECT_EQ(answer.toObject().value(QStringLiteral("version")).toDouble(), c.versionAfter);
        EXPECT_EQ(after.value(QStringLiteral("content")).toString(), QString::fromUtf8(c.content));
        EXPECT_EQ(after.value(QStringLiteral("title")).toString(),
                  c.takesFields ? QStringLiteral("After") : QStringLiteral("Before"));
        // The update time moves only together with the fields. In the row that sends version 6 on
        // base 2, the version rises from 3 to 6 while updatedAt stays as it was.
        EXPECT_EQ(after.value(QStringLiteral("updatedAt")).toDouble(),
                  c.takesFields ? startMs + 1000 : before.value(QStringLiteral("updatedAt")).toDouble());
    } else {
        EXPECT_EQ(after, before) << "a refused upsert changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Upserts, DocumentConflicts, ::testing::ValuesIn(conflictCases),
                         [](const ::testing::TestParamInfo<ConflictCase> &info) { return info.param.name; });

TEST_F(DocumentsFunctions, BaseVersionIsCheckedLikeTheVersion)
{
    QJsonObject args = document(docA);
    args.insert(QStringLiteral("baseVersion"), QStringLiteral("1"));
    EXPECT_EQ(upsertError(a, args),
              QStringLiteral("documents:upsertDocument: argument \"baseVersion\" must be a number"));
    // Replaces the value of the same key, so the text "1" is gone and only the fraction is left to
    // complain about.
    args.insert(QStringLiteral("baseVersion"), 1.5);
    EXPECT_EQ(upsertError(a, args),
              QStringLiteral("documents:upsertDocument: argument \"baseVersion\" must be a whole number"));
    EXPECT_TRUE(documents(a).isEmpty());
}

TEST_F(DocumentsFunctions, DeleteChecksItsArgument)
{
    EXPECT_EQ(mutationError(a, QStringLiteral("documents:deleteDocumentByUUID"),
                            {{QStringLiteral("uuid"), QStringLiteral("x")}}),
              QStringLiteral("documents:deleteDocumentByUUID: argument \"uuid\" must be a UUID text"));
    // The call has both an unknown argument and an absent one; the expected text shows that the
    // absent one is reported.
    EXPECT_EQ(mutationError(a, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("id"), docA}}),
              QStringLiteral("documents:deleteDocumentByUUID: missing argument \"uuid\""));
    EXPECT_EQ(queryError(a, QStringLiteral("documents:getDocuments"), {{QStringLiteral("limit"), 5}}),
              QStringLiteral("documents:getDocuments: unknown argument \"limit\""));
}

TEST_F(DocumentsFunctions, SubscriptionGetsANewValueAfterAnUpsertOfItsUserOnly)
{
    auto delivered = subscribe(a, QStringLiteral("documents:getDocuments"));
    // Subscribing delivers the current value at once, even when it is an empty list. Deliveries
    // arrive asynchronously, so the test waits for a count and stops if it is not reached, before
    // indexing values.
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 1; }));
    EXPECT_EQ(delivered->values[0], QJsonValue(QJsonArray{}));

    settle();
    EXPECT_EQ(delivered->values.size(), 1) << "nothing changed, nothing delivered";

    upsert(a, document(docA));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 2; }));
    ASSERT_EQ(delivered->values[1].toArray().size(), 1);
    EXPECT_EQ(delivered->values[1].toArray()[0].toObject().value(QStringLiteral("swiftDataId")).toString(), docA);

    // None of the next four calls changes a's documents: another user's document, two writes of a
    // to other tables, and a refused upsert. They share one settle(), and the count must still be
    // 2 after it.
    upsert(b, document(docB));
    mutate(a, QStringLiteral("users:updateModelSettings"), {{QStringLiteral("suggestionsEnabled"), true}});
    mutate(a, QStringLiteral("documentFolders:upsertFolder"),
           {{QStringLiteral("swiftDataId"), folderX},
            {QStringLiteral("name"), QStringLiteral("F")},
            {QStringLiteral("color"), QStringLiteral("blue")},
            {QStringLiteral("sortOrder"), 0}});
    upsertError(b, document(docA)); // refused: changes nothing
    settle();
    EXPECT_EQ(delivered->values.size(), 2) << "no change of the caller's documents";

    clock.advance(1000);
    // The text is the one already stored, so the new title is taken only because version 2 is
    // newer than the stored 1. Without the higher version there might be no change to deliver.
    upsert(a, document(docA, QStringLiteral("Edited"), 2));
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 3; }));
    EXPECT_EQ(delivered->values[2].toArray()[0].toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Edited"));

    remove(a, docA);
    ASSERT_TRUE(waitUntil([&] { return delivered->values.size() == 4; }));
    EXPECT_EQ(delivered->values[3], QJsonValue(QJsonArray{}));
    EXPECT_TRUE(delivered->errors.isEmpty());
}

// Needs no database or user, since it only registers the modules and reads their specs. It walks
// the table below and not the registry, so a new function is covered once a row is added for it.
TEST(ModuleFunctionSpecs, ReadsAndWritesNameTheTablesEachFunctionTouches)
{
    FunctionRegistry registry;
    registerBackendModules(registry);
    struct Expected
    {
        const char *name;
        FunctionKind kind;
        QStringList tables; // reads of a query, writes of a mutation
    };
    const QList<Expected> expected = {
        {"users:ensureUser", FunctionKind::mutation, {"users"}},
        {"users:getModelSettings", FunctionKind::query, {"user_model_settings"}},
        {"users:updateModelSettings", FunctionKind::mutation, {"user_model_settings"}},
        {"users:getUserSummary", FunctionKind::query, {"user_summaries"}},
        {"documents:getDocuments", FunctionKind::query, {"documents"}},
        {"documents:searchDocuments", FunctionKind::query, {"documents"}},
        {"documents:upsertDocument", FunctionKind::mutation, {"documents", "document_tombstones"}},
        {"documents:deleteDocumentByUUID",
         FunctionKind::mutation,
         {"documents", "document_tombstones", "collaborators", "images", "image_blobs"}},
        {"documentFolders:getFolders", FunctionKind::query, {"document_folders"}},
        {"documentFolders:upsertFolder", FunctionKind::mutation, {"document_folders"}},
        {"documentFolders:deleteFolder", FunctionKind::mutation, {"document_folders"}},
        {"userMemories:createMemory", FunctionKind::mutation, {"user_memories"}},
        {"userMemories:getMemories", FunctionKind::query, {"user_memories"}},
        {"contextNodes:listChildren", FunctionKind::query, {"context_nodes"}},
        {"contextNodes:getByPath", FunctionKind::query, {"context_nodes"}},
        {"contextNodes:listByPrefix", FunctionKind::query, {"context_nodes"}},
        {"contextSearch:findRelated", FunctionKind::query, {"context_nodes"}},
        {"contextSearch:getProfileContext", FunctionKind::query, {"context_nodes", "user_summaries", "user_memories"}},
        {"systemPrompts:getActivePrompt", FunctionKind::query, {"system_prompts"}},
    };
    for (const Expected &function : expected) {
        const FunctionSpec *spec = registry.find(QLatin1String(function.name));
        // Ends the test when a name is not registered, because the lines below dereference the
        // spec.
        ASSERT_NE(spec, nullptr) << function.name;
        EXPECT_EQ(spec->kind, function.kind) << function.name;
        EXPECT_FALSE(spec->changesOverTime) << function.name;
        const QStringList &tables = function.kind == FunctionKind::query ? spec->reads : spec->writes;
        // Compares the lists as they are, so the order of the tables in a row matters as well as
        // their names.
        EXPECT_EQ(tables, function.tables) << function.name;
    }
}

TEST_F(DocumentsFunctions, AnotherTextForADeletedDocumentIsRefusedWhateverItsBase)
{
    QJsonObject stored = document(docA, QStringLiteral("Plan"), 3);
    stored.insert(QStringLiteral("content"), QStringLiteral("Stored"));
    upsert(a, stored);
    // The tombstone made here stays for all rows: no row stores anything or removes it, so their
    // order does not matter.
    remove(a, docA);
    struct Row
    {
        const char *name;
        std::optional<double> baseVersion;
        QString content;
        QString error;
    } rows[] = {
        {"a late upload of the deleted text", 3, QStringLiteral("Stored"), QStringLiteral("(no error)")},
        {"the deleted text without a base", std::nullopt, QStringLiteral("Stored"), QStringLiteral("(no error)")},
        {"an edit made on an older version", 1, QStringLiteral("Older edit"),
         QStringLiteral("Document deleted elsewhere")},
        {"an edit without a base version", std::nullopt, QStringLiteral("Edited"),
         QStringLiteral("Document deleted elsewhere")},
        {"an edit of the deleted version", 3, QStringLiteral("Edited on another device"),
         QStringLiteral("Document deleted elsewhere")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Version 4 is above the deleted 3, which would win against a stored document. Here it
        // never does: the outcome depends on the text alone, with the deleted text dropped quietly
        // and any other text in the rows answered with an error, so the sender learns that it was
        // not kept.
        QJsonObject late = document(docA, QStringLiteral("Plan"), 4);
        late.insert(QStringLiteral("content"), row.content);
        if (row.baseVersion)
            late.insert(QStringLiteral("baseVersion"), *row.baseVersion);
        EXPECT_EQ(upsertError(a, late), row.error);
        EXPECT_TRUE(documents(a).isEmpty()) << "a deleted document stays deleted";
    }
}

TEST_F(DocumentsFunctions, ADeletionIsRefusedWhenNewerTextExists)
{
    struct Row
    {
        const char *name;
        std::optional<double> madeOn;
        QString error;
    } rows[] = {
        {"made on the stored version", 3, QStringLiteral("(no error)")},
        {"made on a newer version", 5, QStringLiteral("(no error)")},
        {"made without a version", std::nullopt, QStringLiteral("(no error)")},
        {"made on an older version", 2, QStringLiteral("Document changed elsewhere")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject stored = document(docB, QStringLiteral("Plan"), 3);
        upsert(a, stored);
        QJsonObject deletion{{QStringLiteral("uuid"), docB}};
        if (row.madeOn)
            deletion.insert(QStringLiteral("version"), *row.madeOn);
        EXPECT_EQ(mutationError(a, QStringLiteral("documents:deleteDocumentByUUID"), deletion), row.error);
        const bool deleted = row.error == QStringLiteral("(no error)");
        EXPECT_EQ(documents(a).size(), deleted ? 0 : 1);
        // Leaves no tombstone when refused; the next row starts from a stored document again.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM document_tombstones WHERE swiftDataId = ?"), {docB})
                      .toInt(),
                  deleted ? 1 : 0);
        // Clears the way for the next row. With the tombstone still there, the next upsert would
        // be dropped without an error and there would be no document to delete.
        core->database().exec(QStringLiteral("DELETE FROM document_tombstones"));
    }
}

namespace {
// Works on its own copy, so the object passed in stays as it was. Inside this function the
// parameter hides the document() helper.
QJsonObject withText(QJsonObject document, const QString &content)
{
    document.insert(QStringLiteral("content"), content);
    return document;
}

// The words travel as one string that holds a JSON list, not as a JSON array, so callers pass text
// such as ["lantern"].
QJsonObject searchArgs(const QString &words)
{
    return {{QStringLiteral("words"), words}};
}
} // namespace

TEST_F(DocumentsFunctions, SearchFindsTheCallersMatchesNewestFirstWithoutTheirTexts)
{
    const QString docC = QStringLiteral("C0FFEE00-1234-4567-89AB-CDEF01234567");
    upsert(a, withText(document(docA, QStringLiteral("Harbour lanterns")), QStringLiteral("Nothing here")));
    clock.advance(1000);
    upsert(a, withText(document(docB, QStringLiteral("Errands")), QStringLiteral("Buy ÖL and a LANTERN")));
    clock.advance(1000);
    upsert(a, withText(document(docC, QStringLiteral("Unrelated")), QStringLiteral("Stars")));
    // Matches in both title and text but belongs to b, so it must not show up in a's result.
    upsert(b, withText(document(QStringLiteral("D0D0D0D0-1234-4567-89AB-CDEF01234567"), QStringLiteral("Lantern")),
                       QStringLiteral("lantern")));

    const QJsonArray found =
        query(a, QStringLiteral("documents:searchDocuments"), searchArgs(QStringLiteral(R"(["lantern","öl"])")))
            .toArray();
    ASSERT_EQ(found.size(), 2) << json(found).toStdString();
    const QJsonObject errands = found[0].toObject();
    EXPECT_EQ(errands.value("swiftDataId"), docB);
    EXPECT_EQ(errands.value("title"), QStringLiteral("Errands"));
    EXPECT_EQ(errands.value("updatedAt"), startMs + 1000);
    // Holds positions in the list of words searched for: 0 is "lantern" and 1 is "öl", both found
    // in "Buy ÖL and a LANTERN".
    EXPECT_EQ(errands.value("contentMatches"), (QJsonArray{0, 1})) << "case is ignored beyond ASCII too";
    EXPECT_FALSE(errands.contains("content"));
    // A title that holds a word is a candidate even when the text does not: the caller scores title words.
    EXPECT_EQ(found[1].toObject().value("swiftDataId"), docA);
    // Found through "lanterns" in its title, which contains the word "lantern". Its text holds
    // neither word, so the list of positions is empty.
    EXPECT_EQ(found[1].toObject().value("contentMatches"), QJsonArray());
}

TEST_F(DocumentsFunctions, SearchTakesAListOfWordsOnly)
{
    const QString refusal = QStringLiteral("documents:searchDocuments: words must be a JSON list of at most 64 texts");
    QStringList many;
    // Makes the words w0 to w64, which is 65 and so one more than the limit.
    for (int i = 0; i < 65; ++i)
        many << QStringLiteral("\"w%1\"").arg(i);
    // Four ways to be wrong share one message: no JSON at all, an object, a list with a number in
    // it, and a list that is too long.
    for (const QString &words : {QStringLiteral("lantern"), QStringLiteral(R"({"a":1})"), QStringLiteral("[1]"),
                                 u'[' + many.join(u',') + u']'})
        EXPECT_EQ(queryError(a, QStringLiteral("documents:searchDocuments"), searchArgs(words)), refusal)
            << words.toStdString();
    // An empty list is a valid request and answers with an empty array, not with the refusal.
    EXPECT_EQ(query(a, QStringLiteral("documents:searchDocuments"), searchArgs(QStringLiteral("[]"))), QJsonArray());
}
