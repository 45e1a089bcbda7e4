/*
 * Runs the chat client against a fake HTTP endpoint and checks the requests it sends, the replies
 * it decodes, the errors it throws and the lines it logs. A test first queues replies on the
 * endpoint, then runs the client's coroutine to its end with runTask, and last inspects the
 * recorded requests, the streamed pieces or the captured lines. Replies are used up in the order
 * they were queued, so the order of the calls matters. The fixture holds the endpoint, the current
 * client and the captured lines for one test.
 */
#include "llm-client/LLMClient.h"
#include "llm-client/LLMClientError.h"
#include "llm-client/LlmLog.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "support/RunTask.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using OpenAI::ChatCompletionRequest;
using OpenAI::ChatMessage;

// Serves both as the credential sent and as the text that must not turn up in any log line.
const QString secretKey = QStringLiteral("sk-secret-0123456789");

/// A client of the fake endpoint, with the library's lines captured.
class LLMClientTest : public ::testing::Test {
protected:
  // The sink captures this fixture, so it is removed before the members go away; a later log line
  // would otherwise append to a destroyed list.
  void TearDown() override { LlmLog::setSink({}); }

  // No key gives a local host; any key, even an empty one, gives an external host. Each call
  // replaces the client and destroys the one before, so a reference from an earlier call must not
  // be used again.
  LLMClient &client(std::optional<QString> key = std::nullopt) {
    m_client = std::make_unique<LLMClient>(
        key ? LLMHost::external(endpoint.url(), *key)
            : LLMHost::local(endpoint.url()));
    // The silent and stalled cases wait this limit out, so it decides how long they take.
    m_client->setTimeout(std::chrono::milliseconds(300));
    return *m_client;
  }

  static ChatCompletionRequest
  request(const QString &text = QStringLiteral("hello")) {
    return {QStringLiteral("model-a"),
            {ChatMessage{QStringLiteral("user"), text}}};
  }

  // Runs the task to its end and returns the error it threw. An exception of another type is not
  // caught and fails the test. ADD_FAILURE does not return, so the last line only supplies a
  // value; the test has failed by then, even if it expected networkFailure.
  LLMClientError failureOf(QCoro::Task<OpenAI::ChatCompletionResponse> task) {
    try {
      runTask(std::move(task));
    } catch (const LLMClientError &error) {
      return error;
    }
    ADD_FAILURE() << "no error";
    return LLMClientError(LLMClientError::Code::networkFailure, {});
  }

  // Declared before m_client and therefore destroyed after it, so the endpoint outlives the client
  // that talks to it.
  FakeChatEndpoint endpoint;
  QStringList lines;

private:
  std::unique_ptr<LLMClient> m_client;
  // The initializer is what starts the capture. It runs after lines has been constructed and
  // before the test body, so no line of the test is missed.
  LlmLog::Sink m_previous =
      LlmLog::setSink([this](const QString &line) { lines.append(line); });
};

struct UrlCase {
  const char *base;
  const char *expectedPath;
};

class CompletionsUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CompletionsUrl, appendsThePathAfterExactlyOneSlash) {
  const LLMClient client(
      LLMHost::local(QUrl(QString::fromLatin1(GetParam().base))));
  EXPECT_EQ(client.completionsUrl().path(),
            QString::fromLatin1(GetParam().expectedPath));
}

// A trailing slash on the base is not doubled. A base that already ends in /v1 gets no special
// treatment: the full path is appended and /v1 appears twice.
INSTANTIATE_TEST_SUITE_P(
    Bases, CompletionsUrl,
    ::testing::Values(UrlCase{"http://h:1", "/v1/chat/completions"},
                      UrlCase{"http://h:1/", "/v1/chat/completions"},
                      UrlCase{"http://h:1/api", "/api/v1/chat/completions"},
                      UrlCase{"http://h:1/v1", "/v1/v1/chat/completions"}));

