/*
 * Checks how a language model session turns prompts into chat requests, runs the tools a reply
 * asks for, and ends with an answer or an error. Most tests share one path: they queue replies on
 * a fake endpoint, start an answer with respond, drive it to its end with runTask or failureOf,
 * and then compare the requests received, the transcript and the captured log lines. The
 * SessionTest fixture holds the endpoint, client, model and log that these tests share, and the
 * parameterized fixtures derived from it run one body over a table of cases. Two tests at the end
 * stand outside it, one for message JSON and one for standard output.
 */
#include "llm-client/LLMClient.h"
#include "llm-client/LLMClientError.h"
#include "llm-client/LlmLog.h"
#include "llm-client/UniversalLanguageModel.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

using Tool = UniversalLanguageModelSession::Tool;

// Tool arguments with a single text member. The key "city" must be the same in encode and decode,
// and it is also the property name that the expected parameter schema and the canned tool calls
// use.
struct CityArguments
{
    QString city;

    void encode(Coding::Encoder &encoder) const { Coding::encode(*encoder.keyed(), QStringLiteral("city"), city); }
    static CityArguments decode(Coding::Decoder &decoder)
    {
        return {Coding::decode<QString>(*decoder.keyed(), QStringLiteral("city"))};
    }
};

// Serves both as a tool's output, through encode, and as the type of a structured answer, through
// decode. The member "celsius" is required when reading, which the decoding failure test relies
// on; the default of 0 does not stand in for a missing member.
struct Weather
{
    // The log lines and error texts expected for structured answers contain this name, as in
    // "Successfully decoded Weather", so a change here changes those expectations too.
    static constexpr const char *typeName = "Weather";
    QString city;
    double celsius = 0;

    void encode(Coding::Encoder &encoder) const
    {
        auto c = encoder.keyed();
        Coding::encode(*c, QStringLiteral("city"), city);
        Coding::encode(*c, QStringLiteral("celsius"), celsius);
    }
    static Weather decode(Coding::Decoder &decoder)
    {
        // One keyed container serves both members. Braced initialization evaluates from left to
        // right, so "city" is read before "celsius", and a text that lacks both fails on "city".
        auto c = decoder.keyed();
        return {Coding::decode<QString>(*c, QStringLiteral("city")),
                Coding::decode<double>(*c, QStringLiteral("celsius"))};
    }
};

/// Arguments that refuse the empty text, so that no schema can be made of
/// them.
struct StrictArguments
{
    QString mode;

    void encode(Coding::Encoder &encoder) const { Coding::encode(*encoder.keyed(), QStringLiteral("mode"), mode); }
    static StrictArguments decode(Coding::Decoder &decoder)
    {
        const QString mode = Coding::decode<QString>(*decoder.keyed(), QStringLiteral("mode"));
        // The message is compared word for word by the test of a tool without a schema. A text
        // such as "fast" passes this check, so the type can still be used for a structured answer.
        if (mode.isEmpty())
            throw Coding::CodingError(QStringLiteral("mode must not be empty"));
        return {mode};
    }
};

/// A tool whose work is the function it is given.
template <typename Arguments, typename Output>
class ScriptedTool : public LLMTool<Arguments, Output>
{
public:
    // The body is stored and run by call, so a test can capture local state in it. Locals captured
    // by reference must outlive the answer, because the body runs while the answer is being
    // driven.
    ScriptedTool(QString name, std::function<Output(const Arguments &)> body)
        : m_name(std::move(name))
        , m_body(std::move(body))
    {
    }
    QString name() const override { return m_name; }
    // Derived from the name so that a test can predict it: the tool "weather" is described as "The
    // tool weather".
    QString description() const override { return QStringLiteral("The tool ") + m_name; }
    // Runs on a thread other than the test's, as the round trip test checks, so a body that writes
    // to captured state needs synchronization. An exception from the body passes through to the
    // caller.
    Output call(const Arguments &arguments) const override { return m_body(arguments); }

private:
    QString m_name;
    std::function<Output(const Arguments &)> m_body;
};

// The temperature tells apart tools that share a name: when two are registered as "weather", the
// value in the result shows which of them ran. A temperature of NaN gives a tool whose output
// cannot be written as JSON.
Tool weatherTool(double celsius = 21.5, const QString &name = QStringLiteral("weather"))
{
    // The temperature is captured by value because the tool outlives this function's parameters.
    return std::make_shared<ScriptedTool<CityArguments, Weather>>(name, [celsius](const CityArguments &arguments) {
        return Weather{arguments.city, celsius};
    });
}

// One tool call as a reply carries it. The arguments are JSON text inside a string, not a nested
// object, so a test can also supply text that does not fit the tool's arguments.
struct Call
{
    QString id;
    QString name;
    QString arguments;
};

/// A reply that asks for the tool calls, without content.
FakeChatEndpoint::Reply toolCallReply(const QList<Call> &calls)
{
    QJsonArray items;
    for (const Call &call : calls)
        items.append(
            QJsonObject{{QStringLiteral("id"), call.id},
                        {QStringLiteral("type"), QStringLiteral("function")},
                        {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), call.name},
                                                                 {QStringLiteral("arguments"), call.arguments}}}});
    // The content is an explicit null rather than a missing member, and the finish reason is
    // "tool_calls". The round trip test depends on the null to show that such content is left out
    // when the message is sent back.
    return FakeChatEndpoint::message({{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), QJsonValue::Null},
                                      {QStringLiteral("tool_calls"), items}},
                                     QStringLiteral("tool_calls"));
}

// Fits the default weatherTool, whose name is "weather". The id can vary so that a test which
// queues several of these calls can tell their results apart.
FakeChatEndpoint::Reply weatherCall(const QString &id = QStringLiteral("c1"))
{
    return toolCallReply({{id, QStringLiteral("weather"), QStringLiteral(R"({"city":"Oslo"})")}});
}

