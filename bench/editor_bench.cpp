// The pure part of the editor's keystroke: following the block marks through the edit, the stretch the edit
// restyles and its styling, on generated documents of 5,000 and 50,000 words; a full styling of the large one for
// reference. Goals: the whole keystroke under 16 ms, and the large document within 2x of the small one.
#include "app/editor/BlockMarkIndex.h"
#include "app/editor/MarkdownStyler.h"
#include "app/editor/RestyleRange.h"

#include "Models/TableAttachmentModel.h"

#include <benchmark/benchmark.h>

namespace {
/// A document of the given number of words in paragraphs of 60, with headings, emphasis, lists and links, and
/// the equations (inline and display) and tables spread evenly through it.
QString document(int words, int equations, int tables)
{
    static const QStringList sentence = QStringLiteral(
        "The **quick** brown fox writes *a* paragraph about [markdown](notes/md.md) and https://example.org today")
                                            .split(u' ');
    const int paragraphs = words / 60;
    QString text;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 10 == 0)
            text += QStringLiteral("## Section %1\n\n").arg(p / 10);
        QString paragraph;
        for (int w = 0; w < 60; ++w)
            paragraph += sentence[w % sentence.size()] + u' ';
        text += (p % 7 == 0 ? QStringLiteral("- ") : QString()) + paragraph + "\n\n";
        if (equations && p % std::max(1, paragraphs / equations) == 0)
            text += p % 2 ? QStringLiteral("Inline $e^{i\\pi}+1=0$ here.\n\n") : QStringLiteral("$$\n\\int x\\,dx\n$$\n\n");
        if (tables && p % std::max(1, paragraphs / tables) == 0)
            text += TableAttachmentModel::withSize(4, 3).kvmlBlock() + "\n\n";
    }
    return text;
}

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
    keystroke(state, document(5'000, 20, 10));
}
BENCHMARK(BM_KeystrokeSmall)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeLarge(benchmark::State &state)
{
    keystroke(state, document(50'000, 200, 100));
}
BENCHMARK(BM_KeystrokeLarge)->Unit(benchmark::kMicrosecond);

/// Typing in a display equation, next to "$" signs: the block marks near the edit are checked.
void BM_KeystrokeInEquationLarge(benchmark::State &state)
{
    keystroke(state, document(50'000, 200, 100), QStringLiteral("\\int"));
}
BENCHMARK(BM_KeystrokeInEquationLarge)->Unit(benchmark::kMicrosecond);

void BM_FullStylingLarge(benchmark::State &state)
{
    const QString text = document(50'000, 200, 100);
    StyleContext context;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownStyler::style(text, context));
}
BENCHMARK(BM_FullStylingLarge)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
