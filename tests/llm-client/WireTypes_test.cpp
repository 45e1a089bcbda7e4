/*
 * Checks how the chat request, message, schema and reply types are written to JSON and read back
 * through Coding. Written output is compared either as bytes or after parsing it with Qt; for
 * replies, a table lists which ones are read and which are refused. The thread through the tests
 * is the difference between a member that is absent, null, or present but empty.
 */
#include "llm-client/JsonCoding.h"
#include "llm-client/OpenAITypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace OpenAI;

namespace {

QJsonObject jsonOf(const QByteArray &text) {
  return QJsonDocument::fromJson(text).object();
}

// An unset optional must leave no key behind, not even a null one. keys() returns the names
// sorted, so the expected list is alphabetical.
TEST(WireTypes, aRequestWritesOnlyThePresentMembers) {
  const ChatCompletionRequest plain{
      QStringLiteral("m"),
      {ChatMessage{QStringLiteral("user"), QStringLiteral("hi")}}};
  EXPECT_EQ(jsonOf(Coding::toJson(plain)).keys(),
            (QStringList{QStringLiteral("messages"), QStringLiteral("model")}));

  ChatCompletionRequest full = plain;
  // A list that is set but empty is still present, and is therefore written as [] and not left
  // out.
  full.tools = QList<ToolDefinition>{};
  full.tool_choice = QStringLiteral("auto");
  full.response_format = ResponseFormat{QStringLiteral("json_object")};
  full.temperature = 0.5;
  full.max_tokens = 10;
  const QJsonObject written = jsonOf(Coding::toJson(full));
  EXPECT_EQ(written.value(QLatin1String("tools")), QJsonArray());
  EXPECT_EQ(written.value(QLatin1String("response_format"))
                .toObject()
                .value(QLatin1String("type")),
            QStringLiteral("json_object"));
  EXPECT_EQ(written.value(QLatin1String("max_tokens")).toInteger(), 10);
}

// Content without a value is dropped from the JSON, and reading that JSON back gives an equal
// message, so absence survives the round trip.
TEST(WireTypes, anAssistantMessageWithOnlyToolCallsHasNoContentMember) {
  const ChatMessage message{
      QStringLiteral("assistant"), std::nullopt,
      QList<ToolCall>{{QStringLiteral("c1"),
                       QStringLiteral("function"),
                       {QStringLiteral("f"), QStringLiteral("{\"a\":1}")}}}};
  const QJsonObject written = jsonOf(Coding::toJson(message));
  EXPECT_FALSE(written.contains(QLatin1String("content")));
  EXPECT_EQ(Coding::fromJson<ChatMessage>(Coding::toJson(message)), message);
}

// The comparison is on exact bytes, so it also holds the writer to compact output with its keys in
// alphabetical order.
TEST(WireTypes, aSchemaWritesAnEmptyRequiredListButNotAnAbsentOne) {
  JSONSchema withEmpty(QStringLiteral("object"),
                       QMap<QString, JSONSchema::Node>{}, QStringList{});
  EXPECT_EQ(Coding::toJson(withEmpty),
            QByteArray(R"({"properties":{},"required":[],"type":"object"})"));
  EXPECT_EQ(Coding::toJson(JSONSchema(QStringLiteral("string"))),
            QByteArray(R"({"type":"string"})"));
}

// The limits are floating-point numbers, yet whole values are written without a fraction, as 0 and
// 10. On reading, the JSON number 1 becomes 1.0 and 0.5 is kept.
TEST(WireTypes, aSchemaWritesItsGuidesAndReadsThemBack) {
  JSONSchema count(QStringLiteral("integer"));
  count.minimum = 0;
  count.maximum = 10;
  JSONSchema kind(QStringLiteral("string"));
  kind.enumValues = QStringList{QStringLiteral("opinion"), QStringLiteral("creative")};
  EXPECT_EQ(Coding::toJson(count),
            QByteArray(R"({"maximum":10,"minimum":0,"type":"integer"})"));
  EXPECT_EQ(Coding::toJson(kind),
            QByteArray(R"({"enum":["opinion","creative"],"type":"string"})"));

  const JSONSchema read = Coding::fromJson<JSONSchema>(
      R"({"type":"number","minimum":0.5,"maximum":1,"enum":["a"]})");
  EXPECT_EQ(read.minimum, 0.5);
  EXPECT_EQ(read.maximum, 1.0);
  EXPECT_EQ(read.enumValues, QStringList{QStringLiteral("a")});
  const JSONSchema plain = Coding::fromJson<JSONSchema>(R"({"type":"string"})");
  // Guides that the JSON does not mention stay unset, so a lower limit of 0 can be told from no
  // limit.
  EXPECT_FALSE(plain.enumValues || plain.minimum || plain.maximum);
}

struct ReplyCase {
  const char *name;
  const char *json;
  bool reads;
};

class ReplyCases : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCases, readsOrRefusesTheReply) {
  const ReplyCase &replyCase = GetParam();
  // Only a CodingError counts as a refusal. Another exception type would leave the test body and
  // fail the case, even where a refusal is expected.
  bool read = true;
  try {
    Coding::fromJson<ChatCompletionResponse>(replyCase.json);
  } catch (const Coding::CodingError &) {
    read = false;
  }
  EXPECT_EQ(read, replyCase.reads);
}

