/*
 * Runs the summarizer, explorer and writing subagents against a scripted chat endpoint and checks
 * what they send, which tools they use and when they stop. A test queues its replies first, spawns
 * an agent and waits for its end, then reads the recorded requests, the shell's command lines or
 * the pending diffs. Replies are used up in the order they were queued, and requests and messages
 * are counted from 0. Edits by the writing agent end up as pending diffs of the fixture's agent
 * and leave the document body alone.
 */
#include "support/AgentStateFixture.h"

#include "app/agent/ContextShell.h"
#include "app/agent/SubagentService.h"

#include <deque>

namespace {
/// A context filesystem that answers every command with the same listing and records the command lines.
class RecordingShell : public ContextShell
{
public:
    QCoro::Task<QString> run(QString commandLine) override
    {
        // Stored exactly as received, so a test can compare letter case and spacing with what the
        // model wrote.
        lines.append(commandLine);
        co_return QStringLiteral("profile.md");
    }
    QStringList lines;
};

class SubagentsTest : public AgentStateFixture
{
protected:
    SubagentService &subagents() { return *subagentService(); }

    // Returns after the subagent has finished, so the replies it needs must be queued before the
    // call. Without a context the task message has no Context section.
    SubagentResult spawn(SubagentType type, const QString &task, std::optional<QString> context = std::nullopt)
    {
        return runTask(subagents().spawn(type, task, std::move(context)));
    }
    // The model name is read from the JSON body of the recorded request, so it shows what was
    // really sent and not what the service was set to.
    QString sentModel(qsizetype request) const
    {
        return endpoint.requests().at(request).json().value(QStringLiteral("model")).toString();
    }
    // In a run's first request, message 0 is the system prompt and message 1 is the task.
    QString sentContent(qsizetype request, qsizetype message) const
    {
        return sentMessages(request).at(message).toObject().value(QStringLiteral("content")).toString();
    }
    // The explanation is fixed, and its text comes back in the tool's answer as "Edit proposed:
    // tighter".
    static QJsonObject edit(const Document &document, const QString &original, const QString &replacement)
    {
        return {{QStringLiteral("document_id"), Uuid::text(document.id())},
                {QStringLiteral("original_snippet"), original},
                {QStringLiteral("new_snippet"), replacement},
                {QStringLiteral("explanation"), QStringLiteral("tighter")}};
    }
    // A test that wants this shell has to install it with setContextShell, since the application
    // state supplies another one.
    RecordingShell shell;
};

TEST(ShellCommandTest, OnlyTheFirstSpaceSeparatedWordCountsInAnyLetterCase)
{
    struct Case
    {
        const char *line;
        bool expected;
    };
    // Only a space ends the first word. In "cd\t/interests" the tab is part of the word, which
    // then matches no command, while the leading and doubled spaces of "  cat  /a.md" are skipped.
    const Case cases[] = {{"ls /interests", true},
                          {"LS /interests", true},
                          {"  cat  /a.md", true},
                          {"pwd", true},
                          {"find / -name x", true},
                          {"grep birds /", true},
                          {"cd\t/interests", false},
                          {"ls\t", false},
                          {"list /", false},
                          {"", false},
                          {"The user likes birds.", false}};
    for (const Case &test : cases)
        EXPECT_EQ(SubagentService::isShellCommand(QString::fromUtf8(test.line)), test.expected) << test.line;
}

TEST_F(SubagentsTest, aQuickSummaryIsKeptAndContinuedUnderANewIdWhileTheOldOneStays)
{
    // One reply serves the first run and the next one serves its continuation.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Birds fly.")));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Gulls too.")));

    const SubagentResult first = spawn(SubagentType::quickSummarizer, QStringLiteral("Sum up birds"));
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.result, QStringLiteral("Birds fly."));
    EXPECT_TRUE(first.toolsUsed.isEmpty());
    EXPECT_EQ(sentModel(0), QStringLiteral("llama-3.1-8b-instant"));
    EXPECT_EQ(sentContent(0, 1), QStringLiteral("Sum up birds")) << "the summarizer's task has no prefix";
    EXPECT_TRUE(sentContent(0, 0).startsWith(QStringLiteral("You are the Quick Summarizer, a fast agent")))
        << "the backend's prompt replaces the built-in one";

