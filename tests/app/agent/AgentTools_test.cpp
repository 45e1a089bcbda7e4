/*
 * Calls the agent's tools by name, as the model does, and compares the exact text of each answer
 * with the state it leaves: pending diffs, saved files, folders and documents. AgentTools sets up
 * one document for each test, and run passes a tool name and JSON arguments to the asynchronous
 * executeTool and waits for its answer. Calls that differ only in their arguments are kept in
 * parameter tables, while the plain tests make several calls in an order that matters. The tests
 * at the end need no fixture: they call static text formatters, or run an AgentService on a bare
 * host.
 */
#include "app/agent/support/AgentFixture.h"

#include "Models/Folder.h"
#include "Models/TranscriptData.h"
#include "app/agent/AgentHost.h"
#include "app/agent/SubagentService.h"
#include "app/state/FolderService.h"
#include "app/state/DocumentStorage.h"
#include "app/suggestions/InlineDiffManager.h"
#include "platform/DateText.h"
#include "platform/Paths.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>

namespace {
// A well-formed id that no test gives to a document or folder, so a call that carries it gets past
// the parsing of the id.
const QString unknownId = QStringLiteral("0A0B0C0D-0000-4000-8000-00000000FFFF");
// The shared end of the success text of a proposed edit. It starts with a space because a case
// puts its own opening before it, such as "Success: Edit". The answer is compared whole, so a
// change of wording in the tool has to be made here too.
const QString queued = QStringLiteral(
    " queued for user approval. IMPORTANT: The change is now pending - do NOT re-read the document to verify (it won't "
    "show until approved). Your task is complete. Summarize what you changed and wait for the user.");

class AgentTools : public AgentFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because makeDocument and the agent come from it.
        AgentFixture::SetUp();
        // The edit cases count on this exact text: "The cat" occurs twice, as the middle sentence
        // has a capital C, "Cat ran" occurs once, and "he" three times, once in each "The".
        essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("The cat sat. The Cat ran. The cat slept."));
    }

    // Runs one tool to its end and returns its answer. executeTool gives back a task, which
    // runTask turns into a plain string to compare; without arguments the tool gets an empty JSON
    // object.
    QString run(const QString &name, const QJsonObject &arguments = {})
    {
        return runTask(agent().executeTool(name, arguments));
    }

    // Reads the saved file and not the document in memory, so a test can tell whether a change has
    // reached the disk. A file that can't be opened gives "<unreadable>", which matches no
    // expected body, so the comparison fails instead of passing for an empty document.
    QString bodyOf(const Document *document) const
    {
        DocumentStorage::shared().writer().finishAll(); // what the saves handed the writer is on the disk first
        QFile file(document->fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
    }

    // Stores a transcript under the document's id with ".transcript.json" after it, where
    // read_document finds it. ASSERT_TRUE returns from this helper only: after a failed open the
    // calling test goes on, with the failure recorded.
    void writeTranscript(const Document *document, double duration)
    {
        // The read test formats the same date and time for its expected text, so the two must be
        // changed together.
        const TranscriptData transcript(QUuid::createUuid(), QStringLiteral("We met at noon."),
                                        QDateTime(QDate(2026, 12, 14), QTime(19, 17)), duration, false, std::nullopt);
        QFile file(QDir(Paths::documentsDir()).filePath(idOf(document) + QStringLiteral(".transcript.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QFile buffers what it is given. Its destructor closes the file at the end of this
        // function, so the tool called next reads the whole transcript.
        file.write(QJsonDocument(transcript.toJson()).toJson());
    }

    // Made anew by SetUp for each test; the tests use the pointer and don't delete it.
    Document *essay = nullptr;
};

// One call whose whole answer is known beforehand.
struct ResultCase
{
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    QString tool;
    QJsonObject arguments;
    QString result;
};

// Uses WithParamInterface and not TestWithParam, because AgentTools already brings in the test
// base class and TestWithParam would add a second one.
class FixedResults : public AgentTools, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(FixedResults, answerTheModelWithTheirText)
{
    EXPECT_EQ(run(GetParam().tool, GetParam().arguments), GetParam().result);
    // The table also calls the edit tools, with arguments they refuse; a refused call must leave
    // nothing waiting for approval.
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());
}

// The answer both to a missing task and to a type that isn't spelled exactly as listed:
// "Context_Explorer" is refused although only its capitals differ.
const QString invalidSubagent = QStringLiteral(
    "Error: Invalid subagent arguments. Required: type (context_explorer|writing_agent|quick_summarizer), task");

// The arguments fail in different ways: absent, of another JSON type, text that is no id, or an id
// with nothing behind it. Several of these share one answer: read_document says "Document not
// found" for no id, for "essay" and for unknownId alike. The lambda at the end names the tests,
// for example Cases/FixedResults.answerTheModelWithTheirText/readWithoutId.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedResults,
    ::testing::Values(
        ResultCase{"aNameOfAnotherCaseIsUnknown", "Read_Document", {}, "Error: Unknown tool Read_Document"},
        ResultCase{"readWithoutId", "read_document", {}, "Error: Document not found"},
        ResultCase{"readWithATextThatIsNoId", "read_document", {{"id", "essay"}}, "Error: Document not found"},
        ResultCase{"readAnUnknownId", "read_document", {{"id", unknownId}}, "Error: Document not found"},
        ResultCase{"createWithoutContent", "create_document", {{"title", "T"}},
                   "Error: Missing required arguments (title, content)"},
        ResultCase{"createWithANumberAsTitle", "create_document", {{"title", 7}, {"content", "x"}},
                   "Error: Missing required arguments (title, content)"},
        ResultCase{"editAnUnknownDocument", "apply_edit",
                   {{"document_id", unknownId}, {"original_snippet", "a"}, {"new_snippet", "b"}, {"explanation", "e"}},
                   "Error: Invalid arguments"},
        ResultCase{"replaceWithoutExplanation", "replace_entire_document",
                   {{"document_id", unknownId}, {"new_content", "x"}}, "Error: Invalid arguments"},
        ResultCase{"listWithoutPath", "context_list", {}, "Error: Missing path parameter"},
        ResultCase{"readNodeWithANumberAsPath", "context_read", {{"path", 3}}, "Error: Missing path parameter"},
        ResultCase{"relatedWithoutPath", "context_related", {}, "Error: Missing path parameter"},
        ResultCase{"searchContextWithoutQuery", "context_search", {}, "Error: Missing query parameter"},
        ResultCase{"noFolders", "list_folders", {}, "No folders exist. Documents can only be at root level."},
        ResultCase{"moveWithoutFolder", "move_document_to_folder", {{"document_id", unknownId}},
                   "Error: Invalid arguments"},
        ResultCase{"subagentOfATypeInAnotherCase", "spawn_subagent", {{"type", "Context_Explorer"}, {"task", "t"}},
                   invalidSubagent},
        ResultCase{"subagentWithoutTask", "spawn_subagent", {{"type", "quick_summarizer"}}, invalidSubagent},
        ResultCase{"moreDepthWithATextThatIsNoId", "request_more_depth", {{"subagent_id", "x"}, {"instruction", "i"}},
                   "Error: Invalid arguments. Required: subagent_id, instruction"}),
    [](const auto &info) { return std::string(info.param.name); });

// The order matters: the calls before writeTranscript check the answers for a document without a
// transcript, and those after it repeat the same requests with one.
TEST_F(AgentTools, readDocumentGivesTheTextAndTheTranscriptAsAsked)
{
    const QString id = idOf(essay);
    const QString body = QStringLiteral("The cat sat. The Cat ran. The cat slept.");
    EXPECT_EQ(run("read_document", {{"id", id}}), body);
    // The id is matched whatever the case of its letters, and "both", which is no value the tool
    // knows, gives the same answer as no include at all.
    EXPECT_EQ(run("read_document", {{"id", id.toLower()}, {"include", "both"}}), body);
    EXPECT_EQ(run("read_document", {{"id", id}, {"include", "transcript"}}),
              QStringLiteral("No transcript available for this document."));
    // When both parts are asked for and there is no transcript, the answer holds the document
    // section alone, with no word about the missing part.
    EXPECT_EQ(run("read_document", {{"id", id}, {"include", "document_and_transcript"}}),
              QStringLiteral("DOCUMENT CONTENT:\n---\n") + body + QStringLiteral("\n---"));

    // The duration must come out as whole seconds with the fraction cut off: 95.9 gives "95s",
    // where rounding would give "96s".
    writeTranscript(essay, 95.9);
    // The date goes through the app's own DateText, so this test doesn't fix the date format
    // itself.
    const QString block = QStringLiteral("TRANSCRIPT (recorded ")
                          + DateText::standard(QDateTime(QDate(2026, 12, 14), QTime(19, 17)))
                          + QStringLiteral(", duration: 95s):\n---\nWe met at noon.\n---");
    EXPECT_EQ(run("read_document", {{"id", id}, {"include", "transcript"}}), block);
    EXPECT_EQ(run("read_document", {{"id", id}, {"include", "document_and_transcript"}}),
              QStringLiteral("DOCUMENT CONTENT:\n---\n") + body + QStringLiteral("\n---\n") + block);
}

TEST_F(AgentTools, readDocumentSeesTheEditorsLiveText)
{
    // The callback has text for essay alone. The tool must prefer that text to the saved body,
    // which still begins with "The cat sat."
    agent().onGetDocumentContent = [this](const QUuid &id) -> std::optional<QString> {
        if (id == essay->id())
            return QStringLiteral("Typed just now.");
        // nullopt means that there is no live text; an empty string would be a live text without
        // characters.
        return std::nullopt;
    };
    EXPECT_EQ(run("read_document", {{"id", idOf(essay)}}), QStringLiteral("Typed just now."));
}

// One apply_edit call on essay and the complete answer expected from it.
struct EditCase
{
    const char *name;
    QString original;
    QString replacement;
    QString result;
};

// A suite of its own, because a GoogleTest suite takes one type of parameter and these cases need
// an EditCase.
class SnippetEdits : public AgentTools, public ::testing::WithParamInterface<EditCase>
{
};

// An edit changes one place, once: a snippet found more than once is refused, so acceptance can never pick.
TEST_P(SnippetEdits, areQueuedOnlyForOneExactOccurrence)
{
    // The document and the explanation are the same for each case, so the outcome turns on the two
    // snippets alone.
    const QString result = run("apply_edit", {{"document_id", idOf(essay)},
                                              {"original_snippet", GetParam().original},
                                              {"new_snippet", GetParam().replacement},
                                              {"explanation", "Tense"}});
    EXPECT_EQ(result, GetParam().result);
    // The expected number of diffs follows from the answer: "Success" must come with exactly one
    // queued diff and an error with none, so the text can't claim something the state doesn't
    // show.
    EXPECT_EQ(agent().pendingDiffs().size(), result.startsWith(QStringLiteral("Success")) ? 1 : 0);
    // Holds for the successful case too: the change exists only as a pending diff and the saved
    // file keeps its text.
    EXPECT_EQ(bodyOf(essay), QStringLiteral("The cat sat. The Cat ran. The cat slept."));
}

// Matching is exact, so "THE CAT SAT" isn't found. An empty snippet, which a plain text search
// would find at any position, is refused as not found. So is a snippet equal to its replacement:
// "Cat ran" does occur once, but the edit would change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnippetEdits,
    ::testing::Values(
        EditCase{"aUniqueSnippet", "Cat ran", "Cat runs", QStringLiteral("Success: Edit") + queued},
        EditCase{"aSnippetFoundTwice", "The cat", "A cat",
                 "Error: Original snippet occurs 2 times in document. Include more surrounding text."},
        EditCase{"aSnippetFoundThreeTimes", "he", "ho",
                 "Error: Original snippet occurs 3 times in document. Include more surrounding text."},
        EditCase{"aSnippetInAnotherCase", "THE CAT SAT", "x", "Error: Original snippet not found in document."},
        EditCase{"anEmptySnippet", "", "x", "Error: Original snippet not found in document."},
        EditCase{"aSnippetEqualToItsReplacement", "Cat ran", "Cat ran",
                 "Error: Original snippet not found in document."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AgentTools, editsAreQueuedAsProposedAndShownWhenTheirDocumentIsShown)
{
    // Both edits are proposed while essay is the active document, which is why the inline diff
    // manager is expected to hold them as well.
    agent().setActiveDocument(essay->id());
    run("apply_edit", {{"document_id", idOf(essay)},
                       {"original_snippet", "Cat ran"},
                       {"new_snippet", "Cat runs"},
                       {"explanation", "Tense"}});
    run("replace_entire_document", {{"document_id", idOf(essay)}, {"new_content", "New."}, {"explanation", "Redo"}});

    // Stops the test on a wrong count, because at(0) and at(1) below would run past the end of a
    // shorter list.
    ASSERT_EQ(agent().pendingDiffs().size(), 2);
    const DocumentDiff snippet = agent().pendingDiffs().at(0);
    EXPECT_EQ(snippet.documentTitle, QStringLiteral("Essay"));
    EXPECT_EQ(snippet.originalText, QStringLiteral("Cat ran"));
    EXPECT_EQ(snippet.modifiedText, QStringLiteral("Cat runs"));
    // Both kinds of edit carry an original and a modified text; this flag is what tells them
    // apart.
    EXPECT_FALSE(snippet.replacesWholeDocument);
    const DocumentDiff whole = agent().pendingDiffs().at(1);
    // The original is still the unedited text with "Cat ran" in it: the first edit is only
    // pending, so the second one is proposed against the body as it stands.
    EXPECT_EQ(whole.originalText, QStringLiteral("The cat sat. The Cat ran. The cat slept."));
    EXPECT_EQ(whole.modifiedText, QStringLiteral("New."));
    EXPECT_TRUE(whole.replacesWholeDocument);
    EXPECT_EQ(inlineDiffManager()->inlineDiffs().size(), 2);
    EXPECT_EQ(bodyOf(essay), QStringLiteral("The cat sat. The Cat ran. The cat slept."));
}

TEST_F(AgentTools, createDocumentPlacesTheDocumentInTheFolderItNamesElseAtTheTopAndSaysSo)
{
    FolderService &folders = *folderService();
    Folder *school = folders.createFolder(QStringLiteral("School"), FolderColor::blue);
    // The next call reads the id of school, so the test can't go on without it.
    ASSERT_NE(school, nullptr);
    Folder *english = folders.createFolder(QStringLiteral("English"), FolderColor::red, school->id());

    // The slash at the end does no harm: the folder is found, and the answer names it without that
    // slash.
    const QString placed = run("create_document", {{"title", "Poem"}, {"content", "Roses."}, {"folder_path", "/School/English/"}});
    // A path that leads nowhere doesn't fail the call: the document is made at the top level and
    // the answer says why. Empty content counts as given, unlike the absent content that
    // FixedResults expects to be refused.
    const QString atTop = run("create_document", {{"title", "List"}, {"content", ""}, {"folder_path", "/Nowhere"}});
    const QString plain = run("create_document", {{"title", "Plain"}, {"content", "x"}});

    // The tool answers with text only, so the new document is looked up by its title to check its
    // id and folder.
    Document *poem = nullptr;
    for (Document *document : documents()) {
        if (document->title() == QLatin1String("Poem"))
            poem = document;
    }
    ASSERT_NE(poem, nullptr);
    EXPECT_EQ(placed, QStringLiteral("Success: Created document 'Poem' with ID ") + idOf(poem)
                          + QStringLiteral(" in '/School/English'"));
    // A document carries the id of its folder and also the path; both must point to English.
    EXPECT_EQ(poem->folderId(), english->id());
    EXPECT_EQ(poem->folderPath(), QStringLiteral("/School/English"));
    EXPECT_TRUE(atTop.endsWith(QStringLiteral(" at the top level: no folder has the path '/Nowhere'.")));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("Success: Created document 'Plain' with ID ")));
    // 36 is the length of a UUID as text, 32 hex digits and 4 hyphens. The answer therefore ends
    // right after the id: without a folder_path there is no remark about the top level.
    EXPECT_EQ(plain.size(), QStringLiteral("Success: Created document 'Plain' with ID ").size() + 36);
}