QString str(const QJsonValue &value)
{
    // A value that is missing or is not a string gives an empty string, so a comparison with
    // expected text fails instead of crashing.
    return value.toString();
}

/// The object a JSON text holds; member order carries no meaning.
QJsonObject objectOf(const QJsonValue &text)
{
    // Text that is not a JSON object yields an empty object, which then fails the comparison with
    // a filled one.
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

// What weatherTool returns with its default temperature for the arguments in weatherCall.
const QJsonObject oslo{{QStringLiteral("city"), QStringLiteral("Oslo")}, {QStringLiteral("celsius"), 21.5}};

/// Names a table's case in test output.
template <typename Case>
requires requires(const Case &c)
{
    c.name;
}
// GoogleTest finds this function by argument-dependent lookup, as the case types are in the same
// namespace. The constraint limits it to types with a name member; without this function,
// GoogleTest would print the bytes of a case.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

/// A model of the fake endpoint, with the library's lines captured.
class SessionTest : public ::testing::Test
{
protected:
    // The sink captures the fixture by pointer, so it must be removed before the fixture and its
    // lines are destroyed. GoogleTest calls TearDown even when an assertion has ended the test
    // body early.
    void TearDown() override { LlmLog::setSink({}); }

    // With the defaults the session has neither instructions nor tools, so its first request for a
    // text answer carries the user message alone.
    std::unique_ptr<UniversalLanguageModelSession> session(std::optional<QString> instructions = {},
                                                           const QList<Tool> &tools = {})
    {
        return model.makeSession(std::move(instructions), tools);
    }

    // The index counts requests in order of arrival, from 0. Check the number of requests with
    // ASSERT before using an index that may not exist, because at() does not tolerate one out of
    // range.
    QJsonObject request(qsizetype index) const { return endpoint.requests().at(index).json(); }
    QJsonArray messagesOf(qsizetype index) const { return request(index).value(QLatin1String("messages")).toArray(); }

    // Runs the task to its end and returns a copy of the expected error, so that a test can
    // examine its parts. An exception of another type is not caught here and reaches GoogleTest,
    // which reports the test as failed.
    template <typename Error, typename T>
    Error failureOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const Error &error) {
            return error;
        }
        // Placed outside the try block so that the handler above cannot catch it, even if Error
        // were a base class of std::logic_error.
        throw std::logic_error("the task did not fail with the expected error");
    }

    // Compares with whole lines, including the "llm-client: " prefix; a fragment of a line does
    // not match.
    bool logged(const QString &line) const { return lines.contains(line); }

    // Members are initialized in the order of declaration: the client needs the endpoint's
    // address, and the model needs the client. Reordering them would use an object before it is
    // constructed.
    FakeChatEndpoint endpoint;
    std::shared_ptr<LLMClient> client =
        std::make_shared<LLMClient>(LLMHost::local(endpoint.url(), QStringLiteral("host-model")));
    UniversalLanguageModel model{client};
    QStringList lines;

private:
    // Installs the sink as the last member is initialized, when the lines it appends to already
    // exist. The lambda holds a pointer to this fixture, so TearDown has to replace the sink.
    LlmLog::Sink m_previous = LlmLog::setSink([this](const QString &line) { lines.append(line); });
};

