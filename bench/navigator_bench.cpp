// Search while typing in the document navigator over a library of 10,000 documents of 5 KiB in the local
// store: the time from the query's last keystroke to its results drawn in the list. One query is found in
// nearly every body (10,000 result rows with snippets), the other in none (every body read for nothing).
// The keys before the last are typed untimed, each searching, as a user types them.
// Goal: under 100 ms, and within 3x of a plain case-insensitive scan of the same bodies in memory.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/DocumentStorage.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorView.h"
#include "app/window/SearchField.h"
#include "platform/UserDefaults.h"
#include "platform/signin/SignInClient.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "Prose.h"
#include "support/BenchGateway.h"
#include "support/BenchState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {
const QString benchUser = QStringLiteral("bench_user");
constexpr int documentCount = 10'000;
constexpr qsizetype bodySize = 5 * 1024;

/// The user's library in a local store of its own, with the navigator showing it.
class Library
{
public:
    Library()
        : m_server(m_root.filePath(QStringLiteral("backend"))), m_connector(&m_server),
          m_convex(makeBenchGateway(m_connector)),
          m_container(m_root.filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()}),
          m_defaults(m_root.filePath(QStringLiteral("settings.ini"))),
          m_state(*m_container.mainContext(), *m_convex, m_defaults)
    {
        m_state.setCurrentUser(SignInUser{benchUser, QStringLiteral("bench@example.com"), std::nullopt});
        QRandomGenerator random(42);
        ModelContext &context = *m_container.mainContext();
        for (int i = 0; i < documentCount; ++i) {
            const QString title = vocabulary[random.bounded(int(vocabulary.size()))] + u' '
                                  + vocabulary[random.bounded(int(vocabulary.size()))];
            auto *document = new Document(Uuid::random(), deterministicUUID(benchUser), title, QStringLiteral("/"),
                                          QUuid(), 1, std::nullopt);
            document->setCloudVersion(1);
            const QString body = prose(random, bodySize);
            DocumentStorage::shared().write(body, *document);
            m_bodies.append(body.toUtf8());
            context.insert(document);
        }
        context.save();
        m_navigator = std::make_unique<DocumentNavigator>(*m_state);
        m_navigator->resize(320, 900);
        m_navigator->show();
        QCoreApplication::processEvents();
    }

    /// Types the query but its last character, a key at a time, as a user does (each key searches).
    void typeAllButLast(const QString &query)
    {
        QTest::keyClicks(m_navigator->searchField(), query.chopped(1));
        QCoreApplication::processEvents();
    }

    /// Types the query's last character after the rest and returns once its results are drawn.
    void typeLast(const QString &query)
    {
        QTest::keyClick(m_navigator->searchField(), query.back().toLatin1());
        QCoreApplication::processEvents();
        m_navigator->view()->viewport()->repaint();
    }

    /// Empties the field, which brings the tree back.
    void clear()
    {
        m_navigator->searchField()->selectAll();
        QTest::keyClick(m_navigator->searchField(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
    }

    DocumentNavigator &shown() { return *m_navigator; }
    /// The bodies as written, in UTF-8.
    const QList<QByteArray> &bodies() const { return m_bodies; }

private:
    QTemporaryDir m_root{};
    QByteArray m_documentsDir = [this] {
        QDir(m_root.path()).mkpath(QStringLiteral("Documents"));
        const QByteArray path = m_root.filePath(QStringLiteral("Documents")).toUtf8();
        qputenv("FOLIVO_DOCUMENTS_DIR", path);
        qputenv("FOLIVO_DATA_DIR", m_root.path().toUtf8());
        return path;
    }();
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    BenchState m_state;
    std::unique_ptr<DocumentNavigator> m_navigator;
    QList<QByteArray> m_bodies;
};

/// Made by the first benchmark, and gone before the application object.
std::unique_ptr<Library> sharedLibrary;

Library &library()
{
    if (!sharedLibrary) {
        sharedLibrary = std::make_unique<Library>();
        qAddPostRoutine([] { sharedLibrary.reset(); }); // before the application goes
    }
    return *sharedLibrary;
}

/// CPU time of all of the process's threads so far, in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void typeAndMeasure(benchmark::State &state, const QString &query)
{
    Library &typed = library();
    qsizetype rows = 0;
    double processCpu = 0;
    for (auto _ : state) {
        typed.clear();
        typed.typeAllButLast(query);
        QElapsedTimer timer;
        const double cpuBefore = processCpuMs();
        timer.start();
        typed.typeLast(query);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        processCpu += processCpuMs() - cpuBefore;
        rows = typed.shown().model().rowCount();
    }
    state.counters["rows"] = double(rows);
    // The benchmark's CPU column is the main thread's alone; this one counts the workers too.
    state.counters["processCpuMs"] = processCpu / double(state.iterations());
}

void BM_TypeQueryFoundEverywhere(benchmark::State &state)
{
    typeAndMeasure(state, QStringLiteral("budget"));
}
BENCHMARK(BM_TypeQueryFoundEverywhere)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_TypeQueryFoundNowhere(benchmark::State &state)
{
    typeAndMeasure(state, QStringLiteral("xylophone"));
}
BENCHMARK(BM_TypeQueryFoundNowhere)->Unit(benchmark::kMillisecond)->UseManualTime();

/// The first key typed into the empty field, which reads every body file (no goal; for comparison).
void BM_TypeFirstKeyReadingEveryBody(benchmark::State &state)
{
    typeAndMeasure(state, QStringLiteral("x"));
}
BENCHMARK(BM_TypeFirstKeyReadingEveryBody)->Unit(benchmark::kMillisecond)->UseManualTime();

/// The yardstick: a plain case-insensitive scan of the same bodies in memory, on one thread, for the query
/// found nowhere, so that every byte is looked at.
void BM_PlainScanOfTheBodies(benchmark::State &state)
{
    const QList<QByteArray> &bodies = library().bodies();
    const std::string query = "xylophone";
    const auto sameIgnoringCase = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QByteArray &body : bodies) {
            if (std::search(body.begin(), body.end(), query.begin(), query.end(), sameIgnoringCase) != body.end())
                ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_PlainScanOfTheBodies)->Unit(benchmark::kMillisecond);
} // namespace
