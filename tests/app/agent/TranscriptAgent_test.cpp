/*
 * Drives whole transcript runs of the autonomous agent against a scripted endpoint and checks the
 * requests, the changed library and the notifications. A test creates documents, queues replies
 * and runs processTranscript to its end; the answers to a reply's tool calls are read from the
 * request after it. Runs end here by a reply without tools, by the step limit or by a failed
 * request. The first two are announced with an empty document id, the failure is not, and each
 * leaves the agent free for the next run.
 */
#include "support/AgentStateFixture.h"

#include "app/agent/AutonomousAgentService.h"

#include <QSignalSpy>

namespace {
// The length of 95.9 seconds tells cutting from rounding: the prompt must say 95, not 96.
TranscriptData transcript(const QString &text = QStringLiteral("We agreed to ship on Friday."))
{
    return TranscriptData(Uuid::random(), text, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC), 95.9, false,
                          std::nullopt);
}

class TranscriptAgentTest : public AgentStateFixture
{
protected:
    // Hides the fixture's own agent(), which is a different service. A test that needs that one,
    // for its checkpoints, has to write AgentStateFixture::agent().
    AutonomousAgentService &agent() { return *autonomousAgent(); }

    // Returns once the run is over, so replies must be queued and progress recording connected
    // before the call.
    void process(Document *source, QSet<TranscriptProcessingOption> options = {TranscriptProcessingOption::sortItOut})
    {
        runTask(agent().processTranscript(source, transcript(), options));
    }

    QStringList progressSteps;
    // Has to be called before the run, or the first steps are missed. The text is read from the
    // agent when the signal arrives, so clearing the progress is recorded too, as an empty string.
    void recordProgress()
    {
        QObject::connect(&agent(), &AutonomousAgentService::progressChanged, &observer,
                         [this] { progressSteps.append(agent().progress()); });
    }
};

