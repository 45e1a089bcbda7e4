/*
 * Runs the agent against a queue of scripted chat replies and checks both the conversation the
 * user sees and the messages sent to the endpoint. A test queues its replies, sends a message and
 * then reads the requests by index, counting from 0 over the whole test. A reply with tool calls
 * makes the run execute them and ask again, so such a run takes at least two requests; a plain
 * text ends it. Later requests carry the earlier messages as history, and several tests look there
 * for order, pairing and shortening.
 */
#include "app/agent/support/AgentFixture.h"

#include "app/agent/AgentService.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/UserResponses.h"
#include "platform/Clock.h"
#include "server/BackendCore.h"
#include "server/ServerDatabase.h"
#include "support/RunTask.h"

#include <QTimer>

namespace {
using Reply = FakeChatEndpoint::Reply;

// Adds a compact view of a request to the fixture: the order of roles alone shows whether history,
// calls and results were put together in the order the chat protocol asks for.
class AgentConversation : public AgentFixture
{
protected:
    /// The roles of the messages of the endpoint's request, in order.
    QStringList rolesSent(qsizetype index) const
    {
        QStringList roles;
        for (const QJsonValue &message : sentMessages(index))
            roles.append(message[QLatin1String("role")].toString());
        return roles;
    }
};

TEST_F(AgentConversation, aPlainAnswerEndsTheRunWithTheSystemTextHistoryAndToolsSent)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("# Essay\nFirst draft."));
    // The active document decides three things checked below: the focused document named in the
    // system text, the content quoted at its end, and the checkpoint taken of that content.
    agent().setActiveDocument(essay->id());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Looks good.")));

    send(QStringLiteral("How is it?"));

    EXPECT_EQ(contents(), (QStringList{QStringLiteral("How is it?"), QStringLiteral("Looks good.")}));
    ASSERT_EQ(endpoint.requests().size(), 1);
    const QJsonObject request = endpoint.requests().at(0).json();
    // Pins the number of tools offered to the model, so adding or removing one means changing this
    // test too.
    EXPECT_EQ(request.value(QLatin1String("tools")).toArray().size(), 14);
    EXPECT_EQ(rolesSent(0), (QStringList{QStringLiteral("system"), QStringLiteral("user")}));
    const QString system = sentMessages(0).at(0)[QLatin1String("content")].toString();
    EXPECT_TRUE(system.contains(QStringLiteral("\n\nContext Access:\n- Active document: CURRENT FOCUSED DOCUMENT:\n"
                                               "- Title: Essay\n- ID: ")
                                + idOf(essay) + QStringLiteral("\n- Folder: /\n- All available documents: Essay (ID: ")
                                + idOf(essay) + QStringLiteral(")\n\n\nACTIVE DOCUMENT CONTENT:\n---\n# Essay\nFirst "
                                                               "draft.\n---")));
    EXPECT_FALSE(agent().isThinking());
    EXPECT_EQ(agent().workingState(), AgentWorkingState::idle());
    ASSERT_EQ(agent().checkpoints().size(), 1);
    EXPECT_EQ(agent().checkpoints().first().content, QStringLiteral("# Essay\nFirst draft."));
}

TEST_F(AgentConversation, theSystemTextCarriesTheProfileOfTheContextEngine)
{
    // The run above sends no profile only because the user has no memories yet.
    runTask(ConvexUsers::createMemory(*convex,
                                      {MemoryInput{QStringLiteral("tidal energy"), QStringLiteral("topic")},
                                       MemoryInput{QStringLiteral("Harbour report"), QStringLiteral("project")}}));
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("First draft."));
    agent().setActiveDocument(essay->id());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Looks good.")));

    send(QStringLiteral("How is it?"));

    ASSERT_EQ(endpoint.requests().size(), 1);
    const QString system = sentMessages(0).at(0)[QLatin1String("content")].toString();
    EXPECT_TRUE(system.contains(QStringLiteral("- All available documents: Essay (ID: ") + idOf(essay)
                                + QStringLiteral(")\n\n\nRecent Topics: tidal energy\nActive Projects: Harbour report\n"
                                                 "\nACTIVE DOCUMENT CONTENT:\n")))
        << system.toStdString();
}

