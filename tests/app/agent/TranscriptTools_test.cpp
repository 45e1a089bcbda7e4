/*
 * Runs the agent's tools against a signed-in application state and compares each answer text in
 * full. The tests then look at the documents, folders or bytes on disk to see what a call really
 * changed, since an error answer alone does not prove that nothing was touched. A test passes a
 * tool name and JSON arguments to run(), which drives the tool's task to its end. Web searches go
 * through the embedded backend to the fake endpoint, so a reply has to be queued before a search
 * is run.
 */
#include "support/AgentStateFixture.h"

#include "app/agent/TranscriptAgentTools.h"
#include "app/state/AppStateAgentHost.h"

namespace {
// Puts a host and the tools on top of the state that the base fixture starts. The three form a
// chain, tools over host over state, which fixes the order in which they are made and dropped.
class TranscriptToolsTest : public AgentStateFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the host is built from *state, which has to be running by
        // then.
        AgentStateFixture::SetUp();
        host = std::make_unique<AppStateAgentHost>(*state);
        // The 300 ms limit has to stay below the 1000 ms delay of the timeout test, yet leave the
        // other searches enough time to answer.
        tools = std::make_unique<TranscriptAgentTools>(*host, std::chrono::milliseconds(300));
    }
    void TearDown() override
    {
        // Taken down in reverse: the tools were built on the host and the host on the state, so
        // neither outlives what it was built on.
        tools.reset();
        host.reset();
        AgentStateFixture::TearDown();
    }

    // Blocks until the tool's task is done and gives back its answer. Without arguments the tool
    // gets an empty object, which the cases about missing parameters use.
    QString run(const QString &name, const QJsonObject &arguments = {})
    {
        return runTask(tools->executeTool(name, arguments));
    }
    // Builds a complete apply_edit call. Tests that need a bad one overwrite a single key
    // afterwards, so that key alone explains the refusal.
    static QJsonObject edit(const Document &document, const QString &original, const QString &replacement)
    {
        return {{QStringLiteral("document_id"), Uuid::text(document.id())},
                {QStringLiteral("original_snippet"), original},
                {QStringLiteral("new_snippet"), replacement},
                {QStringLiteral("explanation"), QStringLiteral("why")}};
    }

    std::unique_ptr<AppStateAgentHost> host;
    std::unique_ptr<TranscriptAgentTools> tools;
};

TEST_F(TranscriptToolsTest, applyEditReplacesEveryOccurrenceAndRefusesEditsThatChangeNothing)
{
    Document *notes = document(QStringLiteral("Notes"), QStringLiteral("a-b a-b a-b"));
    // The id is sent in lower case, and read_document has to find the document all the same.
    EXPECT_EQ(run(QStringLiteral("read_document"), {{QStringLiteral("id"), Uuid::text(notes->id()).toLower()}}),
              QStringLiteral("a-b a-b a-b"));

    // All three matches are replaced: "a-b a-b a-b" becomes "c c c", where replacing just the
    // first would leave "c a-b a-b".
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*notes, QStringLiteral("a-b"), QStringLiteral("c"))),
              QStringLiteral("Success: Edit applied to 'Notes'"));
    EXPECT_EQ(bodyOf(*notes), QStringLiteral("c c c"));

    const QString notFound =
        QStringLiteral("Error: Original snippet not found in document. Try using replace_entire_document instead.");
    // The snippet is in the text, but putting "c" in place of "c" changes nothing, so the answer
    // is the same as for a missing snippet.
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*notes, QStringLiteral("c"), QStringLiteral("c"))), notFound);
    // An empty snippet has to be refused before replacing, because QString::replace with an empty
    // search text inserts the new text around each character.
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*notes, QString(), QStringLiteral("x"))), notFound);
    // Matching is case-sensitive: "C" does not find "c".
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*notes, QStringLiteral("C"), QStringLiteral("x"))), notFound);
    EXPECT_EQ(bodyOf(*notes), QStringLiteral("c c c"));
}

