/*
 * Checks what the Convex function groups hand back to their callers when the backend answers,
 * answers null, ends without a value, fails or stays silent. A test usually scripts the fixture's
 * backend under a function name such as "documents:getDocuments", then runs the returned task to
 * its end and compares the decoded value or the failure text. The script has to be in place before
 * the task runs. Several tests afterwards look at the recorded logins, function calls or last
 * subscription, to check what was sent and that the subscription was given back.
 */
#include "support/ServiceFixture.h"

#include "app/backend/ConvexContext.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "platform/backend/BackendClientError.h"

#include <QJsonArray>

namespace {
// Backend times are plain numbers of milliseconds since the epoch, so at(1500) is one and a half
// seconds after it. QDateTime compares instants, so an expectation holds whatever time zone the
// decoded value carries.
QDateTime at(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Id and path are derived from the title: node("Plan") has the id "n-Plan" and the path
// "/work/Plan", so different titles give different nodes.
QJsonObject node(const QString &title, const std::optional<QString> &content = std::nullopt)
{
    QJsonObject object{{"_id", "n-" + title}, {"userId", "u1"},    {"path", "/work/" + title},
                       {"nodeType", "note"},  {"title", title},    {"createdAt", 1.0},
                       {"updatedAt", 2.0},    {"metadata", QJsonObject{{"tags", QJsonArray{"a"}}}}};
    // Without content the key is left out altogether instead of being written as null or as empty
    // text. The search test relies on this to see std::nullopt.
    if (content)
        object.insert("content", *content);
    return object;
}

// The failure is packed as an exception pointer, so a test can hand it over before the call that
// will meet it. The text is read as Latin-1, so keep it to such characters.
std::exception_ptr backendFailure(const char *text)
{
    return std::make_exception_ptr(BackendClientError(QString::fromLatin1(text)));
}
} // namespace

class ConvexServiceReadsTest : public ServiceFixture
{};

// A subscription that ends before its first value is no error: list reads give an empty list, the
// others an empty optional. Each row therefore tests either isEmpty() or the negated optional.
TEST_F(ConvexServiceReadsTest, aReadThatEndsWithoutAValueGivesAnEmptyListOrNothing)
{
    struct Row
    {
        const char *function;
        // A plain function pointer takes only lambdas without captures, which is why the service
        // comes in as a parameter and is not taken from the fixture.
        bool (*readsNothing)(ConvexService &);
    } rows[] = {
        {"documents:getDocuments",
         [](ConvexService &s) { return runTask(ConvexDocuments::getDocuments(s)).isEmpty(); }},
        {"users:getModelSettings", [](ConvexService &s) { return !runTask(ConvexModels::getModelSettings(s)); }},
        {"documentFolders:getFolders",
         [](ConvexService &s) { return runTask(ConvexFolders::getFolders(s)).isEmpty(); }},
        {"users:getUserSummary", [](ConvexService &s) { return !runTask(ConvexUsers::getUserSummary(s)); }},
        {"userMemories:getMemories",
         [](ConvexService &s) { return runTask(ConvexUsers::getMemories(s, 5, {})).isEmpty(); }},
        {"sharing:getPendingInvitations",
         [](ConvexService &s) { return runTask(ConvexSharing::getPendingInvitations(s)).isEmpty(); }},
        {"documents:getSharedDocument",
         [](ConvexService &s) { return !runTask(ConvexSharing::getSharedDocument(s, "D1")); }},
        {"contextNodes:listByPrefix",
         [](ConvexService &s) { return runTask(ConvexContext::listByPrefix(s, "a", "/", 5)).isEmpty(); }},
        {"contextSearch:getProfileContext",
         [](ConvexService &s) { return !runTask(ConvexContext::getProfileContext(s)); }},
        {"systemPrompts:getActivePrompt",
         [](ConvexService &s) { return !runTask(ConvexModels::getActivePrompt(s, "agent")); }},
    };
    for (const Row &row : rows) {
        // Names the backend function in a failure message, since all rows share the one
        // expectation below.
        SCOPED_TRACE(row.function);
        backend->endWithoutValue(QString::fromLatin1(row.function));
        EXPECT_TRUE(row.readsNothing(*service));
    }
}

// Unlike an early end, a value does arrive here. Null means "nothing" for the optional reads, and
// getCollaborators, which normally decodes an object, turns it into an empty list.
TEST_F(ConvexServiceReadsTest, aNullResultGivesNothingAndAnEmptyArrayAnEmptyList)
{
    struct Row
    {
        const char *function;
        // The result is a QJsonValue so that one table can hold both nulls and arrays.
        QJsonValue result;
        bool (*readsNothing)(ConvexService &);
    } rows[] = {
        {"users:getModelSettings", QJsonValue::Null,
         [](ConvexService &s) { return !runTask(ConvexModels::getModelSettings(s)); }},
        {"users:getUserSummary", QJsonValue::Null,
         [](ConvexService &s) { return !runTask(ConvexUsers::getUserSummary(s)); }},
        {"sharing:getCollaborators", QJsonValue::Null,
         [](ConvexService &s) { return runTask(ConvexSharing::getCollaborators(s, "D1")).isEmpty(); }},
        {"documents:getSharedDocument", QJsonValue::Null,
         [](ConvexService &s) { return !runTask(ConvexSharing::getSharedDocument(s, "D1")); }},
        {"contextNodes:getByPath", QJsonValue::Null,
         [](ConvexService &s) { return !runTask(ConvexContext::getByPath(s, "/none")); }},
        {"images:getImageUrl", QJsonValue::Null,
         [](ConvexService &s) { return !runTask(ConvexModels::getImageUrl(s, "I9")); }},
        {"documentFolders:getFolders", QJsonArray(),
         [](ConvexService &s) { return runTask(ConvexFolders::getFolders(s)).isEmpty(); }},
        {"sharing:getSharedByMe", QJsonArray(),
         [](ConvexService &s) { return runTask(ConvexSharing::getSharedByMe(s)).isEmpty(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.function);
        backend->answer(QString::fromLatin1(row.function), row.result);
        EXPECT_TRUE(row.readsNothing(*service));
    }
}

TEST_F(ConvexServiceReadsTest, aReadTakesTheFirstValueAndReleasesTheSubscription)
{
    backend->answer("documentFolders:getFolders",
                    QJsonArray{QJsonObject{{"_id", "f"}, {"userId", "u"}, {"name", "Work"}, {"color", "blue"},
                                           {"sortOrder", 2}, {"createdAt", 1}, {"updatedAt", 2}}});

    const QList<FolderResponse> folders = runTask(ConvexFolders::getFolders(*service));

    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].name, QStringLiteral("Work"));
    EXPECT_EQ(folders[0].sortOrder, 2);
    // Checked without waiting: by the time the task has ended, the subscription must already be
    // released. The timed reads further down are different and need waitUntil.
    EXPECT_TRUE(backend->lastSubscription()->released);
}

// The caller sees exactly the backend's text. A prefix added on the way, or a general message put
// in its place, would break this.
TEST_F(ConvexServiceReadsTest, failuresReachTheCallerUnchanged)
{
    backend->fail("documents:getDocuments", backendFailure("Server error"));
    backend->fail("llm:webSearch", backendFailure("Search failed"));

    EXPECT_EQ(failureOf(ConvexDocuments::getDocuments(*service)), QStringLiteral("Server error"));
    EXPECT_EQ(failureOf(ConvexModels::webSearch(*service, "tea", 5)), QStringLiteral("Search failed"));
}

TEST_F(ConvexServiceReadsTest, aResultThatDoesNotDecodeFailsTheCall)
{
    // The entry has an id and nothing else. One incomplete document must fail the whole read; it
    // is neither skipped nor filled with defaults.
    backend->answer("documents:getDocuments", QJsonArray{QJsonObject{{"_id", "d"}}});
    EXPECT_THROW(runTask(ConvexDocuments::getDocuments(*service)), BackendClientError);
}

TEST_F(ConvexServiceReadsTest, sharedByMeHasNoOwnerNorPermission)
{
    backend->answer("sharing:getSharedByMe",
                    QJsonArray{QJsonObject{{"documentId", "D1"}, {"title", "Plan"}, {"collaboratorCount", 2}, {"updatedAt", 1500}}});

    const QList<SharedDocumentInfo> shared = runTask(ConvexSharing::getSharedByMe(*service));

    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].documentId, QStringLiteral("D1"));
    // The answer has neither key, and that must stay distinguishable from an empty owner name or a
    // default permission, hence std::nullopt.
    EXPECT_EQ(shared[0].ownerName, std::nullopt);
    EXPECT_EQ(shared[0].permission, std::nullopt);
    EXPECT_EQ(shared[0].collaboratorCount, 2);
    EXPECT_EQ(shared[0].updatedAt, at(1500));
}

