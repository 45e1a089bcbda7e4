/*
 * Tests streamed chat from the splitting of bytes into lines up to the HTTP request and the
 * address it goes to. A small loopback server plays the backend's route: a test points the gateway
 * at it, runs the call to its end, and compares the returned text, the texts handed to the
 * callback and the request the server kept. The site URL must be set before each call, since each
 * server listens on its own port.
 */
#include "app/backend/support/FakeBackend.h"
#include "app/backend/support/ServiceFixture.h"

#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "app/llm/SseLineReader.h"
#include "platform/signin/SignInClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
const QJsonArray oneMessage{QJsonObject{{"role", "user"}, {"content", "Hi"}}};

// Forms one server-sent event: a data line holding the JSON, closed by a blank line.
QByteArray piece(const QString &content) {
  const QJsonObject chunk{
      {"choices",
       QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", content}}}}}}};
  return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) +
         "\n\n";
}

/// One HTTP endpoint that answers every request with the same status and body,
/// the body written in the given pieces; it keeps the last request it read.
class CannedHttpServer {
public:
  CannedHttpServer(int status, QList<QByteArray> bodyPieces)
      : m_status(status), m_pieces(std::move(bodyPieces)) {
    // Port 0 lets the system pick a free port, which url() then reads back, so servers of
    // successive cases do not collide.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      QTcpSocket *socket = m_server.nextPendingConnection();
      // The socket is also the context object, so the connection ends when the socket is
      // destroyed.
      QObject::connect(socket, &QTcpSocket::readyRead, socket,
                       [this, socket] { read(socket); });
    });
  }

  QUrl url() const {
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
  }

  QByteArray request;

private:
  // A request can arrive in several reads, so bytes are collected until the blank line after the
  // headers. The answer then goes out without waiting for the request body; later reads still add
  // to the kept request.
  void read(QTcpSocket *socket) {
    request += socket->readAll();
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0 || m_answered)
      return;
    m_answered = true;
    // No length is announced, so the body ends when the connection closes.
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) +
                  " X\r\nConnection: close\r\n" +
                  "Content-Type: text/event-stream\r\n\r\n");
    for (const QByteArray &bytes : std::as_const(m_pieces)) {
      socket->write(bytes);
      // Flushing after each piece makes separate network chunks likely, though TCP may still join
      // them.
      socket->flush();
    }
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  int m_status;
  QList<QByteArray> m_pieces;
  // The flag covers the whole server, not one connection, so each request under test needs a
  // server of its own.
  bool m_answered = false;
};
} // namespace

