// Durable body files: 10,000 bodies of 4 KiB written into a fresh Documents folder, one synced write each (a
// local save, repeated) against one batch that writes them all and then syncs them together (the cloud
// merge). commit_ms is the batch's share on the main thread. The same batch over the bodies again shows how
// the renames are split from the freeing of the files they replace.
//
// A keystroke's save with the disk's cost: a 4 KiB document typed into, each key saved through the sync manager
// (the body handed to the background writer, its outcome taken back on the main thread), over the real folder and
// over one whose every fsync takes 20 ms more, keys back to back and at a fast typist's pace; beside it the write the
// save made on the UI thread before. The time per iteration is the UI thread's part of one keystroke (goal: under
// 2 ms; longest_ms the longest key); landed_ms is the wait from the last key until its text is on the disk,
// syncs_per_key the fsyncs the disk was asked for.
//
// The same keystroke with the store's commit that follows each written text, as the application state makes it
// (the document's record in a store of its own, saved on each documentSaved): the store's files over the same disk,
// slow or not. ui_syncs counts the flushes made on the UI thread (goal: none). Beside it the commit waited for on the
// UI thread, as the store committed before its writer.
//
// The same keystroke with its uploads to the embedded backend, each one a commit of the backend's SQLite
// (synchronous=FULL): the backend on a thread of its own as the application runs it, and on the UI thread as it ran
// before. ui_syncs counts every fsync and fdatasync the process makes on the UI thread while typing, the backend's
// among them (goal: none); other_syncs those on other threads.
//
// Every fsync and fdatasync of the process is counted, whoever makes it: this program defines both (the build exports
// them, so the shared libraries' calls, SQLite's among them, find these first) and calls the C library's.

#include "Models/Document.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/SyncManager.h"
#include "platform/DurableFile.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreVfs.h"
#include "server/BackendServer.h"
#include "server/BackendThread.h"
#include "support/BenchGateway.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {
/// Disk syncs made by the process's UI thread, and by its other threads.
std::atomic<int> uiThreadSyncs{0};
std::atomic<int> otherThreadSyncs{0};

void countSyncOfThisThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        ++uiThreadSyncs;
    else
        ++otherThreadSyncs;
}

template <typename Call>
Call libraryCall(const char *name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int fsync(int descriptor)
{
    static const auto library = libraryCall<int (*)(int)>("fsync");
    countSyncOfThisThread();
    return library(descriptor);
}

extern "C" int fdatasync(int descriptor)
{
    static const auto library = libraryCall<int (*)(int)>("fdatasync");
    countSyncOfThisThread();
    return library(descriptor);
}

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

std::atomic<int> syncs{0};

int countedSync(int descriptor)
{
    ++syncs;
    return ::fsync(descriptor);
}

/// A disk whose every flush takes 20 ms more, as a slow or network home folder does.
int slowSync(int descriptor)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return countedSync(descriptor);
}

/// The disk the benchmark's first argument names: 0 the real folder, 1 the slow one.
DurableFile::SyncCall diskOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? &countedSync : &slowSync;
}

/// The pause after each key of the benchmark's argument: 0 keys back to back, else a typist's pace.
std::chrono::milliseconds paceOf(const benchmark::State &state)
{
    return std::chrono::milliseconds(state.range(1));
}

/// Types a letter at the end of the text each iteration and saves it as the editor does; each iteration's time is the
/// UI thread's: the save, and the turns of the event loop that take the writers' outcomes in until the next key at the
/// benchmark's pace (waiting between them is not counted). Gives the longest key in milliseconds.
double typeKeys(benchmark::State &state, SyncManager &manager, Document &document, QString &text)
{
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer key;
        key.start();
        text.append(u'x');
        document.content = text;
        manager.save(&document, text);
        QCoreApplication::processEvents();
        qint64 spent = key.nsecsElapsed();
        while (key.elapsed() < paceOf(state).count()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(); // the writers' outcomes taken in
            spent += turn.nsecsElapsed();
        }
        longest = std::max(longest, spent / 1e6);
        state.SetIterationTime(spent / 1e9);
    }
    return longest;
}

