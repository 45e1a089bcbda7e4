// The secondary editors: the second markdown editor's highlighter on a replaced 50,000-word text beside the main
// editor's full styling of the same text (goal: within 2x of it), and a rich-text document file with 2,000
// attachments written and read beside QJsonDocument reading and writing the same bytes (goal: within 3x).
//
// And a keystroke in the rich-text editor as its host places it (text view, view model, image layer), typed into
// the middle of a 50,000-word document beside a 5,000-word one: the key event, the view model taking the edit, the
// repaint. Goals: under 16 ms per keystroke, the large document within 1.5x of the small one.
#include "Core/EditorTextView.h"
#include "Markdown/MarkdownHighlighter.h"
#include "Models/FolivoDocument.h"
#include "TextEditor/EditorContainerView.h"
#include "TextEditor/TextEditorViewModel.h"
#include "app/editor/MarkdownStyler.h"

#include "GeneratedDocument.h"
#include "Keystrokes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

void BM_MainEditorFullStylingLarge(benchmark::State &state)
{
    const QString text = generatedDocument(50'000, 200, 100);
    StyleContext context;
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownStyler::style(text, context));
}
BENCHMARK(BM_MainEditorFullStylingLarge)->Unit(benchmark::kMillisecond);

void BM_SecondaryHighlighterLarge(benchmark::State &state)
{
    const QString text = generatedDocument(50'000, 200, 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(Markdown::highlight(text, 16, true));
}
BENCHMARK(BM_SecondaryHighlighterLarge)->Unit(benchmark::kMillisecond);

/// 2,000 attachments: 1,000 images, 600 tables of 3 by 3 cells and 400 charts over them.
FolivoDocument documentWithAttachments()
{
    FolivoDocument document;
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'740'821'400, Qt::UTC);
    for (int i = 0; i < 1'000; ++i)
        document.images.append(ImageAttachmentModel(QUuid::createUuid(), QStringLiteral("images/%1.png").arg(i),
                                                    QSizeF(400, 300), QSizeF(1600, 1200), QPointF(i, 2.5 * i), 8,
                                                    QStringLiteral("Picture %1").arg(i), created));
    for (int i = 0; i < 600; ++i) {
        QList<QList<TableCell>> cells(3, QList<TableCell>(3, TableCell{QStringLiteral("cell %1").arg(i), {}}));
        document.tables.append(TableAttachmentModel(QUuid::createUuid(), QStringLiteral("Table %1").arg(i),
                                                    std::move(cells), true, std::nullopt));
    }
    for (int i = 0; i < 400; ++i) {
        ChartAttachmentModel chart;
        chart.id = QUuid::createUuid();
        chart.dataSource = ChartDataSource::tableReference(document.tables[i].id, 0, {1, 2});
        document.charts.append(chart);
    }
    return document;
}

void BM_DocumentFileRoundTrip2000(benchmark::State &state)
{
    const FolivoDocument document = documentWithAttachments();
    for (auto _ : state)
        benchmark::DoNotOptimize(FolivoDocument::decodePayload(document.fileContents()));
}
BENCHMARK(BM_DocumentFileRoundTrip2000)->Unit(benchmark::kMillisecond);

void BM_JsonRoundTripSameBytes(benchmark::State &state)
{
    const QByteArray bytes = documentWithAttachments().fileContents();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Indented));
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_JsonRoundTripSameBytes)->Unit(benchmark::kMillisecond);

/// The generated document as rich text: headings, bold, italic, links and lists.
FolivoDocument richDocument(int words)
{
    QTextDocument source;
    source.setMarkdown(generatedDocument(words, 0, 0));
    FolivoDocument document;
    document.attributedString = QTextDocumentFragment(&source);
    return document;
}

/// Types a letter and takes it back again in the middle of the document; each iteration is two keystrokes.
void typeInTheMiddle(benchmark::State &state, int words)
{
    TextEditorViewModel viewModel(richDocument(words));
    EditorContainerView container(&viewModel);
    container.resize(900, 700);
    container.show();
    QCoreApplication::processEvents();
    EditorTextView *view = container.textView();
    QTextCursor cursor(view->document());
    cursor.setPosition(view->document()->characterCount() / 2);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    QCoreApplication::processEvents();
    for (auto _ : state)
        typeAndTakeBack(view);
    state.counters["characters"] = double(view->document()->characterCount());
}

void BM_RichTextKeystrokeSmall(benchmark::State &state)
{
    typeInTheMiddle(state, 5'000);
}
BENCHMARK(BM_RichTextKeystrokeSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RichTextKeystrokeLarge(benchmark::State &state)
{
    typeInTheMiddle(state, 50'000);
}
BENCHMARK(BM_RichTextKeystrokeLarge)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
