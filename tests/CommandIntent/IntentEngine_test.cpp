/*
 * Drives IntentEngine from its static parsers up to whole requests. The first tests hand JSON or
 * text straight to the parsers; the fixture tests run the engine's coroutines to their end with
 * runTask, against a fake model that records each request and plays back scripted replies in
 * order. Replies must be set before the call, and the recorded requests then show which path the
 * engine took. Once the replies run out the model stays silent, and the engine's own time limits
 * have to end the wait.
 */
#include "CommandIntent/IntentEngine.h"

#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Text that is not a JSON object gives an empty object without an error, so a slip in a scripted
// reply shows only as a failed expectation further on.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(ParseResponse, TextArgumentsAreReadAndReasoningTakenOut)
{
    // Kept as a string of its own, so that the same text can be compared with argumentsJson below
    // without a second layer of escaping.
    const char *arguments = R"({"title":"Groceries","limit":5,"flag":true,"off":false,"reasoning":"asked"})";
    QJsonObject reply = json(R"({"content":"","tool_calls":[{"id":"c1","type":"function","function":{"name":"folivo.list_documents"}}]})");
    QJsonArray calls = reply.value("tool_calls").toArray();
    QJsonObject call = calls[0].toObject();
    QJsonObject function = call.value("function").toObject();
    // Qt hands out JSON values as copies, so each changed level has to be put back into its
    // parent: the function into the call, the call into the reply.
    function.insert("arguments", QString::fromUtf8(arguments));
    call.insert("function", function);
    reply.insert("tool_calls", QJsonArray{call});

    const LLMIntentResponse response = IntentEngine::parseResponse(reply);
    // The empty content string of the reply counts as no text at all.
    EXPECT_FALSE(response.textContent);
    ASSERT_EQ(response.toolCalls.size(), 1);
    const ParsedToolCall &parsed = response.toolCalls.first();
    EXPECT_EQ(parsed.id, "c1");
    EXPECT_EQ(parsed.functionName, "folivo.list_documents");
    // Values become text: 5 is "5", true is "1" and false is "0". The reasoning is absent because
    // it moves to the response, although argumentsJson still holds it.
    const QMap<QString, QString> expected{{"title", "Groceries"}, {"limit", "5"}, {"flag", "1"}, {"off", "0"}};
    EXPECT_EQ(parsed.arguments, expected);
    EXPECT_EQ(parsed.argumentsJson, QString::fromUtf8(arguments));
    EXPECT_EQ(response.reasoning, QStringLiteral("asked"));
}

TEST(ParseResponse, MapArgumentsAreWrittenAndAMissingIdIsMade)
{
    const LLMIntentResponse response = IntentEngine::parseResponse(
        json(R"({"tool_calls":[{"function":{"name":"a.b","arguments":{"x":"y"}}}]})"));
    ASSERT_EQ(response.toolCalls.size(), 1);
    EXPECT_EQ(response.toolCalls[0].argumentsJson, R"({"x":"y"})");
    // A UUID written with its four hyphens and without braces has 32 + 4 = 36 characters. The next
    // check asks for upper-case hex digits.
    EXPECT_EQ(response.toolCalls[0].id.size(), 36);
    EXPECT_EQ(response.toolCalls[0].id, response.toolCalls[0].id.toUpper());
}

TEST(ParseResponse, BrokenArgumentsKeepTheCallWithoutArguments)
{
    // Text that doesn't parse costs only the argument map; the raw text is kept as it came.
    const LLMIntentResponse response =
        IntentEngine::parseResponse(json(R"({"tool_calls":[{"id":"1","function":{"name":"a.b","arguments":"{not json"}}]})"));
    ASSERT_EQ(response.toolCalls.size(), 1);
    EXPECT_TRUE(response.toolCalls[0].arguments.isEmpty());
    EXPECT_EQ(response.toolCalls[0].argumentsJson, "{not json");
}

TEST(ParseResponse, TheLastReasoningWins)
{
    // The third call has no reasoning and so leaves the second one's in place. The reasoning
    // beside the calls gives way to those inside them.
    const LLMIntentResponse response = IntentEngine::parseResponse(json(
        R"({"tool_calls":[{"id":"1","function":{"name":"a","arguments":"{\"reasoning\":\"first\"}"}},)"
        R"({"id":"2","function":{"name":"b","arguments":"{\"reasoning\":\"second\"}"}},)"
        R"({"id":"3","function":{"name":"c","arguments":"{}"}}],"reasoning":"top"})"));
    EXPECT_EQ(response.toolCalls.size(), 3);
    EXPECT_EQ(response.reasoning, QStringLiteral("second"));
}