TEST_F(LLMClientTest, aLocalHostSendsNoAuthorizationAndAnExternalOneItsKey) {
  // One reply for each of the three clients below: without a key, with a key and with an empty
  // key. The indexes into requests follow the same order.
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("a")));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("b")));
  endpoint.enqueue(FakeChatEndpoint::text(QStringLiteral("c")));
  runTask(client().chatCompletion(request()));
  runTask(client(secretKey).chatCompletion(request()));
  // An empty key is not the same as no key: the host is external, so the header is sent with
  // nothing after its scheme.
  runTask(client(QString()).chatCompletion(request()));
  const auto &requests = endpoint.requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
  EXPECT_FALSE(requests[0].headers.contains("authorization"));
  EXPECT_EQ(requests[1].headers.value("authorization"),
            "Bearer " + secretKey.toUtf8());
  EXPECT_EQ(requests[2].headers.value("authorization"),
            "Bearer"); // "Bearer " with its blank trimmed by the reader
  EXPECT_EQ(requests[0].json().value(QLatin1String("model")),
            QStringLiteral("model-a"));
}

TEST_F(LLMClientTest, aSuccessfulReplyIsDecodedWithToolCallsAndFinishReason) {
  const QJsonObject call{
      {QStringLiteral("id"), QStringLiteral("c1")},
      {QStringLiteral("type"), QStringLiteral("function")},
      {QStringLiteral("function"),
       QJsonObject{{QStringLiteral("name"), QStringLiteral("f")},
                   {QStringLiteral("arguments"), QStringLiteral("{}")}}}};
  // The message has tool calls but no content field, so decoding must not insist on content.
  FakeChatEndpoint::Reply reply = FakeChatEndpoint::message(
      {{QStringLiteral("role"), QStringLiteral("assistant")},
       {QStringLiteral("tool_calls"), QJsonArray{call}}},
      QStringLiteral("tool_calls"));
  // 201 instead of 200 shows that success is not tied to a single status; 300 is already a failure
  // in the cases further down.
  reply.status = 201;
  endpoint.enqueue(reply);
  const auto response = runTask(client().chatCompletion(request()));
  ASSERT_EQ(response.choices.size(), 1);
  EXPECT_EQ(response.choices[0].message.tool_calls->at(0).function.name,
            QStringLiteral("f"));
  EXPECT_EQ(response.choices[0].finish_reason, QStringLiteral("tool_calls"));
}

struct FailureCase {
  const char *name;
  FakeChatEndpoint::Reply reply;
  LLMClientError::Code code;
  int httpStatus;
};

// Takes the endpoint and client from the fixture. The parameter comes through WithParamInterface
// because TestWithParam would bring in a second Test base.
class ClientFailures : public LLMClientTest,
                       public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClientFailures, endTheCallWithAClearError) {
  endpoint.enqueue(GetParam().reply);
  const LLMClientError error = failureOf(client().chatCompletion(request()));
  EXPECT_EQ(error.code(), GetParam().code);
  EXPECT_EQ(error.httpStatus(), GetParam().httpStatus);
}