// Follows a whole exchange: the first reply asks for the tool, its result goes out with the second
// request, and the second reply is the answer. The test checks the JSON of both requests and the
// transcript left behind.
TEST_F(SessionTest, aToolRoundTripRunsTheToolOffTheMainThreadAndAsksAgain)
{
    // Atomic because the tool writes it on another thread while the test's thread reads it later.
    // Null means that the tool did not run, which is checked first, since a null pointer would
    // also differ from the current thread.
    std::atomic<QThread *> toolThread = nullptr;
    const Tool tool = std::make_shared<ScriptedTool<CityArguments, Weather>>(QStringLiteral("weather"),
                                                                             [&](const CityArguments &arguments) {
                                                                                 toolThread = QThread::currentThread();
                                                                                 return Weather{arguments.city, 21.5};
                                                                             });
    endpoint.enqueue(weatherCall());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Mild in Oslo.")));
    auto conversation = session(QStringLiteral("Be brief."), {tool});
    // Attached after the session is made, so it counts the changes caused by the answer and not
    // the entry for the instructions.
    QSignalSpy changes(conversation.get(), &UniversalLanguageModelSession::transcriptChanged);

    EXPECT_EQ(runTask(conversation->respond(QStringLiteral("Weather?"))), QStringLiteral("Mild in Oslo."));

    EXPECT_NE(toolThread.load(), nullptr);
    EXPECT_NE(toolThread.load(), QThread::currentThread());
    ASSERT_EQ(endpoint.requests().size(), 2);
    // The first request offers the tool with the schema of its arguments.
    const QJsonObject first = request(0);
    EXPECT_EQ(str(first.value(QLatin1String("model"))), QStringLiteral("host-model"));
    EXPECT_EQ(str(first.value(QLatin1String("tool_choice"))), QStringLiteral("auto"));
    const QJsonObject function =
        first.value(QLatin1String("tools")).toArray().at(0).toObject().value(QLatin1String("function")).toObject();
    EXPECT_EQ(str(function.value(QLatin1String("name"))), QStringLiteral("weather"));
    EXPECT_EQ(str(function.value(QLatin1String("description"))), QStringLiteral("The tool weather"));
    // Compact output has no spaces, and QJsonObject keeps its keys sorted, so the exact text can
    // be compared: "properties" comes before "required" and "type".
    EXPECT_EQ(QJsonDocument(function.value(QLatin1String("parameters")).toObject()).toJson(QJsonDocument::Compact),
              R"({"properties":{"city":{"type":"string"}},"required":["city"],"type":"object"})");
    EXPECT_FALSE(first.contains(QLatin1String("response_format")));

    // The second offers no tools and carries the call and its result.
    const QJsonObject second = request(1);
    EXPECT_FALSE(second.contains(QLatin1String("tools")));
    EXPECT_FALSE(second.contains(QLatin1String("tool_choice")));
    const QJsonArray messages = messagesOf(1);
    // System, user, assistant with the call, and the tool's result. An ASSERT, because the checks
    // below index into the array.
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(str(messages[0][QLatin1String("role")]), QStringLiteral("system"));
    EXPECT_EQ(str(messages[0][QLatin1String("content")]), QStringLiteral("Be brief."));
    EXPECT_EQ(str(messages[1][QLatin1String("role")]), QStringLiteral("user"));
    const QJsonObject assistant = messages[2].toObject();
    EXPECT_EQ(str(assistant[QLatin1String("role")]), QStringLiteral("assistant"));
    // The reply held a null content; the message sent back omits the member.
    EXPECT_FALSE(assistant.contains(QLatin1String("content")));
    const QJsonObject call = assistant[QLatin1String("tool_calls")].toArray().at(0).toObject();
    EXPECT_EQ(str(call[QLatin1String("id")]), QStringLiteral("c1"));
    EXPECT_EQ(str(call[QLatin1String("type")]), QStringLiteral("function"));
    EXPECT_EQ(str(call[QLatin1String("function")][QLatin1String("arguments")]), QStringLiteral(R"({"city":"Oslo"})"));
    const QJsonObject result = messages[3].toObject();
    EXPECT_EQ(str(result[QLatin1String("role")]), QStringLiteral("tool"));
    EXPECT_EQ(str(result[QLatin1String("tool_call_id")]), QStringLiteral("c1"));
    // Compared as an object because the order of the members in the tool's output is not part of
    // what is checked.
    EXPECT_EQ(objectOf(result[QLatin1String("content")]), oslo);
    EXPECT_FALSE(result.contains(QLatin1String("name")));

    const Message asked{std::nullopt,
                        {{QStringLiteral("c1"), QStringLiteral("weather"), QStringLiteral(R"({"city":"Oslo"})")}}};
    // The tool output is taken from the request itself, so this comparison also shows that the
    // transcript holds the same text that was sent, without fixing the order of its members.
    const QList<Transcript::Entry> expected{
        Transcript::Instructions{QStringLiteral("Be brief.")}, Transcript::Prompt{QStringLiteral("Weather?")},
        Transcript::Response{asked},
        Transcript::ToolResult{QStringLiteral("c1"), QStringLiteral("weather"), str(result[QLatin1String("content")])},
        Transcript::Response{Message{QStringLiteral("Mild in Oslo."), {}}}};
    EXPECT_TRUE(conversation->transcript().entries == expected);
    // Five entries less the instructions leave four signals: for the prompt, the response with the
    // call, the tool result and the final response.
    EXPECT_EQ(changes.size(), expected.size() - 1); // all but the instructions
}

// Temperatures identify the tools: the first "weather" would give 1, "other" gives 5, and the
// later "weather" gives 2. Oslo and Lima must come back with 2 and Rome with 5, in the order a, b,
// c of the reply.
TEST_F(SessionTest, severalCallsRunInTheReplysOrderAndALaterToolOfTheSameNameWins)
{
    endpoint.enqueue(
        toolCallReply({{QStringLiteral("a"), QStringLiteral("weather"), QStringLiteral(R"({"city":"Oslo"})")},
                       {QStringLiteral("b"), QStringLiteral("other"), QStringLiteral(R"({"city":"Rome"})")},
                       {QStringLiteral("c"), QStringLiteral("weather"), QStringLiteral(R"({"city":"Lima"})")}}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("done")));
    auto conversation = session({}, {weatherTool(1), weatherTool(5, QStringLiteral("other")), weatherTool(2)});
    // Three tools were passed in, but two share a name, so two remain. The request below must
    // offer two as well.
    EXPECT_EQ(conversation->tools().size(), 2);

    runTask(conversation->respond(QStringLiteral("Three cities")));

    EXPECT_EQ(request(0).value(QLatin1String("tools")).toArray().size(), 2);
    const QJsonArray messages = messagesOf(1);
    ASSERT_EQ(messages.size(), 5); // user, assistant, three results
    EXPECT_EQ(str(messages[2][QLatin1String("tool_call_id")]), QStringLiteral("a"));
    EXPECT_EQ(objectOf(messages[2][QLatin1String("content")]),
              (QJsonObject{{QStringLiteral("city"), QStringLiteral("Oslo")}, {QStringLiteral("celsius"), 2}}));
    EXPECT_EQ(objectOf(messages[3][QLatin1String("content")]),
              (QJsonObject{{QStringLiteral("city"), QStringLiteral("Rome")}, {QStringLiteral("celsius"), 5}}));
    EXPECT_EQ(str(messages[4][QLatin1String("tool_call_id")]), QStringLiteral("c"));
    EXPECT_EQ(objectOf(messages[4][QLatin1String("content")]),
              (QJsonObject{{QStringLiteral("city"), QStringLiteral("Lima")}, {QStringLiteral("celsius"), 2}}));
}

