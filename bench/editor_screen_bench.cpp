// A keystroke on the editor screen over the application state, as the running program takes it: a 50,000-word
// document of mixed prose opened from its body file in the local store, a letter typed in the middle and taken back
// at a fast typist's pace (50 ms apart), each key through the editor, the save (the body writer, the store's
// writer), the counts, the suggestions and the collaboration side. The time is the UI thread's part of a key (the
// key and every turn of the event loop it leaves); cpu_per_key_ms is the process's CPU per key, all threads, the
// pauses included (the writers work there). Goal: the CPU per key no higher than before the round that raised it.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/window/DocumentEditorView.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include "Keystrokes.h"
#include "MixedProse.h"
#include "support/BenchGateway.h"
#include "support/BenchState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

namespace {
const QString benchUser = QStringLiteral("bench_user");
constexpr std::chrono::milliseconds typistPause{50};

/// CPU time of all of the process's threads so far, in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// Runs the event loop for the time, sleeping while it has nothing to do.
void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

/// The user's document in a local store of its own, shown on the editor screen.
class Screen
{
public:
    explicit Screen(const QString &body)
        : m_server(m_root.filePath(QStringLiteral("backend")))
        , m_connector(&m_server)
        , m_convex(makeBenchGateway(m_connector))
        , m_container(m_root.filePath(QStringLiteral("bench.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()})
        , m_defaults(m_root.filePath(QStringLiteral("settings.ini")))
        , m_state(*m_container.mainContext(), *m_convex, m_defaults)
    {
        m_state.setCurrentUser(SignInUser{benchUser, QStringLiteral("bench@example.com"), std::nullopt});
        auto *document = new Document(Uuid::random(), deterministicUUID(benchUser), QStringLiteral("Notes"),
                                      QStringLiteral("/"), QUuid(), 1, std::nullopt);
        QFile file(document->fileURL().toLocalFile());
        const QByteArray utf8 = body.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(utf8) != utf8.size())
            qFatal("cannot write the body file");
        file.close();
        document->setBodyHash(Document::bodyHashOfUtf8(utf8));
        m_container.mainContext()->insert(document);
        m_container.mainContext()->save();
        m_screen = std::make_unique<DocumentEditorView>(*m_state);
        m_screen->resize(1100, 800);
        m_screen->show();
        m_screen->setDocument(document);
        runFor(std::chrono::milliseconds(500));
        const qint64 middle = body.indexOf(u' ', body.size() / 2) + 1;
        m_screen->editor()->setSelectedRange(TextRange{middle, 0});
        runFor(std::chrono::milliseconds(100));
        view()->setFocus();
        view()->ensureCursorVisible();
    }

    ~Screen()
    {
        m_screen.reset();
        runFor(std::chrono::milliseconds(200));
    }

    FolivoTextView *view() const { return m_screen->editor()->textView(); }

private:
    QTemporaryDir m_root{};
    QByteArray m_folders = [this] {
        QDir(m_root.path()).mkpath(QStringLiteral("Documents"));
        qputenv("FOLIVO_DOCUMENTS_DIR", m_root.filePath(QStringLiteral("Documents")).toUtf8());
        qputenv("FOLIVO_DATA_DIR", m_root.path().toUtf8());
        return m_root.path().toUtf8();
    }();
    BackendServer m_server;
    DefaultBackendConnector m_connector;
    std::shared_ptr<ConvexService> m_convex;
    ModelContainer m_container;
    UserDefaults m_defaults;
    BenchState m_state;
    std::unique_ptr<DocumentEditorView> m_screen;
};

/// A letter typed and taken back, each key followed by the typist's pause.
void BM_ScreenKeystrokeLarge(benchmark::State &state)
{
    Screen screen(mixedProse(50'000));
    FolivoTextView *view = screen.view();
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        double uiThread = 0;
        for (const auto &[key, text] :
             {std::pair{int(Qt::Key_X), QStringLiteral("x")}, std::pair{int(Qt::Key_Backspace), QString()}}) {
            QElapsedTimer timer;
            timer.start();
            press(view, key, text);
            view->viewport()->repaint();
            QCoreApplication::processEvents();
            uiThread += double(timer.nsecsElapsed()) / 1e6;
            runFor(typistPause);
        }
        cpu += processCpuMs() - cpuBefore;
        state.SetIterationTime(uiThread / 2 / 1e3);
    }
    state.counters["cpu_per_key_ms"] = cpu / double(state.iterations()) / 2;
}
BENCHMARK(BM_ScreenKeystrokeLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
} // namespace
