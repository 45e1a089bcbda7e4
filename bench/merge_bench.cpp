// The cloud merge of the backend's whole document list into a local store of the same size: the list
// every live delivery carries. Goal: 10,000 backend documents into 10,000 local ones in under 1 s.
//
// Every merge also reports main_ms, the longest stretch the main thread went without running its event loop
// (a 1 ms timer records the largest gap between its turns; goal: 50 ms). Each merge of 10,000 new bodies is
// paired with its anchor, run just before it: the same bytes written durably with plain system calls and one
// batched sync, and nothing else (anchor_ms; ratio: the merge's time over it, goal 1.3). The pairing keeps the
// ratio meaningful on a machine whose disk is shared with other work.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/DocumentResponses.h"
#include "app/state/AppState.h"
#include "app/state/DocumentStorage.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include "Await.h"
#include "support/BenchGateway.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
const QString benchUser = QStringLiteral("bench_user");
constexpr int libraryDocuments = 10'000;

/// A library of the user: the local store and the backend's list, each holding the same documents.
class Library
{
public:
    explicit Library(const QString &root)
        : m_server(QDir(root).filePath(QStringLiteral("backend")))
        , m_connector(&m_server)
        , m_convex(makeBenchGateway(m_connector))
        , m_container(QDir(root).filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(QDir(root).filePath(QStringLiteral("settings.ini")))
        , m_state(*m_container.mainContext(), *m_convex, AppStateOptions{&m_defaults})
    {
        m_state.setCurrentUser(SignInUser{benchUser, QStringLiteral("bench@example.com"), std::nullopt});
    }

    /// Fills the store and the list with `count` uploaded documents of about 1 KiB each.
    void fill(int count)
    {
        const QString body = QStringLiteral("A paragraph of the document body. ").repeated(32);
        ModelContext &context = *m_container.mainContext();
        for (int i = 0; i < count; ++i) {
            const QString title = QStringLiteral("Document %1").arg(i);
            auto *document = new Document(Uuid::random(), deterministicUUID(benchUser), title, QStringLiteral("/"),
                                          QUuid(), 1, std::nullopt);
            document->setCloudVersion(1);
            DocumentStorage::shared().write(body, *document);
            context.insert(document);

            DocumentResponse record;
            record._id = QString::number(i);
            record.swiftDataId = Uuid::text(document->id());
            record.userId = benchUser;
            record.title = title;
            record.content = body;
            record.folderPath = QStringLiteral("/");
            record.version = 1;
            record.createdAt = 1'700'000'000'000.0;
            record.updatedAt = 1'700'000'000'000.0 + i;
            m_records.append(record);
        }
        context.save();
        m_state.reloadDocuments();
    }

    /// Raises the backend's version of the first `count` records above every local version, with a new
    /// body when told.
    void advance(int count, bool newBodies)
    {
        for (int i = 0; i < count; ++i) {
            DocumentResponse &record = m_records[i];
            record.version += 1;
            if (newBodies) {
                const QString body = record.content;
                record.content = body.left(body.size() - 12) + QString::number(record.version).rightJustified(12);
            }
        }
    }

    void merge() { await(m_state.mergeCloudDocuments(m_records)); }
    const AppState &state() const { return m_state; }

    /// The body file paths of the records' documents, and their texts as UTF-8.
    QList<std::pair<QByteArray, QByteArray>> bodies() const
    {
        QList<std::pair<QByteArray, QByteArray>> bodies;
        for (const DocumentResponse &record : m_records)
            bodies.append({QFile::encodeName(Document::fileURLFor(*Uuid::parse(*record.swiftDataId)).toLocalFile()),
                           record.content.utf8()});
        return bodies;
    }

private:
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    AppState m_state;
    QList<DocumentResponse> m_records;
};

Library *library = nullptr;

/// The longest stretch the main thread goes without running its event loop while it lives: a 1 ms timer records
/// the largest gap between two of its turns.
class MainThreadWatch
{
public:
    MainThreadWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_sinceLastTurn.nsecsElapsed());
            m_sinceLastTurn.restart();
        });
        m_sinceLastTurn.start();
        m_timer.start(1);
    }

    double longestMilliseconds() const { return std::max(m_longest, m_sinceLastTurn.nsecsElapsed()) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_longest = 0;
};

