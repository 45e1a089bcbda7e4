/*
 * Checks what the typed service functions hand to the backend: the kind of call, the function's
 * name and the exact argument map. Most functions are rows of one table, which a single test walks
 * through, running each row and comparing the one call the fake backend recorded. Document uploads
 * have their own tests, because they take a document object, give back a version and may wait for
 * a login. The fake's replies are set up before a function runs. Throughout, no argument map and
 * an empty map count as different, and an optional value that is not given leaves its key out.
 */
#include "support/ServiceFixture.h"
#include "support/TestDocument.h"

#include "app/backend/ConvexContext.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "platform/backend/BackendClientError.h"

using Args = std::optional<QJsonObject>;
using Invoke = QCoro::Task<void> (*)(ConvexService &);

namespace {
// One service call and what the backend must see of it. The label goes into the trace, so a
// failure names its row.
struct CallRow
{
    const char *label;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Each gets the
    // service as its parameter and writes its values out in its body.
    Invoke invoke;
    const char *kind;
    const char *name;
    // With nullopt the function sends no map at all, while an engaged but empty object means that
    // an empty map is sent.
    Args args;
};

// Shared by the rows whose whole map is the document's id. Those rows must all call with "D1" for
// the comparison to hold.
const QJsonObject documentOnly{{"documentId", "D1"}};

// Builds the table. Functions that give back a value are wrapped in a coroutine that awaits them
// and drops the result, so that each row fits the Task<void> signature; the others return their
// task directly. Reads are expected as "subscribe" and plain writes as "mutation". Writes with an
// awaited value are "mutationWithResult", and the web search is an "action".
std::vector<CallRow> callRows()
{
    return {
        {"documents are read without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexDocuments::getDocuments(s); }, "subscribe",
         "documents:getDocuments", std::nullopt},
        {"delete by uuid",
         [](ConvexService &s) { return ConvexDocuments::deleteDocumentByUUID(s, QStringLiteral("U1")); }, "mutation",
         "documents:deleteDocumentByUUID", QJsonObject{{"uuid", "U1"}}},
        {"user without full name",
         [](ConvexService &s) {
             // A missing full name leaves the key out altogether; a null under "fullName" would
             // fail the comparison.
             return ConvexUsers::ensureUser(s, QStringLiteral("user_1"), QStringLiteral("a@b.c"), std::nullopt);
         },
         "mutation", "users:ensureUser", QJsonObject{{"clerkId", "user_1"}, {"email", "a@b.c"}}},
        {"user with full name",
         [](ConvexService &s) {
             // The counterpart to the row above: the same call with a name adds the "fullName" key
             // and changes nothing else.
             return ConvexUsers::ensureUser(s, QStringLiteral("user_1"), QStringLiteral("a@b.c"),
                                            QStringLiteral("Ann Lee"));
         },
         "mutation", "users:ensureUser",
         QJsonObject{{"clerkId", "user_1"}, {"email", "a@b.c"}, {"fullName", "Ann Lee"}}},
        {"model settings are read without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexModels::getModelSettings(s); }, "subscribe",
         "users:getModelSettings", std::nullopt},
        {"model settings with only suggestions off",
         [](ConvexService &s) { return ConvexModels::updateModelSettings(s, std::nullopt, std::nullopt, false); },
         "mutation", "users:updateModelSettings", QJsonObject{{"suggestionsEnabled", false}}},
        {"model settings with nothing still send a map",
         [](ConvexService &s) {
             // With nothing to change, the function still sends an empty map. This is where
             // nullopt and QJsonObject{} must not be mixed up.
             return ConvexModels::updateModelSettings(s, std::nullopt, std::nullopt, std::nullopt);
         },
         "mutation", "users:updateModelSettings", QJsonObject{}},
        {"folders are read without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexFolders::getFolders(s); }, "subscribe",
         "documentFolders:getFolders", std::nullopt},
        {"folder without parent",
         [](ConvexService &s) {
             // Without a parent there is no "parentFolderId" key. The folder's id travels as
             // "swiftDataId", and the sort order 3 as the number 3.0.
             return ConvexFolders::upsertFolder(s, QStringLiteral("F1"), QStringLiteral("Work"), QStringLiteral("blue"),
                                                std::nullopt, 3);
         },
         "mutation", "documentFolders:upsertFolder",
         QJsonObject{{"swiftDataId", "F1"}, {"name", "Work"}, {"color", "blue"}, {"sortOrder", 3.0}}},
        {"folder with parent",
         [](ConvexService &s) {
             // A sort order of 0 is a real position and has to be sent, so it must not be treated
             // as a missing value.
             return ConvexFolders::upsertFolder(s, QStringLiteral("F2"), QStringLiteral("Sub"), QStringLiteral("red"),
                                                QStringLiteral("F1"), 0);
         },
         "mutation", "documentFolders:upsertFolder",
         QJsonObject{
             {"swiftDataId", "F2"}, {"name", "Sub"}, {"color", "red"}, {"sortOrder", 0.0}, {"parentFolderId", "F1"}}},
        {"delete folder", [](ConvexService &s) { return ConvexFolders::deleteFolder(s, QStringLiteral("F1")); },
         "mutation", "documentFolders:deleteFolder", QJsonObject{{"swiftDataId", "F1"}}},
        {"memory without confidence and source",
         [](ConvexService &s) {
             // The two empty braces are the unset confidence and source, and neither may show up
             // as a key.
             return ConvexUsers::createMemory(
                 s, {MemoryInput{QStringLiteral("Likes tea"), QStringLiteral("preference"), {}, {}}});
         },
         "mutation", "userMemories:createMemory", QJsonObject{{"content", "Likes tea"}, {"type", "preference"}}},
        {"memory with confidence and source",
         [](ConvexService &s) {
             // The same function with both optional values set: 0.5 goes under "confidence" and
             // "D9" under "sourceDocumentId".
             return ConvexUsers::createMemory(
                 s, {MemoryInput{QStringLiteral("Likes tea"), QStringLiteral("fact"), 0.5, QStringLiteral("D9")}});
         },
         "mutation", "userMemories:createMemory",
         QJsonObject{{"content", "Likes tea"}, {"type", "fact"}, {"confidence", 0.5}, {"sourceDocumentId", "D9"}}},
        {"user summary is read without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexUsers::getUserSummary(s); }, "subscribe",
         "users:getUserSummary", std::nullopt},
        {"memories with a limit only",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexUsers::getMemories(s, 10, std::nullopt); },
         "subscribe", "userMemories:getMemories", QJsonObject{{"limit", 10.0}}},
        {"memories of a type",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexUsers::getMemories(s, 2, QStringLiteral("fact")); },
         "subscribe", "userMemories:getMemories", QJsonObject{{"limit", 2.0}, {"type", "fact"}}},
        {"invitation keeps the address as typed",
         [](ConvexService &s) {
             // The address has blanks around it and mixed case, so trimming or lower-casing it on
             // this side would fail the row.
             return ConvexSharing::inviteCollaborator(s, QStringLiteral("D1"), QStringLiteral(" Ann@Example.COM "),
                                                      QStringLiteral("write"));
         },
         "mutation", "sharing:inviteCollaborator",
         QJsonObject{{"documentId", "D1"}, {"email", " Ann@Example.COM "}, {"permission", "write"}}},
        {"accept", [](ConvexService &s) { return ConvexSharing::acceptInvitation(s, QStringLiteral("D1")); },
         "mutation", "sharing:acceptInvitation", documentOnly},
        {"decline", [](ConvexService &s) { return ConvexSharing::declineInvitation(s, QStringLiteral("D1")); },
         "mutation", "sharing:declineInvitation", documentOnly},
        {"permission change",
         [](ConvexService &s) {
             // Three texts in a row are easy to swap, so each has its own value: document "D1",
             // collaborator "user_2", permission "read".
             return ConvexSharing::updateCollaboratorPermission(s, QStringLiteral("D1"), QStringLiteral("user_2"),
                                                                QStringLiteral("read"));
         },
         "mutation", "sharing:updateCollaboratorPermission",
         QJsonObject{{"documentId", "D1"}, {"collaboratorUserId", "user_2"}, {"permission", "read"}}},
        {"remove collaborator",
         [](ConvexService &s) {
             // Takes the same "collaboratorUserId" key as the permission change, but without a
             // permission.
             return ConvexSharing::removeCollaborator(s, QStringLiteral("D1"), QStringLiteral("user_2"));
         },
         "mutation", "sharing:removeCollaborator", QJsonObject{{"documentId", "D1"}, {"collaboratorUserId", "user_2"}}},
        {"leave", [](ConvexService &s) { return ConvexSharing::leaveDocument(s, QStringLiteral("D1")); }, "mutation",
         "sharing:leaveDocument", documentOnly},
        {"stop sharing", [](ConvexService &s) { return ConvexSharing::stopSharing(s, QStringLiteral("D1")); },
         "mutation", "sharing:stopSharing", documentOnly},
        {"shared by me without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexSharing::getSharedByMe(s); }, "subscribe",
         "sharing:getSharedByMe", std::nullopt},
        {"collaborators",
         [](ConvexService &s) -> QCoro::Task<void> {
             co_await ConvexSharing::getCollaborators(s, QStringLiteral("D1"));
         },
         "subscribe", "sharing:getCollaborators", documentOnly},
        {"shared document",
         [](ConvexService &s) -> QCoro::Task<void> {
             // Called through ConvexSharing, but the backend function belongs to the "documents"
             // group, not to "sharing".
             co_await ConvexSharing::getSharedDocument(s, QStringLiteral("D1"));
         },
         "subscribe", "documents:getSharedDocument", documentOnly},
        {"shared content on a base version",
         [](ConvexService &s) -> QCoro::Task<void> {
             // Base version 0 has to reach the backend as 0.0, and the title, which is not passed
             // here, must not appear in the map.
             co_await ConvexSharing::updateSharedContent(s, QStringLiteral("D1"), QStringLiteral("# Text"), 0);
         },
         "mutationWithResult", "documents:updateSharedContent",
         QJsonObject{{"documentId", "D1"}, {"content", "# Text"}, {"baseVersion", 0.0}}},
        {"shared content on a base version with a title",
         [](ConvexService &s) -> QCoro::Task<void> {
             // The title is the optional last argument. With it the map gains "title", next to
             // base version 7 sent as 7.0.
             co_await ConvexSharing::updateSharedContent(s, QStringLiteral("D1"), QStringLiteral("# Text"), 7,
                                                         QStringLiteral("Plan"));
         },
         "mutationWithResult", "documents:updateSharedContent",
         QJsonObject{{"documentId", "D1"}, {"content", "# Text"}, {"baseVersion", 7.0}, {"title", "Plan"}}},
        {"presence with only a cursor",
         [](ConvexService &s) {
             // Each presence value is optional by itself: a cursor at 42 sends just
             // "cursorPosition" beside the document's id, with no selection and no typing state.
             return ConvexSharing::updatePresence(s, QStringLiteral("D1"), 42, std::nullopt, std::nullopt,
                                                  std::nullopt);
         },
         "mutation", "presence:updatePresence", QJsonObject{{"documentId", "D1"}, {"cursorPosition", 42.0}}},
        {"presence with a selection",
         [](ConvexService &s) {
             // The bounds 3 and 9 differ, so a swap of start and end would be noticed. The unset
             // cursor leaves no key behind.
             return ConvexSharing::updatePresence(s, QStringLiteral("D1"), std::nullopt, 3, 9, std::nullopt);
         },
         "mutation", "presence:updatePresence",
         QJsonObject{{"documentId", "D1"}, {"selectionStart", 3.0}, {"selectionEnd", 9.0}}},
        {"presence not typing",
         [](ConvexService &s) {
             // False is a value to send, not a missing one; if it were dropped, the backend would
             // not hear that typing has stopped.
             return ConvexSharing::updatePresence(s, QStringLiteral("D1"), std::nullopt, std::nullopt, std::nullopt,
                                                  false);
         },
         "mutation", "presence:updatePresence", QJsonObject{{"documentId", "D1"}, {"isTyping", false}}},
        {"heartbeat", [](ConvexService &s) { return ConvexSharing::heartbeat(s, QStringLiteral("D1")); }, "mutation",
         "presence:heartbeat", documentOnly},
        {"leave presence", [](ConvexService &s) { return ConvexSharing::leavePresence(s, QStringLiteral("D1")); },
         "mutation", "presence:leaveDocument", documentOnly},
        {"children",
         [](ConvexService &s) -> QCoro::Task<void> {
             // The path goes out as "parentPath" here, while getByPath and findRelated send theirs
             // as "path".
             co_await ConvexContext::listChildren(s, QStringLiteral("/people"), 5);
         },
         "subscribe", "contextNodes:listChildren", QJsonObject{{"parentPath", "/people"}, {"limit", 5.0}}},
        {"node by path",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexContext::getByPath(s, QStringLiteral("/a/b")); },
         "subscribe", "contextNodes:getByPath", QJsonObject{{"path", "/a/b"}}},
        {"search sends its text, filtered before the limit",
         [](ConvexService &s) -> QCoro::Task<void> {
             // The search text comes first in the call and the path prefix second; the map must
             // put "notes" under "query" and "/work" under "pathPrefix". The text is sent along so
             // that the limit of 7 counts matches and not nodes that would be filtered out later.
             co_await ConvexContext::listByPrefix(s, QStringLiteral("notes"), QStringLiteral("/work"), 7);
         },
         "subscribe", "contextNodes:listByPrefix",
         QJsonObject{{"pathPrefix", "/work"}, {"limit", 7.0}, {"query", "notes"}}},
        {"related",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexContext::findRelated(s, QStringLiteral("/a"), 3); },
         "subscribe", "contextSearch:findRelated", QJsonObject{{"path", "/a"}, {"limit", 3.0}}},
        {"profile without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexContext::getProfileContext(s); }, "subscribe",
         "contextSearch:getProfileContext", std::nullopt},
        {"upload url without a map",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexModels::generateUploadUrl(s); },
         "mutationWithResult", "images:generateUploadUrl", std::nullopt},
        {"image url",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexModels::getImageUrl(s, QStringLiteral("I1")); },
         "subscribe", "images:getImageUrl", QJsonObject{{"imageId", "I1"}}},
        {"active prompt",
         [](ConvexService &s) -> QCoro::Task<void> {
             // The prompt is asked for by name, and that name is the whole map.
             co_await ConvexModels::getActivePrompt(s, QStringLiteral("agent"));
         },
         "subscribe", "systemPrompts:getActivePrompt", QJsonObject{{"name", "agent"}}},
        {"web search",
         [](ConvexService &s) -> QCoro::Task<void> { co_await ConvexModels::webSearch(s, QStringLiteral("tea"), 5); },
         "action", "llm:webSearch", QJsonObject{{"query", "tea"}, {"maxResults", 5.0}}},
    };
}
} // namespace