TEST(SseLineReaderTest, linesSplitAcrossChunksAndLineEndsComeOutWhole) {
  // The euro sign takes three bytes, and one case cuts it after the first. Decoding each chunk to
  // text would ruin the character, so the reader has to work on bytes and hand out whole lines.
  const QByteArray euro = "\xE2\x82\xAC";
  const struct {
    const char *name;
    QList<QByteArray> chunks;
    QList<QByteArray> lines;
  } cases[] = {
      {"one chunk", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"cr and lf in two chunks", {"a\r", "\nb\n"}, {"a", "b"}},
      {"line split", {"da", "ta: x\n"}, {"data: x"}},
      {"utf-8 sequence split",
       {"data: " + euro.left(1), euro.mid(1) + "\n"},
       {"data: " + euro}},
      {"blank lines kept", {"a\n\nb\n"}, {"a", "", "b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The reader holds back an unfinished line between chunks, so each case starts with a new one.
    SseLineReader reader;
    QList<QByteArray> lines;
    for (const QByteArray &chunk : c.chunks)
      lines += reader.feed(chunk);
    EXPECT_EQ(lines, c.lines);
    // Each case ends with a line feed, so no unfinished line may be left over.
    EXPECT_EQ(reader.finish(), std::nullopt);
  }
}

class GroqStreamChatTest : public ServiceFixture {
protected:
  GroqStreamChatTest() {
    gateway.setConvexService(service.get());
    // A fixed token lets these tests run without a signed-in user.
    gateway.setTokenSource(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("jwt"); });
  }

  QString stream(CannedHttpServer &server) {
    gateway.setSiteUrl(server.url());
    return runTask(gateway.streamChat(
        oneMessage, std::nullopt,
        [this](const QString &text) { chunks.append(text); }));
  }

  GroqService gateway;
  QStringList chunks;
};

TEST_F(GroqStreamChatTest,
       piecesAccumulateUntilTheEndMarkerAndTheRequestCarriesTokenAndModel) {
  // The first event is cut after 12 bytes, at data: {"choi, so it must be joined before it is
  // parsed. The comment line is ignored, and the piece behind the end marker must not reach the
  // text.
  CannedHttpServer server(
      200, {piece("Hel").left(12), piece("Hel").mid(12) + ": comment\r\n",
            piece("lo"), "data: [DONE]\n\n", piece("never")});
  EXPECT_EQ(stream(server), "Hello");
  // Each callback gets the whole text so far, not just the new piece.
  EXPECT_EQ(chunks, (QStringList{"Hel", "Hello"}));
  EXPECT_TRUE(server.request.startsWith("POST /api/llm/chat-stream "));
  EXPECT_TRUE(server.request.contains("Bearer jwt"));
  const QByteArray body =
      server.request.mid(server.request.indexOf("\r\n\r\n") + 4);
  // Comparing the whole object also rules out extra keys, so the absent second argument leaves no
  // trace in the body.
  EXPECT_EQ(QJsonDocument::fromJson(body).object(),
            (QJsonObject{{"model", "moonshotai/kimi-k2-instruct-0905"},
                         {"messages", oneMessage}}));
}

TEST_F(GroqStreamChatTest,
       oddPayloadsAreSkippedAndAStreamWithoutEndMarkerReturnsItsText) {
  // The marker without a space after its colon does not end the stream, as A and B still arrive.
  // Empty choices, a missing or numeric content and broken JSON are passed over without a
  // callback. The last line has no line feed and is still read when the connection closes.
  CannedHttpServer server(
      200, {"data:[DONE]\n", "data: {\"choices\":[]}\n",
            "data: {\"choices\":[{\"delta\":{}}]}\n",
            "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n",
            "data: not json\n", piece("A"),
            "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}"});
  EXPECT_EQ(stream(server), "AB");
  EXPECT_EQ(chunks, (QStringList{"A", "AB"}));
}

TEST_F(GroqStreamChatTest, refusedStatusesFailWithTheirTexts) {
  const QByteArray rateLimit =
      R"({"code":"RATE_LIMITED","message":"m","resetsAt":)" +
      QByteArray::number(clock.now().toMSecsSinceEpoch() + 3 * 3'600'000) +
      R"(,"remaining":0})";
  // The expected text for the first 429 does not use the object's message "m", only its reset
  // time. A 429 with an unreadable body gets a general text, 204 fails although it is a success
  // status, and the 503 body is not shown.
  const struct {
    int status;
    QByteArray body;
    QString message;
  } cases[] = {
      {429, rateLimit, "Daily limit reached. Resets in 3 hours."},
      {429, "<html>busy</html>", "Rate limit exceeded"},
      {204, "", "Stream request failed with status 204"},
      {503, "LLM_NOT_CONFIGURED", "Stream request failed with status 503"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    CannedHttpServer server(c.status, {c.body});
    gateway.setSiteUrl(server.url());
    EXPECT_EQ(failureOf(gateway.streamChat(oneMessage, std::nullopt, {})),
              c.message);
  }
}

TEST_F(GroqStreamChatTest,
       withNobodySignedInNothingIsSentAndTheCallFailsWithCodeMinusTwo) {
  // This service gets no token source, so the shared sign-in client decides. Backend and site URL
  // are set, which leaves the absent session as the cause of the failure.
  GroqService signedOut;
  signedOut.setConvexService(service.get());
  CannedHttpServer server(200, {"data: [DONE]\n"});
  signedOut.setSiteUrl(server.url());
  SignInClient::shared().signOut();
  try {
    runTask(signedOut.streamChat(oneMessage, std::nullopt, {}));
    FAIL() << "expected a failure";
  } catch (const GroqError &error) {
    EXPECT_EQ(error.code(), -2);
    EXPECT_EQ(error.message(), "No active Clerk session");
  }
  EXPECT_TRUE(server.request.isEmpty());
}

// A convex.cloud host becomes convex.site, wss becomes https and ws becomes http; a port is kept
// and a path is dropped. A local deployment has no URL unless a site is given, and the site's
// trailing slash is not doubled.
TEST(GroqStreamUrlTest, theRouteIsOnTheDeploymentsHttpOrigin) {
  const struct {
    QString deployment;
    QUrl site;
    QString url;
  } cases[] = {
      {"https://happy-cat-123.convex.cloud",
       {},
       "https://happy-cat-123.convex.site/api/llm/chat-stream"},
      {"wss://backend.example.com/ws",
       {},
       "https://backend.example.com/api/llm/chat-stream"},
      {"ws://127.0.0.1:8080", {}, "http://127.0.0.1:8080/api/llm/chat-stream"},
      {"local:", {}, ""},
      {"local:", QUrl("http://127.0.0.1:4000/"),
       "http://127.0.0.1:4000/api/llm/chat-stream"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deployment.toStdString());
    EXPECT_EQ(GroqService::chatStreamUrl(c.deployment, c.site).toString(),
              c.url);
  }
}