/// A letter typed at the end of a 4 KiB document, saved as the editor saves it; one keystroke an iteration, 300 in
/// all. The iteration's time is the UI thread's: the save, and the turns of the event loop that take the writer's
/// outcomes in until the next key (waiting between them is not counted).
void BM_KeystrokeSave(benchmark::State &state)
{
    bodies().freshFolder();
    DurableFile::setSyncCall(diskOf(state));
    DefaultBackendConnector connector;
    const std::shared_ptr<ConvexService> gateway = makeBenchGateway(connector);
    UserDefaults defaults(QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR")) + QStringLiteral("/settings.ini"));
    SyncManager manager(*gateway, defaults, std::chrono::hours(1)); // no upload within the run
    Document &document = *bodies().documents().front();
    QString text = bodies().body();
    syncs = 0;
    const double longest = typeKeys(state, manager, document, text);
    QElapsedTimer landed;
    landed.start();
    DocumentStorage::shared().writer().finishAll();
    state.counters["landed_ms"] = landed.nsecsElapsed() / 1e6;
    state.counters["longest_ms"] = longest;
    state.counters["syncs_per_key"] = double(syncs) / double(state.iterations());
    if (readBodyFile(document.fileURL().toLocalFile()) != text)
        state.SkipWithError("the last text did not land");
    DurableFile::setSyncCall(nullptr);
}
BENCHMARK(BM_KeystrokeSave)
    ->ArgNames({"slow_disk", "pace_ms"})
    ->ArgsProduct({{0, 1}, {0, 50}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);

int countedBodySync(int descriptor)
{
    ++syncs;
    return ::fsync(descriptor);
}

int slowBodySync(int descriptor)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return countedBodySync(descriptor);
}

bool countedStoreSync()
{
    ++syncs;
    return true;
}

bool slowStoreSync()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return countedStoreSync();
}

/// Keys as BM_KeystrokeSave types them, each written text's raised version saved to the store as the application
/// state saves it; `waitForCommit` makes the UI thread wait for each commit, as before the store's writer.
void keystrokesWithStore(benchmark::State &state, bool waitForCommit)
{
    bodies().freshFolder();
    const bool slow = state.range(0) != 0;
    DurableFile::setSyncCall(slow ? &slowBodySync : &countedBodySync);
    StoreVfs::setSyncHook(slow ? &slowStoreSync : &countedStoreSync);
    {
        const QString folder = QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR"));
        ModelContainer store(folder + QStringLiteral("/bench.store"), {Document::schema()});
        ModelContext &context = *store.mainContext();
        auto *document = new Document(Uuid::random(), QUuid(), QStringLiteral("Typed"), QString(), QUuid(), 1,
                                      std::nullopt);
        context.insert(document);
        context.save();
        context.finishCommits();
        DefaultBackendConnector connector;
        const std::shared_ptr<ConvexService> gateway = makeBenchGateway(connector);
        UserDefaults defaults(folder + QStringLiteral("/settings.ini"));
        SyncManager manager(*gateway, defaults, std::chrono::hours(1)); // no upload within the run
        QObject::connect(&manager, &SyncManager::documentSaved, &manager, [&context, waitForCommit] {
            context.save();
            if (waitForCommit)
                context.finishCommits();
        });
        QString text = bodies().body();
        syncs = 0;
        uiThreadSyncs = 0;
        const double longest = typeKeys(state, manager, *document, text);
        state.counters["ui_syncs"] = double(uiThreadSyncs); // while typing: the quit below may write on it
        DocumentStorage::shared().writer().finishAll();
        context.finishCommits();
        state.counters["longest_ms"] = longest;
        state.counters["syncs_per_key"] = double(syncs) / double(state.iterations());
        if (readBodyFile(document->fileURL().toLocalFile()) != text)
            state.SkipWithError("the last text did not land");
    }
    DurableFile::setSyncCall(nullptr);
    StoreVfs::setSyncHook(nullptr);
}