TEST(ParseResponse, SingleToolCallIsTheFallback)
{
    // An empty tool_calls list is treated like a missing one, which is what lets tool_call be read
    // here.
    const LLMIntentResponse fallback = IntentEngine::parseResponse(
        json(R"({"tool_calls":[],"tool_call":{"id":"t","function":{"name":"folivo.read_document","arguments":{"a":"b"}}}})"));
    ASSERT_EQ(fallback.toolCalls.size(), 1);
    EXPECT_EQ(fallback.toolCalls[0].functionName, "folivo.read_document");
    EXPECT_TRUE(fallback.toolCalls[0].arguments.isEmpty()); // only text arguments are read here
    // Unlike in tool_calls, arguments given as an object are not written out here but replaced by
    // an empty object.
    EXPECT_EQ(fallback.toolCalls[0].argumentsJson, "{}");
    // A function without a name makes no call, so the response ends up without any.
    const LLMIntentResponse unnamed = IntentEngine::parseResponse(json(R"({"tool_call":{"function":{}}})"));
    EXPECT_FALSE(unnamed.hasToolCalls());
}

class ReadTool : public ::testing::TestWithParam<std::pair<const char *, bool>>
{
};

TEST_P(ReadTool, IsTold)
{
    EXPECT_EQ(IntentEngine::isReadTool(QString::fromLatin1(GetParam().first)), GetParam().second) << GetParam().first;
}

// The check is case-sensitive: read_document is a read tool, READ_DOCUMENT is not.
INSTANTIATE_TEST_SUITE_P(Names, ReadTool,
                         ::testing::Values(std::pair{"velto.list_history", true}, std::pair{"folivo.read_document", true},
                                           std::pair{"folivo.search_documents", true}, std::pair{"velto.fetch_url", true},
                                           std::pair{"folivo.create_document", false},
                                           std::pair{"folivo.READ_DOCUMENT", false}, std::pair{"messages.send", false}));

class Classification : public ::testing::TestWithParam<std::pair<const char *, QueryType>>
{
};

TEST_P(Classification, ByWordLists)
{
    EXPECT_EQ(IntentEngine::heuristicClassification(QString::fromUtf8(GetParam().first)), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Queries, Classification,
                         ::testing::Values(std::pair{"read my address book", QueryType::simpleAction},
                                           std::pair{"Show me my notes", QueryType::documentQuery},
                                           std::pair{"What did I write yesterday", QueryType::simpleAction},
                                           std::pair{"What do I have in there", QueryType::documentQuery},
                                           std::pair{"Please UPDATE it", QueryType::simpleAction},
                                           std::pair{"hello there", QueryType::conversational}));

/// A model whose replies a test scripts; a request without a scripted reply never answers.
class FakeModel : public KorvexLLMService
{
public:
    // Messages and tools are recorded before any failure or wait, so the lists count attempts, not
    // answers.
    QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) override
    {
        requests.append(messages);
        toolLists.append(tools);
        // A message with a picture has an array of parts as its content, a plain one a string.
        // Only the last message is looked at, so with failWhenImage set the list must not be
        // empty.
        if (failAlways || (failWhenImage && messages.last().toObject().value("content").isArray()))
            throw FolivoError(QStringLiteral("image refused"));
        if (replies.isEmpty()) {
            // This wait must not end, because takeFirst below needs a reply in the list. The
            // caller's time limit is what gets it out.
            QTimer never;
            co_await qCoro(&never, &QTimer::timeout); // a timer never started: no answer
        }
        co_return replies.takeFirst();
    }
    bool isAvailable() const override { return true; }
    bool supportsVision() const override { return vision; }

    QList<QJsonArray> requests;
    QList<std::optional<QJsonArray>> toolLists;
    QList<QJsonObject> replies;
    bool vision = false;
    bool failWhenImage = false;
    bool failAlways = false;
};

