/*
 * Drives the streaming chat route of a real server on loopback over HTTP and checks both what the
 * caller receives and what the language model was sent. A test queues the fake endpoint's replies
 * first, posts through the fixture, then compares the finished body and often the requests the
 * endpoint recorded. The cases cover whole and cut streams, refusals before the first event, the
 * daily limit, and tool names that are rewritten on the way out and restored on the way back. The
 * limit and the timeout set in the fixture are part of what the tests expect.
 */
#include "llm-client/fake/FakeChatEndpoint.h"
#include "server/BackendServer.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

/// A served backend whose language model is the fake endpoint, and a client of
/// its streaming route.
class LlmChatStreamTest : public TempFoldersTest {
protected:
  void SetUp() override {
    TempFoldersTest::SetUp();
    LlmSettings settings;
    settings.url = endpoint.url();
    settings.timeout = std::chrono::milliseconds(300);
    // The tests count against this number: one spends exactly three posts and expects 429 on the
    // fourth, another makes four refused posts and still expects a 200 afterwards. Changing it
    // means changing both loops.
    settings.dailyLimits = {{QStringLiteral("chat"), 3}};
    server = std::make_unique<BackendServer>(dataDir(), settings);
    // Port 0 lets the system pick a free port, and the returned number is the one the request URLs
    // need.
    port = server->listen(QHostAddress::LocalHost, 0);
    token = server->issueSessionToken(QStringLiteral("ada"),
                                      QStringLiteral("ada@example.com"));
  }

  // The server was opened over dataDir(), so it is destroyed before the base class cleans up.
  void TearDown() override {
    server.reset();
    TempFoldersTest::TearDown();
  }

  // The status stays 0 when no HTTP answer arrived, since a missing attribute converts to 0.
  struct Answer {
    int status = 0;
    QByteArray body;
  };

  // Waits for the reply to finish, so the body is the whole stream at once. Tests can compare the
  // order and the bytes of events, but not when each one arrived.
  Answer post(const QByteArray &body, const QString &bearer) {
    QNetworkRequest request(QUrl(
        QStringLiteral("http://127.0.0.1:%1/api/llm/chat-stream").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json"));
    if (!bearer.isEmpty())
      request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    QNetworkReply *reply = network.post(request, body);
    // A fatal assertion cannot be used in a function that returns a value, so a timeout is
    // recorded here and the test goes on with whatever has arrived.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    Answer answer{
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        reply->readAll()};
    reply->deleteLater();
    return answer;
  }

  // Holds just a model and one message. It leaves out "stream" and "max_tokens", which lets a test
  // see that the server adds them.
  static QByteArray chatBody() {
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("model"), QStringLiteral("llama-3.1-8b-instant")},
                   {QStringLiteral("messages"),
                    QJsonArray{QJsonObject{
                        {QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), QStringLiteral("hi")}}}}})
        .toJson(QJsonDocument::Compact);
  }

  FakeChatEndpoint endpoint;
  std::unique_ptr<BackendServer> server;
  quint16 port = 0;
  QString token;
  QNetworkAccessManager network;
};

// The two pieces must stay two events: a server that joined them into one "Hello" event would fail
// the comparison of the whole body.
TEST_F(LlmChatStreamTest, streamsEachPieceAsAnEventAndEndsWithDone) {
  endpoint.enqueue(
      FakeChatEndpoint::stream({QStringLiteral("Hel"), QStringLiteral("lo")}));
  const Answer answer = post(chatBody(), token);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body,
            FakeChatEndpoint::pieceEvent(QStringLiteral("Hel")) +
                FakeChatEndpoint::pieceEvent(QStringLiteral("lo")) +
                "data: [DONE]\n\n");
  // The posted body had no "max_tokens" and no "stream", so both values below come from the
  // server.
  const QJsonObject sent = endpoint.requests().at(0).json();
  EXPECT_EQ(sent.value(QLatin1String("model")),
            QStringLiteral("llama-3.1-8b-instant"));
  EXPECT_EQ(sent.value(QLatin1String("max_tokens")), 4096);
  EXPECT_TRUE(sent.value(QLatin1String("stream")).toBool());
}