// Parent links that loop are cut where the navigator shows the folder at the top level; the agent names and finds
// folders by the navigator's paths, so "/A" is the folder the user sees at the top.
TEST_F(AgentTools, createDocumentFindsFoldersByThePathsTheNavigatorShows)
{
    FolderService &folders = *folderService();
    Folder *a = folders.createFolder(QStringLiteral("A"), FolderColor::blue);
    Folder *b = folders.createFolder(QStringLiteral("B"), FolderColor::red, a->id());
    // B was made under A, so putting A under B closes the loop.
    a->setParentFolderId(b->id());
    // The changed parent is saved before loadFolders, so that the service reads the loop back and
    // not the earlier links.
    modelContext().save();
    folders.loadFolders();
    // The rest of the test rests on the loop being cut at A, which gives "/A" and "/A/B". Cut at
    // B, the paths would be "/B" and "/B/A" and the expectations below would be reversed.
    ASSERT_EQ(folders.folderPath(a->id()), QStringLiteral("/A"));

    // The slash at the start may be left out: "A" finds the folder "/A".
    const QString inA = run("create_document", {{"title", "In A"}, {"content", "x"}, {"folder_path", "A"}});
    const QString inB = run("create_document", {{"title", "In B"}, {"content", "y"}, {"folder_path", "/A/B"}});
    // This path follows the stored parent links, but it isn't one that the navigator shows, so it
    // must not be found.
    const QString looped = run("create_document", {{"title", "Nowhere"}, {"content", "z"}, {"folder_path", "/B/A"}});

    EXPECT_TRUE(inA.endsWith(QStringLiteral(" in '/A'"))) << inA.toStdString();
    EXPECT_TRUE(inB.endsWith(QStringLiteral(" in '/A/B'"))) << inB.toStdString();
    EXPECT_TRUE(looped.endsWith(QStringLiteral(" at the top level: no folder has the path '/B/A'.")))
        << looped.toStdString();
    // These checks apply to the documents that are met here; that both were created is settled by
    // the answers checked above.
    for (Document *document : documents()) {
        if (document->title() == QLatin1String("In A"))
            EXPECT_EQ(document->folderId(), a->id());
        if (document->title() == QLatin1String("In B"))
            EXPECT_EQ(document->folderPath(), QStringLiteral("/A/B"));
    }
}

