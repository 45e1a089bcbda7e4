// The block views of the editor: a keystroke in a large document whose tables, charts, images and equations all
// have live views over the text, and the rendering of one equation through the TeX helper.
//
// Goals: a keystroke in a 50,000-word document with 200 rendered display equations and 100 tables under 16 ms;
// an equation's first render through the running helper under 50 ms, and from the cache under 1 ms.
//
// The document is the editor benchmark's generated one, with what that generator leaves out: every display
// equation has its own source (so each is rendered and cached on its own), and every tenth table has a chart
// bound to it and an image after it. Before the keystrokes are measured every equation has been rendered, so the
// renderer answers from its cache, as it does while someone types. The benchmarks that need the TeX helper are
// skipped when it is not installed (scripts/setup installs it).
#include "app/editor/BlockViews.h"
#include "app/editor/MarkdownTextEditor.h"

#include "Equations/EquationAttachmentManager.h"
#include "Equations/EquationImage.h"
#include "Equations/LaTeXRenderer.h"
#include "Equations/TexHelper.h"
#include "Models/ChartAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/KVMLParser.h"
#include "Tables/TableAttachmentManager.h"

#include "Await.h"
#include "GeneratedDocument.h"
#include "Keystrokes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {
/// How long the setup waits for the helper to render every equation of the document.
constexpr qint64 renderWaitMilliseconds = 180'000;

/// Whether the TeX helper can run: Node.js on the PATH and the helper's MathJax installed beside its script.
/// Marks the benchmark skipped when the TeX helper is not installed; true then.
bool skippedWithoutHelper(benchmark::State &state)
{
    const TexHelperSettings settings = TexHelper::defaultSettings();
    const QDir scriptFolder = QFileInfo(TexHelper::scriptPath()).dir();
    if (!settings.program.isEmpty() && scriptFolder.exists(QStringLiteral("node_modules/mathjax-full")))
        return false;
    state.SkipWithError("the TeX helper is not installed (scripts/setup)");
    return true;
}

