// A well-behaved client's call latency while another authenticated connection sends frames of the largest size
// allowed (a call whose arguments hold over a million numbers, answered with an error), two at a time, from a thread
// of its own. The client starts a small upsert every 20 ms by the clock, so that its calls sample the whole time,
// and each call's latency counts from when it was due (a call due while the server was held up waits for it).
// Reported are their median and 90th percentile with no large frames (frames:0) and with large frames (frames:1),
// which the server reads, joins, unmasks and decodes on the thread that carries their connection.
#include "bench/Await.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {
const QString user = QStringLiteral("bench-user");
const QString email = QStringLiteral("bench-user@example.com");

QCoro::Task<QString> tokenFor(BackendServer *server)
{
    co_return server->issueSessionToken(user, email);
}

/// A call of no function whose arguments fill a frame of nearly the largest size with numbers.
QByteArray largeFrame()
{
    const qsizetype size = qsizetype(FrontLimits().maxFrameBytes) - 1024;
    QByteArray frame = R"({"type":"action","requestId":1,"path":"nothing:here","args":{"numbers":[)";
    frame.reserve(size);
    while (frame.size() < size - 16)
        frame += "1234567,";
    frame += "0]}}";
    return frame;
}

/// Sends large frames over an authenticated WebSocket of its own, keeping two on their way: the next goes when
/// one is answered. Lives on a thread of its own, so that its masking of the frames takes no time of the server's.
class LargeFrameSender : public QObject
{
public:
    LargeFrameSender(quint16 port, QString token) : m_port(port), m_token(std::move(token)), m_frame(largeFrame()) {}

    void start()
    {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(m_socket, &QWebSocket::connected, this, [this] {
            const QJsonObject authenticate{{"type", "authenticate"}, {"token", m_token}};
            m_socket->sendBinaryMessage(QJsonDocument(authenticate).toJson(QJsonDocument::Compact));
        });
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, &LargeFrameSender::answered);
        m_socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_port)));
    }

    std::atomic<int> answers{0};

private:
    void answered(const QByteArray &message)
    {
        if (message.contains("\"authenticated\"")) {
            m_socket->sendBinaryMessage(m_frame);
            m_socket->sendBinaryMessage(m_frame);
            return;
        }
        ++answers;
        m_socket->sendBinaryMessage(m_frame);
    }

    quint16 m_port;
    QString m_token;
    QByteArray m_frame;
    QWebSocket *m_socket = nullptr;
};

QJsonObject documentArgs(const QString &id, int version)
{
    return {{"id", id},          {"title", "Bench"}, {"content", QStringLiteral("Small %1").arg(version)},
            {"folderPath", "/"}, {"version", version}, {"suggestionsDisabled", false}};
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
}

enum class Frames { none, large };

void BM_CallLatencyDuringLargeFrames(benchmark::State &state)
{
    const auto frames = Frames(state.range(0));
    QTemporaryDir folder;
    BackendServer server(folder.path());
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);

    DefaultBackendConnector connector;
    BackendServer *s = &server;
    CredentialSource source{[s] { return tokenFor(s); }, [s] { return tokenFor(s); },
                            []() -> QCoro::Task<void> { co_return; }};
    std::unique_ptr<BackendClient> client =
        connector.createClient(QStringLiteral("ws://127.0.0.1:%1").arg(port), source);
    await(client->login());

    QThread senderThread;
    LargeFrameSender *sender = nullptr;
    if (frames != Frames::none) {
        sender = new LargeFrameSender(port, server.issueSessionToken(user, email));
        sender->moveToThread(&senderThread);
        senderThread.start();
        QMetaObject::invokeMethod(sender, &LargeFrameSender::start);
        while (sender->answers < 2) // the pressure is on
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    const QString id = Uuid::text(Uuid::random());
    std::vector<double> latencies;
    int version = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 dueNs = 0;
    for (auto _ : state) {
        dueNs += 20'000'000;
        while (clock.nsecsElapsed() < dueNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        await(client->mutation(QStringLiteral("documents:upsertDocument"), documentArgs(id, ++version)));
        const double seconds = double(clock.nsecsElapsed() - dueNs) / 1e9;
        latencies.push_back(seconds * 1000);
        state.SetIterationTime(seconds);
    }
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p90_ms"] = percentile(latencies, 0.9);
    if (sender) {
        state.counters["large_frames"] = sender->answers.load();
        QMetaObject::invokeMethod(sender, [sender] { delete sender; }, Qt::BlockingQueuedConnection);
        senderThread.quit();
        senderThread.wait();
    }
}
BENCHMARK(BM_CallLatencyDuringLargeFrames)
    ->ArgName("frames")
    ->Arg(int(Frames::none))
    ->Arg(int(Frames::large))
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace
