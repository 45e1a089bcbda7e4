// Search while typing in the document navigator over a library of 10,000 (and 50,000) documents of 5 KiB in the
// local store: the time from the query's last keystroke to its results drawn in the list. One query is found in
// nearly every body (a result row with a snippet for each), the other in none (every body looked at for nothing).
// The keys before the last are typed untimed, each searching, as a user types them. The first key of a search: the
// field takes the focus (which starts reading the bodies ahead), then, after a typist's pause or at once, one key.
// Goal: every key under 100 ms at 10,000 documents, and within 3x of a plain case-insensitive scan of the same
// bodies in memory.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorView.h"
#include "app/window/SearchField.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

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
constexpr qsizetype bodySize = 5 * 1024;

/// The body file as a save leaves it, without waiting for the disk (setting up 50,000 files is long enough).
void writeBody(Document &document, const QByteArray &utf8)
{
    QFile file(document.fileURL().toLocalFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size())
        qFatal("cannot write a body file");
    document.setBodyHash(Document::bodyHashOfUtf8(utf8));
}

/// The user's library of that many documents in a local store of its own, with the navigator showing it.
class Library
{
public:
    explicit Library(int documentCount)
        : m_server(m_root.filePath(QStringLiteral("backend")))
        , m_connector(&m_server)
        , m_convex(makeBenchGateway(m_connector))
        , m_container(m_root.filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(m_root.filePath(QStringLiteral("settings.ini")))
        , m_state(*m_container.mainContext(), *m_convex, m_defaults)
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
            writeBody(*document, body.toUtf8());
            m_bodies.append(body.toUtf8());
            context.insert(document);
        }
        context.save();
        context.finishCommits();
        m_navigator = std::make_unique<DocumentNavigator>(*m_state);
        m_navigator->resize(320, 900);
        m_navigator->show();
        QApplication::setActiveWindow(m_navigator.get()); // so that the search field's focus is told
        QCoreApplication::processEvents();
    }

    int size() const { return int(m_bodies.size()); }

    /// The search field, emptied, gives the focus to the list (which drops the bodies searched).
    void leaveEmptyField()
    {
        clear();
        m_navigator->view()->setFocus();
        QCoreApplication::processEvents();
    }

    /// The search field takes the focus (which starts reading the bodies ahead).
    void focusField() { m_navigator->searchField()->setFocus(); }

    /// The window, activated again, hands the focus back to the search field, as at a start or a return to the
    /// window.
    void handFocusBack()
    {
        QApplication::setActiveWindow(nullptr);
        m_navigator->searchField()->setFocus(); // only noted while the window is inactive
        QApplication::setActiveWindow(m_navigator.get());
    }

    /// The field takes the focus by the road: 0 the user brings it (a click, Tab, the find shortcut), 1 the
    /// activated window hands it back.
    void focusFieldBy(int road)
    {
        if (road == 0)
            focusField();
        else
            handFocusBack();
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
    /// The first document the list shows.
    Document *firstListed() const
    {
        for (const NavigatorRow &row : m_navigator->model().rows()) {
            if (row.document)
                return row.document;
        }
        return nullptr;
    }
    /// The last document the list shows.
    Document *lastListed() const
    {
        const QList<NavigatorRow> &rows = m_navigator->model().rows();
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (row->document)
                return row->document;
        }
        return nullptr;
    }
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

/// Made by the first benchmark of its size, and gone before the application object.
std::unique_ptr<Library> sharedLibrary;