// Gives the fake backend a reply for each function in the table that awaits a result. A new row of
// that sort needs its reply added in SetUp().
class ConvexServiceArgumentsTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        // These subscriptions end without a value, which is enough for the awaiting rows to
        // finish, since the table compares what was sent and not what came back.
        for (const char *read : {"documents:getDocuments", "users:getModelSettings", "documentFolders:getFolders",
                                 "users:getUserSummary", "userMemories:getMemories", "sharing:getSharedByMe",
                                 "sharing:getCollaborators", "documents:getSharedDocument", "contextNodes:listChildren",
                                 "contextNodes:getByPath", "contextNodes:listByPrefix", "contextSearch:findRelated",
                                 "contextSearch:getProfileContext", "images:getImageUrl",
                                 "systemPrompts:getActivePrompt"})
            backend->endWithoutValue(QString::fromLatin1(read));
        // The functions behind these three names give back a value, so they get one. The rows drop
        // it again, so its content is not checked.
        backend->answer(QStringLiteral("documents:updateSharedContent"), 2);
        backend->answer(QStringLiteral("images:generateUploadUrl"), QStringLiteral("https://upload"));
        backend->answer(QStringLiteral("llm:webSearch"), QJsonObject{{"query", "tea"}, {"results", "1. Tea"}});
    }
};