void BM_KeystrokeSaveWithStore(benchmark::State &state)
{
    keystrokesWithStore(state, false);
}
BENCHMARK(BM_KeystrokeSaveWithStore)
    ->ArgNames({"slow_disk", "pace_ms"})
    ->ArgsProduct({{0, 1}, {0, 50}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(300);

/// The same with the UI thread waiting for each commit of the store, as it did before the store's writer.
void BM_KeystrokeSaveWaitingForTheStore(benchmark::State &state)
{
    keystrokesWithStore(state, true);
}
BENCHMARK(BM_KeystrokeSaveWaitingForTheStore)
    ->ArgNames({"slow_disk", "pace_ms"})
    ->ArgsProduct({{0, 1}, {50}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);

/// The same keystroke as it was saved before the writer: the durable write on the UI thread.
void BM_KeystrokeWriteInline(benchmark::State &state)
{
    bodies().freshFolder();
    DurableFile::setSyncCall(diskOf(state));
    Document &document = *bodies().documents().front();
    QString text = bodies().body();
    syncs = 0;
    for (auto _ : state) {
        text.append(u'x');
        DocumentStorage::shared().write(text, document);
    }
    state.counters["syncs_per_key"] = double(syncs) / double(state.iterations());
    DurableFile::setSyncCall(nullptr);
}
BENCHMARK(BM_KeystrokeWriteInline)->ArgName("slow_disk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

const QString localUser = QStringLiteral("local-user");

QCoro::Task<std::optional<QString>> giveToken(QString token)
{
    co_return token;
}

/// Signs the local user in to the sign-in client the gateway's clients take their tokens from, as the application
/// does with its embedded backend.
void signInLocalUser(const QString &token)
{
    SignInClient &signIn = SignInClient::shared();
    signIn.setTokenSource([token](const QString &) { return giveToken(token); });
    signIn.setLoaded(true);
    signIn.completeSignIn(SignInUser{localUser, localUser + QStringLiteral("@folivo.localhost"), std::nullopt},
                          SignInSession{QStringLiteral("bench-session")});
}

/// The embedded backend over a folder: on a thread of its own (as the application runs it), or on the UI thread.
class EmbeddedBackend
{
public:
    EmbeddedBackend(const QString &folder, bool onItsThread)
    {
        if (onItsThread) {
            m_thread = std::make_unique<BackendThread>([folder] { return std::make_unique<BackendServer>(folder); });
            const auto token = std::make_shared<QString>();
            QCoro::waitFor(m_thread->run([token](BackendServer &server) {
                *token = server.issueSessionToken(localUser, localUser + QStringLiteral("@folivo.localhost"));
            }));
            m_token = *token;
        } else {
            m_server = std::make_unique<BackendServer>(folder);
            m_token = m_server->issueSessionToken(localUser, localUser + QStringLiteral("@folivo.localhost"));
        }
    }

    LocalBackendEndpoint *endpoint() const
    {
        return m_thread ? static_cast<LocalBackendEndpoint *>(m_thread.get()) : m_server.get();
    }
    const QString &token() const { return m_token; }

private:
    std::unique_ptr<BackendThread> m_thread;
    std::unique_ptr<BackendServer> m_server;
    QString m_token;
};

/// The pause after each key's save before its upload goes, shorter than the pace so that every key is uploaded
/// during the pause that follows it, as at each pause in typing.
constexpr std::chrono::milliseconds quickUpload{20};

/// Keys as BM_KeystrokeSave types them at a typist's pace, each one's text uploaded to the embedded backend in the
/// pause after it: the benchmark's argument puts the backend on a thread of its own (1) or on the UI thread (0).
void BM_KeystrokeUploadToEmbeddedBackend(benchmark::State &state)
{
    bodies().freshFolder();
    const QString folder = QString::fromUtf8(qgetenv("FOLIVO_DOCUMENTS_DIR"));
    {
        EmbeddedBackend backend(folder + QStringLiteral("/backend"), state.range(0) != 0);
        signInLocalUser(backend.token());
        DefaultBackendConnector connector(backend.endpoint());
        const std::shared_ptr<ConvexService> gateway = makeBenchGateway(connector);
        UserDefaults defaults(folder + QStringLiteral("/settings.ini"));
        SyncManager manager(*gateway, defaults, quickUpload);
        Document &document = *bodies().documents().front();
        const qint64 cloudVersionBefore = document.cloudVersion();
        QString text = bodies().body();
        uiThreadSyncs = 0;
        otherThreadSyncs = 0;
        const double longest = typeKeys(state, manager, document, text);
        state.counters["ui_syncs"] = double(uiThreadSyncs);
        state.counters["other_syncs"] = double(otherThreadSyncs);
        state.counters["longest_ms"] = longest;
        if (document.cloudVersion() == cloudVersionBefore)
            state.SkipWithError("no upload reached the backend");
        QCoro::waitFor(manager.flushUploads());
        SignInClient::shared().setTokenSource({});
    }
}
BENCHMARK(BM_KeystrokeUploadToEmbeddedBackend)
    ->ArgNames({"backend_thread", "pace_ms"})
    ->ArgsProduct({{0, 1}, {50}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);
} // namespace