Library &library(int documentCount)
{
    static const bool cleanUp = [] {
        qAddPostRoutine([] { sharedLibrary.reset(); }); // before the application goes
        return true;
    }();
    Q_UNUSED(cleanUp);
    if (!sharedLibrary || sharedLibrary->size() != documentCount) {
        sharedLibrary.reset();
        sharedLibrary = std::make_unique<Library>(documentCount);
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
    Library &typed = library(int(state.range(0)));
    typed.focusField();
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
BENCHMARK(BM_TypeQueryFoundEverywhere)
    ->ArgName("documents")
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_TypeQueryFoundNowhere(benchmark::State &state)
{
    typeAndMeasure(state, QStringLiteral("xylophone"));
}
BENCHMARK(BM_TypeQueryFoundNowhere)
    ->ArgName("documents")
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

/// The first key typed into the empty field once it has had the focus for the pause; with none, the time runs from
/// the focus, which the key follows at once. The focus comes by the road (focusFieldBy). readAhead_ms is how long
/// the bodies took to be read ahead from the focus (measured apart, untimed).
void BM_TypeFirstKey(benchmark::State &state)
{
    Library &typed = library(int(state.range(0)));
    const std::chrono::milliseconds pause(state.range(1));
    const int road = int(state.range(2));
    double readAhead = 0;
    for (auto _ : state) {
        typed.leaveEmptyField();
        QElapsedTimer untimed;
        untimed.start();
        typed.focusFieldBy(road);
        // A slice of the documents a turn of the event loop, each read on the workers.
        for (int slice = 0; slice <= typed.size() / DocumentNavigator::defaultReadAheadSlice; ++slice)
            QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        readAhead += double(untimed.nsecsElapsed()) / 1e6;
        typed.leaveEmptyField();
        QElapsedTimer timer;
        timer.start();
        typed.focusFieldBy(road);
        if (pause.count() > 0) {
            // The typist's pause: the window's thread idles in its event loop, as it does between keys.
            QEventLoop idle;
            QTimer::singleShot(pause, &idle, &QEventLoop::quit);
            idle.exec();
            timer.restart();
        }
        typed.typeLast(QStringLiteral("x"));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["readAhead_ms"] = readAhead / double(state.iterations());
    state.counters["rows"] = double(typed.shown().model().rowCount());
}
BENCHMARK(BM_TypeFirstKey)
    ->ArgNames({"documents", "pause_ms", "road"})
    ->ArgsProduct({{10'000, 50'000}, {0, 150}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

/// A body written while the search keeps the bodies (its field has the focus), as each key's save writes the open
/// document's: the navigator's turn on the UI thread that follows, reading that body ahead again.
void BM_BodyWrittenWhileSearching(benchmark::State &state)
{
    Library &typed = library(int(state.range(0)));
    typed.leaveEmptyField();
    typed.focusField();
    for (int slice = 0; slice <= typed.size() / DocumentNavigator::defaultReadAheadSlice; ++slice)
        QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    Document *written = typed.firstListed();
    if (!written) {
        state.SkipWithError("no document listed");
        return;
    }
    QRandomGenerator random(7);
    for (auto _ : state) {
        writeBody(*written, prose(random, bodySize).toUtf8()); // its new hash is told at once
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QThreadPool::globalInstance()->waitForDone();
    }
}
BENCHMARK(BM_BodyWrittenWhileSearching)
    ->ArgName("documents")
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

/// A save of the typed document, as each key's save moves its update time, with the list showing the tree (no
/// query): the navigator's turn on the UI thread that follows, the list drawn. `moves:0` saves the document
/// that leads the list (it stays where it is, as the typed document does after its first save), `moves:1` the
/// last one listed (it comes to the top).
void BM_TypedDocumentSaved(benchmark::State &state)
{
    Library &typed = library(int(state.range(0)));
    typed.leaveEmptyField();
    QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        Document *saved = state.range(1) ? typed.lastListed() : typed.firstListed();
        now = now.addSecs(1);
        QElapsedTimer timer;
        timer.start();
        saved->setUpdatedAt(now);
        QCoreApplication::processEvents();
        typed.shown().view()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_TypedDocumentSaved)
    ->ArgNames({"documents", "moves"})
    ->ArgsProduct({{10'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

/// The yardstick: a plain case-insensitive scan of the same bodies in memory, on one thread, for the query
/// found nowhere, so that every byte is looked at.
void BM_PlainScanOfTheBodies(benchmark::State &state)
{
    const QList<QByteArray> &bodies = library(int(state.range(0))).bodies();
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
BENCHMARK(BM_PlainScanOfTheBodies)->ArgName("documents")->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
} // namespace