TEST_F(TranscriptAgentTest, aReplyWithoutToolsEndsTheRunAfterOneRequestAndAnnouncesTheEnd)
{
    // With the source this makes 26 documents, more than the 20 that the prompt lists.
    for (int i = 0; i < 25; ++i)
        document(QStringLiteral("Doc %1").arg(i), QStringLiteral("text"));
    Document *source = document(QStringLiteral("Standup"), QStringLiteral("notes"));
    recordProgress();
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));

    process(source, {TranscriptProcessingOption::summarize, TranscriptProcessingOption::sortItOut});

    ASSERT_EQ(endpoint.requests().size(), 1);
    const QJsonArray messages = sentMessages(0);
    ASSERT_EQ(messages.size(), 2);
    const QString system = messages.at(0).toObject().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(
        system.contains(QStringLiteral("- Source Document: \"Standup\" (ID: ") + Uuid::text(source->id()) + u')'));
    // Cuts out the text between the heading and the next blank line. It has no newline at its end,
    // so 20 documents split into exactly 20 parts.
    const QString listing =
        system.section(QStringLiteral("EXISTING DOCUMENTS:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_EQ(listing.split(u'\n').size(), 20) << "the first 20 of the library's list";
    EXPECT_TRUE(listing.startsWith(QStringLiteral("- ") + documents().first()->title()));
    EXPECT_TRUE(system.contains(QStringLiteral("PROCESSING MODE:\n\n- Create a summary document with the key points\n"
                                               "- Use FULL AUTONOMY MODE as described above")));
    const QString user = messages.at(1).toObject().value(QStringLiteral("content")).toString();
    EXPECT_TRUE(user.contains(QStringLiteral("---\nWe agreed to ship on Friday.\n---")));
    EXPECT_TRUE(user.contains(QStringLiteral("Duration: 95 seconds\nRecorded: ")));
    // The last entry is the progress being cleared after "Complete!".
    EXPECT_EQ(progressSteps,
              (QStringList{QStringLiteral("Analyzing content..."), QStringLiteral("Processing... (step 1)"),
                           QStringLiteral("Complete!"), QString()}));
    EXPECT_EQ(announced, QStringList{QString()}) << "one notification without a document";
    EXPECT_FALSE(agent().isWorking());
    EXPECT_TRUE(agent().currentTask().isEmpty());
}

TEST_F(TranscriptAgentTest, aModelThatKeepsCallingToolsIsStoppedAfterTheTwentiethRequestsCalls)
{
    Document *source = document(QStringLiteral("Lecture"), QStringLiteral("notes"));
    // One reply more than the limit is queued, so a run that failed to stop would send a 21st
    // request and break the count below.
    for (int step = 1; step <= 21; ++step)
        endpoint.enqueue(calling({call(QStringLiteral("c%1").arg(step), QStringLiteral("list_folders"), {})}));

    process(source);

    EXPECT_EQ(endpoint.requests().size(), AutonomousAgentService::maxSteps);
    // Index 19 is the twentieth and last request, and it carries the answer to c19. The call c20
    // comes in the reply to that request, so no request is left to carry its answer.
    EXPECT_EQ(toolResults(19).value(QStringLiteral("c19")),
              QStringLiteral("No folders exist yet. Use create_folder to create one."));
    EXPECT_EQ(announced, QStringList{QString()});
    EXPECT_FALSE(agent().isWorking());
}

// Calls the backend passes on whose arguments cannot run are answered all the same: the next request must
// answer every call of the reply, or the model's endpoint refuses it.
TEST_F(TranscriptAgentTest, callsWhoseArgumentsCannotRunAreAnsweredAndTheRunGoesOn)
{
    Document *source = document(QStringLiteral("Brainstorm"), QStringLiteral("notes"));
    // c1 is valid JSON but an array, c2 does not parse, c3 names an unknown tool and c4 is good.
    // The first two share one error text, c3 gets its own, and c4 still runs after its neighbours
    // have failed.
    endpoint.enqueue(
        calling({callWithText(QStringLiteral("c1"), QStringLiteral("create_folder"), QStringLiteral("[1, 2]")),
                 callWithText(QStringLiteral("c2"), QStringLiteral("create_folder"), QStringLiteral("{name:")),
                 call(QStringLiteral("c3"), QStringLiteral("delete_document"), {}),
                 call(QStringLiteral("c4"), QStringLiteral("create_folder"),
                      {{QStringLiteral("name"), QStringLiteral("Ideas")}})}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));

    process(source);

    ASSERT_EQ(endpoint.requests().size(), 2);
    const QHash<QString, QString> results = toolResults(1);
    // The answers are keyed by call id, so a call left without an answer would make this smaller
    // than 4.
    EXPECT_EQ(results.size(), 4);
    EXPECT_EQ(results.value(QStringLiteral("c1")), QStringLiteral("Error: Invalid tool call arguments"));
    EXPECT_EQ(results.value(QStringLiteral("c2")), QStringLiteral("Error: Invalid tool call arguments"));
    EXPECT_EQ(results.value(QStringLiteral("c3")), QStringLiteral("Error: Unknown tool delete_document"));
    EXPECT_TRUE(
        results.value(QStringLiteral("c4")).startsWith(QStringLiteral("Success: Created folder 'Ideas' with ID ")));
    ASSERT_EQ(folderService()->folders().size(), 1) << "the malformed calls created nothing";
}

// A run that fails keeps what it did: every change was saved, checkpointed before the first change of an existing
// document, and announced at once, so the editor shows it and the sidebar can restore it.
TEST_F(TranscriptAgentTest, aRunFailingAtStepThreeKeepsItsChangesCheckpointsAndAnnouncements)
{
    Document *alpha = document(QStringLiteral("Alpha"), QStringLiteral("alpha beta"));
    Document *gamma = document(QStringLiteral("Gamma"), QStringLiteral("gamma"));
    const QString alphaId = Uuid::text(alpha->id());
    const QString gammaId = Uuid::text(gamma->id());
    endpoint.enqueue(calling({call(QStringLiteral("a"), QStringLiteral("apply_edit"),
                                   {{QStringLiteral("document_id"), alphaId},
                                    {QStringLiteral("original_snippet"), QStringLiteral("beta")},
                                    {QStringLiteral("new_snippet"), QStringLiteral("delta")},
                                    {QStringLiteral("explanation"), QStringLiteral("fix")}}),
                              call(QStringLiteral("b"), QStringLiteral("create_document"),
                                   {{QStringLiteral("title"), QStringLiteral("Summary")},
                                    {QStringLiteral("content"), QStringLiteral("# Summary")}})}));
    endpoint.enqueue(calling({call(QStringLiteral("c"), QStringLiteral("replace_entire_document"),
                                   {{QStringLiteral("document_id"), alphaId},
                                    {QStringLiteral("new_content"), QStringLiteral("rewritten")},
                                    {QStringLiteral("explanation"), QStringLiteral("tidy")}}),
                              call(QStringLiteral("d"), QStringLiteral("apply_edit"),
                                   {{QStringLiteral("document_id"), gammaId},
                                    {QStringLiteral("original_snippet"), QStringLiteral("gamma")},
                                    {QStringLiteral("new_snippet"), QStringLiteral("GAMMA")},
                                    {QStringLiteral("explanation"), QStringLiteral("caps")}})}));
    // The first two requests succeed and change the library; this failure meets the third.
    endpoint.enqueue(FakeChatEndpoint::status(500, R"({"error":{"message":"down"}})"));
    // Emptied just before the run, so that the list compared below holds the run's own entries and
    // nothing from the setup.
    announced.clear();

    process(alpha);

    ASSERT_EQ(endpoint.requests().size(), 3);
    EXPECT_EQ(bodyOf(*alpha), QStringLiteral("rewritten"));
    EXPECT_EQ(bodyOf(*gamma), QStringLiteral("GAMMA"));
    Document *summary = listed(QStringLiteral("Summary"));
    ASSERT_NE(summary, nullptr);
    // The order is that of the calls across both replies. Alpha appears twice because it is saved
    // twice, first by the edit and then by the replacement.
    EXPECT_EQ(announced, (QStringList{alphaId, Uuid::text(summary->id()), alphaId, gammaId}))
        << "each saved change at once, and no end-of-run notification after the failure";
    const QList<DocumentCheckpoint> checkpoints = AgentStateFixture::agent().checkpoints();
    // Alpha was changed twice but has one checkpoint, and it holds "alpha beta" from before the
    // edit, not the "alpha delta" that stood between the two changes.
    ASSERT_EQ(checkpoints.size(), 2) << "one per existing document, none for the new one";
    EXPECT_EQ(checkpoints.at(0).documentId, alpha->id());
    EXPECT_EQ(checkpoints.at(0).content, QStringLiteral("alpha beta"));
    EXPECT_EQ(checkpoints.at(0).promptPreview, QStringLiteral("Transcript processing"));
    EXPECT_EQ(checkpoints.at(1).documentId, gamma->id());
    EXPECT_EQ(checkpoints.at(1).content, QStringLiteral("gamma"));
    // A failed run must clear this flag as well, since a call made while it is set returns at once
    // and does nothing.
    EXPECT_FALSE(agent().isWorking());
    EXPECT_TRUE(agent().progress().isEmpty());
}

TEST_F(TranscriptAgentTest, aSecondRunStartedMeanwhileReturnsAtOnceAndChangesNothing)
{
    Document *source = document(QStringLiteral("Call"), QStringLiteral("notes"));
    FakeChatEndpoint::Reply slow = FakeChatEndpoint::text(QStringLiteral("Done."));
    // The delay keeps the first run waiting for its reply while the second one is started and
    // turned away.
    slow.delayMs = 100;
    endpoint.enqueue(slow);
    // The task is kept and not yet waited for. It has run up to its first wait when the call
    // returns, so the agent is already working on the next line.
    QCoro::Task<void> first = agent().processTranscript(source, transcript(), {});
    ASSERT_TRUE(agent().isWorking());

    runTask(agent().processTranscript(source, transcript(), {}));

    // The run that was turned away must not clear the flag, which belongs to the first run.
    EXPECT_TRUE(agent().isWorking());
    runTask(std::move(first));
    // Two runs were started but one request was sent, so the second never reached the model.
    EXPECT_EQ(endpoint.requests().size(), 1);
    EXPECT_FALSE(agent().isWorking());
}
} // namespace