// One tool call takes two requests. The first reply asks for the document; the second request
// repeats the history with the call and its result added, and its reply ends the run.
TEST_F(AgentConversation, toolResultsFollowTheirCallsAndTheWorkingStateNamesTheTool)
{
    Document *notes = makeDocument(QStringLiteral("Notes"), QStringLiteral("Buy milk."));
    endpoint.enqueue(calling({call(QStringLiteral("c1"), QStringLiteral("read_document"),
                                   QJsonObject{{"id", idOf(notes)}})}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("It says to buy milk.")));
    QList<AgentWorkingState> states;
    // Connected before sending, so that the first change to thinking is caught as well.
    QObject::connect(&agent(), &AgentService::workingStateChanged, &agent(),
                     [&] { states.append(agent().workingState()); });

    send(QStringLiteral("What do my notes say?"));

    ASSERT_EQ(endpoint.requests().size(), 2);
    EXPECT_EQ(rolesSent(1), (QStringList{QStringLiteral("system"), QStringLiteral("user"), QStringLiteral("assistant"),
                                         QStringLiteral("tool")}));
    // Index 3 comes after the system text, the user's message and the assistant's call. The result
    // repeats the id of that call, which is how the model matches the two.
    const QJsonObject result = sentMessages(1).at(3).toObject();
    EXPECT_EQ(result[QLatin1String("tool_call_id")].toString(), QStringLiteral("c1"));
    EXPECT_EQ(result[QLatin1String("name")].toString(), QStringLiteral("read_document"));
    EXPECT_EQ(result[QLatin1String("content")].toString(), QStringLiteral("Buy milk."));
    // The empty string is the assistant message that holds just the tool call; it stays in the
    // conversation as an entry of its own.
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("What do my notes say?"), QString(), QStringLiteral("Buy milk."),
                                       QStringLiteral("It says to buy milk.")}));
    // The state goes back to thinking after the tool, while the second reply is awaited, and to
    // idle when the run ends.
    EXPECT_EQ(states, (QList<AgentWorkingState>{AgentWorkingState::thinking(),
                                                AgentWorkingState::executingTool(QStringLiteral("read_document")),
                                                AgentWorkingState::thinking(), AgentWorkingState::idle()}));
}

// A broken call that still has the id "bad", so an answer to it can be found by that id in the
// next request.
struct MalformedCase
{
    const char *name;
    QJsonObject call;
};

class MalformedCalls : public AgentConversation, public ::testing::WithParamInterface<MalformedCase>
{
};

// Every call with an id is answered, so that the next request keeps the protocol; the other calls still run.
TEST_P(MalformedCalls, getAnErrorResultAndTheNextCallStillRuns)
{
    // The broken call comes first in the reply, so the sound one behind it would be skipped if the
    // error ended the round.
    endpoint.enqueue(calling({GetParam().call, call(QStringLiteral("good"), QStringLiteral("list_folders"), "{}")}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));

    send(QStringLiteral("Organise"));

    ASSERT_EQ(endpoint.requests().size(), 2);
    const QJsonArray sent = sentMessages(1);
    // System text, user, assistant and two results make five messages. The results keep the order
    // of the calls, so the error is at 3 and the folder list at 4.
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent.at(3)[QLatin1String("tool_call_id")].toString(), QStringLiteral("bad"));
    EXPECT_EQ(sent.at(3)[QLatin1String("content")].toString(), QStringLiteral("Error: Invalid tool call arguments"));
    EXPECT_EQ(sent.at(4)[QLatin1String("content")].toString(),
              QStringLiteral("No folders exist. Documents can only be at root level."));
}

// The first and third cases are valid JSON but not an object, the second does not parse, and the
// last has good arguments but no tool name. All four give the same error text. The case names
// serve as test names, so they are single words.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedCalls,
    ::testing::Values(MalformedCase{"argumentsAreAnArray", call("bad", "read_document", "[1, 2]")},
                      MalformedCase{"argumentsAreNoJson", call("bad", "read_document", "{id: 1")},
                      MalformedCase{"argumentsAreAString", call("bad", "read_document", "\"x\"")},
                      MalformedCase{"theNameIsEmpty", call("bad", "", "{}")}),
    [](const auto &info) { return std::string(info.param.name); });