    // The continuation starts from the stored result of first.id: the old task gets the prefix
    // "Continue: ", and the old answer and the new instruction together become the context.
    const std::optional<SubagentResult> more =
        runTask(subagents().requestMoreDepth(first.id, QStringLiteral("Name a gull.")));

    ASSERT_TRUE(more);
    EXPECT_NE(more->id, first.id);
    EXPECT_EQ(more->task, QStringLiteral("Continue: Sum up birds"));
    EXPECT_EQ(sentContent(1, 1), QStringLiteral("Continue: Sum up birds\n\nContext:\nPrevious result: Birds fly.\n\n"
                                                "Additional instruction: Name a gull."));
    // The new id is what lets both results stay in the map; reusing the old id would overwrite the
    // first answer.
    EXPECT_TRUE(subagents().results().contains(first.id));
    EXPECT_TRUE(subagents().results().contains(more->id));
    EXPECT_TRUE(subagents().runningAgents().isEmpty());
    // An id without a stored result gives no value at all, not a result marked as failed.
    EXPECT_FALSE(runTask(subagents().requestMoreDepth(Uuid::random(), QStringLiteral("more"))));
}

TEST_F(SubagentsTest, theResultsGoWithTheSessionOfTheirUser)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Birds fly.")));
    const SubagentResult first = spawn(SubagentType::quickSummarizer, QStringLiteral("Sum up birds"));
    ASSERT_TRUE(subagents().results().contains(first.id));

    // Ending the session empties the results, so an id from before the reset can no longer be
    // continued.
    runTask(resetSession());

    EXPECT_TRUE(subagents().results().isEmpty());
    EXPECT_FALSE(runTask(subagents().requestMoreDepth(first.id, QStringLiteral("more"))));
    // This is still the request of the first spawn; the refused continuation asked no model.
    EXPECT_EQ(endpoint.requests().size(), 1);
}

TEST_F(SubagentsTest, theExplorerWithoutAContextFilesystemAsksNoModel)
{
    subagents().setContextShell(nullptr); // the application state gives it one
    const SubagentResult result = spawn(SubagentType::contextExplorer, QStringLiteral("Find my style"));

    // The missing shell is reported as an ordinary failed result with the error as its text, and
    // it is noticed before the first request goes out.
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.result, QStringLiteral("Error: Service not configured"));
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

TEST_F(SubagentsTest, theExplorerRunsTheFirstLineOfEachReplyAndGivesUpAfterTenRequests)
{
    subagents().setContextShell(&shell);
    // This reply holds two commands and only its first line is run, so the cat line must not reach
    // the shell. With the ten pwd replies below, 11 are queued against a limit of 10, so an
    // eleventh request would find a reply waiting and break the count.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("LS /interests\ncat /interests/topics.md")));
    for (int i = 2; i <= 11; ++i)
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("pwd")));

    const SubagentResult result = spawn(SubagentType::contextExplorer, QStringLiteral("Find my style"));

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.result, QStringLiteral("Max iterations reached without conclusion"));
    EXPECT_EQ(endpoint.requests().size(), SubagentService::maxExplorerRequests);
    // Ten requests give ten commands: the command in the last reply is still run, although no
    // further request carries its output back.
    ASSERT_EQ(result.toolsUsed.size(), 10);
    EXPECT_EQ(result.toolsUsed.first(), QStringLiteral("LS /interests"));
    EXPECT_EQ(shell.lines, result.toolsUsed);
    EXPECT_EQ(sentModel(0), QStringLiteral("openai/gpt-oss-20b"));
    EXPECT_EQ(sentContent(0, 1), QStringLiteral("Task: Find my style"));
    // The second request holds the system prompt, the task, the first reply and the command
    // output, at 0 to 3. The reply stays in the history with both of its lines, though one was
    // run.
    EXPECT_EQ(sentContent(1, 2), QStringLiteral("LS /interests\ncat /interests/topics.md"));
    EXPECT_EQ(sentContent(1, 3), QStringLiteral("Command output:\nprofile.md"));
}

