// A whole keystroke in the editor as the user makes it: the key event through the text view's edit pipeline,
// the restyling of the document's formats, the write-back to the editor's text and the repaint of the view, on
// generated documents of 5,000 and 50,000 words typed into in the middle. Goals: under 16 ms per keystroke, and
// the large document within 1.5x of the small one.
#include "app/editor/MarkdownTextEditor.h"

#include "GeneratedDocument.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

namespace {
void press(QWidget *target, int key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &up);
}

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
    for (auto _ : state) {
        press(view, Qt::Key_X, QStringLiteral("x"));
        view->viewport()->repaint();
        press(view, Qt::Key_Backspace, {});
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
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
} // namespace