// A reply may carry an empty list of calls beside its text. It must end the run like a plain
// answer; taking the list as a round of tools would send another request.
TEST_F(AgentConversation, anEmptyToolCallListCountsAsNone)
{
    endpoint.enqueue(FakeChatEndpoint::message(
        QJsonObject{{"role", "assistant"}, {"content", "All done."}, {"tool_calls", QJsonArray()}}));

    send(QStringLiteral("Thanks"));

    EXPECT_EQ(endpoint.requests().size(), 1);
    ASSERT_EQ(agent().messages().size(), 2);
    EXPECT_EQ(agent().messages().at(1).content, QStringLiteral("All done."));
    EXPECT_FALSE(agent().messages().at(1).toolCalls.has_value());

    // The next message's history sends the reply without a tool call list.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Sure.")));
    // Request 1 holds the system text, the first message, the reply and the new message, so the
    // reply is at index 2.
    send(QStringLiteral("Again"));
    EXPECT_FALSE(sentMessages(1).at(2).toObject().contains(QLatin1String("tool_calls")));
}

TEST_F(AgentConversation, stopsAfter25RequestsAndSaysSo)
{
    // As many tool replies are queued as one run may ask for, plus one text that this run must
    // leave in the queue.
    for (int i = 0; i < AgentService::maxRequests; ++i)
        endpoint.enqueue(calling({call(QStringLiteral("c%1").arg(i), QStringLiteral("list_folders"), "{}")}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("never asked")));

    send(QStringLiteral("Keep going"));

    EXPECT_EQ(endpoint.requests().size(), 25);
    EXPECT_EQ(agent().messages().last().content, QStringLiteral("Stopped after 25 steps. Ask me to continue."));
    // The message before the notice is a tool result, so the calls of the last permitted reply are
    // still carried out and answered before the run stops.
    EXPECT_EQ(agent().messages().at(agent().messages().size() - 2).role, AgentRole::tool);

    // Asked to continue, the next run sends the whole history, the notice after the last result.
    send(QStringLiteral("Continue"));
    // Index 25 is the 26th request, the first of the new run. Its last message is "Continue", so
    // the notice sits one before it. The text left in the queue above answers this request.
    const QJsonArray sent = sentMessages(25);
    EXPECT_EQ(sent.at(sent.size() - 2)[QLatin1String("content")].toString(),
              QStringLiteral("Stopped after 25 steps. Ask me to continue."));
}

// The reply takes 200 ms and the clearing comes after 50, so it falls while the run waits. When
// the reply arrives its tool call is dropped, no second request follows and no message is added to
// the emptied conversation.
TEST_F(AgentConversation, clearingMidRunEndsItAtItsNextWaitAndAddsNothing)
{
    Reply slow = calling({call(QStringLiteral("c1"), QStringLiteral("list_folders"), "{}")});
    slow.delayMs = 200;
    endpoint.enqueue(slow);
    // The run starts inside this call, before any event is processed, which is why isThinking() is
    // already true on the next line. The task is kept so that its end can be awaited after the
    // timer is set.
    QCoro::Task<void> running = agent().sendMessage(QStringLiteral("Tidy up"));
    EXPECT_TRUE(agent().isThinking());
    QTimer::singleShot(50, &agent(), [this] { agent().clearConversation(); });

    runTask(std::move(running));

    EXPECT_TRUE(agent().messages().isEmpty());
    EXPECT_FALSE(agent().isThinking());
    EXPECT_EQ(agent().workingState(), AgentWorkingState::idle());
    EXPECT_EQ(endpoint.requests().size(), 1);

    // A new message after clearing starts a fresh history.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Hello again.")));
    send(QStringLiteral("Hi"));
    // Only the system text and the new message are sent; "Tidy up" must not come back as history.
    EXPECT_EQ(rolesSent(1), (QStringList{QStringLiteral("system"), QStringLiteral("user")}));
}