// Four attempts are one more than the daily limit of 3. If refusals were counted, the valid post
// at the end would get 429 instead of 200.
TEST_F(LlmChatStreamTest, aModelTheServerDoesNotKnowIsRefusedUncounted) {
  QByteArray body = chatBody();
  // Replaces the name in the serialised bytes, which leaves the rest of the request as it was.
  body.replace("llama-3.1-8b-instant", "gpt-4-32k");
  for (int attempt = 0; attempt < 4; ++attempt) {
    const Answer answer = post(body, token);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(QJsonDocument::fromJson(answer.body)
                  .object()
                  .value(QLatin1String("error"))
                  .toString(),
              QStringLiteral("The model \"gpt-4-32k\" is not available on "
                             "this server."));
  }
  EXPECT_TRUE(endpoint.requests().isEmpty());
  // Queued only after the check that no refused post reached the endpoint, so this reply serves
  // the valid post.
  endpoint.enqueue(FakeChatEndpoint::stream({QStringLiteral("ok")}));
  EXPECT_EQ(post(chatBody(), token).status, 200);
}

TEST_F(LlmChatStreamTest,
       aStreamCutUpstreamAfterAPieceEndsWithAnErrorEventAndNoDone) {
  endpoint.enqueue(FakeChatEndpoint::stream({QStringLiteral("Hel")}, false));
  const Answer answer = post(chatBody(), token);
  // The status line went out before the stream broke, so it remains 200 and the failure can only
  // be told inside the body, as an event of its own.
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.startsWith(
      FakeChatEndpoint::pieceEvent(QStringLiteral("Hel")) +
      "event: error\ndata: {\"error\":"));
  EXPECT_FALSE(answer.body.contains("[DONE]"));
}

// A null body stands for chatBody(). An empty string literal would not be null and would be posted
// as an empty body.
struct RefusalCase {
  const char *name;
  FakeChatEndpoint::Reply upstream;
  bool authenticated;
  QByteArray body;
  int status;
};

// The fixture already brings the test base class, so only the parameter interface is added.
class StreamRefusals : public LlmChatStreamTest,
                       public ::testing::WithParamInterface<RefusalCase> {};

// The reply is queued even for the cases refused over their token or body, so a request let
// through by mistake would find an endpoint ready to answer.
TEST_P(StreamRefusals, answerAStatusBeforeAnyEvent) {
  endpoint.enqueue(GetParam().upstream);
  const Answer answer = post(
      GetParam().body.isNull() ? chatBody() : GetParam().body,
      GetParam().authenticated ? token : QStringLiteral("v1.forged.token"));
  EXPECT_EQ(answer.status, GetParam().status);
  // A status other than 200 is possible only while nothing has been streamed, so the body must not
  // begin with an event.
  EXPECT_FALSE(answer.body.startsWith("data:"));
}

// Faults in the caller's request give 401 or 400, while failures of the endpoint give 502. In
// "toolsNotAList" the tools are valid JSON, but an object where an array is needed.
INSTANTIATE_TEST_SUITE_P(
    Requests, StreamRefusals,
    ::testing::Values(
        RefusalCase{"badToken", FakeChatEndpoint::stream({}), false, {}, 401},
        RefusalCase{"notJson", FakeChatEndpoint::stream({}), true, "nonsense",
                    400},
        RefusalCase{"toolsNotAList", FakeChatEndpoint::stream({}), true,
                    R"({"messages":[],"tools":{"name":"a.b"}})", 400},
        RefusalCase{
            "upstreamFails", FakeChatEndpoint::status(500), true, {}, 502},
        RefusalCase{"upstreamSilent",
                    FakeChatEndpoint::Reply{
                        200, "text/event-stream", {}, 0, false, true},
                    true,
                    {},
                    502}),
    [](const auto &info) { return std::string(info.param.name); });

