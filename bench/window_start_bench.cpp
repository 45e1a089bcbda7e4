// Start to a usable window: the application opened over a local store that already holds a library of 10,000
// documents, timed from the opening of the store to the navigator listing the library. The store and the body
// files are made once; every iteration opens them again (warm: the files are in the page cache).
// Goal: under 1 s.

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/state/DocumentStorage.h"
#include "app/window/BackendEnvironment.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/NavigatorModel.h"
#include "platform/Uuid.h"
#include "platform/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
constexpr int documentCount = 10'000;

/// The data and documents folders of the runs, with the library in the store.
class Library
{
public:
    Library()
    {
        qputenv("FOLIVO_DATA_DIR", m_root.filePath(QStringLiteral("data")).toUtf8());
        qputenv("FOLIVO_DOCUMENTS_DIR", m_root.filePath(QStringLiteral("documents")).toUtf8());
        QDir(m_root.path()).mkpath(QStringLiteral("data"));
        QDir(m_root.path()).mkpath(QStringLiteral("documents"));
        ModelContainer store(ModelContainer::defaultStorePath(), {Document::schema(), Folder::schema()});
        ModelContext &context = *store.mainContext();
        const QUuid owner = deterministicUUID(BackendEnvironment::localUserId);
        for (int i = 0; i < documentCount; ++i) {
            auto *document = new Document(Uuid::random(), owner, QStringLiteral("Notes %1").arg(i), QStringLiteral("/"),
                                          QUuid(), 1, std::nullopt);
            DocumentStorage::shared().write(QStringLiteral("# Notes %1\n\nA paragraph of notes.\n").arg(i), *document);
            context.insert(document);
        }
        context.save();
    }

    QString settingsFile() const { return m_root.filePath(QStringLiteral("window.ini")); }

private:
    QTemporaryDir m_root;
};

/// Runs the event loop until the condition holds.
template <typename Condition>
void until(Condition condition)
{
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StartToUsableWindow(benchmark::State &state)
{
    static Library library;
    UserDefaults defaults(library.settingsFile());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto app = std::make_unique<FolivoApp>(defaults);
        app->window().show();
        QCoro::Task<void> startUp = app->startUp();
        until([&] {
            MainView *main = app->window().mainView();
            return main && main->navigator()->model().rowCount() >= documentCount;
        });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        until([&] { return startUp.isReady(); });
        app.reset();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StartToUsableWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
} // namespace