TEST_F(AgentConversation, aMessageSentWhileARunGoesIsNotTaken)
{
    Reply slow = FakeChatEndpoint::text(QStringLiteral("First."));
    slow.delayMs = 100;
    endpoint.enqueue(slow);
    // The first task is held unfinished while the second message is tried. That second call ends
    // by itself, leaving neither a message nor a request behind.
    QCoro::Task<void> first = agent().sendMessage(QStringLiteral("One"));
    runTask(agent().sendMessage(QStringLiteral("Two")));
    runTask(std::move(first));

    EXPECT_EQ(contents(), (QStringList{QStringLiteral("One"), QStringLiteral("First.")}));
    EXPECT_EQ(endpoint.requests().size(), 1);
}

TEST_F(AgentConversation, aFailedRequestIsShownAsAnErrorMessage)
{
    // A failing endpoint does not raise an error to the caller. The run ends normally with an
    // assistant message that begins with "Error: ", and the agent is ready for the next message.
    endpoint.enqueue(FakeChatEndpoint::status(500, R"({"error":{"message":"upstream down"}})"));

    send(QStringLiteral("Hello"));

    ASSERT_EQ(agent().messages().size(), 2);
    EXPECT_EQ(agent().messages().at(1).role, AgentRole::assistant);
    EXPECT_TRUE(agent().messages().at(1).content.startsWith(QStringLiteral("Error: ")))
        << agent().messages().at(1).content.toStdString();
    EXPECT_FALSE(agent().isThinking());
}