TEST_F(AgentTools, foldersAreListedAndDocumentsMovedByIdOrToTheTop)
{
    FolderService &folders = *folderService();
    Folder *work = folders.createFolder(QStringLiteral("Work"), FolderColor::blue);
    Folder *drafts = folders.createFolder(QStringLiteral("Drafts"), FolderColor::red, work->id());

    // The parent comes before its child, only the child is marked as a subfolder, and each entry
    // ends with a newline, the last one included.
    EXPECT_EQ(run("list_folders"), QStringLiteral("Available folders:\n- Work (ID: ") + Uuid::text(work->id())
                                       + QStringLiteral(")\n- Drafts (ID: ") + Uuid::text(drafts->id())
                                       + QStringLiteral(") (subfolder)\n"));
    // The answer gives the folder's name alone, "Drafts", and not its path.
    EXPECT_EQ(run("move_document_to_folder", {{"document_id", idOf(essay)}, {"folder_id", Uuid::text(drafts->id())}}),
              QStringLiteral("Success: Moved 'Essay' to Drafts"));
    EXPECT_EQ(essay->folderId(), drafts->id());
    EXPECT_EQ(run("move_document_to_folder", {{"document_id", idOf(essay)}, {"folder_id", unknownId}}),
              QStringLiteral("Error: Folder not found"));
    // A folder's name is no substitute for its id. The check after this call shows that both
    // refused moves left the document where it was.
    EXPECT_EQ(run("move_document_to_folder", {{"document_id", idOf(essay)}, {"folder_id", "Drafts"}}),
              QStringLiteral("Error: Folder not found"));
    EXPECT_EQ(essay->folderId(), drafts->id());
    // The word for the top level is accepted in capitals too. The document's folder id then
    // becomes null.
    EXPECT_EQ(run("move_document_to_folder", {{"document_id", idOf(essay)}, {"folder_id", "ROOT"}}),
              QStringLiteral("Success: Moved 'Essay' to root"));
    EXPECT_TRUE(essay->folderId().isNull());
}

