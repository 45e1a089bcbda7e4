// Verifying a downloaded update archive: the SHA-256 and Ed25519 check of a 256 MiB archive against a bare SHA-256
// of the same file (the goal: within 2.5 times), and the longest the UI thread's event loop waits while the
// verification runs off it (the goal: never over 16 ms).

#include "app/settings/update/ArchiveVerification.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <benchmark/benchmark.h>
#include <sodium.h>

namespace {

constexpr qint64 archiveBytes = qint64(256) << 20;

/// A 256 MiB archive of pseudo-random bytes, its digest and signature, made once per run.
struct Archive
{
    QTemporaryDir folder;
    QString path = folder.filePath("archive.zip");
    QString sha256;
    QString signature;
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');

    Archive()
    {
        if (sodium_init() < 0)
            std::abort();
        QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
        QByteArray bytes(archiveBytes, Qt::Uninitialized);
        randombytes_buf(bytes.data(), size_t(bytes.size()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()));
        sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
        QByteArray signed_(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signed_.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(bytes.constData()), quint64(bytes.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        signature = QString::fromLatin1(signed_.toBase64());
    }
};

Archive &archive()
{
    static Archive shared;
    return shared;
}

void BM_BareSha256(benchmark::State &state)
{
    QFile file(archive().path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const uchar *bytes = file.map(0, file.size());
    for (auto _ : state) {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, bytes, quint64(file.size()));
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes);
}
BENCHMARK(BM_BareSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyArchive(benchmark::State &state)
{
    Archive &a = archive();
    for (auto _ : state) {
        if (!ArchiveVerification::verify(a.path, a.sha256, a.signature, a.publicKey))
            state.SkipWithError("the archive did not verify");
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes);
}
BENCHMARK(BM_VerifyArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Runs the UI thread's event loop until the work is done, with a 1 ms timer recording the longest gap between its
/// ticks.
template <typename Work>
double longestUiGapMs(Work work)
{
    double longest = 0;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        since.restart();
    });
    tick.start(1);
    QFuture<void> running = QtConcurrent::run(work);
    while (!running.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    running.waitForFinished();
    return longest;
}

/// The verification runs on a worker as the update manager runs it.
void BM_UiThreadDuringVerification(benchmark::State &state)
{
    Archive &a = archive();
    double longest = 0;
    for (auto _ : state) {
        auto verify = [&a] { (void)ArchiveVerification::verify(a.path, a.sha256, a.signature, a.publicKey); };
        longest = std::max(longest, longestUiGapMs(verify));
    }
    state.counters["longest_ui_gap_ms"] = longest;
}
BENCHMARK(BM_UiThreadDuringVerification)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// The same loop while the worker only sleeps as long: the gaps the machine's own load gives the timer.
void BM_UiThreadWhileWorkerSleeps(benchmark::State &state)
{
    double longest = 0;
    for (auto _ : state) {
        auto sleep = [] { QThread::msleep(2000); };
        longest = std::max(longest, longestUiGapMs(sleep));
    }
    state.counters["longest_ui_gap_ms"] = longest;
}
BENCHMARK(BM_UiThreadWhileWorkerSleeps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
