// A whole keystroke in the editor as the user makes it: the key event through the text view's edit pipeline,
// the restyling of the document's formats, the write-back to the editor's text and the repaint of the view, on
// generated documents of 5,000 and 50,000 words typed into in the middle. Goals: under 16 ms per keystroke, and
// the large document within 1.5x of the small one.
//
// Beside it, someone else's word arriving in the open 50,000-word document while the user's own edit waits: the
// three-way merge of the texts, the merged text taken into the view as one change (restyled where it changed,
// selection and scroll kept) and the repaint. Goals: under 16 ms, and within 2x of one keystroke there.
#include "app/collaboration/TextMerge.h"
#include "app/editor/MarkdownTextEditor.h"

#include "GeneratedDocument.h"
#include "Keystrokes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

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
} // namespace