// Permission texts are matched exactly, including case: "write" and "manage" are read, while
// "admin" and "Read" give no permission. The entry itself is kept, so four entries in give four
// out.
TEST_F(ConvexServiceReadsTest, sharedWithMeReadsOnlyTheExactPermissionTexts)
{
    const auto entry = [](const char *permission) {
        return QJsonObject{{"documentId", "D1"}, {"title", "T"}, {"ownerName", "Ann"}, {"permission", permission},
                           {"updatedAt", 500}};
    };
    backend->answer("sharing:getSharedWithMe", QJsonArray{entry("write"), entry("admin"), entry("Read"), entry("manage")});

    const QList<SharedDocumentInfo> shared = runTask(ConvexSharing::getSharedWithMe(*service));

    ASSERT_EQ(shared.size(), 4);
    EXPECT_EQ(shared[0].permission, DocumentPermission::write);
    EXPECT_EQ(shared[1].permission, std::nullopt);
    EXPECT_EQ(shared[2].permission, std::nullopt);
    EXPECT_EQ(shared[3].permission, DocumentPermission::manage);
    for (const SharedDocumentInfo &info : shared) {
        // The entries carry no collaboratorCount, and a missing count reads as zero.
        EXPECT_EQ(info.collaboratorCount, 0);
        EXPECT_EQ(info.ownerName, QStringLiteral("Ann"));
    }
    EXPECT_EQ(shared[0].updatedAt, at(500));
}

