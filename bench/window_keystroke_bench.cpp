// CPU per key as the user meets it in the running program: the application opened over a local store that holds a
// library of documents of 4 KiB and a 50,000-word document of mixed prose (bench/MixedProse.h), all of them already
// in the embedded backend; the window hands the focus to the search field as at every start (which reads the
// library's bodies ahead); the document is opened from the navigator, the caret put in its middle by a click, and
// letters are typed and taken back there with a typist's pause after each key, so that the editor, the body writer,
// the store's writer, the counts, the uploads to the embedded backend and the navigator all run as they do for the
// user. Every run is a process of its own (this program again, with "--type").
//
// cpu_per_key_ms: the process's CPU over all its threads while typing, the pauses included, per key (the manual
// time is the same figure); ui_cpu_per_key_ms: the window's thread's part of it; idle_cpu_per_key_ms: the same
// process left alone as long, before the keys, per key (what the window costs with nobody typing).
// searched:0 opens the document by a click on its row in the list, as at a start; searched:1 from the results of a
// search for its title, the query left in the field (the navigator keeps the library's bodies while it holds one).
// Goal: no higher than before the round that raised it (4.3 ms measured beside the peer).

#include "Models/Document.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/state/AppState.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/FolivoApp.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorView.h"
#include "app/window/SearchField.h"
#include "platform/UserDefaults.h"

#include "FreshRun.h"
#include "Keystrokes.h"
#include "MixedProse.h"
#include "Prose.h"
#include "SeededLibrary.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/resource.h>

namespace {
const QString typeArgument = QStringLiteral("--type");
const QString manuscriptTitle = QStringLiteral("Manuscript");
constexpr qsizetype bodySize = 4096;
constexpr int manuscriptWords = 50'000;
/// Keys typed in a run: a letter and its Backspace in turn.
constexpr int keys = 40;
/// The typist's pause after each key: longer than the body writer's and the counts' turns, shorter than the pause
/// after which a document goes to the backend, so that the uploads come as they come to a typist.
constexpr std::chrono::milliseconds typistPause{100};
/// How long a start may take to settle, and how long the window runs on once the library is listed.
constexpr std::chrono::seconds settleLimit{120};
constexpr std::chrono::milliseconds settleTail{1500};

/// CPU time of all of the process's threads so far, in milliseconds.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// CPU time of the calling thread so far, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// Runs the event loop for the time, sleeping while it has nothing to do.
void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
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

/// What one run measured, in milliseconds per key.
struct Typed
{
    double cpu = 0;
    double uiCpu = 0;
    double idleCpu = 0;
    /// Whether the first key reached the text.
    bool reached = false;
};

/// Types the keys at the caret of the editor's view, a pause after each: a letter, then its Backspace.
Typed typeKeys(MarkdownTextEditor &editor)
{
    FolivoTextView *view = editor.textView();
    const qsizetype length = editor.text().size();
    Typed typed;
    const double idleStart = processCpuMs();
    runFor(typistPause * keys);
    typed.idleCpu = (processCpuMs() - idleStart) / keys;
    const double start = processCpuMs();
    const double uiStart = threadCpuMs();
    for (int key = 0; key < keys; ++key) {
        if (key % 2 == 0)
            press(view, Qt::Key_X, QStringLiteral("x"));
        else
            press(view, Qt::Key_Backspace, QString());
        typed.reached = typed.reached || editor.text().size() == length + 1;
        runFor(typistPause);
    }
    typed.cpu = (processCpuMs() - start) / keys;
    typed.uiCpu = (threadCpuMs() - uiStart) / keys;
    return typed;
}

/// Opens the manuscript as the user does: from the results of a search for its title (the query left in the field)
/// or by a click on its row in the list, which takes the focus from the search field.
void openManuscript(MainView &main, bool searched)
{
    DocumentNavigator *navigator = main.navigator();
    Document *manuscript = nullptr;
    for (Document *document : navigator->ownDocuments()) {
        if (document->title() == manuscriptTitle)
            manuscript = document;
    }
    if (searched) {
        QTest::keyClicks(navigator->searchField(), manuscriptTitle);
        runFor(std::chrono::milliseconds(300));
    } else {
        navigator->view()->setFocus(Qt::MouseFocusReason);
    }
    navigator->setSelectedDocument(manuscript);
}

/// One run in this process: opens the application, waits until it has settled, opens the manuscript, puts the caret
/// in its middle, types, and prints what it measured as a JSON object.
int runTyping(int expected, bool searched)
{
    UserDefaults defaults(QDir(qEnvironmentVariable("FOLIVO_DATA_DIR")).filePath(QStringLiteral("window.ini")));
    const QDeadlineTimer deadline(settleLimit);
    auto app = std::make_unique<FolivoApp>(defaults);
    app->window().show();
    QApplication::setActiveWindow(&app->window()); // the window hands the focus to the search field
    QCoro::Task<void> startUp = app->startUp();
    bool settled = until(
        [&] {
            MainView *main = app->window().mainView();
            return startUp.isReady() && main && main->navigator()->model().rowCount() >= expected;
        },
        deadline);
    runFor(settleTail); // the bodies read ahead, the backend's list merged
    MainView *main = app->window().mainView();
    if (!settled || !main)
        return 1;
    openManuscript(*main, searched);
    runFor(settleTail);
    MarkdownTextEditor *editor = main->editor()->editor();
    FolivoTextView *view = editor->textView();
    const QString text = editor->text();
    editor->setSelectedRange(TextRange{text.indexOf(u' ', text.size() / 2) + 1, 0});
    view->setFocus(Qt::MouseFocusReason); // the click that put the caret there
    view->ensureCursorVisible();
    runFor(settleTail);
    const Typed typed = typeKeys(*editor);
    const QJsonObject report{{QStringLiteral("cpuPerKeyMs"), typed.cpu},
                             {QStringLiteral("uiCpuPerKeyMs"), typed.uiCpu},
                             {QStringLiteral("idleCpuPerKeyMs"), typed.idleCpu},
                             {QStringLiteral("typedInto"), typed.reached}};
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    app.reset();
    return 0;
}

/// The data and documents folders of a library of that many documents, the manuscript among them, in the local
/// store and in the embedded backend at the same version.
class Library
{
public:
    explicit Library(int count) : m_count(count)
    {
        QRandomGenerator random(42);
        for (int i = 1; i < count; ++i) {
            m_library.add(vocabulary[random.bounded(int(vocabulary.size()))] + u' '
                              + vocabulary[random.bounded(int(vocabulary.size()))],
                          prose(random, bodySize));
        }
        m_library.add(manuscriptTitle, mixedProse(manuscriptWords));
        m_library.finish();
    }

