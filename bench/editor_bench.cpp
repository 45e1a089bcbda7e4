// The pure part of the editor's keystroke: following the block marks through the edit, the stretch the edit
// restyles and its styling, on generated documents of 5,000 and 50,000 words; a full styling of the large one for
// reference. Goals: the whole keystroke under 16 ms, and the large document within 2x of the small one.
#include "app/editor/BlockMarkIndex.h"
#include "app/editor/MarkdownStyler.h"
#include "app/editor/RestyleRange.h"

#include "GeneratedDocument.h"

#include <benchmark/benchmark.h>

namespace {
/// One letter typed in the middle of the document, inside the first `word` there.
void keystroke(benchmark::State &state, const QString &before, const QString &word = QStringLiteral("paragraph"))
{
    const qint64 middle = before.indexOf(word, before.size() / 2) + 4;
    const TextEdit edit{{middle, 0}, QStringLiteral("x")};
    const QString after = edit.appliedTo(before);
    StyleContext context;
    context.selection = {edit.caretAfter(), 0};
    const BlockMarkIndex marksBefore(before);
    for (auto _ : state) {
        BlockMarkIndex marks = marksBefore;
        marks.update(before, edit, after);
        const TextRange range = RestyleRange::united(
            RestyleRange::afterEdit(before, edit, after, marksBefore.marks(), marks.marks()),
            RestyleRange::afterSelectionChange(after, {middle, 0}, context.selection, marks.marks()));
        benchmark::DoNotOptimize(MarkdownStyler::styleRange(after, context, range, marks.marks()));
    }
}

void BM_KeystrokeSmall(benchmark::State &state)
{
    keystroke(state, generatedDocument(5'000, 20, 10));
}
BENCHMARK(BM_KeystrokeSmall)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeLarge(benchmark::State &state)
{
    keystroke(state, generatedDocument(50'000, 200, 100));
}
BENCHMARK(BM_KeystrokeLarge)->Unit(benchmark::kMicrosecond);

/// Typing in a display equation, next to "$" signs: the block marks near the edit are checked.
void BM_KeystrokeInEquationLarge(benchmark::State &state)
{
    keystroke(state, generatedDocument(50'000, 200, 100), QStringLiteral("\\int"));
}
BENCHMARK(BM_KeystrokeInEquationLarge)->Unit(benchmark::kMicrosecond);

void BM_FullStylingLarge(benchmark::State &state)
{
    const QString text = generatedDocument(50'000, 200, 100);
    StyleContext context;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownStyler::style(text, context));
}
BENCHMARK(BM_FullStylingLarge)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