// Three posts use up the limit of 3. The fourth has no reply queued, and the endpoint's count
// staying at 3 shows that it was turned away before being forwarded.
TEST_F(LlmChatStreamTest, aUsedUpDailyLimitIsAnsweredWithTheRateLimitObject) {
  for (int i = 0; i < 3; ++i) {
    endpoint.enqueue(FakeChatEndpoint::stream({QStringLiteral("x")}));
    ASSERT_EQ(post(chatBody(), token).status, 200);
  }
  const Answer answer = post(chatBody(), token);
  EXPECT_EQ(answer.status, 429);
  const QJsonObject info = QJsonDocument::fromJson(answer.body).object();
  EXPECT_EQ(info.value(QLatin1String("code")), QStringLiteral("RATE_LIMITED"));
  EXPECT_EQ(info.value(QLatin1String("remaining")), 0);
  // True for a JSON number, so a time sent as a string would fail.
  EXPECT_TRUE(info.value(QLatin1String("resetsAt")).isDouble());
  EXPECT_EQ(endpoint.requests().size(), 3);
}

// Stands outside the fixture because that one sets an endpoint address, while this server gets
// default settings. The token is valid, so the answer cannot be a 401 in place of the 503.
TEST(LlmChatStreamUnconfigured, answers503WithTheNotConfiguredText) {
  QTemporaryDir dir;
  BackendServer server(dir.path(), LlmSettings{});
  const quint16 port = server.listen(QHostAddress::LocalHost, 0);
  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(
      QStringLiteral("http://127.0.0.1:%1/api/llm/chat-stream").arg(port)));
  request.setRawHeader(
      "Authorization",
      "Bearer " + server
                      .issueSessionToken(QStringLiteral("ada"),
                                         QStringLiteral("ada@example.com"))
                      .toUtf8());
  QNetworkReply *reply =
      network.post(request, QByteArrayLiteral(R"({"messages":[]})"));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            503);
  EXPECT_TRUE(reply->readAll().startsWith("LLM_NOT_CONFIGURED: "));
  delete reply;
}

} // namespace

namespace {
// The request has no "tools" list, so the dotted name has to be found and rewritten in the earlier
// assistant message itself.
TEST_F(LlmChatStreamTest, toolCallsInTheMessagesTravelUnderAcceptedNames) {
  endpoint.refuseUnacceptedToolNames();
  endpoint.enqueue(FakeChatEndpoint::stream({QStringLiteral("Two documents.")}));
  const QByteArray body = QByteArrayLiteral(
      R"({"model":"llama-3.1-8b-instant","messages":[{"role":"user","content":"what do I have"},)"
      R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function",)"
      R"("function":{"name":"folivo.list_documents","arguments":"{}"}}]},)"
      R"({"role":"tool","tool_call_id":"c1","content":"Found 2 documents"}]})");
  const Answer answer = post(body, token);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(endpoint.protocolErrors().isEmpty()) << endpoint.protocolErrors().join(';').toStdString();
  // Index 1 is the assistant message, after the user's. A missing step in this chain yields an
  // empty value instead of a crash, and then fails the name comparison.
  const QJsonObject call =
      endpoint.requests().at(0).json().value("messages").toArray().at(1).toObject().value("tool_calls").toArray().at(0).toObject();
  EXPECT_EQ(call.value("function").toObject().value("name"), QStringLiteral("folivo_list_documents"));
}
} // namespace

namespace {
/// One streamed chunk whose delta holds the tool-call parts.
QByteArray toolCallEvent(const QJsonArray &parts) {
  const QJsonObject delta{{QStringLiteral("tool_calls"), parts}};
  return "data: " +
         QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                    QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}})
             .toJson(QJsonDocument::Compact) +
         "\n\n";
}

// With a name it builds the opening part of a call, with id and type. Without one it builds a
// continuation that holds only the index and a fragment of arguments, and the id is ignored.
QJsonObject callPart(int index, const QString &id, const QString &name, const QString &arguments) {
  QJsonObject function{{QStringLiteral("arguments"), arguments}};
  QJsonObject part{{QStringLiteral("index"), index}, {QStringLiteral("function"), function}};
  if (!name.isEmpty()) {
    function.insert(QStringLiteral("name"), name);
    // The part holds its own copy of the function object, so the object is inserted again once it
    // has the name.
    part.insert(QStringLiteral("function"), function);
    part.insert(QStringLiteral("id"), id);
    part.insert(QStringLiteral("type"), QStringLiteral("function"));
  }
  return part;
}