/// The generated document of 50,000 words with 200 equations and 100 tables, each display equation given its own
/// source, and a chart bound to every tenth table and an image after it.
QString blockDocument()
{
    QString text = generatedDocument(50'000, 200, 100);
    const QString sameEquation = QStringLiteral("$$\n\\int x\\,dx\n$$");
    int index = 0;
    for (qsizetype at = text.indexOf(sameEquation); at >= 0; at = text.indexOf(sameEquation, at + 1)) {
        const QString own = QStringLiteral("$$\n\\int_0^{%1} x^{%2}\\,dx = \\frac{%1^{%3}}{%3}\n$$")
                                .arg(index + 1)
                                .arg(index % 9 + 1)
                                .arg(index % 9 + 2);
        text.replace(at, sameEquation.size(), own);
        ++index;
    }
    const ParseResult parse = KVMLParser::parse(text);
    QList<BlockRange> tables;
    for (const BlockRange &block : parse.blockRanges) {
        if (block.type == BlockType::table)
            tables.append(block);
    }
    // From the end, so that the ranges still to come stay valid.
    for (qsizetype i = tables.size() - 1; i >= 0; --i) {
        if (i % 10 != 0)
            continue;
        ChartAttachmentModel chart = ChartAttachmentModel::sample();
        chart.dataSource = ChartDataSource::tableReference(tables[i].id, 0, {1, 2});
        const ImageAttachmentModel image(QUuid::createUuid(), QStringLiteral("figure-%1").arg(i), QSizeF(320, 200),
                                         QSizeF(640, 400), {}, 8, QStringLiteral("A figure"),
                                         QDateTime::currentDateTimeUtc());
        text.insert(tables[i].range.end(),
                    QStringLiteral("\n\n") + chart.kvmlBlock() + QStringLiteral("\n\n") + image.kvmlBlock());
    }
    return text;
}

/// Runs the event loop until every equation view's formula is in the renderer's cache; false when that took
/// longer than the limit.
bool renderEveryEquation(MarkdownTextEditor &editor)
{
    LaTeXRenderer *renderer = LaTeXRenderer::shared();
    const auto rendered = [&] {
        for (const QPointer<EquationOverlayView> &view : editor.blockViews()->equations()->equationViews()) {
            const QString latex = view->equation().latex;
            if (!view->hasError()
                && !renderer->image(latex, view->bodyPointSize(), view->palette().color(QPalette::Text), true))
                return false;
        }
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!rendered()) {
        if (waited.elapsed() > renderWaitMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

/// An editor showing the block document, with every block's view made and every equation rendered.
struct BlockEditor
{
    MarkdownTextEditor editor;
    QString text = blockDocument();

    bool open()
    {
        // The pictures come at once, as from a warm image cache.
        QImage picture(640, 400, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(0x4f, 0x86, 0xc6));
        QObject::connect(
            &editor, &MarkdownTextEditor::loadImageRequested, &editor,
            [this, picture](const QString &id) { editor.completeImageLoad(id, picture); }, Qt::QueuedConnection);
        editor.resize(900, 700);
        editor.show();
        editor.setText(text);
        QCoreApplication::processEvents();
        return renderEveryEquation(editor);
    }

    /// The opened block editor; none, with the benchmark marked skipped, without the TeX helper or when the
    /// equations did not render.
    static std::unique_ptr<BlockEditor> opened(benchmark::State &state)
    {
        if (skippedWithoutHelper(state))
            return nullptr;
        auto blocks = std::make_unique<BlockEditor>();
        if (!blocks->open()) {
            state.SkipWithError("the equations did not render");
            return nullptr;
        }
        return blocks;
    }

    /// One keystroke and the update pass and repaint that follow it, as the event loop runs them.
    void type(int key, const QString &letter)
    {
        FolivoTextView *view = editor.textView();
        press(view, key, letter);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    }

    /// Types a letter and takes it back again at the location, one keystroke per iteration.
    void typeAt(benchmark::State &state, qint64 location)
    {
        editor.setSelectedRange(TextRange{location, 0});
        QCoreApplication::processEvents();
        editor.textView()->ensureCursorVisible();
        QCoreApplication::processEvents();
        bool typed = false;
        for (auto _ : state) {
            if (typed)
                type(Qt::Key_Backspace, {});
            else
                type(Qt::Key_X, QStringLiteral("x"));
            typed = !typed;
        }
        state.counters["tables"] = double(editor.blockViews()->tables()->tableViews().size());
        state.counters["equations"] = double(editor.blockViews()->equations()->equationViews().size());
    }
};

/// A keystroke in a paragraph in the middle of the document: the blocks' text does not change.
void BM_BlocksKeystrokeInProse(benchmark::State &state)
{
    const std::unique_ptr<BlockEditor> blocks = BlockEditor::opened(state);
    if (blocks)
        blocks->typeAt(state, blocks->text.indexOf(QStringLiteral("paragraph"), blocks->text.size() / 2) + 4);
}
BENCHMARK(BM_BlocksKeystrokeInProse)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A keystroke inside the source of a display equation in the middle: that one equation changes, every other block
/// stays as it is.
void BM_BlocksKeystrokeInEquation(benchmark::State &state)
{
    const std::unique_ptr<BlockEditor> blocks = BlockEditor::opened(state);
    if (blocks)
        blocks->typeAt(state, blocks->text.indexOf(QStringLiteral("\\,dx"), blocks->text.size() / 2));
}
BENCHMARK(BM_BlocksKeystrokeInEquation)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Of a keystroke: the block views' update alone, for a letter typed and taken back at the location (the parse,
/// the managers' syncs when a block changed, and the placing of every view).
void blockViewsUpdate(benchmark::State &state, const QString &anchor)
{
    const std::unique_ptr<BlockEditor> blocks = BlockEditor::opened(state);
    if (!blocks)
        return;
    const qsizetype at = blocks->text.indexOf(anchor, blocks->text.size() / 2);
    const QString typed = QString(blocks->text).insert(at, u'x');
    BlockViews *views = blocks->editor.blockViews();
    bool isTyped = false;
    for (auto _ : state) {
        isTyped = !isTyped;
        views->update(isTyped ? typed : blocks->text, at + (isTyped ? 1 : 0));
    }
}

void BM_BlockViewsUpdateInProse(benchmark::State &state)
{
    blockViewsUpdate(state, QStringLiteral("paragraph"));
}
BENCHMARK(BM_BlockViewsUpdateInProse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockViewsUpdateInEquation(benchmark::State &state)
{
    blockViewsUpdate(state, QStringLiteral("\\,dx"));
}
BENCHMARK(BM_BlockViewsUpdateInEquation)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Of a keystroke: the parse of the whole document.
void BM_BlocksParse(benchmark::State &state)
{
    const QString text = blockDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(KVMLParser::parse(text));
}
BENCHMARK(BM_BlocksParse)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A formula of its own for every index, so that none comes from a cache.
QString numberedFormula(int index)
{
    return QStringLiteral("\\sum_{k=1}^{%1} \\frac{k^2}{k+1} = \\sqrt{x_%1}").arg(index);
}

/// The formula rendered again and again.
const QString repeatedFormula = QStringLiteral("\\sum_{k=1}^{n} \\frac{k^2}{k+1} = \\sqrt{x}");

/// A renderer with its own helper, started and warmed up by one formula.
struct StartedRenderer
{
    LaTeXRenderer renderer{new TexHelper()};
    const qreal fontSize = 14;
    const QColor color = Qt::black;

    bool start() { return await(renderer.imageWhenReady(QStringLiteral("x"), fontSize, color)).has_value(); }
};

/// A formula never rendered before, through the running helper: typesetting in the helper and the drawing of its
/// SVG.
void BM_EquationFirstRender(benchmark::State &state)
{
    if (skippedWithoutHelper(state))
        return;
    StartedRenderer started;
    if (!started.start()) {
        state.SkipWithError("the TeX helper did not start");
        return;
    }
    int index = 0;
    for (auto _ : state) {
        if (!await(started.renderer.imageWhenReady(numberedFormula(++index), started.fontSize, started.color))) {
            state.SkipWithError("a formula did not render");
            return;
        }
    }
}
BENCHMARK(BM_EquationFirstRender)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same formula again: the renderer's cache.
void BM_EquationFromCache(benchmark::State &state)
{
    if (skippedWithoutHelper(state))
        return;
    StartedRenderer started;
    if (!started.start() || !await(started.renderer.imageWhenReady(repeatedFormula, started.fontSize, started.color))) {
        state.SkipWithError("the TeX helper did not render");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(started.renderer.image(repeatedFormula, started.fontSize, started.color));
}
BENCHMARK(BM_EquationFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// A helper of its own, asked for one inline formula at a time and waited for.
class WaitedHelper
{
public:
    WaitedHelper()
    {
        QObject::connect(&m_helper, &TexTypesetter::finished, &m_loop,
                         [this](const TexRequest &, const TexResult &result) {
                             m_typeset = result.outcome == TexResult::Outcome::typeset;
                             m_text = result.text;
                             m_loop.quit();
                         });
    }

    /// Typesets the formula; its SVG, or none when the helper did not typeset it.
    std::optional<QString> typeset(const QString &latex)
    {
        m_helper.typeset({latex, false});
        m_loop.exec();
        return m_typeset ? std::optional<QString>(m_text) : std::nullopt;
    }

private:
    TexHelper m_helper;
    QEventLoop m_loop;
    bool m_typeset = false;
    QString m_text;
};

/// Of the first render: one request's round trip through the running helper (the pipe, JSON and MathJax).
void BM_EquationHelperRoundTrip(benchmark::State &state)
{
    if (skippedWithoutHelper(state))
        return;
    WaitedHelper helper;
    int index = 0;
    if (!helper.typeset(numberedFormula(++index))) {
        state.SkipWithError("the TeX helper did not start");
        return;
    }
    for (auto _ : state) {
        if (!helper.typeset(numberedFormula(++index))) {
            state.SkipWithError("a formula did not typeset");
            return;
        }
    }
}
BENCHMARK(BM_EquationHelperRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Of the first render: drawing the helper's SVG into an image.
void BM_EquationSvgDrawing(benchmark::State &state)
{
    if (skippedWithoutHelper(state))
        return;
    WaitedHelper helper;
    const QString svg = helper.typeset(repeatedFormula).value_or(QString());
    if (svg.isEmpty()) {
        state.SkipWithError("the TeX helper did not typeset");
        return;
    }
    const qreal emPixels = EquationImage::emPixels(14);
    for (auto _ : state)
        benchmark::DoNotOptimize(EquationImage::fromSvg(svg, emPixels, Qt::black));
}
BENCHMARK(BM_EquationSvgDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
