// Peak memory of a warm start: the application opened over a local store that already holds a library of 10,000
// documents, all of them uploaded to the embedded backend. Each start runs in a process of its own (this
// program again, with "--start"), which reports its peak resident size (VmHWM) once the start has settled: the
// window lists the library, the sign-in is done and the backend's list is merged. The anchor, in the same run, is
// the same start over an empty library. Goal: under 130 MiB, with the window usable in under 1 s.
// launch_to_library_ms is the start as the user sees it: from before this program is executed again (the clock
// taken in the launching process) to the library listed and drawn, the loading of the libraries and the
// application object included; usable_ms starts inside the running process, at the application's creation.
// settled_anonymous_MiB and settled_file_MiB split what is resident once settled into the process's own memory and
// the pages of its files (the libraries), which depend on the machine's page cache. The bodies are English
// sentences (WordNet's glosses). START_MEMORY_WRAPPER runs each start under a profiler, e.g.
//     START_MEMORY_WRAPPER="heaptrack -o /tmp/start" build/bench/bench_start_memory --benchmark_filter=4096

#include "Models/Document.h"
#include "app/state/AppState.h"
#include "app/state/SyncManager.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/NavigatorModel.h"
#include "platform/UserDefaults.h"

#include "FreshRun.h"
#include "SeededLibrary.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr int documentCount = 10'000;
const QString startArgument = QStringLiteral("--start");
/// How long a start may take to settle before it is reported as failed.
constexpr std::chrono::seconds settleLimit{120};
/// After the backend's first list is merged, the start runs on this long for anything still queued.
constexpr std::chrono::milliseconds settleTail{500};

