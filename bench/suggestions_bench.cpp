// The suggestion rules that run on every keystroke, at 50,000 words, beside the yardstick of counting the
// characters of the same text once.
#include "GeneratedDocument.h"

#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/SuggestionFilters.h"
#include "platform/Graphemes.h"

#include <benchmark/benchmark.h>

namespace {
/// 50,000 words whose paragraphs differ (numbered), as a tracker sees a real document.
QString numberedDocument()
{
    QStringList paragraphs = generatedDocument(50'000, 0, 0).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < paragraphs.size(); ++i)
        paragraphs[i] += QStringLiteral(" (%1)").arg(i);
    return paragraphs.join(QStringLiteral("\n\n"));
}

const QString &document()
{
    static const QString text = numberedDocument();
    return text;
}

void BM_GraphemeCount50k(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Graphemes::count(document()));
}
BENCHMARK(BM_GraphemeCount50k)->Unit(benchmark::kMicrosecond);

void BM_TrackerKeystroke50k(benchmark::State &state)
{
    ParagraphDiffTracker tracker;
    const QUuid documentId = QUuid::createUuid();
    QString text = document();
    tracker.updateParagraphs(text, documentId);
    const qsizetype middle = text.size() / 2;
    for (auto _ : state) {
        text.insert(middle, u'x');
        tracker.updateParagraphs(text, documentId);
    }
}
BENCHMARK(BM_TrackerKeystroke50k)->Unit(benchmark::kMicrosecond);

void BM_StaleFilter50kTwentySuggestions(benchmark::State &state)
{
    QList<Suggestion> suggestions;
    for (int i = 0; i < 20; ++i) {
        Suggestion suggestion;
        suggestion.content = QStringLiteral("Consider a clearer phrase");
        // Passages spread through the text, as open suggestions are; none is stale.
        suggestion.originalText = document().mid(document().size() / 20 * i + 7, 40);
        suggestions.append(suggestion);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SuggestionFilters::withoutStale(suggestions, document()));
}
BENCHMARK(BM_StaleFilter50kTwentySuggestions)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