TEST_F(TranscriptToolsTest, badArgumentsGiveTheirFixedAnswersAndChangeNothing)
{
    Document *notes = document(QStringLiteral("Notes"), QStringLiteral("text"));
    QJsonObject notAnId = edit(*notes, QStringLiteral("text"), QStringLiteral("x"));
    notAnId.insert(QStringLiteral("document_id"), QStringLiteral("not-a-uuid"));
    // A JSON number in place of the text is refused, not turned into the text "3".
    QJsonObject numberSnippet = edit(*notes, QStringLiteral("text"), QStringLiteral("x"));
    numberSnippet.insert(QStringLiteral("new_snippet"), 3);
    struct Case
    {
        const char *name;
        QString tool;
        QJsonObject arguments;
        QString expected;
    };
    // The wording depends on the tool: "not-a-uuid" gives "Invalid arguments" from apply_edit but
    // "Document not found" from read_document. The replace case sends a well-formed random id, so
    // there it is the lookup that fails, not the parsing.
    const Case cases[] = {
        {"edit of no document", QStringLiteral("apply_edit"), notAnId, QStringLiteral("Error: Invalid arguments")},
        {"snippet of another type", QStringLiteral("apply_edit"), numberSnippet,
         QStringLiteral("Error: Invalid arguments")},
        {"replace of no document",
         QStringLiteral("replace_entire_document"),
         {{QStringLiteral("document_id"), Uuid::text(Uuid::random())},
          {QStringLiteral("new_content"), QStringLiteral("x")}},
         QStringLiteral("Error: Invalid arguments")},
        {"read of no document",
         QStringLiteral("read_document"),
         {{QStringLiteral("id"), QStringLiteral("not-a-uuid")}},
         QStringLiteral("Error: Document not found")},
        {"create without content",
         QStringLiteral("create_document"),
         {{QStringLiteral("title"), QStringLiteral("T")}},
         QStringLiteral("Error: Missing required arguments (title, content)")},
        {"folder without name", QStringLiteral("create_folder"), {}, QStringLiteral("Error: Missing folder name")},
        {"move to neither folder nor root",
         QStringLiteral("move_document_to_folder"),
         {{QStringLiteral("document_id"), Uuid::text(notes->id())},
          {QStringLiteral("folder_id"), QStringLiteral("top")}},
         QStringLiteral("Error: Invalid folder ID")},
        {"search without query", QStringLiteral("web_search"), {}, QStringLiteral("Error: Missing query parameter")},
        {"a tool of no table",
         QStringLiteral("delete_document"),
         {},
         QStringLiteral("Error: Unknown tool delete_document")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(run(test.tool, test.arguments), test.expected);
    }
    // Checked once after the whole table: the one document still has its text and its place, and
    // the create call without content added none.
    EXPECT_EQ(bodyOf(*notes), QStringLiteral("text"));
    EXPECT_EQ(documents().size(), 1);
    EXPECT_TRUE(notes->folderId().isNull());
    EXPECT_TRUE(endpoint.requests().isEmpty()) << "no search was made without a query";
}

// Folder ids come from the folder tree: an id of no folder is refused before anything is made or moved.
TEST_F(TranscriptToolsTest, unknownFolderIdsAreRefusedAndKnownOnesPlaceDocumentsInTheTree)
{
    Document *notes = document(QStringLiteral("Notes"), QStringLiteral("text"));
    // A well-formed id that belongs to no folder. It gives "Folder not found", while text that is
    // no id, such as "top" in the test above, gives "Invalid folder ID".
    const QString unknown = Uuid::text(Uuid::random());

    EXPECT_EQ(run(QStringLiteral("create_document"), {{QStringLiteral("title"), QStringLiteral("Lost")},
                                                      {QStringLiteral("content"), QStringLiteral("x")},
                                                      {QStringLiteral("folder_id"), unknown}}),
              QStringLiteral("Error: Folder not found"));
    // The refused create must not fall back to placing the document in the root.
    EXPECT_EQ(listed(QStringLiteral("Lost")), nullptr);
    EXPECT_EQ(run(QStringLiteral("create_folder"),
                  {{QStringLiteral("name"), QStringLiteral("Sub")}, {QStringLiteral("parent_folder_id"), unknown}}),
              QStringLiteral("Error: Folder not found"));
    EXPECT_EQ(run(QStringLiteral("move_document_to_folder"),
                  {{QStringLiteral("document_id"), Uuid::text(notes->id())}, {QStringLiteral("folder_id"), unknown}}),
              QStringLiteral("Error: Folder not found"));
    EXPECT_TRUE(folderService()->folders().isEmpty());

    // The blanks around the name are kept as given, so they come back in the answer, the folder
    // list and the document's path.
    const QString created =
        run(QStringLiteral("create_folder"), {{QStringLiteral("name"), QStringLiteral(" Meetings ")}});
    // Stops the test here if the count is wrong, because first() on an empty list is undefined.
    ASSERT_EQ(folderService()->folders().size(), 1);
    Folder *meetings = folderService()->folders().first();
    EXPECT_EQ(created, QStringLiteral("Success: Created folder ' Meetings ' with ID ") + Uuid::text(meetings->id()));
    // The call names no color, so teal is what a folder made by the tool gets by default.
    EXPECT_EQ(meetings->color(), FolderColor::teal);
    EXPECT_TRUE(meetings->parentFolderId().isNull());
    EXPECT_EQ(run(QStringLiteral("list_folders")), QStringLiteral("Available folders:\n- %1 (ID: %2)\n")
                                                       .arg(QStringLiteral(" Meetings "), Uuid::text(meetings->id())));

    const QString answer =
        run(QStringLiteral("create_document"), {{QStringLiteral("title"), QStringLiteral("Minutes")},
                                                {QStringLiteral("content"), QStringLiteral("# Minutes")},
                                                {QStringLiteral("folder_id"), Uuid::text(meetings->id())}});
    Document *minutes = listed(QStringLiteral("Minutes"));
    ASSERT_NE(minutes, nullptr);
    EXPECT_EQ(answer, QStringLiteral("Success: Created document 'Minutes' with ID ") + Uuid::text(minutes->id()));
    EXPECT_EQ(minutes->folderId(), meetings->id());
    EXPECT_EQ(minutes->folderPath(), QStringLiteral("/ Meetings "));

    EXPECT_EQ(
        run(QStringLiteral("move_document_to_folder"), {{QStringLiteral("document_id"), Uuid::text(notes->id())},
                                                        {QStringLiteral("folder_id"), Uuid::text(meetings->id())}}),
        QStringLiteral("Success: Moved 'Notes' to folder"));
    EXPECT_EQ(notes->folderId(), meetings->id());
    // The word ROOT, here in capitals, is accepted in place of a folder id and clears the
    // document's folder.
    EXPECT_EQ(run(QStringLiteral("move_document_to_folder"), {{QStringLiteral("document_id"), Uuid::text(notes->id())},
                                                              {QStringLiteral("folder_id"), QStringLiteral("ROOT")}}),
              QStringLiteral("Success: Moved 'Notes' to root"));
    EXPECT_TRUE(notes->folderId().isNull());
    EXPECT_EQ(notes->folderPath(), QStringLiteral("/"));
}

// A body that is not UTF-8 may hold text nobody else has: it is neither read as empty nor written over.
TEST_F(TranscriptToolsTest, anUnreadableBodyIsNeitherReadNorWrittenOver)
{
    Document *notes = document(QStringLiteral("Notes"), QStringLiteral("text"));
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. The length 11 is those two plus the nine
    // characters of " old text", without the terminating null.
    const QByteArray bytes("\xff\xfe old text", 11);
    {
        // The inner scope closes the file, so the bytes are written out before a tool opens it.
        QFile file(notes->fileURL().toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    const QString unreadable = QStringLiteral("Error: The document's text could not be read.");

    EXPECT_EQ(run(QStringLiteral("read_document"), {{QStringLiteral("id"), Uuid::text(notes->id())}}), unreadable);
    // "old" does stand in the file, so a lenient decoding would find the snippet and save the
    // damaged text back.
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*notes, QStringLiteral("old"), QStringLiteral("new"))),
              unreadable);
    // A full replacement needs nothing from the old text, yet it is refused too, because it would
    // destroy the bytes.
    EXPECT_EQ(run(QStringLiteral("replace_entire_document"), {{QStringLiteral("document_id"), Uuid::text(notes->id())},
                                                              {QStringLiteral("new_content"), QStringLiteral("new")},
                                                              {QStringLiteral("explanation"), QStringLiteral("why")}}),
              unreadable);

    // Compares raw bytes instead of using bodyOf(), whose decoding would turn the invalid bytes
    // into replacement characters.
    QFile file(notes->fileURL().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(TranscriptToolsTest, webSearchAsksForTheIntegerMaxResultsAndHeadsTheBackendsText)
{
    // Eight results are more than the largest expected count of 5, so a shorter list in the answer
    // comes from the limit and not from a lack of results.
    QJsonArray results;
    for (int i = 1; i <= 8; ++i)
        results.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("T%1").arg(i)},
                                   {QStringLiteral("url"), QStringLiteral("https://example.com/%1").arg(i)},
                                   {QStringLiteral("content"), QStringLiteral("S%1").arg(i)}});
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
    struct Case
    {
        const char *name;
        QJsonValue maxResults;
        int expected;
    };
    // Undefined stands for leaving the key out. The text "3" is not parsed as a number and falls
    // back to 5, as an absent value does.
    const Case cases[] = {{"absent", QJsonValue::Undefined, 5}, {"number", 3, 3}, {"text", QStringLiteral("3"), 5}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        endpoint.enqueue(FakeChatEndpoint::status(200, body));
        QJsonObject arguments{{QStringLiteral("query"), QStringLiteral("gulls")}};
        if (!test.maxResults.isUndefined())
            arguments.insert(QStringLiteral("max_results"), test.maxResults);

        const QString answer = run(QStringLiteral("web_search"), arguments);

        EXPECT_TRUE(answer.startsWith(QStringLiteral("Web Search Results for: \"gulls\"\n\n1. T1\n")))
            << answer.toStdString();
        // Checks both sides of the cut: for a limit of 3 the answer holds "3. T3" but not "4. T4".
        EXPECT_TRUE(answer.contains(QStringLiteral("%1. T%1").arg(test.expected)));
        EXPECT_FALSE(answer.contains(QStringLiteral("%1. T%1").arg(test.expected + 1)));
    }
}

TEST_F(TranscriptToolsTest, aSearchThatOutlastsItsLimitAnswersWithTheTimeout)
{
    FakeChatEndpoint::Reply slow = FakeChatEndpoint::status(200, R"({"results":[]})");
    // The delay lies between the tools' 300 ms limit and the backend's 2000 ms timeout, so it is
    // the tools' limit that ends the search.
    slow.delayMs = 1000;
    endpoint.enqueue(slow);

    EXPECT_EQ(run(QStringLiteral("web_search"), {{QStringLiteral("query"), QStringLiteral("gulls")}}),
              QStringLiteral("Error performing web search: Operation timed out"));
}
} // namespace