/// The tool-call parts of every event of a streamed answer, in order.
QJsonArray streamedCallParts(const QByteArray &answer) {
  QJsonArray parts;
  for (const QByteArray &event : answer.split('\n')) {
    // Splitting by line works because an event's JSON is compact and sits on one line. This test
    // passes over blank lines, "event:" lines and the closing "data: [DONE]".
    if (!event.startsWith("data: {"))
      continue;
    // Drops the six characters of "data: " and keeps the opening brace.
    const QJsonObject delta = QJsonDocument::fromJson(event.mid(6))
                                  .object()
                                  .value("choices")
                                  .toArray()
                                  .at(0)
                                  .toObject()
                                  .value("delta")
                                  .toObject();
    for (const QJsonValue &part : delta.value("tool_calls").toArray())
      parts.append(part);
  }
  return parts;
}

TEST_F(LlmChatStreamTest, streamedToolCallsComeBackUnderTheRequestsOwnNames) {
  endpoint.refuseUnacceptedToolNames();
  // The endpoint calls the renamed dotted tool and the caller's own plain one, whose arguments come in parts.
  FakeChatEndpoint::Reply reply{200, "text/event-stream", {}};
  // The parts with index 0 join to {"query":"lantern"}. Only the first has a name to translate,
  // and the two fragments after it must pass through unchanged.
  reply.chunks = {
      FakeChatEndpoint::pieceEvent(QStringLiteral("Looking.")),
      toolCallEvent({callPart(0, QStringLiteral("c1"), QStringLiteral("folivo_search_documents_2"), QString())}),
      toolCallEvent({callPart(0, {}, {}, QStringLiteral(R"({"query":)"))}),
      toolCallEvent({callPart(0, {}, {}, QStringLiteral(R"("lantern"})"))}),
      toolCallEvent({callPart(1, QStringLiteral("c2"), QStringLiteral("folivo_search_documents"),
                              QStringLiteral("{}"))}),
      "data: [DONE]\n\n"};
  endpoint.enqueue(reply);
  // Replacing the dot in the first name would give exactly the second one. The caller's plain name
  // is kept and the dotted tool becomes folivo_search_documents_2, even though it comes first in
  // the list.
  const QByteArray body = QByteArrayLiteral(
      R"({"model":"llama-3.1-8b-instant","messages":[{"role":"user","content":"find the lantern notes"}],)"
      R"("tools":[{"type":"function","function":{"name":"folivo.search_documents"}},)"
      R"({"type":"function","function":{"name":"folivo_search_documents"}}]})");
  const Answer answer = post(body, token);
  ASSERT_EQ(answer.status, 200);
  EXPECT_TRUE(endpoint.protocolErrors().isEmpty()) << endpoint.protocolErrors().join(';').toStdString();
  QStringList sentNames;
  for (const QJsonValue &tool : endpoint.requests().at(0).json().value("tools").toArray())
    sentNames << tool.toObject().value("function").toObject().value("name").toString();
  EXPECT_EQ(sentNames, (QStringList{"folivo_search_documents_2", "folivo_search_documents"}));

  EXPECT_TRUE(answer.body.startsWith(FakeChatEndpoint::pieceEvent(QStringLiteral("Looking."))));
  EXPECT_TRUE(answer.body.endsWith("data: [DONE]\n\n"));
  // The caller gets its dotted name back, with ids, indexes and the cuts between fragments intact.
  // Comparing parsed parts leaves the layout of the JSON around them open.
  EXPECT_EQ(streamedCallParts(answer.body),
            (QJsonArray{callPart(0, QStringLiteral("c1"), QStringLiteral("folivo.search_documents"), QString()),
                        callPart(0, {}, {}, QStringLiteral(R"({"query":)")),
                        callPart(0, {}, {}, QStringLiteral(R"("lantern"})")),
                        callPart(1, QStringLiteral("c2"), QStringLiteral("folivo_search_documents"),
                                 QStringLiteral("{}"))}));
}

} // namespace