// The HTTP status is reported only when the status itself is the failure. A reply with status 200
// whose body is not JSON or has no choices gives -1, as do a cut connection and a timeout.
INSTANTIATE_TEST_SUITE_P(
    Replies, ClientFailures,
    ::testing::Values(
        FailureCase{"unauthorized",
                    FakeChatEndpoint::status(401, R"({"error":"bad key"})"),
                    LLMClientError::Code::badServerResponse, 401},
        FailureCase{"tooManyRequests", FakeChatEndpoint::status(429),
                    LLMClientError::Code::badServerResponse, 429},
        FailureCase{"serverError", FakeChatEndpoint::status(500),
                    LLMClientError::Code::badServerResponse, 500},
        FailureCase{"redirectionStatus", FakeChatEndpoint::status(300),
                    LLMClientError::Code::badServerResponse, 300},
        FailureCase{"notJson", FakeChatEndpoint::status(200, "<html>"),
                    LLMClientError::Code::malformedReply, -1},
        FailureCase{"noChoices", FakeChatEndpoint::status(200, "{}"),
                    LLMClientError::Code::malformedReply, -1},
        FailureCase{"cutBody",
                    FakeChatEndpoint::Reply{
                        200, "application/json", {"{\"choi"}, 0, true},
                    LLMClientError::Code::networkFailure, -1},
        FailureCase{"silent",
                    FakeChatEndpoint::Reply{
                        200, "application/json", {}, 0, false, true},
                    LLMClientError::Code::timedOut, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LLMClientTest,
       aServerErrorNamesItsStatusAndLogsTheBodyOnlyWhenDebugging) {
  // The order is fixed by the calls below: the first 401 goes to the quiet client, the 500 with an
  // empty body and the second 401 to the debugging one.
  endpoint.enqueue(
      FakeChatEndpoint::status(401, R"({"error":"private words"})"));
  endpoint.enqueue(FakeChatEndpoint::status(500, {}));
  endpoint.enqueue(
      FakeChatEndpoint::status(401, R"({"error":"private words"})"));
  LLMClient &quiet = client(secretKey);
  const LLMClientError error = failureOf(
      quiet.chatCompletion(request(QStringLiteral("user secret text"))));
  EXPECT_EQ(error.description(),
            QStringLiteral(
                "Server returned an error: 401. See console log for details."));
  // Without debug logging neither the server's body nor the user's own text may be logged, even
  // though the call failed.
  EXPECT_FALSE(lines.join(u'\n').contains(QLatin1String("private words")));
  EXPECT_FALSE(lines.join(u'\n').contains(QLatin1String("user secret text")));

  // Replaces the client that quiet refers to, so quiet is not to be used from here on. The
  // captured lines are kept, which lets the last check cover both clients.
  LLMClient &debugging = client(secretKey);
  debugging.setDebugLogging(true);
  failureOf(debugging.chatCompletion(request()));
  // An empty body leaves nothing after the colon, unlike a body that is not UTF-8, which is logged
  // with a note in its place.
  EXPECT_TRUE(
      lines.contains(QStringLiteral("llm-client Error Response (500): ")));
  failureOf(
      debugging.chatCompletion(request(QStringLiteral("user secret text"))));
  EXPECT_TRUE(lines.contains(QStringLiteral(
      R"(llm-client Error Response (401): {"error":"private words"})")));
  EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String("user secret text")));
  // A server that quotes the key back has it masked in the logged body.
  endpoint.enqueue(FakeChatEndpoint::status(
      401, R"({"error":"Incorrect API key provided: )" + secretKey.toUtf8() +
               R"("})"));
  failureOf(debugging.chatCompletion(request()));
  EXPECT_TRUE(lines.contains(QStringLiteral(
      R"(llm-client Error Response (401): {"error":"Incorrect API key provided: [key]"})")));
  // The key is in no line, debugging or not.
  EXPECT_FALSE(lines.join(u'\n').contains(secretKey));
}

TEST_F(LLMClientTest, anErrorBodyThatIsNotUtf8IsLoggedAsNoBody) {
  // Three ways to break UTF-8: a byte that cannot begin a character, a lead byte with nothing
  // after it, and the first two bytes of a three-byte character.
  const struct {
    const char *name;
    QByteArray body;
  } cases[] = {
      {"a lone continuation byte", QByteArray("\x80oops", 5)},
      {"a Latin-1 letter", QByteArray("caf\xe9", 4)},
      {"a sequence cut short at the end", QByteArray("ok \xe2\x82", 5)},
  };
  LLMClient &debugging = client(secretKey);
  debugging.setDebugLogging(true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case expects the same line, so without this one left by an earlier case would let a
    // later one pass.
    lines.clear();
    endpoint.enqueue(FakeChatEndpoint::status(502, c.body));
    failureOf(debugging.chatCompletion(request()));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("llm-client Error Response (502): (no error body)")))
        << lines.join(u'\n').toStdString();
  }
}