// The first call names a known tool and the second does not. The known one has run and left its
// result by the time the error ends the answer, and no second request follows.
TEST_F(SessionTest, anUnknownToolEndsTheAnswerAfterTheCallsBeforeIt)
{
    endpoint.enqueue(
        toolCallReply({{QStringLiteral("a"), QStringLiteral("weather"), QStringLiteral(R"({"city":"Oslo"})")},
                       {QStringLiteral("b"), QStringLiteral("nowhere"), QStringLiteral("{}")}}));
    auto conversation = session({}, {weatherTool()});

    const ToolError error = failureOf<ToolError>(conversation->respond(QStringLiteral("Go")));

    EXPECT_EQ(error.kind(), ToolError::Kind::toolNotFound);
    EXPECT_EQ(error.description(), QStringLiteral("The model tried to call a tool named 'nowhere' "
                                                  "which is not registered."));
    EXPECT_EQ(endpoint.requests().size(), 1);
    const auto &entries = conversation->transcript().entries;
    // Prompt, response with both calls, result of call "a", and the error. The std::get calls
    // below throw if an entry has another type, which also fails the test.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(std::holds_alternative<Transcript::Response>(entries[1]));
    EXPECT_EQ(std::get<Transcript::ToolResult>(entries[2]).id, QStringLiteral("a"));
    EXPECT_EQ(std::get<Transcript::Error>(entries[3]).description(), error.description());
}

// One way in which a tool named "probe" can fail, with the arguments the model sends to it and the
// error text expected from the failure.
struct FailingToolCase
{
    const char *name;
    Tool tool;
    QString arguments;
    /// The failure's description inside "Tool 'probe' failed: ".
    QString failure;
};

class FailingTools : public SessionTest, public ::testing::WithParamInterface<FailingToolCase>
{
};

// Unlike an unknown tool, a failing one does not end the answer: its error text goes back as the
// tool result, and the second reply becomes the answer.
TEST_P(FailingTools, sendTheFailureToTheModelAsAJsonErrorAndGoOn)
{
    endpoint.enqueue(toolCallReply({{QStringLiteral("c1"), QStringLiteral("probe"), GetParam().arguments}}));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Sorry.")));
    auto conversation = session({}, {GetParam().tool});

    EXPECT_EQ(runTask(conversation->respond(QStringLiteral("Try"))), QStringLiteral("Sorry."));

    const QString executionFailure =
        QStringLiteral("The tool failed during execution: Tool 'probe' failed: ") + GetParam().failure;
    // There are no instructions, so index 0 is the user message, 1 the assistant's call and 2 the
    // tool's result.
    const QString sent = str(messagesOf(1)[2][QLatin1String("content")]);
    QJsonParseError parseError{};
    const QJsonDocument frame = QJsonDocument::fromJson(sent.toUtf8(), &parseError);
    // Parsing the text proves that the error was escaped properly. Quotes, line breaks and
    // backslashes put into JSON unescaped would fail here, and the output then shows what was
    // sent.
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << sent.toStdString();
    EXPECT_EQ(str(frame.object().value(QLatin1String("error"))), executionFailure);
    const auto &entries = conversation->transcript().entries;
    // Prompt, response with the call, error, tool result and final response. The failure is
    // recorded twice: as plain text in the error entry and as the JSON that was sent in the tool
    // result.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(std::get<Transcript::Error>(entries[2]).description(), executionFailure);
    EXPECT_EQ(std::get<Transcript::ToolResult>(entries[3]).output, sent);
}

// Expected both when the arguments do not fit and when the tool's body throws. An output that
// cannot be written as JSON is reported without this prefix.
const QString decodingPrefix = QStringLiteral("Failed to decode arguments for a tool call: JSON decoding error for ");

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingTools,
    ::testing::Values(
        FailingToolCase{"throwsWithQuotesAndLineBreaks",
                        std::make_shared<ScriptedTool<CityArguments, Weather>>(QStringLiteral("probe"),
                                                                               [](const CityArguments &) -> Weather {
                                                                                   // The text holds a double quote, a line break and a
                                                                                   // trailing backslash, characters that must be
                                                                                   // escaped inside a JSON string.
                                                                                   throw std::runtime_error(
                                                                                       "no \"city\"\nfound\\");
                                                                               }),
                        QStringLiteral(R"({"city":"Oslo"})"),
                        decodingPrefix + QStringLiteral("CityArguments: no \"city\"\nfound\\")},
        FailingToolCase{"argumentsOfTheWrongShape", weatherTool(1, QStringLiteral("probe")),
                        QStringLiteral(R"({"town":"Oslo"})"),
                        decodingPrefix + QStringLiteral("CityArguments: The member \"city\" is missing")},
        FailingToolCase{"outputThatCannotBeWritten", weatherTool(std::nan(""), QStringLiteral("probe")),
                        QStringLiteral(R"({"city":"Oslo"})"), QStringLiteral("Cannot write the number nan as JSON")}),
    [](const auto &info) { return std::string(info.param.name); });

// Each reply asks for the tool again, so no answer ever comes. The tools of the tenth reply still
// run, and then the limit ends the answer with an error instead of sending an eleventh request.
TEST_F(SessionTest, theTenthRequestsToolsRunThenTheAnswerEndsAtTheLimit)
{
    // Queues one reply more than the limit, ids "c0" to "c10". As a further reply is waiting, it
    // is the limit and not an empty queue that stops the loop, and "c10" stays unused.
    for (int i = 0; i < UniversalLanguageModelSession::maximumRequests + 1; ++i)
        endpoint.enqueue(weatherCall(QStringLiteral("c%1").arg(i)));
    auto conversation = session({}, {weatherTool()});

    const GenerationError error = failureOf<GenerationError>(conversation->respond(QStringLiteral("Loop")));

    EXPECT_EQ(error.description(), QStringLiteral("The model returned an unexpected response: Exceeded "
                                                  "maximum iterations (10). The model may be stuck in "
                                                  "a tool-calling loop."));
    EXPECT_EQ(endpoint.requests().size(), 10);
    // Tools are offered in the first request only, yet the replies go on asking for them; the log
    // line checked below reports this.
    EXPECT_TRUE(request(0).contains(QLatin1String("tools")));
    EXPECT_FALSE(request(1).contains(QLatin1String("tools")));
    // The ids count from 0, so the tenth request's call is "c9". Its result being the last entry
    // shows that the tool ran before the limit was applied.
    EXPECT_EQ(std::get<Transcript::ToolResult>(conversation->transcript().entries.last()).id, QStringLiteral("c9"));
    EXPECT_TRUE(logged(QStringLiteral("llm-client: Model requested additional tool calls after tools were "
                                      "removed. This may indicate the model needs more context.")));
}

