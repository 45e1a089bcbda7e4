// Language-model streaming: how fast the SSE parser reads a stream of
// chat-completions chunks (goal: at least 100 MB/s), and how long the first
// streamed piece takes through the backend's "/api/llm/chat-stream" route over
// a fake endpoint, beside the same request sent to the endpoint directly (goal:
// under 20 ms added).
#include "llm-client/SseParser.h"
#include "llm-client/fake/FakeChatEndpoint.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Each iteration feeds the whole stream in slices of `state.range(0)` bytes. The slices ignore
// event boundaries, so the parser has to carry an unfinished event from one feed to the next.
void BM_SseParsing(benchmark::State &state) {
  QByteArray stream;
  // Whole events are appended until the size reaches 4 MiB, so the stream ends on a complete
  // event, usually a little past that mark. The line ends become CRLF and the text holds a
  // two-byte UTF-8 character.
  while (stream.size() < 4 * 1024 * 1024)
    stream +=
        FakeChatEndpoint::pieceEvent(QStringLiteral("some words h\u00e9 "))
            .replace("\n", "\r\n");
  const qsizetype chunkSize = state.range(0);
  for (auto _ : state) {
    SseParser parser;
    QList<SseEvent> events;
    // The last slice is cut to what remains: with 2,500 bytes and a chunk size of 1000, the slices
    // are 1000, 1000 and 500.
    for (qsizetype offset = 0; offset < stream.size(); offset += chunkSize) {
      parser.feed(QByteArrayView(stream).sliced(
                      offset, std::min(chunkSize, stream.size() - offset)),
                  events);
      events.clear();
    }
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_SseParsing)->Arg(1000)->Arg(16 * 1024);

QByteArray chatBody() {
  const QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                            {QStringLiteral("content"), QStringLiteral("hi")}};
  return QJsonDocument(
             QJsonObject{{QStringLiteral("model"), QStringLiteral("llama-3.1-8b-instant")},
                         {QStringLiteral("messages"), QJsonArray{message}},
                         {QStringLiteral("stream"), true}})
      .toJson(QJsonDocument::Compact);
}

/// The time from sending the request to the first byte of the body that holds a
/// piece.
double millisecondsToFirstPiece(QNetworkAccessManager &network, const QUrl &url,
                                const QByteArray &authorization) {
  // Returns milliseconds, or -1 if the reply finishes or five seconds pass before "content" is
  // seen.
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/json"));
  if (!authorization.isEmpty())
    request.setRawHeader("Authorization", authorization);
  // Started before the post, so building the body and any connection setup count.
  QElapsedTimer timer;
  timer.start();
  QNetworkReply *reply = network.post(request, chatBody());
  QByteArray received;
  QDeadlineTimer deadline(5000);
  double first = -1;
  // The reply advances only while this thread's event loop runs. The loop goes on after the first
  // piece until the reply finishes, so a stream is normally drained before the next request
  // starts.
  while (!reply->isFinished() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(
        QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    received += reply->readAll();
    // The search covers everything received so far, so a word split between two reads is still
    // found. The `first < 0` test keeps later pieces from overwriting the time.
    if (first < 0 && received.contains("content"))
      first = double(timer.nsecsElapsed()) / 1e6;
  }
  reply->deleteLater();
  return first;
}

void BM_FirstPieceDirect(benchmark::State &state) {
  FakeChatEndpoint endpoint;
  QNetworkAccessManager network;
  const QUrl url =
      endpoint.url().resolved(QUrl(QStringLiteral("/v1/chat/completions")));
  for (auto _ : state) {
    // One answer is queued per request, before it is sent.
    endpoint.enqueue(FakeChatEndpoint::stream(
        {QStringLiteral("Hello"), QStringLiteral(" there")}));
    // Manual times are in seconds: 12.5 ms is reported as 0.0125.
    state.SetIterationTime(millisecondsToFirstPiece(network, url, {}) / 1000);
  }
}
BENCHMARK(BM_FirstPieceDirect)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

void BM_FirstPieceThroughBackend(benchmark::State &state) {
  // The endpoint and directory are declared before the server, so they outlive it.
  FakeChatEndpoint endpoint;
  QTemporaryDir dir;
  LlmSettings settings;
  settings.url = endpoint.url();
  settings.dailyLimits = {};
  BackendServer server(dir.path(), settings);
  // Port 0 lets the system pick a free port, which the URL below needs.
  const quint16 port = server.listen(QHostAddress::LocalHost, 0);
  const QByteArray authorization =
      "Bearer " + server
                      .issueSessionToken(QStringLiteral("bench"),
                                         QStringLiteral("bench@example.com"))
                      .toUtf8();
  QNetworkAccessManager network;
  const QUrl url(
      QStringLiteral("http://127.0.0.1:%1/api/llm/chat-stream").arg(port));
  for (auto _ : state) {
    endpoint.enqueue(FakeChatEndpoint::stream(
        {QStringLiteral("Hello"), QStringLiteral(" there")}));
    state.SetIterationTime(
        millisecondsToFirstPiece(network, url, authorization) / 1000);
  }
}
BENCHMARK(BM_FirstPieceThroughBackend)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace
