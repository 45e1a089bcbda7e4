/*
 * Checks how long a fetched system prompt is reused, by moving a manual clock and reading the
 * system text of the newest request. A run queues a reply, starts an agent and leaves its request
 * at the endpoint. Publishing a prompt between two runs then shows whether the later run used the
 * cached text or fetched again.
 */
#include "support/AgentStateFixture.h"

#include "app/agent/AutonomousAgentService.h"
#include "app/agent/SubagentService.h"
#include "platform/Clock.h"
#include "server/ServerDatabase.h"

namespace {
/// Fetched prompts are used for 300 s; an operator's newer version shows only once that time has passed.
class AgentPromptsTest : public AgentStateFixture
{
protected:
    // Raises the version before each insert, so the first published prompt gets 101 and the field
    // afterwards holds the newest number, ready to compare with the cached one.
    void publish(const QString &name, const QString &prompt)
    {
        server->core().database().exec(
            QStringLiteral("INSERT INTO system_prompts (_id, name, prompt, version, isActive, description, createdAt, "
                           "updatedAt) VALUES (?, ?, ?, ?, 1, NULL, 0, 0)"),
            {Uuid::text(Uuid::random()), name, prompt, double(++version)});
    }
    // Needs an earlier run: with no requests the index would be -1.
    QString systemOfLastRequest() const
    {
        return sentMessages(endpoint.requests().size() - 1)
            .at(0)
            .toObject()
            .value(QStringLiteral("content"))
            .toString();
    }
    // The test has to set source first. The reply is queued before the agent starts, so that its
    // request finds an answer.
    void transcriptRun()
    {
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
        runTask(autonomousAgent()->processTranscript(
            source, TranscriptData(Uuid::random(), QStringLiteral("words"), clock.now(), 3, false, std::nullopt), {}));
    }
    void subagentRun(SubagentType type)
    {
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
        runTask(subagentService()->spawn(type, QStringLiteral("task"), std::nullopt));
    }

    // Counts in milliseconds. It is declared before scopedClock, which is built from it, so it is
    // created first and destroyed last.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    Document *source = nullptr;
    int version = 100;
};

TEST_F(AgentPromptsTest, theTranscriptAgentsPromptIsFetchedAgainAfterThreeHundredSeconds)
{
    source = document(QStringLiteral("Call"), QStringLiteral("notes"));
    transcriptRun();
    ASSERT_TRUE(systemOfLastRequest().startsWith(QStringLiteral("You are an autonomous agent")));
    publish(QStringLiteral("autonomous_agent"), QStringLiteral("NEWER PROMPT"));

    clock.advance(1000);
    transcriptRun();
    EXPECT_TRUE(systemOfLastRequest().startsWith(QStringLiteral("You are an autonomous agent"))) << "1 s: reused";
    // 1 s + 298 s = 299 s since the fetch. Reuse doesn't renew the time; if it did, the step to
    // 300 s below would still show the old prompt.
    clock.advance(298'000);
    transcriptRun();
    EXPECT_TRUE(systemOfLastRequest().startsWith(QStringLiteral("You are an autonomous agent"))) << "299 s: reused again";

    clock.advance(1000);
    transcriptRun();
    EXPECT_TRUE(systemOfLastRequest().startsWith(QStringLiteral("NEWER PROMPT\n\nCURRENT CONTEXT:")))
        << "300 s: fetched";
    EXPECT_EQ(autonomousAgent()->cachedPromptVersion(), std::optional<qint64>(version));
}

// One fetch time serves every kind: fetching a kind not cached yet renews the others' entries too.
TEST_F(AgentPromptsTest, theSubagentsShareOneFetchTime)
{
    subagentRun(SubagentType::quickSummarizer);
    publish(QStringLiteral("quick_summarizer"), QStringLiteral("SUMMARIZER V2"));
    publish(QStringLiteral("writing_agent"), QStringLiteral("WRITER V2"));

    clock.advance(299'000);
    subagentRun(SubagentType::writingAgent);
    EXPECT_EQ(systemOfLastRequest(), QStringLiteral("WRITER V2")) << "a kind without an entry is fetched";

    // The writer's fetch at 299 s restarted the period for the summarizer too, so that period ends
    // at 599 s, which the last step reaches.
    clock.advance(299'000);
    subagentRun(SubagentType::quickSummarizer);
    EXPECT_TRUE(systemOfLastRequest().startsWith(QStringLiteral("You are the Quick Summarizer, a fast agent")))
        << "598 s after its own fetch, but 299 s after the last one";

    clock.advance(1000);
    subagentRun(SubagentType::quickSummarizer);
    EXPECT_EQ(systemOfLastRequest(), QStringLiteral("SUMMARIZER V2"));
}
} // namespace