// The schema is needed to describe the tool in the first request, so the error arises before
// sending and reaches the caller as the original CodingError. No reply is queued because no
// request may arrive.
TEST_F(SessionTest, aToolWithoutASchemaFailsBeforeAnythingIsSent)
{
    const Tool strict = std::make_shared<ScriptedTool<StrictArguments, QString>>(
        QStringLiteral("strict"), [](const StrictArguments &) { return QString(); });
    auto conversation = session({}, {strict});
    const Coding::CodingError error = failureOf<Coding::CodingError>(conversation->respond(QStringLiteral("x")));
    EXPECT_EQ(error.message(), QStringLiteral("mode must not be empty"));
    EXPECT_TRUE(endpoint.requests().isEmpty());
}

// The options and the host's model are the inputs; model is the name that the request must carry.
struct RequestOptionsCase
{
    const char *name;
    GenerationOptions options;
    std::optional<QString> hostModel;
    QString model;
};

class RequestOptions : public SessionTest, public ::testing::WithParamInterface<RequestOptionsCase>
{
};

TEST_P(RequestOptions, setTheModelAndCopyTheOptionsThatArePresent)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
    // Built separately from the fixture's model so that the host's model can vary or be absent,
    // while the requests still go to the fixture's endpoint.
    UniversalLanguageModel other(std::make_shared<LLMClient>(LLMHost::local(endpoint.url(), GetParam().hostModel)));
    auto conversation = other.makeSession();
    runTask(conversation->respond(QStringLiteral("hi"), GetParam().options));

    const QJsonObject sent = request(0);
    EXPECT_EQ(str(sent.value(QLatin1String("model"))), GetParam().model);
    EXPECT_FALSE(sent.contains(QLatin1String("tools")));
    EXPECT_FALSE(sent.contains(QLatin1String("tool_choice")));
    EXPECT_EQ(sent.contains(QLatin1String("temperature")), GetParam().options.temperature.has_value());
    // The value -1 stands for "absent" on both sides: toInteger returns it for a missing member
    // and value_or for an unset option. One comparison thus covers a limit of 64 as well as no
    // limit at all.
    EXPECT_EQ(sent.value(QLatin1String("max_tokens")).toInteger(-1), GetParam().options.maxTokens.value_or(-1));
}

// The rows show the order of precedence: the model in the options wins over the host's, and the
// name "default" is sent when neither is set.
INSTANTIATE_TEST_SUITE_P(
    Models, RequestOptions,
    ::testing::Values(RequestOptionsCase{"fromTheOptions",
                                         {0.5, 64, QStringLiteral("chosen")},
                                         QStringLiteral("host-model"),
                                         QStringLiteral("chosen")},
                      RequestOptionsCase{"fromTheHost", {}, QStringLiteral("host-model"), QStringLiteral("host-model")},
                      RequestOptionsCase{"byDefault", {}, std::nullopt, QStringLiteral("default")}),
    [](const auto &info) { return std::string(info.param.name); });

// A reply without usable content, the error detail expected for it, and one log line that must
// appear among the others. The withTools flag decides whether a tool is offered, which changes the
// explanation.
struct EmptyReplyCase
{
    const char *name;
    FakeChatEndpoint::Reply reply;
    bool withTools;
    QString failure;
    QString line;
};

class EmptyReplies : public SessionTest, public ::testing::WithParamInterface<EmptyReplyCase>
{
};

TEST_P(EmptyReplies, failWithAnExplanation)
{
    endpoint.enqueue(GetParam().reply);
    auto conversation = session({}, GetParam().withTools ? QList<Tool>{weatherTool()} : QList<Tool>{});
    const GenerationError error = failureOf<GenerationError>(conversation->respond(QStringLiteral("hi")));
    EXPECT_EQ(error.detail(), GetParam().failure);
    // On failure the captured lines are printed, as the expected line is compared exactly and a
    // small change in wording is otherwise hard to find.
    EXPECT_TRUE(logged(GetParam().line)) << lines.join(u'\n').toStdString();
}

// Content made of white space counts as empty, though the log still counts its characters: a
// space, a line break and a space give 3. Blank content with tools offered gets its own
// explanation, and a reply cut by the token limit adds a warning. With no choices at all, the line
// checked is the one message that was to be sent.
INSTANTIATE_TEST_SUITE_P(
    Replies, EmptyReplies,
    ::testing::Values(EmptyReplyCase{"blankWithoutTools", FakeChatEndpoint::text(QStringLiteral(" \n ")), false,
                                     QStringLiteral("Response contained no content after 1 "
                                                    "iteration(s). Has tool calls: false. Tool calls "
                                                    "completed: false. Tools disabled: false. Response "
                                                    "format requested: false. Finish reason: stop."),
                                     QStringLiteral("llm-client: Iteration 1 - Received response with "
                                                    "content (3 chars)")},
                      EmptyReplyCase{"blankWithToolsOffered", FakeChatEndpoint::text(QStringLiteral(" ")), true,
                                     QStringLiteral("Model returned empty response when tools were "
                                                    "available. This suggests the model may not support "
                                                    "tool calling. Try without tools or use a different "
                                                    "model. Finish reason: stop."),
                                     QStringLiteral("llm-client: Model returned empty response when "
                                                    "tools were available. This suggests the model may "
                                                    "not support tool calling. Try without tools or use "
                                                    "a different model. Finish reason: stop.")},
                      EmptyReplyCase{"cutAtTheTokenLimit",
                                     FakeChatEndpoint::message({{QStringLiteral("role"), QStringLiteral("assistant")}},
                                                               QStringLiteral("length")),
                                     false,
                                     QStringLiteral("Response contained no content after 1 "
                                                    "iteration(s). Has tool calls: false. Tool calls "
                                                    "completed: false. Tools disabled: false. Response "
                                                    "format requested: false. Finish reason: length."),
                                     QStringLiteral("llm-client: Warning - Model hit token limit. "
                                                    "Consider increasing max_tokens.")},
                      EmptyReplyCase{"noChoices", FakeChatEndpoint::status(200, R"({"choices":[]})"), false,
                                     QStringLiteral("No choices returned from the model."),
                                     QStringLiteral("llm-client: Messages count: 1")}),
    [](const auto &info) { return std::string(info.param.name); });