// Holds the engine together with the model it talks to. Both sides share one FakeModel, so replies
// and flags set in a test body, after SetUp has run, still take effect.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override { engine.configure(model, IntentConfiguration::defaultConfiguration()); }

    // Blocks until the engine has an intent, with an empty context, so a result depends on the
    // query, the picture and the scripted replies.
    IntentResult resolve(const char *query, std::optional<QString> image = std::nullopt)
    {
        return runTask(engine.resolveIntent(QString::fromUtf8(query), KorvexCommandContext::empty(), image, {}));
    }

    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    // 50 ms each keeps the tests with a silent model short; a scripted reply comes without any
    // wait and so stays within the limit.
    IntentEngine engine{IntentConfiguration::defaultConfiguration(), IntentEngine::Limits{50ms, 50ms, 50ms}};
};

TEST_F(EngineTest, ANeverAnsweringModelFallsBackAtTheLimit)
{
    EXPECT_TRUE(std::holds_alternative<Intent::FallbackToSearch>(resolve("what is on my list")));
    // One request shows that running into the limit is not followed by a second try.
    EXPECT_EQ(model->requests.size(), 1);
}

TEST_F(EngineTest, BlankQueryMakesNoRequest)
{
    EXPECT_TRUE(std::holds_alternative<Intent::FallbackToSearch>(resolve(" \n ")));
    EXPECT_TRUE(model->requests.isEmpty());
}

TEST_F(EngineTest, ToolCallsBecomeCommands)
{
    // One reply is used up by each resolve call below, in this order. A tool that writes gives a
    // command to execute; a read tool gives one whose result must go back to the model; text
    // without a call is conversation.
    model->replies = {json(R"({"content":"ok","tool_calls":[{"id":"1","function":{"name":"folivo.create_document","arguments":"{\"content\":\"x\"}"}}]})"),
                      json(R"({"tool_calls":[{"id":"2","function":{"name":"velto.list_history","arguments":"{}"}}]})"),
                      json(R"({"content":"Hello!"})")};
    const IntentResult create = resolve("make a note");
    ASSERT_TRUE(std::holds_alternative<Intent::ExecuteCommand>(create));
    // The call gives no reasoning, so a fixed text takes its place; the reply's own content "ok"
    // is not used for it.
    EXPECT_EQ(std::get<Intent::ExecuteCommand>(create).reasoning, "Action understood");
    const IntentResult history = resolve("my history");
    ASSERT_TRUE(std::holds_alternative<Intent::ExecuteAndContinue>(history));
    // The id of the call is carried along because the tool's result has to be sent back under it.
    EXPECT_EQ(std::get<Intent::ExecuteAndContinue>(history).toolCallId, "2");
    EXPECT_TRUE(std::holds_alternative<Intent::Conversational>(resolve("hi")));
    ASSERT_TRUE(model->toolLists.first().has_value()); // the tool list goes even when empty
}

TEST_F(EngineTest, TextOnlyModelGetsNoPicture)
{
    model->replies = {json(R"({"content":"a window"})")};
    resolve("what is this", QStringLiteral("AAAA"));
    ASSERT_EQ(model->requests.size(), 1);
    // A picture would have turned the content into an array of parts, as the next test shows; a
    // string means that text alone was sent.
    EXPECT_TRUE(model->requests[0].last().toObject().value("content").isString());
}