TEST_F(SubagentsTest, theExplorersAnswerEndsTheRunAndAnEmptyReplyFailsIt)
{
    subagents().setContextShell(&shell);
    struct Case
    {
        const char *name;
        QString reply;
        bool success;
        QString result;
    };
    // A reply that is not empty and not a command is the final answer and comes back untrimmed,
    // even if it is just white space. An empty reply fails with the same text as a run that used
    // up its requests.
    const Case cases[] = {
        {"answer", QStringLiteral("{\"found\": true}"), true, QStringLiteral("{\"found\": true}")},
        {"white space is an answer", QStringLiteral("  \n "), true, QStringLiteral("  \n ")},
        {"empty", QString(), false, QStringLiteral("Max iterations reached without conclusion")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        endpoint.enqueue(FakeChatEndpoint::text(test.reply));
        const SubagentResult result = spawn(SubagentType::contextExplorer, QStringLiteral("Find"));
        EXPECT_EQ(result.success, test.success);
        EXPECT_EQ(result.result, test.result);
        EXPECT_TRUE(result.toolsUsed.isEmpty());
    }
    // The cases share one shell, so this covers all three runs: none of the replies was taken for
    // a command.
    EXPECT_TRUE(shell.lines.isEmpty());
}

TEST_F(SubagentsTest, theWritingAgentStopsAfterFiveRequestsAndItsFoundEditsWaitAsProposals)
{
    Document *essay = document(QStringLiteral("Essay"), QStringLiteral("one two three four five"));
    // The essay has "three" where this list has "missing", so the third edit finds nothing. "six"
    // is not in the essay either, but its reply is the sixth and the run stops after five
    // requests.
    const QStringList words = {QStringLiteral("one"),  QStringLiteral("two"),  QStringLiteral("missing"),
                               QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six")};
    for (int i = 0; i < 6; ++i)
        endpoint.enqueue(calling({call(QStringLiteral("e%1").arg(i), QStringLiteral("apply_edit"),
                                       edit(*essay, words.at(i), words.at(i).toUpper()))}));

    const SubagentResult result = spawn(SubagentType::writingAgent, QStringLiteral("Shout"), QStringLiteral("loudly"));

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.result, QStringLiteral("Max iterations reached"));
    EXPECT_EQ(endpoint.requests().size(), SubagentService::maxWritingRequests);
    // The edit that failed is listed as well, because the list records calls and not successes.
    EXPECT_EQ(result.toolsUsed, QStringList(5, QStringLiteral("apply_edit")));
    EXPECT_EQ(sentModel(0), QStringLiteral("moonshotai/kimi-k2-instruct-0905"));
    EXPECT_EQ(sentContent(0, 1), QStringLiteral("Task: Shout\n\nContext:\nloudly"));
    // A call is answered in the request that follows its reply, so e0 from reply 0 is found in
    // request 1 and e2 from reply 2 in request 3.
    EXPECT_EQ(toolResults(1).value(QStringLiteral("e0")), QStringLiteral("Edit proposed: tighter"));
    EXPECT_EQ(toolResults(3).value(QStringLiteral("e2")), QStringLiteral("Error: Original snippet not found"));
    const QList<DocumentDiff> pending = agent().pendingDiffs();
    // Five edits ran and one found nothing, which leaves 5 - 1 = 4 proposals. The edit from the
    // last reply is among them, so it was run although no request followed.
    ASSERT_EQ(pending.size(), 4);
    EXPECT_EQ(pending.first().originalText, QStringLiteral("one"));
    EXPECT_EQ(pending.first().modifiedText, QStringLiteral("ONE"));
    EXPECT_FALSE(pending.first().replacesWholeDocument);
    EXPECT_EQ(bodyOf(*essay), QStringLiteral("one two three four five")) << "proposals change nothing";
}

TEST_F(SubagentsTest, theWritingAgentsToolsAnswerWithTheirFixedTexts)
{
    Document *essay = document(QStringLiteral("Essay"), QStringLiteral("la la la"));
    SubagentService &service = subagents();
    // Calls the tool directly, without a model. The arguments are turned into JSON text because
    // executeWritingTool takes them in the form a model sends.
    auto run = [&](const QString &name, const QJsonObject &arguments) {
        return runTask(service.executeWritingTool(name, QString::fromUtf8(QJsonDocument(arguments).toJson())));
    };
    // A title in place of the UUID is refused as an invalid argument, before any snippet is looked
    // for.
    QJsonObject notAnId = edit(*essay, QStringLiteral("la"), QStringLiteral("lo"));
    notAnId.insert(QStringLiteral("document_id"), QStringLiteral("Essay"));

    // "la" occurs three times in "la la la", so the edit has no single target and the answer gives
    // the count.
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*essay, QStringLiteral("la"), QStringLiteral("lo"))),
              QStringLiteral("Error: Original snippet occurs 3 times in document. Include more surrounding text."));
    // An empty snippet counts as not found; it must not match at every position.
    EXPECT_EQ(run(QStringLiteral("apply_edit"), edit(*essay, QString(), QStringLiteral("lo"))),
              QStringLiteral("Error: Original snippet not found"));
    EXPECT_EQ(run(QStringLiteral("apply_edit"), notAnId), QStringLiteral("Error: Invalid arguments"));
    EXPECT_EQ(run(QStringLiteral("create_document"), {}), QStringLiteral("Error: Missing title or content"));
    EXPECT_EQ(run(QStringLiteral("read_document"), {}), QStringLiteral("Error: Unknown tool read_document"));
    // "[]" is valid JSON but not an object, so it gets the parse error and not the one for missing
    // fields.
    EXPECT_EQ(runTask(service.executeWritingTool(QStringLiteral("apply_edit"), QStringLiteral("[]"))),
              QStringLiteral("Error: Failed to parse arguments"));
    // No refusal above may leave a proposal behind, and the count of 1 further down relies on
    // that.
    EXPECT_TRUE(agent().pendingDiffs().isEmpty());

    EXPECT_EQ(
        run(QStringLiteral("replace_entire_document"), {{QStringLiteral("document_id"), Uuid::text(essay->id())},
                                                        {QStringLiteral("new_content"), QStringLiteral("lo")},
                                                        {QStringLiteral("explanation"), QStringLiteral("short")}}),
        QStringLiteral("Full replacement proposed: short"));
    ASSERT_EQ(agent().pendingDiffs().size(), 1);
    // For a full replacement the original text is the whole body, not a snippet of it.
    EXPECT_EQ(agent().pendingDiffs().first().originalText, QStringLiteral("la la la"));
    EXPECT_TRUE(agent().pendingDiffs().first().replacesWholeDocument);

    // The content is empty but present, which is accepted, whereas the earlier call without the
    // keys was refused. The document is in the library as soon as the call returns.
    const QString created = run(QStringLiteral("create_document"), {{QStringLiteral("title"), QStringLiteral("Draft")},
                                                                    {QStringLiteral("content"), QString()}});
    Document *draft = listed(QStringLiteral("Draft"));
    ASSERT_NE(draft, nullptr);
    EXPECT_EQ(created, QStringLiteral("Created document 'Draft' with ID ") + Uuid::text(draft->id()));
}

TEST_F(SubagentsTest, aWritingAgentReplyWithoutToolsEndsTheRunAtOnce)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Nothing to change.")));

    const SubagentResult result = spawn(SubagentType::writingAgent, QStringLiteral("Check"));

    // A reply without tool calls is the writing agent's final answer and counts as success, so the
    // run ends far below its request limit.
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.result, QStringLiteral("Nothing to change."));
    EXPECT_TRUE(result.toolsUsed.isEmpty());
    EXPECT_EQ(endpoint.requests().size(), 1);
    EXPECT_EQ(sentContent(0, 1), QStringLiteral("Task: Check"));
}

TEST(SubagentPromptTest, withoutABackendTheBuiltInPromptServes)
{
    // This service is built alone, with no backend to ask. The built-in text has a dash after
    // "Quick Summarizer" where the backend's prompt has a comma, which is how the tests tell the
    // two apart.
    SubagentService service;
    EXPECT_EQ(runTask(service.systemPrompt(SubagentType::quickSummarizer)),
              QStringLiteral("You are the Quick Summarizer - a fast agent for instant responses.\nProvide concise "
                             "summaries in 1-3 sentences. Use bullet points for lists."));
}
} // namespace