// Must match the session's own wording exactly, up to and including the final line break, because
// the tests take the text after it to be the schema.
const QString schemaPrompt = QStringLiteral("You are a helpful assistant designed to output JSON. You must respond "
                                            "with valid JSON that matches the following schema:\n");

// Although the session has no instructions, a system message is sent, made of the schema prompt
// and the schema. The typed overload of respond then returns the decoded value instead of text.
TEST_F(SessionTest, aJsonAnswerAsksForAJsonObjectAndDecodesTheReply)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"city":"Oslo","celsius":-3.5})")));
    auto conversation = session();

    const Weather weather = runTask(conversation->respond<Weather>(QStringLiteral("Oslo?")));

    EXPECT_EQ(weather.city, QStringLiteral("Oslo"));
    EXPECT_EQ(weather.celsius, -3.5);
    const QJsonObject sent = request(0);
    EXPECT_EQ(str(sent.value(QLatin1String("response_format")).toObject().value(QLatin1String("type"))),
              QStringLiteral("json_object"));
    const QJsonArray messages = messagesOf(0);
    ASSERT_EQ(messages.size(), 2);
    const QString system = str(messages[0][QLatin1String("content")]);
    EXPECT_EQ(str(messages[0][QLatin1String("role")]), QStringLiteral("system"));
    ASSERT_TRUE(system.startsWith(schemaPrompt));
    // The whole rest of the system message must parse as JSON; any text after the schema would
    // leave an empty object and fail the next check.
    const QJsonObject schema = QJsonDocument::fromJson(system.mid(schemaPrompt.size()).toUtf8()).object();
    // A JSON array keeps its order, so this also fixes the order of the members: "city" before
    // "celsius".
    EXPECT_EQ(schema.value(QLatin1String("required")).toArray(),
              (QJsonArray{QStringLiteral("city"), QStringLiteral("celsius")}));
    EXPECT_TRUE(logged(QStringLiteral("llm-client: Starting structured output generation for Weather")));
    // The reply has 30 characters and is shown whole; the three dots follow even when nothing was
    // cut.
    EXPECT_TRUE(
        logged(QStringLiteral(R"(llm-client: Received JSON content (30 chars): {"city":"Oslo","celsius":-3.5}...)")));
    EXPECT_TRUE(logged(QStringLiteral("llm-client: Successfully decoded Weather")));
}

TEST_F(SessionTest, aJsonAnswersLineShowsAtMostTwoHundredCharacters)
{
    // Each "é" written as e and a combining accent is one character of two
    // units.
    const QString city = QString(300, u'e').replace(u'e', QStringLiteral("e\u0301"));
    // The total is 323 characters: 9 before the city, 300 in it and 14 after it. Counting UTF-16
    // units instead would give 623.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"city":"%1","celsius":1})").arg(city)));
    runTask(session()->respond<Weather>(QStringLiteral("x")));
    // Of the 200 characters shown, 9 are the opening of the JSON text, which leaves 191 of the
    // city. Each takes two units, so left needs 382, and no accent is separated from its letter.
    const QString shown = QStringLiteral(R"({"city":")") + city.left(2 * 191);
    EXPECT_TRUE(logged(QStringLiteral("llm-client: Received JSON content (323 "
                                      "chars): ")
                       + shown + QStringLiteral("...")));
}

// Instructions given to a session, and the part of them that must remain in the system message of
// a structured answer.
struct InstructionsCase
{
    const char *name;
    std::optional<QString> instructions;
    /// The system message's text before the schema prompt.
    QString kept;
};

class JsonInstructions : public SessionTest, public ::testing::WithParamInterface<InstructionsCase>
{
};

TEST_P(JsonInstructions, carryTheSchemaPromptAfterTheirOwnText)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"city":"a","celsius":1})")));
    runTask(session(GetParam().instructions)->respond<Weather>(QStringLiteral("x")));
    const QJsonArray messages = messagesOf(0);
    EXPECT_EQ(messages.size(), 2);
    const QString system = str(messages[0][QLatin1String("content")]);
    // A null text means that the session has no instructions, so the schema prompt comes first,
    // without the blank line that otherwise separates the two. The table uses QString() for this,
    // which is null and not merely empty.
    const QString expectedStart =
        GetParam().kept.isNull() ? schemaPrompt : GetParam().kept + QStringLiteral("\n\n") + schemaPrompt;
    EXPECT_TRUE(system.startsWith(expectedStart)) << system.toStdString();
}