TEST_F(LLMClientTest, aStreamHandsOnEachPieceUntilDone) {
  FakeChatEndpoint::Reply reply =
      FakeChatEndpoint::stream({QStringLiteral("Hel"), QStringLiteral("lo")});
  // The stream already ends with its done mark, so this piece arrives after the end and must not
  // reach the callback.
  reply.chunks.append(
      FakeChatEndpoint::pieceEvent(QStringLiteral("after the end")));
  endpoint.enqueue(reply);
  QStringList pieces;
  runTask(client().streamChatCompletion(
      {{QStringLiteral("model"), QStringLiteral("m")}},
      [&](const QString &piece) {
        pieces.append(piece);
        return true;
      }));
  EXPECT_EQ(pieces, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo")}));
  // The caller's body holds only the model, so the client itself has to add the stream flag.
  EXPECT_TRUE(
      endpoint.requests().at(0).json().value(QLatin1String("stream")).toBool());
}

TEST_F(LLMClientTest,
       aStreamSplitInsideACharacterAndACarriageReturnReadsWhole) {
  // The letter takes two bytes in UTF-8, c3 and a9, and the line ends become CR LF, which gives
  // two places where a split can do harm.
  const QByteArray event =
      FakeChatEndpoint::pieceEvent(QStringLiteral("h\u00e9"))
          .replace("\n", "\r\n");
  // The offset just behind c3. The first chunk ends there, the second runs from a9 to the last
  // carriage return, and the third is the single line feed. With an offset of 40 in an event of 60
  // bytes, the chunks have 40, 19 and 1 bytes.
  const qsizetype inside = event.indexOf("\xc3") + 1;
  endpoint.enqueue(
      {200,
       "text/event-stream",
       {event.left(inside), event.mid(inside, event.size() - inside - 1),
        event.right(1), "data: [DONE]\r\n\r\n"}});
  QString text;
  runTask(client().streamChatCompletion({}, [&](const QString &piece) {
    text += piece;
    return true;
  }));
  EXPECT_EQ(text, QStringLiteral("h\u00e9"));
}

struct StreamFailureCase {
  const char *name;
  FakeChatEndpoint::Reply reply;
  LLMClientError::Code code;
};

class StreamFailures : public LLMClientTest,
                       public ::testing::WithParamInterface<StreamFailureCase> {
};

// Pieces handed on before the failure are collected but not compared; only the code of the error
// that ends the stream counts.
TEST_P(StreamFailures, endTheStreamWithAClearError) {
  endpoint.enqueue(GetParam().reply);
  QStringList pieces;
  try {
    runTask(client().streamChatCompletion({}, [&](const QString &piece) {
      pieces.append(piece);
      return true;
    }));
    FAIL() << "no error";
  } catch (const LLMClientError &error) {
    EXPECT_EQ(error.code(), GetParam().code);
  }
}

// A stream that ends without its done mark is a network failure, even if every event before was
// whole. An event cut in the middle of its JSON counts as that too, whereas a complete event that
// is not JSON is a malformed reply.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamFailures,
    ::testing::Values(
        StreamFailureCase{
            "cutBeforeDone",
            FakeChatEndpoint::stream({QStringLiteral("a")}, false),
            LLMClientError::Code::networkFailure},
        StreamFailureCase{"cutInsideAnEvent",
                          FakeChatEndpoint::Reply{
                              200, "text/event-stream", {"data: {\"choi"}},
                          LLMClientError::Code::networkFailure},
        StreamFailureCase{"eventNotJson",
                          FakeChatEndpoint::Reply{
                              200, "text/event-stream", {"data: nonsense\n\n"}},
                          LLMClientError::Code::malformedReply},
        StreamFailureCase{"refused", FakeChatEndpoint::status(429, "{}"),
                          LLMClientError::Code::badServerResponse},
        StreamFailureCase{
            "stalled",
            FakeChatEndpoint::Reply{
                200,
                "text/event-stream",
                {FakeChatEndpoint::pieceEvent(QStringLiteral("a")),
                 "data: [DONE]\n\n"},
                2000},
            LLMClientError::Code::timedOut}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
