/*
 * Checks how the backend's JSON answers become typed records, and how some records are written
 * back as JSON. Short texts go through json() into a QJsonValue and then to fromJson(),
 * decodeList() or decodeOptional(); the tests look at the fields that come out, or at the
 * BackendClientError thrown for a value that does not fit. The last test also compares data
 * pointers, to see that repeated strings share one buffer.
 */
#include "app/backend/ContextResponses.h"
#include "app/backend/DocumentResponses.h"
#include "app/backend/FolderResponse.h"
#include "app/backend/ImageAndPromptResponses.h"
#include "app/backend/JsonFields.h"
#include "app/backend/SharingResponses.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {
/// Any JSON text, also a bare value.
QJsonValue json(const char *text)
{
    // QJsonDocument parses only an object or an array at the top, so the text is wrapped in an
    // array and its first element taken: null becomes [null] and comes back as a null value. A
    // text that does not parse gives an undefined value instead of an error.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Both records lack their closing brace, so that fields can be appended. The document has no
// version either: each use adds one, which keeps a row about another field to that field alone.
const char *const folder = R"({"_id":"f","userId":"u","name":"Work","color":"blue","sortOrder":2,"createdAt":1,"updatedAt":2)";
const char *const document = R"({"_id":"d","userId":"u","title":"T","content":"C","folderPath":"/","createdAt":1,"updatedAt":2)";

// The fields must start with a comma, or be empty to close the record as it is.
std::string withFields(const char *record, const char *fields)
{
    return std::string(record) + fields + "}";
}

// Drops the decoded record, as only a throw matters here; the common function type lets rows for
// different record types stand in one table.
template <typename T>
std::function<void(const QJsonValue &)> decodesAs()
{
    return [](const QJsonValue &value) { T::fromJson(value); };
}

template <typename T>
std::function<void(const QJsonValue &)> decodesAsList()
{
    return [](const QJsonValue &value) { decodeList<T>(value); };
}
} // namespace