// Text without a "TOOL USAGE:" section keeps its outer white space. A section is cut from its
// heading through the next blank line, or to the end if there is none, and what remains is
// trimmed: " Intro.", the section and "Outro. " become "Intro." and "Outro." on two lines.
INSTANTIATE_TEST_SUITE_P(
    Instructions, JsonInstructions,
    ::testing::Values(InstructionsCase{"none", std::nullopt, QString()},
                      InstructionsCase{"withoutToolSectionKeptUntrimmed", QStringLiteral("  Be brief.\n"),
                                       QStringLiteral("  Be brief.\n")},
                      InstructionsCase{"toolSectionCutUpToItsBlankLine",
                                       QStringLiteral(" Intro.\nTOOL USAGE: call weather\nfirst.\n\nOutro. "),
                                       QStringLiteral("Intro.\nOutro.")},
                      InstructionsCase{"toolSectionRunningToTheEnd", QStringLiteral("Intro.\n\nTOOL USAGE: always\n"),
                                       QStringLiteral("Intro.")}),
    [](const auto &info) { return std::string(info.param.name); });

// The counterpart to the table above: a text answer keeps the tool section and the outer spaces,
// as these instructions would be cut and trimmed for a structured answer.
TEST_F(SessionTest, aTextAnswerSendsTheInstructionsUnchanged)
{
    const QString instructions = QStringLiteral(" A.\nTOOL USAGE: x\n\nB. ");
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("ok")));
    runTask(session(instructions)->respond(QStringLiteral("x")));
    EXPECT_EQ(str(messagesOf(0)[0][QLatin1String("content")]), instructions);
}

// The reply is valid JSON but lacks a required member. The caller gets an error of its own kind,
// the transcript ends with an error entry, and the log keeps the reply's text for diagnosis.
TEST_F(SessionTest, aJsonAnswerThatDoesNotDecodeIsRecorded)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"city":"Oslo"})")));
    auto conversation = session();
    const GenerationError error = failureOf<GenerationError>(conversation->respond<Weather>(QStringLiteral("x")));
    EXPECT_EQ(error.kind(), GenerationError::Kind::decodingFailed);
    EXPECT_EQ(error.detail(), QStringLiteral("Failed to decode JSON into Weather: The member "
                                             "\"celsius\" is missing"));
    EXPECT_TRUE(std::holds_alternative<Transcript::Error>(conversation->transcript().entries.last()));
    EXPECT_TRUE(logged(QStringLiteral(R"(llm-client: JSON content was: {"city":"Oslo"})")));
}

// A missing schema stops a tool but not an answer. The request goes out with response_format set
// and without the schema prompt, and a reply with a mode that is not empty decodes normally.
TEST_F(SessionTest, aJsonAnswerOfATypeWithoutSchemaIsStillAskedFor)
{
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"mode":"fast"})")));
    const StrictArguments answer = runTask(session()->respond<StrictArguments>(QStringLiteral("x")));
    EXPECT_EQ(answer.mode, QStringLiteral("fast"));
    EXPECT_EQ(messagesOf(0).size(), 1); // no system message with a schema
    EXPECT_TRUE(request(0).contains(QLatin1String("response_format")));
}

// An HTTP status that the endpoint returns first, and whether the session is to ask again after
// it.
struct RefusalCase
{
    const char *name;
    int status;
    bool retried;
};

class JsonRefusals : public SessionTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(JsonRefusals, areRetriedWithoutResponseFormatOnlyForARefusedRequest)
{
    endpoint.enqueue(FakeChatEndpoint::status(GetParam().status, "{}"));
    // Queued for the rows without a retry too, so that a mistaken retry would succeed and be
    // noticed, rather than fail for want of a reply.
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral(R"({"city":"a","celsius":1})")));
    auto conversation = session(QStringLiteral("Be brief."));
    auto answer = conversation->respond<Weather>(QStringLiteral("x"));
    // The same text, naming 400, is expected for both retried statuses, including 422.
    const QString retryLine = QStringLiteral("llm-client: 400 error when using response_format. Retrying without "
                                             "response_format, using JSON schema in prompt instead.");
    if (!GetParam().retried) {
        // The task can be moved from and awaited once; this branch returns, so the move further
        // down is not reached with an empty task.
        const LLMClientError error = failureOf<LLMClientError>(std::move(answer));
        EXPECT_EQ(error.httpStatus(), GetParam().status);
        EXPECT_EQ(endpoint.requests().size(), 1);
        EXPECT_FALSE(logged(retryLine));
        return;
    }
    EXPECT_EQ(runTask(std::move(answer)).city, QStringLiteral("a"));
    ASSERT_EQ(endpoint.requests().size(), 2);
    EXPECT_FALSE(request(1).contains(QLatin1String("response_format")));
    // The schema is already in the first request's system message, so the retry drops
    // response_format and leaves the messages as they were.
    EXPECT_EQ(messagesOf(1), messagesOf(0));
    EXPECT_TRUE(logged(retryLine));
    // The refused request counts as iteration 1, so the retry is logged as iteration 2.
    EXPECT_TRUE(logged(QStringLiteral("llm-client: Iteration 2 - Tools: 0, ResponseFormat: none, "
                                      "ToolsCompleted: false, ToolsDisabled: false, ResponseFormatDisabled: "
                                      "true")));
}

