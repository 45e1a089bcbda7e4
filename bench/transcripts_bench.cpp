// On-device recognition of the pocketsphinx test data's LibriVox recordings: our decoder loop beside the
// package's own pocketsphinx_continuous on the same file. Goals: faster than real time (real_time_factor under 1)
// and within 1.2x of pocketsphinx_continuous. And the UI thread while a recognition runs through the service's
// recogniser: the longest gap between two turns of its event loop (goal: under 16 ms).
#include "bench/Await.h"
#include "app/transcripts/DeviceRecognizer.h"
#include "app/transcripts/PocketSphinx.h"
#include "platform/WavAudio.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>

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
/// The longest stretch the event loop went without a turn while the recogniser worked on the longest recording.
void uiThreadDuringRecognition(benchmark::State &state)
{
    const std::optional<QVector<qint16>> samples = WavAudio::readFile(librivox + recordings().value(0));
    if (!samples) {
        state.SkipWithError("the recording is missing (pocketsphinx-testdata)");
        return;
    }
    qint64 longestGapUs = 0;
    for (auto _ : state) {
        DeviceRecognizer recognizer;
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapUs = std::max(longestGapUs, (now - last) / 1000);
            last = now;
        });
        turn.start();
        benchmark::DoNotOptimize(await(recognizer.transcribe(*samples)));
    }
    state.counters["longest_gap_ms"] = double(longestGapUs) / 1000.0;
}
} // namespace

BENCHMARK(uiThreadDuringRecognition)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(recognise)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(continuous)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