TEST_F(EngineTest, RefusedPictureIsSentOnceMoreWithout)
{
    model->vision = true;
    model->failWhenImage = true;
    // One reply is enough for two requests: the refused one throws before it takes a reply, so
    // this one is left for the second.
    model->replies = {json(R"({"content":"a window"})")};
    EXPECT_TRUE(std::holds_alternative<Intent::Conversational>(resolve("what is this", QStringLiteral("AAAA"))));
    ASSERT_EQ(model->requests.size(), 2);
    const QJsonArray parts = model->requests[0].last().toObject().value("content").toArray();
    // The picture is the second part of the message, and its base64 text goes into the data URL
    // unchanged.
    EXPECT_EQ(parts[1].toObject().value("image_url").toObject().value("url").toString(), "data:image/jpeg;base64,AAAA");
    EXPECT_TRUE(model->requests[1].last().toObject().value("content").isString());
}

TEST_F(EngineTest, ShortResultsCostNoRequest)
{
    EXPECT_EQ(runTask(engine.synthesizeSimply("q", QStringLiteral("Document not found."))),
              "I couldn't find any documents matching your query. Try creating a note first!");
    // With its blanks this text has 20 characters, enough to be sent to the model; without them it
    // has 17. It must therefore be trimmed before its length is judged.
    EXPECT_EQ(runTask(engine.synthesizeSimply("q", QStringLiteral("  Search completed. "))),
              "I found a reference but the document content seems to be empty.");
    // The longest text that still counts as too short; the next test shows that one more character
    // makes a request.
    const QString nineteen(19, QLatin1Char('x'));
    EXPECT_EQ(runTask(engine.synthesizeSimply("q", nineteen)),
              "I found a reference but the document content seems to be empty.");
    EXPECT_TRUE(model->requests.isEmpty());
}

TEST_F(EngineTest, TwentyCharactersGoToTheModel)
{
    // A reply with a tool call but no text has nothing to show the user, so the answer falls back
    // to the retrieved data.
    model->replies = {json(R"({"tool_calls":[{"id":"1","function":{"name":"x","arguments":"{}"}}]})")};
    const QString twenty(20, QLatin1Char('x'));
    EXPECT_EQ(runTask(engine.synthesizeSimply("q", twenty)),
              "I found some documents but couldn't summarize them. The data retrieved was: " + twenty);
    ASSERT_EQ(model->requests.size(), 1);
    EXPECT_TRUE(model->requests[0][0].toObject().value("content").toString().endsWith("RETRIEVED DATA:\n" + twenty));
    // The only reply was used up above, so this request runs into the time limit. That case has
    // its own wording, which tells it apart from a reply without text.
    EXPECT_EQ(runTask(engine.synthesizeSimply("q", twenty)), "Here's what I found: " + twenty); // never answers
}

TEST_F(EngineTest, ToolResultsGoBackWithEmptyArguments)
{
    // A vision model takes the streamed synthesis, the one that sends the tool call back.
    model->vision = true;
    model->replies = {json(R"({"content":"You have two documents."})")};
    const QString answer = runTask(engine.continueWithToolResults(
        "what do I have", KorvexCommandContext::empty(),
        {ToolExecutionResult{"folivo.list_documents", "call-1", "Found 2 documents: A and B, both recent."}}, {}));
    EXPECT_EQ(answer, "You have two documents.");
    ASSERT_EQ(model->requests.size(), 1);
    const QJsonArray messages = model->requests.first();
    // After the opening message come the user's question, the assistant's tool call and the tool's
    // result. The history passed in is empty and adds nothing between them.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[1]["content"], QStringLiteral("what do I have"));
    const QJsonObject call = messages[2]["tool_calls"][0].toObject();
    EXPECT_EQ(messages[2]["role"], QStringLiteral("assistant"));
    EXPECT_EQ(call.value("id"), QStringLiteral("call-1"));
    EXPECT_EQ(call["function"]["name"], QStringLiteral("folivo.list_documents"));
    // The result passed in above names the tool and its call id but no arguments, so the rebuilt
    // call carries an empty object, written as text.
    EXPECT_EQ(call["function"]["arguments"], QStringLiteral("{}"));
    EXPECT_EQ(messages[3]["role"], QStringLiteral("tool"));
    // The same id in the assistant's call and in the tool message is what ties a result to its
    // call.
    EXPECT_EQ(messages[3]["tool_call_id"], QStringLiteral("call-1"));
    EXPECT_EQ(messages[3]["content"], QStringLiteral("Found 2 documents: A and B, both recent."));
    // Without results there is nothing to sum up, and the answer is a fixed sentence.
    EXPECT_EQ(runTask(engine.continueWithToolResults("q", KorvexCommandContext::empty(), {}, {})),
              "No tool results to process.");
}

/// The streamed synthesis of a vision model (the application's default): the model's reply, and what the user
/// reads when it is empty, fails or never comes.
struct StreamedSynthesisCase
{
    const char *name;
    std::optional<const char *> reply; ///< none: the model never answers
    // Makes the model throw on each request of the row, the plain fallback included.
    bool refused;
    // $DATA stands for the retrieved text and is replaced before the comparison, so the rows need
    // not repeat it.
    const char *answer;
    qsizetype requests; ///< the streamed one, and the plain one it falls back to
};

// WithParamInterface adds the rows to the EngineTest fixture. TestWithParam would not do, as it
// brings in ::testing::Test as a second base.
class StreamedSynthesis : public EngineTest, public ::testing::WithParamInterface<StreamedSynthesisCase>
{
};

TEST_P(StreamedSynthesis, AnswersOrFallsBack)
{
    const StreamedSynthesisCase &row = GetParam();
    model->vision = true;
    if (row.reply)
        model->replies = {json(*row.reply)};
    if (row.refused)
        model->failAlways = true;
    // At 40 characters it is long enough for the plain fallback to ask the model; a text under 20
    // would be answered without the second request that two rows count.
    const QString data = QStringLiteral("Found 2 documents: Groceries and Garden.");
    EXPECT_EQ(runTask(engine.continueWithToolResults("what do I have", KorvexCommandContext::empty(),
                                                     {ToolExecutionResult{"folivo.list_documents", "c", data}}, {})),
              QString::fromUtf8(row.answer).replace(QLatin1String("$DATA"), data));
    EXPECT_EQ(model->requests.size(), row.requests);
    EXPECT_EQ(model->requests.first().size(), 4) << "the first request is the streamed one";
}

// An empty reply still counts as an answer: one request and a fixed sentence. A refusal or a
// silent model leads to the plain request, which fails in the same way, so the user is shown the
// data itself after two requests.
INSTANTIATE_TEST_SUITE_P(
    Replies, StreamedSynthesis,
    ::testing::Values(
        StreamedSynthesisCase{"answered", R"({"content":"Two: Groceries and Garden."})", false,
                              "Two: Groceries and Garden.", 1},
        StreamedSynthesisCase{"empty", R"({"content":""})", false,
                              "I found your documents but couldn't generate a summary.", 1},
        StreamedSynthesisCase{"refused", std::nullopt, true, "Here's what I found: $DATA", 2},
        StreamedSynthesisCase{"neverAnswers", std::nullopt, false, "Here's what I found: $DATA", 2}),
    [](const ::testing::TestParamInfo<StreamedSynthesisCase> &info) { return std::string(info.param.name); });

TEST(EngineWithoutService, FailsAsNotConfigured)
{
    // Built without configure, so there is no model behind it.
    IntentEngine engine;
    EXPECT_FALSE(engine.isLLMAvailable());
    EXPECT_FALSE(engine.supportsVision());
    try {
        // The result list is empty too, yet the missing service is what gets reported. The service
        // must be checked first, or this call would return "No tool results to process." instead
        // of throwing.
        runTask(engine.continueWithToolResults("q", KorvexCommandContext::empty(), {}, {}));
        // Reached only if nothing was thrown. An exception of another type passes the handler
        // below and fails the test as well.
        FAIL();
    } catch (const IntentError &error) {
        EXPECT_EQ(error.message(), "LLM service is not configured");
    }
}
} // namespace