// A missing or null optional field decodes, but one of the wrong type does not: swiftDataId may be
// null but not 4. JSON has a single number type, so version 3.0 is taken while 3.5 is refused. One
// bad folder fails its whole list; an empty list decodes, null in its place does not.
TEST(ResponseDecodingTest, requiredFieldsMustBeThereWithTheirTypeAndOptionalOnesMayBeMissingOrNull)
{
    struct Row
    {
        const char *label;
        std::string text;
        std::function<void(const QJsonValue &)> decode;
        bool decodes;
    } rows[] = {
        {"folder without swiftDataId", withFields(folder, ""), decodesAs<FolderResponse>(), true},
        {"folder with null swiftDataId", withFields(folder, R"(,"swiftDataId":null)"), decodesAs<FolderResponse>(), true},
        {"folder with numeric swiftDataId", withFields(folder, R"(,"swiftDataId":4)"), decodesAs<FolderResponse>(), false},
        {"folder without sortOrder",
         R"({"_id":"f","userId":"u","name":"W","color":"b","createdAt":1,"updatedAt":2})", decodesAs<FolderResponse>(),
         false},
        {"folder list with one bad folder",
         "[" + withFields(folder, "") + R"(,{"_id":"g"}])", decodesAsList<FolderResponse>(), false},
        {"empty list", "[]", decodesAsList<FolderResponse>(), true},
        {"null where a list is expected", "null", decodesAsList<FolderResponse>(), false},
        {"document with undeclared keys", withFields(document, R"(,"version":1,"colour":"red","extra":{"a":1})"),
         decodesAs<DocumentResponse>(), true},
        {"document with a whole double version", withFields(document, R"(,"version":3.0)"), decodesAs<DocumentResponse>(),
         true},
        {"document with a fractional version", withFields(document, R"(,"version":3.5)"), decodesAs<DocumentResponse>(),
         false},
        {"document with a text version", withFields(document, R"(,"version":"3")"), decodesAs<DocumentResponse>(), false},
        {"document with a null title",
         R"({"_id":"d","userId":"u","title":null,"content":"C","folderPath":"/","version":1,"createdAt":1,"updatedAt":2})",
         decodesAs<DocumentResponse>(), false},
        {"document with a boolean context", withFields(document, R"(,"version":1,"context":true)"),
         decodesAs<DocumentResponse>(), false},
        {"a text where a record is expected", R"("document")", decodesAs<DocumentResponse>(), false},
        {"context node with a numeric tag",
         R"({"_id":"n","userId":"u","path":"/a","nodeType":"note","title":"A","createdAt":1,"updatedAt":2,"metadata":{"tags":["a",2]}})",
         decodesAs<ContextNodeResponse>(), false},
        {"collaborator list without owner", R"({"collaborators":[]})", decodesAs<CollaboratorListResponse>(), false},
        {"presence with a fractional cursor",
         R"({"userId":"u","displayName":"A","color":"#fff","cursorPosition":1.5})", decodesAs<PresenceResponse>(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        if (row.decodes)
            EXPECT_NO_THROW(row.decode(json(row.text.c_str())));
        else
            EXPECT_THROW(row.decode(json(row.text.c_str())), BackendClientError);
    }
}

TEST(ResponseDecodingTest, absentOptionalFieldsAreEmptyAndPresentOnesKept)
{
    const FolderResponse withoutId = FolderResponse::fromJson(json(withFields(folder, R"(,"swiftDataId":null)").c_str()));
    EXPECT_EQ(withoutId.swiftDataId, std::nullopt);
    EXPECT_EQ(withoutId.parentFolderId, std::nullopt);

    const DocumentResponse doc = DocumentResponse::fromJson(
        json(withFields(document, R"(,"version":3,"folderId":"F","deletedAt":5.5,"suggestionsDisabled":true)").c_str()));
    EXPECT_EQ(doc.version, 3);
    // An optional equals a plain value only when it holds one, so these lines check presence too.
    // The fraction of deletedAt is kept, where a fractional version is refused.
    EXPECT_EQ(doc.folderId, QStringLiteral("F"));
    EXPECT_EQ(doc.deletedAt, 5.5);
    EXPECT_EQ(doc.suggestionsDisabled, true);
    EXPECT_EQ(doc.context, std::nullopt);
}

TEST(ResponseDecodingTest, versionsArriveAsIntegersInEveryRecord)
{
    EXPECT_EQ(DocumentContentUpdate::fromJson(json(R"({"content":"c","version":3,"updatedAt":1})")).version, 3);
    EXPECT_EQ(SharedDocumentContentResponse::fromJson(
                  json(R"({"title":"t","content":"c","version":3.0,"createdAt":1,"updatedAt":2,"ownerId":"o"})"))
                  .version,
              3);
    EXPECT_EQ(SystemPromptResponse::fromJson(json(R"({"_id":"p","name":"agent","prompt":"Be brief","version":3,)"
                                                  R"("isActive":true,"createdAt":1,"updatedAt":2})"))
                  .version,
              3);
}

TEST(ResponseDecodingTest, contextNodeMetadataIsANestedRecordOrAbsent)
{
    // Left open like the records above: the two braces after the tags close the metadata and then
    // the node.
    const char *const base = R"({"_id":"n","userId":"u","path":"/a","nodeType":"note","title":"A","createdAt":1,"updatedAt":2)";
    const ContextNodeResponse tagged =
        ContextNodeResponse::fromJson(json((std::string(base) + R"(,"metadata":{"tags":["x","y"]}})").c_str()));
    ASSERT_TRUE(tagged.metadata);
    EXPECT_EQ(tagged.metadata->tags, (QStringList{"x", "y"}));
    // Fields not sent inside the nested record are empty one by one; they do not make the metadata
    // itself absent.
    EXPECT_EQ(tagged.metadata->sourceType, std::nullopt);
    EXPECT_EQ(tagged.metadata->sourceId, std::nullopt);
    EXPECT_EQ(tagged.metadata->confidence, std::nullopt);

    const ContextNodeResponse bare = ContextNodeResponse::fromJson(json((std::string(base) + R"(,"metadata":null})").c_str()));
    EXPECT_EQ(bare.metadata, std::nullopt);
}

TEST(ResponseDecodingTest, optionalResultsAreAbsentForNull)
{
    // Null is a valid outcome here, unlike in decodeList(), which throws for it.
    EXPECT_EQ(decodeOptional<ImageUrlResponse>(QJsonValue(QJsonValue::Null)), std::nullopt);
    const auto image =
        decodeOptional<ImageUrlResponse>(json(R"({"url":"u","originalWidth":640,"originalHeight":480.5,"mimeType":"image/png"})"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalHeight, 480.5);
}

TEST(ResponseDecodingTest, aSharedDocumentTakesTheRequestedIdAndTheTopFolderWhenTheyAreMissing)
{
    // The answer carries neither an id nor a folder path: from() takes the id from its second
    // argument and falls back to the top folder. A createdAt of 500 is in milliseconds, half a
    // second past the epoch.
    const auto response = SharedDocumentContentResponse::fromJson(
        json(R"({"title":"t","content":"c","version":1,"createdAt":500,"updatedAt":1000,"ownerId":"o"})"));

    const SharedDocumentContent shared = SharedDocumentContent::from(response, QStringLiteral("D1"));

    EXPECT_EQ(shared.id, QStringLiteral("D1"));
    EXPECT_EQ(shared.folderPath, QStringLiteral("/"));
    EXPECT_EQ(shared.createdAt, QDateTime::fromMSecsSinceEpoch(500, Qt::UTC));
}

namespace {
struct AnswerFormCase
{
    const char *name;
    std::function<QJsonObject(const QJsonValue &)> readAndWrite; ///< reads the object, writes what it read
    const char *json;
    friend void PrintTo(const AnswerFormCase &c, std::ostream *out) { *out << c.name; }
};

template <typename Record>
AnswerFormCase answerForm(const char *name, const char *json)
{
    // The lambda hides the record type behind one function type, so collaborator lists and
    // presences share one suite.
    return {name, [](const QJsonValue &value) { return Record::fromJson(value).toJson(); }, json};
}

class AnswerForms : public ::testing::TestWithParam<AnswerFormCase>
{
};
} // namespace

// The answers of "sharing:getCollaborators" and "presence:getPresence" are written with the keys they are read by,
// absent optional fields left out, and read back the same.
TEST_P(AnswerForms, WriteWhatTheyReadUnderTheSameKeys)
{
    const QJsonObject object = json(GetParam().json).toObject();
    // Objects compare by keys and values, not by the order of the keys. A field written as null
    // though it was not read would count as an extra key and fail.
    EXPECT_EQ(GetParam().readAndWrite(object), object);
}

// Optional fields appear both present and missing: the second collaborator has no userId,
// displayName or acceptedAt. A false isTyping must still be written, as false is not absent, and
// the half millisecond in acceptedAt must survive.
INSTANTIATE_TEST_SUITE_P(
    , AnswerForms,
    ::testing::Values(
        answerForm<CollaboratorListResponse>(
            "collaboratorList",
            R"({"owner":{"userId":"o","email":"o@example.com","displayName":"Ann","isOwner":true},)"
            R"("collaborators":[{"id":"c1","userId":"u1","email":"bo@example.com","displayName":"Bo",)"
            R"("permission":"write","status":"accepted","invitedAt":1714564800000,"acceptedAt":1714564860000.5},)"
            R"({"id":"c2","email":"cy@example.com","permission":"read","status":"pending","invitedAt":1}]})"),
        answerForm<CollaboratorListResponse>(
            "collaboratorListOwnerWithoutName",
            R"({"owner":{"userId":"o","email":"o@example.com","isOwner":false},"collaborators":[]})"),
        answerForm<PresenceResponse>("presence", R"({"userId":"u1","displayName":"Bo","color":"#FF0000",)"
                                                 R"("cursorPosition":4,"selectionStart":1,"selectionEnd":3,"isTyping":false})"),
        answerForm<PresenceResponse>("presenceAbsentFieldsLeftOut",
                                     R"({"userId":"u1","displayName":"Bo","color":"#FF0000"})")),
    [](const ::testing::TestParamInfo<AnswerFormCase> &info) { return std::string(info.param.name); });

TEST(ResponseDecodingTest, aListsRepeatedOwnersAndFoldersAreHeldOnceAndEachRecordKeepsItsOwn)
{
    // More folders than the decoder keeps at a time, each coming back after others.
    constexpr int records = 300;
    // The remainders set how often a value comes back: 3 owners, 100 folders and, on odd records,
    // the ids F1 and F3. Record 5 has user-2, /folder 5 and F1.
    const auto owner = [](int i) { return QStringLiteral("user-%1").arg(i % 3); };
    const auto folderPath = [](int i) { return QStringLiteral("/folder %1").arg(i % 100); };
    QJsonArray list;
    for (int i = 0; i < records; ++i) {
        list.append(QJsonObject{{"_id", QStringLiteral("d%1").arg(i)},
                                {"userId", owner(i)},
                                {"title", "T"},
                                {"content", "C"},
                                {"folderPath", folderPath(i)},
                                {"folderId", i % 2 ? QJsonValue(QStringLiteral("F%1").arg(i % 4)) : QJsonValue()},
                                {"version", 1},
                                {"createdAt", 1},
                                {"updatedAt", 2}});
    }
    const QList<DocumentResponse> decoded = decodeList<DocumentResponse>(QJsonValue(list));
    ASSERT_EQ(decoded.size(), records);
    // Each record is checked against its own formula, so a string taken from another record shows
    // up, as does a folder id on an even record, which was sent null.
    for (int i = 0; i < records; ++i) {
        const DocumentResponse &doc = decoded.at(i);
        EXPECT_EQ(doc.userId, owner(i)) << i;
        EXPECT_EQ(doc.folderPath, folderPath(i)) << i;
        EXPECT_EQ(doc.folderId, i % 2 ? std::optional(QStringLiteral("F%1").arg(i % 4)) : std::nullopt) << i;
    }
    // Equal pointers mean that the strings share one buffer, not merely equal text. Records 0 and
    // 3 both belong to user-0, and records 1 and 5 both have F1, as 1 and 5 leave the remainder 1
    // by 4.
    EXPECT_EQ(decoded.at(3).userId.constData(), decoded.at(0).userId.constData());
    EXPECT_EQ(decoded.at(5).folderId->constData(), decoded.at(1).folderId->constData());
}
