// Durable body files: 10,000 bodies of 4 KiB written into a fresh Documents folder, one synced write each (a
// local save, repeated) against one batch that writes them all and then syncs them together (the cloud
// merge). commit_ms is the batch's share on the main thread. The same batch over the bodies again shows how
// the renames are split from the freeing of the files they replace.

#include "Models/Document.h"
#include "app/state/DocumentStorage.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr int bodyCount = 10'000;
constexpr qsizetype bodySize = 4 * 1024;

/// The documents, and a fresh Documents folder for every run so each write creates its file.
class Bodies
{
public:
    Bodies() : m_body(QStringLiteral("A line of a document body.\n").repeated(bodySize / 27 + 1).left(bodySize))
    {
        for (int i = 0; i < bodyCount; ++i)
            m_documents.push_back(std::make_unique<Document>(Uuid::random(), QUuid(), QStringLiteral("Body"),
                                                             QString(), QUuid(), 1, std::nullopt));
    }

    void freshFolder()
    {
        m_folder.reset();
        m_folder.emplace();
        qputenv("FOLIVO_DOCUMENTS_DIR", m_folder->path().toUtf8());
    }

    QList<BodyWrite> writes() const
    {
        QList<BodyWrite> writes;
        for (const auto &document : m_documents)
            writes.append(DocumentStorage::bodyWrite(m_body, *document));
        return writes;
    }

    const std::vector<std::unique_ptr<Document>> &documents() const { return m_documents; }
    const QString &body() const { return m_body; }

private:
    QString m_body;
    std::vector<std::unique_ptr<Document>> m_documents;
    std::optional<QTemporaryDir> m_folder;
};

Bodies &bodies()
{
    static Bodies instance;
    return instance;
}

void BM_WriteEach(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        bodies().freshFolder();
        state.ResumeTiming();
        for (const auto &document : bodies().documents())
            DocumentStorage::shared().write(bodies().body(), *document);
    }
    state.counters["bodies"] = bodyCount;
}
BENCHMARK(BM_WriteEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_WriteBatch(benchmark::State &state)
{
    double commitMilliseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bodies().freshFolder();
        QList<BodyWrite> writes = bodies().writes();
        QSet<QUuid> keep;
        for (const BodyWrite &write : writes)
            keep.insert(write.id);
        state.ResumeTiming();
        PreparedBodies prepared = QCoro::waitFor(DocumentStorage::shared().prepare(std::move(writes)));
        QElapsedTimer commit;
        commit.start();
        if (prepared.commit(keep).size() != bodyCount)
            state.SkipWithError("a body was not written");
        commitMilliseconds += commit.nsecsElapsed() / 1e6;
    }
    state.counters["bodies"] = bodyCount;
    state.counters["commit_ms"] = benchmark::Counter(commitMilliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

/// A batch over bodies that are there already, as a merge of new bodies writes it: the renames on the main
/// thread (place_ms), the replaced files freed on workers and the folder synced (free_ms).
void BM_ReplaceBatch(benchmark::State &state)
{
    bodies().freshFolder();
    for (const auto &document : bodies().documents())
        DocumentStorage::shared().write(bodies().body(), *document);
    double placeMilliseconds = 0;
    double freeMilliseconds = 0;
    for (auto _ : state) {
        PreparedBodies prepared = QCoro::waitFor(DocumentStorage::shared().prepare(bodies().writes()));
        QElapsedTimer step;
        step.start();
        prepared.place([](const QUuid &) { return true; }, std::chrono::nanoseconds::max());
        placeMilliseconds += step.nsecsElapsed() / 1e6;
        step.restart();
        if (prepared.syncPlaced().size() != bodyCount)
            state.SkipWithError("a body was not written");
        freeMilliseconds += step.nsecsElapsed() / 1e6;
    }
    state.counters["place_ms"] = benchmark::Counter(placeMilliseconds, benchmark::Counter::kAvgIterations);
    state.counters["free_ms"] = benchmark::Counter(freeMilliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReplaceBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
} // namespace