TEST(AgentToolTexts, aSubagentResultShowsItsKindModelAndTools)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0a0b0c0d-0000-4000-8000-000000000001}"));
    // The result holds "t" where the expected text has "Task: Find tone": the task line is written
    // from the formatter's last argument.
    SubagentResult result{id, SubagentType::contextExplorer, "t", "Found the tone.", true, QDateTime(), {"ls /", "cat /a"}};
    EXPECT_EQ(AgentService::formatSubagentResult(result, SubagentType::contextExplorer, QStringLiteral("Find tone")),
              QStringLiteral("**Subagent: Context Explorer** (model: openai/gpt-oss-20b)\nTask: Find tone\nSuccess: "
                             "true\n\nResult:\nFound the tone.\n\nSubagent ID: 0A0B0C0D-0000-4000-8000-000000000001\n"
                             "Tools used: ls /, cat /a"));
    result.success = false;
    result.toolsUsed.clear();
    // With no tools used, the last line is left out and the text ends with the newline after the
    // id. Only the end is compared, so the summarizer's title and model aren't fixed here.
    EXPECT_TRUE(AgentService::formatSubagentResult(result, SubagentType::quickSummarizer, QStringLiteral("Sum"))
                    .endsWith(QStringLiteral("Success: false\n\nResult:\nFound the tone.\n\nSubagent ID: "
                                             "0A0B0C0D-0000-4000-8000-000000000001\n")));
}