TEST_F(ConvexServiceArgumentsTest, eachFunctionGetsExactlyItsArguments)
{
    for (const CallRow &row : callRows()) {
        SCOPED_TRACE(row.label);
        // The fixture is shared by all rows, so the calls of the row before have to go before
        // onlyCall() can pick out this row's call.
        backend->calls.clear();

        runTask(row.invoke(*service));

        const BackendCall call = onlyCall();
        EXPECT_EQ(call.kind, QLatin1String(row.kind));
        EXPECT_EQ(call.name, QLatin1String(row.name));
        // Compares the optionals as a whole: no map differs from an empty one, and an extra,
        // missing or renamed key fails as much as a wrong value.
        EXPECT_EQ(call.args, row.args);
    }
}

TEST_F(ConvexServiceArgumentsTest, documentWithoutFolderOrContextSendsNeither)
{
    // Written in lower case with braces here but expected in capitals without braces below, so the
    // test also fixes the form in which ids are sent.
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    // The null QUuid means no folder and nullopt means no context.
    TestDocument document(id, QStringLiteral("Draft"), QStringLiteral("/"), QUuid(), 3, std::nullopt, false);

    // The upload gives back the version it sent, here 3.
    EXPECT_EQ(runTask(ConvexDocuments::upsertDocument(*service, document.document(), QStringLiteral("# Draft"))), 3);

    const BackendCall call = onlyCall();
    EXPECT_EQ(call.name, QStringLiteral("documents:upsertDocument"));
    // The full map is compared, so a "folderId" or "context" key would fail the test even if it
    // held null. The extra parentheses keep the macro from splitting its argument at the commas
    // inside the braces.
    EXPECT_EQ(call.args, (QJsonObject{{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                      {"title", "Draft"},
                                      {"content", "# Draft"},
                                      {"folderPath", "/"},
                                      {"version", 3.0},
                                      {"baseVersion", 0.0},
                                      {"suggestionsDisabled", false}}));
}

TEST_F(ConvexServiceArgumentsTest, documentInAFolderWithContextSendsBoth)
{
    const QUuid folder = QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    // The document's id may be random because this test does not look at it. The folder's id is
    // fixed, so that its text can be compared.
    TestDocument document(QUuid::createUuid(), QStringLiteral("Notes"), QStringLiteral("/Work"), folder, 1,
                          QStringLiteral("meeting"), true);

    runTask(ConvexDocuments::upsertDocument(*service, document.document(), QStringLiteral("text")));

    const Args args = onlyCall().args;
    // Ends the test if no map was sent, because the lines below read through the optional.
    ASSERT_TRUE(args);
    EXPECT_EQ(args->value("folderId"), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(args->value("context"), QStringLiteral("meeting"));
    EXPECT_EQ(args->value("suggestionsDisabled"), true);
}

TEST_F(ConvexServiceArgumentsTest, aSaveDuringAuthenticationDoesNotSlipIntoTheUpload)
{
    TestDocument document(QUuid::createUuid(), QStringLiteral("Draft"), QStringLiteral("/"), QUuid(), 3,
                          std::nullopt, false);
    // Holds the login back so that the upload stops at its wait, which opens a gap between its
    // start and the sending.
    backend->holdLogins = true;
    // A QCoro task starts running when it is called, so the upload is already waiting at the login
    // when this line is done. What it needs from the document has to be copied before that wait.
    auto upload = ConvexDocuments::upsertDocument(*service, document.document(), QStringLiteral("old body"));

    document.edit(QStringLiteral("Renamed"), 4); // a later save while the login waits
    // Must come before runTask(), because the upload cannot finish while the login is held.
    backend->releaseLogins();

    EXPECT_EQ(runTask(std::move(upload)), 3); // the caller may mark version 3 synced, not 4
    const Args args = onlyCall().args;
    ASSERT_TRUE(args);
    // Title, body and version must come from the same moment. A map with "Renamed" or version 4
    // beside "old body" would describe a document that was never saved that way.
    EXPECT_EQ(args->value("title"), QStringLiteral("Draft"));
    EXPECT_EQ(args->value("content"), QStringLiteral("old body"));
    EXPECT_EQ(args->value("version"), 3.0);
}

TEST_F(ConvexServiceArgumentsTest, aFailedUploadSendsItsErrorUnchanged)
{
    // Sets the failure up before the upload starts, so that the mutation itself fails with this
    // exception.
    backend->fail(QStringLiteral("documents:upsertDocument"),
                  std::make_exception_ptr(BackendClientError(QStringLiteral("Version conflict"))));
    TestDocument document(QUuid::createUuid(), QStringLiteral("Draft"), QStringLiteral("/"), QUuid(), 3,
                          std::nullopt, false);

    // The text has to arrive word for word, with no prefix or rewording added on the way through
    // the service.
    EXPECT_EQ(failureOf(ConvexDocuments::upsertDocument(*service, document.document(), QStringLiteral("x"))),
              QStringLiteral("Version conflict"));
}
