// The cloud merge of the backend's whole document list into a local store of the same size: the list
// every live delivery carries. Goal: 10,000 backend documents into 10,000 local ones in under 1 s.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexService.h"
#include "app/state/AppState.h"
#include "app/state/DocumentStorage.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
const QString benchUser = QStringLiteral("bench_user");
constexpr int libraryDocuments = 10'000;

/// A library of the user: the local store and the backend's list, each holding the same documents.
class Library
{
public:
    explicit Library(const QString &root)
        : m_server(QDir(root).filePath(QStringLiteral("backend"))),
          m_connector(&m_server),
          m_convex(QStringLiteral("local:"), m_connector),
          m_container(QDir(root).filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()}),
          m_defaults(QDir(root).filePath(QStringLiteral("settings.ini"))),
          m_state(*m_container.mainContext(), m_convex, AppStateOptions{&m_defaults})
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
            if (newBodies)
                record.content = record.content.left(record.content.size() - 12) + QString::number(record.version).rightJustified(12);
        }
    }

    void merge() { runTask(m_state.mergeCloudDocuments(m_records)); }
    const AppState &state() const { return m_state; }

private:
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    ConvexService m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    AppState m_state;
    QList<DocumentResponse> m_records;
};

Library *library = nullptr;

/// The usual delivery: the whole list, nothing in it newer than the store.
void BM_MergeUnchanged(benchmark::State &state)
{
    for (auto _ : state)
        library->merge();
    state.counters["documents"] = double(library->state().documents().size());
}
BENCHMARK(BM_MergeUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A delivery after an edit on another device: one document of the list is newer.
void BM_MergeOneNewer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        library->advance(1, true);
        state.ResumeTiming();
        library->merge();
    }
}
BENCHMARK(BM_MergeOneNewer)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Every document of the list is newer (state.range(0): with a new body too), so every record is updated
/// and, with new bodies, every body file is rewritten.
void BM_MergeAllNewer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        library->advance(libraryDocuments, state.range(0) != 0);
        state.ResumeTiming();
        library->merge();
    }
}
BENCHMARK(BM_MergeAllNewer)->ArgName("newBodies")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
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