// The choices member is required but may be empty, and unknown members are ignored. Null is
// accepted for content but not for role. A tool call needs its type, and its arguments must be a
// string that holds JSON, so the same arguments given as an object are refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCases,
    ::testing::Values(
        ReplyCase{"emptyChoices", R"({"choices":[]})", true},
        ReplyCase{
            "unknownMembers",
            R"({"id":"x","usage":{"total_tokens":3},"choices":[{"index":0,"logprobs":null,"message":{"role":"assistant","content":"a","refusal":null}}]})",
            true},
        ReplyCase{
            "nullContentWithToolCalls",
            R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":"{}"}}]}}]})",
            true},
        ReplyCase{"noChoices", R"({"id":"x"})", false},
        ReplyCase{"choiceWithoutMessage",
                  R"({"choices":[{"finish_reason":"stop"}]})", false},
        ReplyCase{
            "toolCallWithoutType",
            R"({"choices":[{"message":{"role":"assistant","tool_calls":[{"id":"1","function":{"name":"f","arguments":"{}"}}]}}]})",
            false},
        ReplyCase{
            "argumentsAsObject",
            R"({"choices":[{"message":{"role":"assistant","tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":{}}}]}}]})",
            false},
        ReplyCase{"roleNull", R"({"choices":[{"message":{"role":null}}]})",
                  false},
        ReplyCase{"notJson", "{", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WireTypes, aReplyReadsToolCallsAndFinishReasonOrTheirAbsence) {
  const auto response = Coding::fromJson<ChatCompletionResponse>(
      R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":"not json"}}]},"finish_reason":"tool_calls"},{"message":{"role":"assistant","content":"x"}}]})");
  // A reference into response, which therefore has to outlive it.
  const Choice &first = response.choices.at(0);
  EXPECT_FALSE(first.message.content);
  // The arguments are kept as the text that was received. Text that is no JSON does not fail the
  // reading of the reply, so whoever runs the tool has to parse it and handle a failure.
  EXPECT_EQ(first.message.tool_calls->at(0).function.arguments,
            QStringLiteral("not json"));
  EXPECT_EQ(first.finish_reason, QStringLiteral("tool_calls"));
  EXPECT_FALSE(response.choices.at(1).finish_reason);
}

// JSON has no notation for infinity, and Qt would write null in its place. The writer has to
// throw, so that no request goes out with a changed temperature.
TEST(WireTypes, aNumberThatIsNotFiniteCannotBeWritten) {
  ChatCompletionRequest request{QStringLiteral("m"), {}};
  request.temperature = std::numeric_limits<double>::infinity();
  EXPECT_THROW(Coding::toJson(request), Coding::CodingError);
}

} // namespace