// An invitation always ends up with a permission, so the unknown text "owner" falls back to read
// here, where the shared-with-me list would give std::nullopt.
TEST_F(ConvexServiceReadsTest, invitationsWithAnUnknownPermissionAreReadOnly)
{
    const auto entry = [](const char *permission) {
        return QJsonObject{{"documentId", "D1"}, {"documentTitle", "T"}, {"ownerName", "Ann"},
                           {"permission", permission}, {"invitedAt", 2000}};
    };
    backend->answer("sharing:getPendingInvitations", QJsonArray{entry("owner"), entry("manage")});

    const QList<ShareInvitation> invitations = runTask(ConvexSharing::getPendingInvitations(*service));

    ASSERT_EQ(invitations.size(), 2);
    EXPECT_EQ(invitations[0].permission, DocumentPermission::read);
    EXPECT_EQ(invitations[1].permission, DocumentPermission::manage);
    EXPECT_EQ(invitations[0].invitedAt, at(2000));
}

// The owner arrives in a separate object and is not added to the list, so three people in the
// answer give two collaborators. Unknown texts fall back: the status "revoked" becomes pending and
// the permission "boss" becomes read.
TEST_F(ConvexServiceReadsTest, collaboratorsLeaveOutTheOwnerAndMapTheirTexts)
{
    backend->answer(
        "sharing:getCollaborators",
        QJsonObject{{"owner", QJsonObject{{"userId", "owner"}, {"email", "o@x"}, {"isOwner", true}}},
                    {"collaborators",
                     QJsonArray{QJsonObject{{"id", "c1"}, {"userId", "u9"}, {"email", "a@x"}, {"permission", "write"},
                                            {"status", "revoked"}, {"invitedAt", 500}, {"acceptedAt", QJsonValue::Null}},
                                QJsonObject{{"id", "c2"}, {"email", "b@x"}, {"displayName", "Bo"}, {"permission", "boss"},
                                            {"status", "accepted"}, {"invitedAt", 1000}, {"acceptedAt", 3000}}}}});

    const QList<Collaborator> collaborators = runTask(ConvexSharing::getCollaborators(*service, "D1"));

    ASSERT_EQ(collaborators.size(), 2);
    EXPECT_EQ(collaborators[0].id, QStringLiteral("c1"));
    EXPECT_EQ(collaborators[0].permission, DocumentPermission::write);
    EXPECT_EQ(collaborators[0].status, CollaboratorStatus::pending);
    EXPECT_EQ(collaborators[0].invitedAt, at(500));
    // An explicit JSON null counts as not accepted, not as the epoch.
    EXPECT_EQ(collaborators[0].acceptedAt, std::nullopt);
    EXPECT_EQ(collaborators[1].displayName, QStringLiteral("Bo"));
    EXPECT_EQ(collaborators[1].permission, DocumentPermission::read);
    EXPECT_EQ(collaborators[1].status, CollaboratorStatus::accepted);
    EXPECT_EQ(collaborators[1].acceptedAt, at(3000));
}

