// A keystroke in the editor of a 50,000-word document that carries 20 suggestion marks and 20 pending AI edits, as
// the editor screen runs it: the key event through the editor, the suggestion service taking the new text and caret
// (stale suggestions dropped, the paragraph tracker updated) and the inline diffs following the new text
// (`InlineDiffManager::followText`, whose changed placements go back to the editor as marks). Beside it the share of
// the suggestions alone (the service and the diffs following the text) and, as its yardstick on the same text in
// the same run, counting the text's user-perceived characters. Goals: under 16 ms per keystroke; the share within
// 3x of the count.
#include "app/editor/MarkdownTextEditor.h"
#include "app/suggestions/InlineDiffManager.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/services/SuggestionService.h"
#include "platform/Graphemes.h"

#include "GeneratedDocument.h"
#include "Keystrokes.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {
constexpr int markCount = 20;

QString claim(int n)
{
    return QStringLiteral("Claim number %1 stands here.").arg(n);
}

QString proposal(int n)
{
    return QStringLiteral("Proposal %1 reads here.").arg(n);
}

/// The editor benchmarks' large document with a claim and a proposal in `count` paragraphs spread through it.
QString markedDocument(int count = markCount)
{
    QStringList paragraphs = generatedDocument(50'000, 200, 100).split(QStringLiteral("\n\n"));
    const qsizetype step = paragraphs.size() / count;
    for (int n = 0; n < count; ++n) {
        // Into the next plain paragraph: a block's opening line stays as it is.
        qsizetype at = n * step;
        while (!paragraphs.at(at).startsWith(QStringLiteral("The ")))
            ++at;
        paragraphs[at].append(claim(n) + u' ' + proposal(n));
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

QList<Suggestion> suggestions()
{
    QList<Suggestion> made;
    for (int n = 0; n < markCount; ++n) {
        Suggestion suggestion;
        suggestion.id = QUuid::createUuid();
        suggestion.type = SuggestionType::factCheck;
        suggestion.content = QStringLiteral("Check the number.");
        suggestion.originalText = claim(n);
        suggestion.replacementText = claim(n + 100);
        made.append(suggestion);
    }
    return made;
}

QList<DocumentDiff> diffs(const QUuid &documentId, int count = markCount)
{
    QList<DocumentDiff> made;
    for (int n = 0; n < count; ++n)
        made.append(DocumentDiff(QUuid::createUuid(), documentId, QStringLiteral("Bench"), proposal(n),
                                 QStringLiteral("A better proposal."), QStringLiteral("Clearer.")));
    return made;
}

qint64 middleOf(const QString &text)
{
    return text.indexOf(QStringLiteral("paragraph"), text.size() / 2) + 4;
}

/// The suggestion service as the application builds it, monitoring the document, without a language model.
struct MonitoringService
{
    ParagraphDiffTracker tracker;
    SuggestionService service;

    MonitoringService(const QUuid &documentId, const QString &text)
    {
        service.setParagraphTracker(&tracker);
        service.setSuggestionsEnabled(true);
        service.startMonitoring(documentId, text);
    }
};

/// Types a letter and takes it back in the middle of the document; each iteration is two keystrokes.
void BM_KeystrokeWithMarksLarge(benchmark::State &state)
{
    const QString text = markedDocument();
    const QUuid documentId = QUuid::createUuid();
    InlineDiffManager manager;
    MonitoringService suggestionService(documentId, text);
    MarkdownTextEditor editor;
    editor.resize(900, 700);
    editor.show();
    editor.setText(text);
    editor.setSuggestions(suggestions());
    FolivoTextView *view = editor.textView();
    const auto tellService = [&](const QString &changed) {
        suggestionService.service.contentDidChange(changed, view->selection().location);
    };
    QObject::connect(&editor, &MarkdownTextEditor::textChanged, &suggestionService.service, tellService);
    QObject::connect(&editor, &MarkdownTextEditor::textChanged, &manager, &InlineDiffManager::followText);
    QObject::connect(&manager, &InlineDiffManager::inlineDiffsChanged, &editor,
                     [&] { editor.setInlineDiffs(manager.inlineDiffs()); });
    manager.loadDiffs(diffs(documentId), documentId, text);
    editor.setSelectedRange(TextRange{middleOf(text), 0});
    QCoreApplication::processEvents();
    if (manager.validDiffs().size() != markCount)
        state.SkipWithError("the diffs were not all placed");
    view->ensureCursorVisible();
    // The first keystroke after loading lays the document out; it is not the one measured.
    press(view, Qt::Key_X, QStringLiteral("x"));
    press(view, Qt::Key_Backspace, {});
    QCoreApplication::processEvents();
    for (auto _ : state)
        typeAndTakeBack(view);
}
BENCHMARK(BM_KeystrokeWithMarksLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The suggestions' share of one keystroke: the service taking the typed text (the tracker updated) and the 20
/// diffs placed again in it.
void BM_SuggestionShareLarge(benchmark::State &state)
{
    const QString text = markedDocument();
    const qint64 caret = middleOf(text);
    QString typed = text;
    typed.insert(caret, u'x');
    const QUuid documentId = QUuid::createUuid();
    InlineDiffManager manager;
    manager.loadDiffs(diffs(documentId), documentId, text);
    MonitoringService suggestionService(documentId, text);
    bool flip = false;
    for (auto _ : state) {
        suggestionService.service.contentDidChange(flip ? text : typed, flip ? caret : caret + 1);
        manager.followText(flip ? text : typed);
        flip = !flip;
    }
}
BENCHMARK(BM_SuggestionShareLarge)->Unit(benchmark::kMicrosecond);

/// The writing agent's 50 pending edits placed again after each keystroke in the middle of the large document
/// (goal: under 2 ms a keystroke); with argument 1 every paragraph also holds typographic characters (an em dash
/// and curly quotes), which the canonical search must check for composition.
void BM_FollowTextFiftyDiffsLarge(benchmark::State &state)
{
    QString text = markedDocument(50);
    if (state.range(0) == 1)
        text.replace(QStringLiteral(". "), QStringLiteral(" \u2014 \u201cso\u201d. "));
    const qint64 caret = middleOf(text);
    QString typed = text;
    typed.insert(caret, u'x');
    const QUuid documentId = QUuid::createUuid();
    InlineDiffManager manager;
    manager.loadDiffs(diffs(documentId, 50), documentId, text);
    if (manager.validDiffs().size() != 50)
        state.SkipWithError("not every diff was placed");
    bool flip = false;
    for (auto _ : state) {
        manager.followText(flip ? text : typed);
        flip = !flip;
    }
}
BENCHMARK(BM_FollowTextFiftyDiffsLarge)->ArgName("typographic")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The yardstick: the user-perceived characters of the same text.
void BM_GraphemeCountLarge(benchmark::State &state)
{
    const QString text = markedDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(Graphemes::count(text));
}
BENCHMARK(BM_GraphemeCountLarge)->Unit(benchmark::kMicrosecond);
} // namespace