// Statuses 400 and 422 say that the request itself was refused, so a changed request may help. The
// other two, 500 and 429, go straight to the caller.
INSTANTIATE_TEST_SUITE_P(Statuses, JsonRefusals,
                         ::testing::Values(RefusalCase{"badRequest", 400, true},
                                           RefusalCase{"unprocessable", 422, true},
                                           RefusalCase{"serverError", 500, false},
                                           RefusalCase{"tooManyRequests", 429, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The two statuses differ so that the test can tell which error the caller receives: it is the
// second, 422. Two requests in all show that response_format is dropped once and no further
// attempt follows.
TEST_F(SessionTest, aSecondRefusalEndsWithTheClientsError)
{
    endpoint.enqueue(FakeChatEndpoint::status(400, "{}"));
    endpoint.enqueue(FakeChatEndpoint::status(422, "{}"));
    const LLMClientError error = failureOf<LLMClientError>(session()->respond<Weather>(QStringLiteral("x")));
    EXPECT_EQ(error.httpStatus(), 422);
    EXPECT_EQ(endpoint.requests().size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("llm-client: 400 error persists even with response_format disabled. "
                                      "Error: Server returned an error: 422. See console log for details.")));
}

// A text answer sends no response_format, so there is nothing to drop for a retry. The reply
// "late" is queued to expose a second request if one were made.
TEST_F(SessionTest, aRefusedTextAnswerIsNotRetried)
{
    endpoint.enqueue(FakeChatEndpoint::status(400, "{}"));
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("late")));
    const LLMClientError error = failureOf<LLMClientError>(session()->respond(QStringLiteral("x")));
    EXPECT_EQ(error.httpStatus(), 400);
    EXPECT_EQ(endpoint.requests().size(), 1);
}

TEST_F(SessionTest, aSessionClosedWhileWaitingEndsItsAnswerWithoutHarm)
{
    FakeChatEndpoint::Reply slow = FakeChatEndpoint::text(QStringLiteral("late"));
    // Keeps the reply back long enough for the session to be closed while its request is still
    // open.
    slow.delayMs = 50;
    endpoint.enqueue(slow);
    auto conversation = session();
    auto answer = conversation->respond(QStringLiteral("x"));
    // The answer starts when respond is called, before anything awaits the task, so the request
    // can be awaited here. Closing the session earlier would not test a request that is already
    // under way.
    ASSERT_TRUE(waitUntil([&] { return !endpoint.requests().isEmpty(); }));
    // Destroys the session while its answer is suspended. The task must still finish, with a
    // cancelled error, and not touch the destroyed session.
    conversation.reset();
    const LLMClientError error = failureOf<LLMClientError>(std::move(answer));
    EXPECT_EQ(error.code(), LLMClientError::Code::cancelled);
}

// Content is optional: it is left out when absent, and null reads as absent. The member
// "toolCalls" is written even when empty and required when reading, as are the arguments of each
// call.
TEST(MessageJson, leavesOutAbsentContentAndAlwaysCarriesToolCalls)
{
    EXPECT_EQ(Coding::toJson(Message{}), R"({"toolCalls":[]})");
    const Message asked{QStringLiteral("Let me look."),
                        {{QStringLiteral("c1"), QStringLiteral("weather"), QStringLiteral(R"({"city":"Oslo"})")}}};
    EXPECT_EQ(Coding::fromJson<Message>(Coding::toJson(asked)), asked);
    EXPECT_EQ(Coding::fromJson<Message>(R"({"content":null,"toolCalls":[]})"), Message{});
    EXPECT_THROW(Coding::fromJson<Message>(R"({"content":"x"})"), Coding::CodingError);
    EXPECT_THROW(Coding::fromJson<Message>(R"({"toolCalls":[{"id":"c1","name":"w"}]})"), Coding::CodingError);
}

// Does not use the SessionTest fixture, whose sink would take the lines away from standard output.
// It fixes the complete sequence of session lines for one tool round trip, so adding, removing or
// moving a log line means changing the list here.
TEST(SessionConsole, writesEachCyclesLinesToStandardOutput)
{
    FakeChatEndpoint endpoint;
    endpoint.enqueue(weatherCall());
    endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("Mild.")));
    UniversalLanguageModel model(std::make_shared<LLMClient>(LLMHost::local(endpoint.url())));
    auto conversation = model.makeSession(QStringLiteral("Be brief."), {weatherTool()});

    // Capturing starts just before the answer, and GetCapturedStdout ends it. Both belong to
    // GoogleTest's internal namespace, which carries no promise of stability between its releases.
    testing::internal::CaptureStdout();
    runTask(conversation->respond(QStringLiteral("Weather?")));
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split(u'\n', Qt::SkipEmptyParts);
    // The client's own request lines are not the session's.
    lines.removeIf([](const QString &line) { return !line.startsWith(QLatin1String("llm-client: ")); });

    // The numbers follow from the replies: "Be brief." has 9 characters and "Mild." has 5. The
    // first request holds the system and user messages; the second adds the assistant's call and
    // the tool's result, which makes 4. It offers no tools, and ToolsCompleted has turned true.
    const QStringList expected{"llm-client: Iteration 1 - Tools: 1, ResponseFormat: none, "
                               "ToolsCompleted: false, ToolsDisabled: false, ResponseFormatDisabled: "
                               "false",
                               "llm-client: Messages count: 2",
                               "llm-client: First message role: system, content length: 9",
                               "llm-client: Iteration 1 - Finish reason: tool_calls",
                               "llm-client: Message content: nil",
                               "llm-client: Message tool_calls: 1",
                               "llm-client: Tool call names: weather",
                               "llm-client: Message role: assistant",
                               "llm-client: Message tool_call_id: nil",
                               "llm-client: Iteration 1 - Model requested 1 tool call(s)",
                               "llm-client: Executing tool 'weather'",
                               "llm-client: Iteration 2 - Tools: 0, ResponseFormat: none, "
                               "ToolsCompleted: true, ToolsDisabled: false, ResponseFormatDisabled: "
                               "false",
                               "llm-client: Messages count: 4",
                               "llm-client: First message role: system, content length: 9",
                               "llm-client: Iteration 2 - Finish reason: stop",
                               "llm-client: Message content: Mild.",
                               "llm-client: Message tool_calls: 0",
                               "llm-client: Message role: assistant",
                               "llm-client: Message tool_call_id: nil",
                               "llm-client: Iteration 2 - Received response with content (5 chars)"};
    EXPECT_EQ(lines, expected);
}

} // namespace