    /// Runs one typing in a process of its own; none when it failed.
    std::optional<QJsonObject> type(bool searched) const
    {
        return m_library.run({typeArgument, QString::number(m_count), QString::number(int(searched))},
                             std::chrono::milliseconds(settleLimit) + std::chrono::minutes(1));
    }

private:
    SeededLibrary m_library;
    int m_count;
};

/// state.range(0): documents, the manuscript among them; state.range(1): whether it is opened from a search.
void BM_WindowKeystrokeCpu(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    std::unique_ptr<Library> &library = libraries[int(state.range(0))];
    if (!library)
        library = std::make_unique<Library>(int(state.range(0)));
    Typed total;
    for (auto _ : state) {
        const std::optional<QJsonObject> report = library->type(state.range(1) != 0);
        if (!report || !report->value(QStringLiteral("typedInto")).toBool()) {
            state.SkipWithError("a run failed or its keys did not reach the text");
            return;
        }
        const double cpu = report->value(QStringLiteral("cpuPerKeyMs")).toDouble();
        total.cpu += cpu;
        total.uiCpu += report->value(QStringLiteral("uiCpuPerKeyMs")).toDouble();
        total.idleCpu += report->value(QStringLiteral("idleCpuPerKeyMs")).toDouble();
        state.SetIterationTime(cpu / 1e3);
    }
    const auto perRun = [&](double sum) { return sum / double(state.iterations()); };
    state.counters["cpu_per_key_ms"] = perRun(total.cpu);
    state.counters["ui_cpu_per_key_ms"] = perRun(total.uiCpu);
    state.counters["idle_cpu_per_key_ms"] = perRun(total.idleCpu);
}
BENCHMARK(BM_WindowKeystrokeCpu)
    ->ArgNames({"documents", "searched"})
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    return freshRunMain(argc, argv, typeArgument, [](const QString &first, const QString &second) {
        return runTyping(first.toInt(), second.toInt() != 0);
    });
}