TEST_F(AgentConversation, earlierToolResultsAreSentShortenedAndAttachmentsWhole)
{
    // The text is longer than the 2000 characters that an earlier result may keep, so its
    // shortening can be seen.
    const QString longBody = QString(2500, u'x');
    Document *book = makeDocument(QStringLiteral("Book"), longBody);
    endpoint.enqueue(calling({call(QStringLiteral("c1"), QStringLiteral("read_document"),
                                   QJsonObject{{"id", idOf(book)}})}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Read it.")));
    send(QStringLiteral("Read my book"));
    // Within its own run the result went whole.
    EXPECT_EQ(sentMessages(1).at(3)[QLatin1String("content")].toString(), longBody);

    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Noted.")));
    // An attachment is built into the user message it came with and is sent whole there, under its
    // own heading and file name.
    const AgentAttachment file(QUuid::createUuid(), QStringLiteral("plan.txt"), QStringLiteral("Step one."),
                               QStringLiteral("txt"), AttachmentStatus::fullText, std::nullopt);
    runTask(agent().sendMessage(QStringLiteral("And this"), QList<AgentAttachment>{file}));

    // Request 2 opens the second run, so the tool result at index 3 now belongs to an earlier one.
    // Of its 2500 characters the first 2000 are kept and a marker is added. The conversation is
    // sent in this form to save room, while the run that read the document had all of it.
    const QJsonArray sent = sentMessages(2);
    EXPECT_EQ(sent.at(3)[QLatin1String("content")].toString(),
              QString(2000, u'x') + QStringLiteral("\n...[shortened]"));
    EXPECT_EQ(sent.last()[QLatin1String("content")].toString(),
              QStringLiteral("And this\n\nATTACHED FILES:\nFile: plan.txt\nContent:\nStep one."));
}

TEST_F(AgentConversation, theBackendsPromptIsUsedFor300SecondsThenFetchedAgain)
{
    // The agent's time is moved by hand, so the test need not wait. The scoped object puts the
    // manual clock in place for the rest of this test and, being declared second, is destroyed
    // before the clock it refers to.
    ManualClock clock;
    ScopedClock scoped(clock);
    const auto systemText = [this](qsizetype request) {
        return sentMessages(request).at(0)[QLatin1String("content")].toString();
    };
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("One.")));
    send(QStringLiteral("First"));
    EXPECT_FALSE(systemText(0).startsWith(QStringLiteral("Newer prompt.")));
    // Written straight into the server's database after the first run has fetched its prompt, so
    // the agent is not told of it and can learn of it only by asking again.
    server->core().database().exec(
        QStringLiteral("INSERT INTO system_prompts (_id, name, prompt, version, isActive, description, createdAt, "
                       "updatedAt) VALUES ('newer', 'folivo_agent', 'Newer prompt.', 999, 1, NULL, 0, 0)"),
        {});

    // At 299 seconds the fetched prompt is still in use. One more second makes exactly 300, and
    // that already counts as too old, so the third message fetches the new text.
    clock.advance(299'000);
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Two.")));
    send(QStringLiteral("Second"));
    // Compares just the part before the context section, which is the prompt itself, since the
    // context is built anew and may differ.
    EXPECT_EQ(systemText(1).section(QStringLiteral("\n\nContext Access:"), 0, 0),
              systemText(0).section(QStringLiteral("\n\nContext Access:"), 0, 0));

    clock.advance(1'000);
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Three.")));
    send(QStringLiteral("Third"));
    EXPECT_TRUE(systemText(2).startsWith(QStringLiteral("Newer prompt.\n\nContext Access:")));
}

// The chat protocol wants the results directly behind the message that made the calls. A note
// added between two results would break that, so it has to be moved behind both when the history
// is sent.
TEST_F(AgentConversation, aNoteAddedWhileAToolRunsIsSentAfterTheResults)
{
    Document *essay = makeDocument(QStringLiteral("Essay"), QStringLiteral("Alpha beta."));
    endpoint.enqueue(calling({call(QStringLiteral("e1"), QStringLiteral("apply_edit"),
                                   QJsonObject{{"document_id", idOf(essay)},
                                               {"original_snippet", "Alpha"},
                                               {"new_snippet", "Gamma"},
                                               {"explanation", "Rename"}}),
                              call(QStringLiteral("e2"), QStringLiteral("list_folders"), "{}")}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Proposed.")));
    // The user accepts the edit from its card as soon as it is proposed, between the two calls of the reply.
    QObject::connect(&agent(), &AgentService::pendingDiffsChanged, &agent(), [this] {
        // first() must not be called on an empty list, and the signal tells of any change,
        // including one that leaves nothing pending.
        if (!agent().pendingDiffs().isEmpty())
            agent().acceptDiff(agent().pendingDiffs().first());
    });
    send(QStringLiteral("Rename"));

    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Done.")));
    send(QStringLiteral("Thanks"));
    QStringList roles;
    for (const QJsonValue &message : sentMessages(2))
        roles.append(message[QLatin1String("role")].toString());
    // The two tool entries stand together behind their assistant message. The next assistant entry
    // is the note on the applied edit, at index 5, and the one after it is "Proposed.", the reply
    // that ended the first run.
    EXPECT_EQ(roles, (QStringList{"system", "user", "assistant", "tool", "tool", "assistant", "assistant", "user"}));
    EXPECT_TRUE(sentMessages(2).at(5)[QLatin1String("content")].toString().startsWith(
        QStringLiteral("Applied edit to 'Essay': Rename")));
}
// Call ids are unique within a run but not over a conversation. Looking up a result by id alone
// would give both calls the same text, so pairing has to go by position as well.
TEST_F(AgentConversation, aCallIdUsedAgainPairsEachCallWithItsOwnResult)
{
    Document *first = makeDocument(QStringLiteral("First"), QStringLiteral("One."));
    Document *second = makeDocument(QStringLiteral("Second"), QStringLiteral("Two."));
    // The model numbers its calls afresh in every run.
    for (Document *document : {first, second}) {
        endpoint.enqueue(calling({call(QStringLiteral("call_0"), QStringLiteral("read_document"),
                                       QJsonObject{{"id", idOf(document)}})}));
        endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Read.")));
        send(QStringLiteral("Read ") + document->title());
    }
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Both read.")));
    send(QStringLiteral("Done?"));

    // Two runs of two requests each and a last one make five, so the full history is in request 4.
    ASSERT_EQ(endpoint.requests().size(), 5);
    EXPECT_EQ(rolesSent(4), (QStringList{"system", "user", "assistant", "tool", "assistant", "user", "assistant",
                                         "tool", "assistant", "user"}));
    // With the system text at 0, the first run fills 1 to 4 and the second 5 to 8, which puts
    // their results at 3 and 7.
    EXPECT_EQ(sentMessages(4).at(3)[QLatin1String("content")].toString(), QStringLiteral("One."));
    EXPECT_EQ(sentMessages(4).at(7)[QLatin1String("content")].toString(), QStringLiteral("Two."));
}
} // namespace