/// A size in KiB that /proc/self/status gives on the line of that name (as "VmHWM:"); -1 when none.
qint64 statusKiB(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

/// The peak resident size of this process so far, in KiB.
qint64 peakResidentKiB()
{
    return statusKiB("VmHWM:");
}

/// Runs the event loop until the condition holds; false when the deadline passed first.
template <typename Condition>
bool until(Condition condition, const QDeadlineTimer &deadline)
{
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool everyDocumentUploaded(const AppState &state)
{
    for (const Document *document : state.documents()) {
        if (document->cloudVersion() < document->localVersion())
            return false;
    }
    return state.sync().pendingContent().isEmpty();
}

/// The system's monotonic clock, the same in every process, in nanoseconds.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// One start in this process, launched at launchNs: opens the application, waits until it has settled and prints
/// what it measured as a JSON object. With expected documents, the start has settled once the backend's list was
/// merged and nothing waits for an upload.
int runStart(int expected, qint64 launchNs)
{
    UserDefaults defaults(QDir(qEnvironmentVariable("FOLIVO_DATA_DIR")).filePath(QStringLiteral("window.ini")));
    QElapsedTimer timer;
    timer.start();
    const QDeadlineTimer deadline(settleLimit);
    auto app = std::make_unique<FolivoApp>(defaults);
    app->window().show();
    bool merged = false;
    QCoro::Task<void> startUp = app->startUp();
    AppState &state = *app->appState();
    QObject::connect(&state, &AppState::isLoadingDocumentsChanged, &state,
                     [&] { merged = merged || !state.isLoadingDocuments(); });
    bool settled = until(
        [&] {
            MainView *main = app->window().mainView();
            return main && main->navigator()->model().rowCount() >= expected;
        },
        deadline);
    const qint64 usableMs = timer.elapsed();
    app->window().repaint(); // the library on screen
    const double launchToLibraryMs = double(monotonicNs() - launchNs) / 1e6;
    settled = settled && until([&] { return startUp.isReady(); }, deadline);
    settled = settled && until([&] { return (merged || expected == 0) && everyDocumentUploaded(state); }, deadline);
    until([] { return false; }, QDeadlineTimer(settleTail));
    const qint64 peakKiB = peakResidentKiB();
    const qint64 anonymousKiB = statusKiB("RssAnon:");
    const qint64 fileKiB = statusKiB("RssFile:");
    const qint64 settledMs = timer.elapsed();
    // Then a search in the navigator, which keeps the bodies in memory while its field holds the query.
    if (MainView *main = app->window().mainView())
        main->navigator()->setSearchQuery(QStringLiteral("budget"));
    const QJsonObject report{{QStringLiteral("usableMs"), usableMs},
                             {QStringLiteral("launchToLibraryMs"), launchToLibraryMs},
                             {QStringLiteral("settledMs"), settledMs},
                             {QStringLiteral("peakKiB"), peakKiB},
                             // What is resident once settled: the process's own memory, and the pages of its files
                             // (the libraries), which depend on what the machine's page cache holds.
                             {QStringLiteral("anonymousKiB"), anonymousKiB},
                             {QStringLiteral("fileKiB"), fileKiB},
                             {QStringLiteral("peakAfterSearchKiB"), peakResidentKiB()},
                             {QStringLiteral("settled"), settled}};
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    app.reset();
    return settled ? 0 : 1;
}

/// English sentences for the bodies: the glosses of WordNet's nouns, which the application's word lists come from.
/// The search compresses the bodies it keeps, so a body repeating one sentence would understate its memory.
QStringList englishSentences()
{
    QFile nouns(QStringLiteral("/usr/share/wordnet/data.noun"));
    if (!nouns.open(QIODevice::ReadOnly))
        qFatal("WordNet's nouns are missing: install wordnet-base");
    QStringList sentences;
    while (!nouns.atEnd()) {
        const QByteArray line = nouns.readLine();
        const qsizetype gloss = line.indexOf("| ");
        if (!line.startsWith(' ') && gloss != -1)
            sentences.append(QString::fromUtf8(line.mid(gloss + 2).trimmed()));
    }
    return sentences;
}

/// A body of that many bytes or more: the heading, then paragraphs of English sentences, the i-th document's own.
QString body(int i, qsizetype bodySize, const QStringList &sentences)
{
    QString text = QStringLiteral("# Notes %1\n\n").arg(i);
    for (qsizetype next = qsizetype(i) * 97 % sentences.size(); text.size() < bodySize;
         next = (next + 1) % sentences.size())
        text += sentences[next] + (next % 5 == 4 ? QStringLiteral(".\n\n") : QStringLiteral(". "));
    return text;
}

/// The data and documents folders of a library of `count` documents with bodies of `bodySize` bytes, in the
/// local store and in the embedded backend at the same version.
class Library
{
public:
    Library(int count, qsizetype bodySize) : m_count(count)
    {
        const QStringList sentences = englishSentences();
        for (int i = 0; i < count; ++i)
            m_library.add(QStringLiteral("Notes %1").arg(i), body(i, bodySize, sentences).left(bodySize));
        m_library.finish();
    }

    /// Runs one start in a process of its own; none when it failed or did not settle.
    std::optional<QJsonObject> start() const
    {
        // A profiler's command line to run each start under (e.g. "heaptrack -o /tmp/start"), split at spaces.
        const QStringList wrapper = qEnvironmentVariable("START_MEMORY_WRAPPER").split(u' ', Qt::SkipEmptyParts);
        return m_library.run({startArgument, QString::number(m_count), QString::number(monotonicNs())},
                             std::chrono::milliseconds(settleLimit) + std::chrono::seconds(10), wrapper);
    }

private:
    SeededLibrary m_library;
    int m_count;
};

/// state.range(0): documents; state.range(1): bytes of each body.
void BM_WarmStartPeakMemory(benchmark::State &state)
{
    Library library(int(state.range(0)), state.range(1));
    double peakMiB = 0;
    double usableMs = 0;
    double afterSearchMiB = 0;
    double launchToLibraryMs = 0;
    double anonymousMiB = 0;
    double fileMiB = 0;
    for (auto _ : state) {
        const std::optional<QJsonObject> report = library.start();
        if (!report) {
            state.SkipWithError("a start did not settle");
            return;
        }
        peakMiB = std::max(peakMiB, report->value(QStringLiteral("peakKiB")).toDouble() / 1024);
        usableMs = std::max(usableMs, report->value(QStringLiteral("usableMs")).toDouble());
        afterSearchMiB =
            std::max(afterSearchMiB, report->value(QStringLiteral("peakAfterSearchKiB")).toDouble() / 1024);
        launchToLibraryMs += report->value(QStringLiteral("launchToLibraryMs")).toDouble();
        anonymousMiB = std::max(anonymousMiB, report->value(QStringLiteral("anonymousKiB")).toDouble() / 1024);
        fileMiB = std::max(fileMiB, report->value(QStringLiteral("fileKiB")).toDouble() / 1024);
        state.SetIterationTime(report->value(QStringLiteral("settledMs")).toDouble() / 1000);
    }
    state.counters["peak_MiB"] = peakMiB;
    state.counters["usable_ms"] = usableMs;
    state.counters["peak_after_search_MiB"] = afterSearchMiB;
    state.counters["launch_to_library_ms"] = launchToLibraryMs / double(state.iterations());
    state.counters["settled_anonymous_MiB"] = anonymousMiB;
    state.counters["settled_file_MiB"] = fileMiB;
}
BENCHMARK(BM_WarmStartPeakMemory)
    ->ArgNames({"documents", "bodyBytes"})
    ->Args({0, 0})
    ->Args({documentCount, 40})
    ->Args({documentCount, 4096})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    return freshRunMain(argc, argv, startArgument, [](const QString &first, const QString &second) {
        return runStart(first.toInt(), second.toLongLong());
    });
}
