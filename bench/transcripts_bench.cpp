// On-device recognition of the pocketsphinx test data's LibriVox recordings: our decoder loop beside the
// package's own pocketsphinx_continuous on the same file. Goals: faster than real time (real_time_factor under 1)
// and within 1.2x of pocketsphinx_continuous.
#include "app/transcripts/PocketSphinx.h"
#include "platform/WavAudio.h"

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
} // namespace

BENCHMARK(recognise)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(continuous)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