/// Merges and notes the longest main-thread stretch of the merge in `longest`.
void mergeWatched(double &longest)
{
    MainThreadWatch watch;
    library->merge();
    longest = std::max(longest, watch.longestMilliseconds());
}

void fail(const char *what)
{
    std::perror(what);
    std::abort();
}

/// Writes each body durably over its file as a batch, with system calls only: every body into a temporary
/// beside its file (its writing to the disk started at once), then every temporary synced, renamed over its
/// file, and the folder synced once.
void writeBatched(const QList<std::pair<QByteArray, QByteArray>> &bodies)
{
    for (const auto &[path, text] : bodies) {
        const int file = ::open((path + ".tmp").constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, text.constData(), size_t(text.size())) != text.size())
            fail("write");
        ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(file);
    }
    for (const auto &[path, text] : bodies) {
        const int file = ::open((path + ".tmp").constData(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || ::fsync(file) != 0)
            fail("sync");
        ::close(file);
    }
    for (const auto &[path, text] : bodies) {
        if (std::rename((path + ".tmp").constData(), path.constData()) != 0)
            fail("rename");
    }
    const int folder =
        ::open(QFile::encodeName(QFileInfo(QFile::decodeName(bodies.first().first)).absolutePath()).constData(),
               O_RDONLY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        fail("sync the folder");
    ::close(folder);
}

/// The usual delivery: the whole list, nothing in it newer than the store.
void BM_MergeUnchanged(benchmark::State &state)
{
    double longest = 0;
    for (auto _ : state)
        mergeWatched(longest);
    state.counters["documents"] = double(library->state().documents().size());
    state.counters["main_ms"] = longest;
}
BENCHMARK(BM_MergeUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A delivery after an edit on another device: one document of the list is newer.
void BM_MergeOneNewer(benchmark::State &state)
{
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        library->advance(1, true);
        state.ResumeTiming();
        mergeWatched(longest);
    }
    state.counters["main_ms"] = longest;
}
BENCHMARK(BM_MergeOneNewer)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Every document of the list is newer (state.range(0): with a new body too), so every record is updated
/// and, with new bodies, every body file is rewritten, after the anchor: the bodies the library holds written
/// again over their files, each of the size the merge writes, as one durable batch.
void BM_MergeAllNewer(benchmark::State &state)
{
    const bool newBodies = state.range(0) != 0;
    double longest = 0;
    double anchorSeconds = 0;
    double mergeSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (newBodies) {
            QElapsedTimer anchor;
            anchor.start();
            writeBatched(library->bodies());
            anchorSeconds += anchor.nsecsElapsed() / 1e9;
        }
        library->advance(libraryDocuments, newBodies);
        state.ResumeTiming();
        QElapsedTimer merge;
        merge.start();
        mergeWatched(longest);
        mergeSeconds += merge.nsecsElapsed() / 1e9;
    }
    state.counters["main_ms"] = longest;
    if (newBodies) {
        state.counters["anchor_ms"] = benchmark::Counter(anchorSeconds * 1000, benchmark::Counter::kAvgIterations);
        state.counters["ratio"] = mergeSeconds / anchorSeconds;
    }
}
BENCHMARK(BM_MergeAllNewer)
    ->ArgName("newBodies")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    qputenv("FOLIVO_DOCUMENTS_DIR", QDir(root.path()).filePath(QStringLiteral("Documents")).toUtf8());
    qputenv("FOLIVO_DATA_DIR", QDir(root.path()).filePath(QStringLiteral("Data")).toUtf8());
    benchmark::Initialize(&argc, argv);
    Library merged(root.path());
    merged.fill(libraryDocuments);
    library = &merged;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