TEST(AgentToolTexts, aSearchHitIsListedWithItsFolderDateAndSnippet)
{
    const DocumentSearchService::SearchResult hit{
        QUuid::fromString(QStringLiteral("{0a0b0c0d-0000-4000-8000-000000000002}")), "Plan", "/Work", "…the plan…", 3,
        QDateTime(QDate(2026, 12, 14), QTime(19, 17))};
    // The date format is passed in as a function. The fixed "DATE" shows where its result goes and
    // keeps the test free of locale and time zone.
    EXPECT_EQ(AgentService::formatDocumentListing(hit, [](const QDateTime &) { return QStringLiteral("DATE"); }),
              QStringLiteral("- **Plan** (ID: 0A0B0C0D-0000-4000-8000-000000000002)\n  Folder: /Work\n  Updated: DATE\n"
                             "  Snippet: …the plan…"));
}

/// A host that goes away.
class GoneHost : public AgentHost
{
public:
    // Returns null once owner is reset, which tells the agent that the state is gone, while the
    // GoneHost itself still exists and can be called.
    QObject *object() override { return owner.get(); }
    QList<Document *> documents() const override { return {}; }
    Document *document(const QUuid &) const override { return nullptr; }
    QList<Folder *> folders() const override { return {}; }
    QString folderPath(const QUuid &) const override { return QStringLiteral("/"); }
    std::optional<QString> documentText(const Document &) const override { return std::nullopt; }
    bool canEdit(const Document &) const override { return false; }
    void saveDocument(Document &, const QString &) override {}
    Document *createDocument(const QString &, const QString &) override { return nullptr; }
    bool moveDocument(Document &, const QUuid &) override { return false; }
    Folder *createFolder(const QString &, FolderColor, const QUuid &) override { return nullptr; }
    QList<DocumentSearchService::SearchResult> searchDocuments(const std::optional<QString> &,
                                                               const std::optional<QString> &,
                                                               const std::optional<QString> &,
                                                               const std::optional<QDateTime> &,
                                                               const std::optional<QDateTime> &, qsizetype) const override
    {
        return {};
    }
    QCoro::Task<QString> userProfileSummary() override { co_return QString(); }
    // A reference can't be null and there is no service to refer to, so a call ends the test
    // program at once.
    ConvexService &convexService() const override { std::abort(); }
    GroqService &groq() const override { std::abort(); }
    InlineDiffManager *inlineDiffManager() const override { return nullptr; }
    SubagentService *subagentService() const override { return nullptr; }

    // Its lifetime stands for that of the app's state and can end before that of the host.
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
};

TEST(AgentToolTexts, everyToolAnswersThatTheStateIsGoneOnceItIs)
{
    GoneHost host;
    // The agent is made while object() still returns something, so the loss has to be noticed when
    // a tool is called.
    AgentService agent(host);
    host.owner.reset();
    // The unknown name must get this answer too and not "Unknown tool", so the host is checked
    // before the name is.
    for (const QString &name : {QStringLiteral("read_document"), QStringLiteral("no_such_tool")})
        EXPECT_EQ(runTask(agent.executeTool(name, {})), QStringLiteral("Error: AppState unavailable"));
}
} // namespace
