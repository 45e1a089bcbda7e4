// A whole keystroke in the editor as the user makes it: the key event through the text view's edit pipeline,
// the restyling of the document's formats, the write-back to the editor's text and the repaint of the view, on
// generated documents of 5,000 and 50,000 words typed into in the middle. Goals: under 16 ms per keystroke, and
// the large document within 1.5x of the small one.
//
// Beside it, someone else's word arriving in the open 50,000-word document while the user's own edit waits: the
// three-way merge of the texts, the merged text taken into the view as one change (restyled where it changed,
// selection and scroll kept) and the repaint. Goals: under 16 ms, and within 2x of one keystroke there.
//
// Opening a document of 5,000 and 50,000 words, prose alone or with the equations and tables above, in the shown
// editor: the text set, styled and laid out, and the turns of the event loop until the scroll bar has come and the
// view is drawn (layouts counts the whole layouts of the text per open; goal: 1). A long text is laid out after its
// first view in slices: rest_ms is the open until the last slice has landed, rest_longest_turn_ms the longest turn of
// the event loop meanwhile (goal: under 16 ms). The yardstick is Qt's own: a plain QTextDocument of the same text laid
// out whole at the same width.
#include "app/collaboration/TextMerge.h"
#include "app/editor/EditorTextLayout.h"
#include "app/editor/MarkdownTextEditor.h"

#include "GeneratedDocument.h"
#include "Keystrokes.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {
/// Types a letter and takes it back again in the middle of the document; each iteration is two keystrokes.
void typeInTheMiddle(benchmark::State &state, const QString &text)
{
    MarkdownTextEditor editor;
    editor.resize(900, 700);
    editor.show();
    editor.setText(text);
    const qint64 middle = text.indexOf(QStringLiteral("paragraph"), text.size() / 2) + 4;
    editor.setSelectedRange(TextRange{middle, 0});
    QCoreApplication::processEvents();
    FolivoTextView *view = editor.textView();
    view->ensureCursorVisible();
    for (auto _ : state)
        typeAndTakeBack(view);
}

void BM_ViewKeystrokeSmall(benchmark::State &state)
{
    typeInTheMiddle(state, generatedDocument(5'000, 20, 10));
}
BENCHMARK(BM_ViewKeystrokeSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewKeystrokeLarge(benchmark::State &state)
{
    typeInTheMiddle(state, generatedDocument(50'000, 200, 100));
}
BENCHMARK(BM_ViewKeystrokeLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Someone else's word comes and goes again a few paragraphs after the caret while the user's letter before the
/// caret waits to be sent; each iteration is two updates, each merged and taken into the view.
void BM_ViewRemoteUpdateLarge(benchmark::State &state)
{
    const QString base = generatedDocument(50'000, 200, 100);
    MarkdownTextEditor editor;
    editor.resize(900, 700);
    editor.show();
    const qint64 middle = base.indexOf(QStringLiteral("paragraph"), base.size() / 2) + 4;
    const QString mine = QString(base).insert(middle, u'x');
    editor.setText(mine);
    editor.setSelectedRange(TextRange{middle + 1, 0});
    QCoreApplication::processEvents();
    FolivoTextView *view = editor.textView();
    view->ensureCursorVisible();
    const qint64 elsewhere = base.indexOf(QStringLiteral("fox"), middle + 2'000);
    const QString theirs = QString(base).insert(elsewhere, QStringLiteral("red "));
    for (auto _ : state) {
        editor.takeTextFromElsewhere(mergeThreeWay(base, mine, theirs).value());
        view->viewport()->repaint();
        editor.takeTextFromElsewhere(mergeThreeWay(theirs, editor.text(), base).value());
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    if (editor.text() != mine)
        state.SkipWithError("the updates did not leave the user's text");
}
BENCHMARK(BM_ViewRemoteUpdateLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The document opened: that many words, with the equations and tables of the keystroke benchmarks or without.
QString openedDocument(const benchmark::State &state)
{
    const int words = int(state.range(0));
    return state.range(1) != 0 ? generatedDocument(words, words / 250, words / 500) : generatedDocument(words, 0, 0);
}

/// Opens the document in the shown editor, the one open before taken away untimed.
void BM_Open(benchmark::State &state)
{
    const QString text = openedDocument(state);
    MarkdownTextEditor editor;
    editor.resize(900, 700);
    editor.show();
    QCoreApplication::processEvents();
    const auto *layout = qobject_cast<const EditorTextLayout *>(editor.textView()->document()->documentLayout());
    int layouts = 0;
    double rest = 0;
    double longestTurn = 0;
    for (auto _ : state) {
        editor.setText(QString());
        QCoreApplication::processEvents();
        const int before = layout->wholeLayoutCount();
        QElapsedTimer timer;
        timer.start();
        editor.setText(text);
        QCoreApplication::processEvents(); // the scroll bar comes, the view is drawn
        editor.textView()->viewport()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        while (!editor.textView()->isSettled()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, double(turn.nsecsElapsed()) / 1e6);
        }
        rest += double(timer.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        layouts = layout->wholeLayoutCount() - before;
    }
    state.counters["layouts"] = layouts;
    state.counters["rest_ms"] = rest / double(state.iterations());
    state.counters["rest_longest_turn_ms"] = longestTurn;
}
BENCHMARK(BM_Open)
    ->ArgNames({"words", "blocks"})
    ->ArgsProduct({{5'000, 50'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

/// The yardstick: Qt's document layout of the same text in a plain QTextDocument, laid out whole at the width the
/// editor's text has.
void BM_PlainDocumentLayout(benchmark::State &state)
{
    const QString text = openedDocument(state);
    for (auto _ : state) {
        QTextDocument document;
        document.setDocumentMargin(20);
        document.setPlainText(text);
        document.setTextWidth(880);
        benchmark::DoNotOptimize(document.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_PlainDocumentLayout)
    ->ArgNames({"words", "blocks"})
    ->ArgsProduct({{5'000, 50'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
} // namespace
