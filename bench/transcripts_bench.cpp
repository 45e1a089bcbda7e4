// On-device recognition of the pocketsphinx test data's LibriVox recordings: our decoder loop beside the
// package's own pocketsphinx_continuous on the same file. Goals: faster than real time (real_time_factor under 1)
// and within 1.2x of pocketsphinx_continuous. And the UI thread while a recording is transcribed on this computer
// and while the microphone records: the longest gap between two turns of its event loop (goal: under 16 ms).
#include "bench/Await.h"
#include "app/transcripts/DeviceRecognizer.h"
#include "app/transcripts/PocketSphinx.h"
#include "app/transcripts/QtAudioCapture.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "platform/UserDefaults.h"
#include "platform/WavAudio.h"
#include "support/PipeMicrophone.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>

namespace {
const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

QStringList recordings()
{
    return QDir(librivox).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
}

void recognise(benchmark::State &state)
{
    const QString path = librivox + recordings().value(int(state.range(0)));
    const std::optional<QVector<qint16>> samples = WavAudio::readFile(path);
    if (!samples) {
        state.SkipWithError("the recording is missing or not 16 kHz mono (pocketsphinx-testdata)");
        return;
    }
    const std::atomic<bool> cancelled{false};
    for (auto _ : state)
        benchmark::DoNotOptimize(PocketSphinx::recognize(*samples, {}, cancelled));
    const double audioSeconds = double(samples->size()) / WavAudio::sampleRate;
    state.counters["audio_s"] = audioSeconds;
    state.counters["real_time_factor"] =
        benchmark::Counter(double(state.iterations()) * audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void continuous(benchmark::State &state)
{
    const QString path = librivox + recordings().value(int(state.range(0)));
    const QString model = PocketSphinx::modelFolder() + QStringLiteral("/en-us/");
    const QStringList arguments{QStringLiteral("-infile"), path, QStringLiteral("-hmm"), model + QStringLiteral("en-us"),
                                QStringLiteral("-lm"), model + QStringLiteral("en-us.lm.bin"), QStringLiteral("-dict"),
                                model + QStringLiteral("cmudict-en-us.dict"), QStringLiteral("-logfn"),
                                QStringLiteral("/dev/null")};
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("pocketsphinx_continuous"), arguments);
        if (!process.waitForFinished(120'000)) {
            state.SkipWithError("pocketsphinx_continuous did not run (package pocketsphinx)");
            return;
        }
    }
}
/// Times the turns of this thread's event loop through a 1 ms timer and keeps the longest gap between two. The
/// thread sleeps between the turns as the UI thread of the application does (a 0 ms timer would keep it busy and
/// make the scheduler treat it as the decoder's equal).
class LongestGap
{
public:
    LongestGap()
    {
        m_clock.start();
        m_turn.setTimerType(Qt::PreciseTimer);
        m_turn.setInterval(1);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_last);
            m_last = now;
        });
        m_turn.start();
    }
    double milliseconds() const { return double(m_longestNs) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_turn;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

/// The longest stretch the event loop went without a turn while the recogniser worked on the longest recording.
void uiThreadDuringRecognition(benchmark::State &state)
{
    const std::optional<QVector<qint16>> samples = WavAudio::readFile(librivox + recordings().value(0));
    if (!samples) {
        state.SkipWithError("the recording is missing (pocketsphinx-testdata)");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        DeviceRecognizer recognizer;
        const LongestGap gap;
        benchmark::DoNotOptimize(await(recognizer.transcribe(*samples)));
        longest = std::max(longest, gap.milliseconds());
    }
    state.counters["longest_gap_ms"] = longest;
}

QCoro::Task<TranscriptionEndpoint> noServer()
{
    throw std::runtime_error("no server");
    co_return {};
}

/// The same through the service the recording button uses, from the WAV file on: reading it, the recogniser and
/// the progress texts. The recording is ten of the longest LibriVox file (71 s, 2.3 MB) so that reading counts.
void uiThreadDuringTranscription(benchmark::State &state)
{
    const std::optional<QVector<qint16>> samples = WavAudio::readFile(librivox + recordings().value(0));
    const QTemporaryDir folder;
    if (!samples || !folder.isValid()) {
        state.SkipWithError("the recording is missing (pocketsphinx-testdata)");
        return;
    }
    QVector<qint16> longRecording;
    for (int time = 0; time < 10; ++time)
        longRecording += *samples;
    const QString path = folder.filePath(QStringLiteral("recording.wav"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(WavAudio::wavBytes(longRecording)) < 0) {
        state.SkipWithError("the recording could not be written");
        return;
    }
    file.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.ini")));
    SpeechRecognitionService service(defaults, noServer);
    service.setMode(SpeechRecognitionMode::device);
    double longest = 0;
    for (auto _ : state) {
        const LongestGap gap;
        benchmark::DoNotOptimize(await(service.transcribe(path, QStringLiteral("en"))));
        longest = std::max(longest, gap.milliseconds());
    }
    state.counters["audio_s"] = double(longRecording.size()) / WavAudio::sampleRate;
    state.counters["longest_gap_ms"] = longest;
}

QCoro::Task<int> record(QtAudioCapture &capture, const QString &path, std::chrono::milliseconds length)
{
    capture.start(path);
    co_await QCoro::sleepFor(length);
    capture.stop();
    co_return 0;
}

/// The longest stretch the event loop went without a turn while QtAudioCapture recorded 5 s into a WAV file.
void uiThreadWhileRecording(benchmark::State &state)
{
    const QTemporaryDir folder;
    PipeMicrophone microphone(folder.path());
    if (!microphone.started()) {
        state.SkipWithError("pulseaudio did not start (package pulseaudio)");
        return;
    }
    microphone.feedSilence();
    QtAudioCapture capture;
    if (!capture.hasInput()) {
        state.SkipWithError("the private pulseaudio offers no input");
        return;
    }
    const QString path = folder.filePath(QStringLiteral("recording.wav"));
    double longest = 0;
    for (auto _ : state) {
        const LongestGap gap;
        benchmark::DoNotOptimize(await(record(capture, path, std::chrono::seconds(5))));
        longest = std::max(longest, gap.milliseconds());
    }
    const std::optional<QVector<qint16>> recorded = WavAudio::readFile(path);
    state.counters["recorded_s"] = recorded ? double(recorded->size()) / WavAudio::sampleRate : 0.0;
    state.counters["longest_gap_ms"] = longest;
}
} // namespace

BENCHMARK(uiThreadDuringRecognition)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(uiThreadDuringTranscription)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(uiThreadWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(recognise)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(continuous)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