// The answer has no id and no folder path, so the id comes from the argument "D7" and the path
// becomes "/". Missing context stays std::nullopt.
TEST_F(ConvexServiceReadsTest, aSharedDocumentFallsBackToTheRequestedIdAndTheTopFolder)
{
    backend->answer("documents:getSharedDocument",
                    QJsonObject{{"title", "Plan"}, {"content", "# Plan"}, {"version", 3}, {"createdAt", 500},
                                {"updatedAt", 1500}, {"ownerId", "owner"}});

    const std::optional<SharedDocumentContent> shared = runTask(ConvexSharing::getSharedDocument(*service, "D7"));

    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->id, QStringLiteral("D7"));
    EXPECT_EQ(shared->folderPath, QStringLiteral("/"));
    EXPECT_EQ(shared->version, 3);
    EXPECT_EQ(shared->createdAt, at(500));
    EXPECT_EQ(shared->updatedAt, at(1500));
    EXPECT_EQ(shared->context, std::nullopt);
}

// Matching ignores case and looks at title and content: "notes" finds "Project Notes" by its title
// and "Plan" by "See the NOTES". "Other" and "Misc" match in neither and drop out.
TEST_F(ConvexServiceReadsTest, searchKeepsTitleOrContentMatchesInTheBackendsOrderWithFallingScores)
{
    backend->answer("contextNodes:listByPrefix",
                    QJsonArray{node("Other"), node("Project Notes"), node("Misc", "nothing here"),
                               node("Plan", "See the NOTES")});

    const QList<ContextSearchResultResponse> results =
        runTask(ConvexContext::listByPrefix(*service, "notes", "/work", 10));

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].title, QStringLiteral("Project Notes"));
    EXPECT_DOUBLE_EQ(results[0].score, 1.0);
    EXPECT_EQ(results[0].path, QStringLiteral("/work/Project Notes"));
    EXPECT_EQ(results[0].content, std::nullopt);
    ASSERT_TRUE(results[0].metadata);
    EXPECT_EQ(results[0].metadata->tags, QStringList{"a"});
    EXPECT_EQ(results[1].title, QStringLiteral("Plan"));
    EXPECT_EQ(results[1].content, QStringLiteral("See the NOTES"));
    // The score falls by 0.1 per match kept, not per node received. "Plan" is fourth in the answer
    // but the second match, so it gets 1.0 - 0.1 = 0.9.
    EXPECT_DOUBLE_EQ(results[1].score, 0.9);
}

// All twelve titles match, so the match at index i scores 1 - 0.1 * i: 0.8 at index 2, 0 at index
// 10 and -0.1 at index 11. Clamping at zero would make the last two equal.
TEST_F(ConvexServiceReadsTest, searchScoresHaveNoFloor)
{
    QJsonArray nodes;
    for (int i = 0; i < 12; ++i)
        nodes.append(node(QStringLiteral("note %1").arg(i)));
    backend->answer("contextNodes:listByPrefix", nodes);

    const QList<ContextSearchResultResponse> results = runTask(ConvexContext::listByPrefix(*service, "NOTE", "/", 12));

    ASSERT_EQ(results.size(), 12);
    // Tenths have no exact binary form, so the scores are compared with a small tolerance.
    EXPECT_NEAR(results[2].score, 0.8, 1e-12);
    EXPECT_NEAR(results[10].score, 0.0, 1e-12);
    EXPECT_NEAR(results[11].score, -0.1, 1e-12);
}

TEST_F(ConvexServiceReadsTest, timedReadsFailWithTheTimeoutWhenNoValueComesInTime)
{
    // Nothing is scripted for this function, so no value comes and the time limit ends the call.
    EXPECT_EQ(failureOf(ConvexContext::getProfileContext(*service)), QStringLiteral("Operation timed out"));

    const auto subscription = backend->lastSubscription();
    subscription->values.yield(QJsonObject{{"summary", "late"}}); // dropped: nobody waits for it any more
    // The caller already has its timeout, and the release may follow later, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return subscription->released; }));
}

// An answer is ready, so only the held login can use up the time. If the limit started after the
// login, this call would not time out.
TEST_F(ConvexServiceReadsTest, theLoginOfATimedReadCountsAgainstItsLimit)
{
    backend->answer("systemPrompts:getActivePrompt", QJsonValue::Null);
    backend->holdLogins = true;

    EXPECT_EQ(failureOf(ConvexModels::getActivePrompt(*service, "agent")), QStringLiteral("Operation timed out"));
    // The function is called only after the login, so nothing has been sent yet.
    EXPECT_TRUE(backend->functionCalls().isEmpty());

    backend->releaseLogins(); // the abandoned read goes on to its end; its value goes nowhere
    // The timeout ends the caller's wait but does not cancel the work: once logged in, the read
    // still sends its one call.
    EXPECT_EQ(backend->functionCalls().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return backend->lastSubscription()->released; }));
}

// The login comes before the list is looked at, so even an empty list costs one login.
TEST_F(ConvexServiceReadsTest, createMemoryWithNothingLogsInAndSendsNothing)
{
    runTask(ConvexUsers::createMemory(*service, {}));
    EXPECT_EQ(backend->logins().size(), 1);
    EXPECT_TRUE(backend->functionCalls().isEmpty());
}

TEST_F(ConvexServiceReadsTest, createMemoryStopsAtTheFirstFailure)
{
    // The final 1 lets one call succeed before the failure sets in.
    backend->fail("userMemories:createMemory", backendFailure("Quota reached"), 1);
    const QList<MemoryInput> memories{{"one", "fact", {}, {}}, {"two", "fact", {}, {}}, {"three", "fact", {}, {}}};

    // Memories go out one after another, and the first failure ends the run. "one" has been sent
    // by then, so passing the same list again would send it twice.
    EXPECT_EQ(failureOf(ConvexUsers::createMemory(*service, memories)), QStringLiteral("Quota reached"));

    const QList<BackendCall> sent = backend->functionCalls();
    ASSERT_EQ(sent.size(), 2); // the first stored, the second failed, the third never sent
    EXPECT_EQ(sent[0].args->value("content"), QStringLiteral("one"));
    EXPECT_EQ(sent[1].args->value("content"), QStringLiteral("two"));
}

// Texts pass through untouched: the upload address is not checked for being a URL, and the search
// text keeps its leading spaces and line break.
TEST_F(ConvexServiceReadsTest, valueResultsAreReturnedAsTheBackendWroteThem)
{
    backend->answer("documents:updateSharedContent", 7.0);
    backend->answer("images:generateUploadUrl", "not even a url");
    backend->answer("llm:webSearch", QJsonObject{{"query", "tea"}, {"results", "  1. Tea\n"}});

    EXPECT_EQ(runTask(ConvexSharing::updateSharedContent(*service, "D1", "text", 6)), 7);
    EXPECT_EQ(runTask(ConvexModels::generateUploadUrl(*service)), QStringLiteral("not even a url"));
    EXPECT_EQ(runTask(ConvexModels::webSearch(*service, "tea", 5)), QStringLiteral("  1. Tea\n"));

    // JSON numbers are doubles, so 7.0 is accepted as the whole number 7. A fraction is refused,
    // not rounded or cut off.
    backend->answer("documents:updateSharedContent", 7.5);
    EXPECT_THROW(runTask(ConvexSharing::updateSharedContent(*service, "D1", "text", 6)), BackendClientError);
}

// Two names are asked for and one comes back: a name missing from the answer is simply absent from
// the result, with no error and no entry made up for it.
TEST_F(ConvexServiceReadsTest, ModelNamesAreReadOnlyFromTheirWholeShape)
{
    backend->answer("llm:modelNames",
                    QJsonObject{{"configured", true}, {"names", QJsonObject{{"llama-3.1-8b-instant", "llama3.1:8b"}}}});
    const ModelNamesResponse named = runTask(ConvexModels::getModelNames(*service, {"llama-3.1-8b-instant", "openai/gpt-oss-20b"}));
    EXPECT_TRUE(named.configured);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(named.names, (QHash<QString, QString>{{"llama-3.1-8b-instant", "llama3.1:8b"}}));

    // Each object breaks one rule: configured is missing, configured is text, names is an array,
    // or a name maps to a number. A single bad part rejects the whole answer.
    for (const QJsonObject &broken :
         {QJsonObject{{"names", QJsonObject{}}}, QJsonObject{{"configured", "yes"}, {"names", QJsonObject{}}},
          QJsonObject{{"configured", true}, {"names", QJsonArray{}}},
          QJsonObject{{"configured", true}, {"names", QJsonObject{{"a", 1}}}}}) {
        backend->answer("llm:modelNames", broken);
        // The expected type is ConvexServiceError, whereas the undecodable document list above is
        // expected to throw BackendClientError.
        EXPECT_THROW(runTask(ConvexModels::getModelNames(*service, {"a"})), ConvexServiceError);
    }
}
