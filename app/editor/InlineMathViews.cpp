/*
 * Shows formulas as images in two steps around a layout of the text. First withRenderedSources
 * makes the sources transparent and as wide as their images; once that styling is laid out,
 * updateViews puts labels over the places it left. Both get their images through imageOf, so the
 * room and the label agree in size. The formula list must be brought up to date with reset or
 * splice before updateViews or placeViews reads it.
 */
#include "app/editor/InlineMathViews.h"

#include "app/editor/FolivoTextView.h"
#include "app/editor/RestyleRange.h"
#include "app/editor/SpanFormats.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
/// The spans with the attributes over the range changed by the patch; spans the range's edges cut are split there.
QList<StyleSpan> patched(const QList<StyleSpan> &spans, TextRange range,
                         const std::function<void(StyleAttributes &)> &patch)
{
    QList<StyleSpan> result;
    for (const StyleSpan &span : spans) {
        // Clamping both ends to the span makes them equal when the range misses it. A span 0 to 10
        // with a range 3 to 7 yields 0 to 3, the patched 3 to 7, and 7 to 10.
        const qint64 start = std::clamp(range.location, span.range.location, span.range.end());
        const qint64 end = std::clamp(range.end(), span.range.location, span.range.end());
        if (start == end) {
            result.append(span);
            continue;
        }
        if (start > span.range.location)
            result.append({{span.range.location, start - span.range.location}, span.attributes});
        StyleSpan inside{{start, end - start}, span.attributes};
        patch(inside.attributes);
        result.append(inside);
        if (end < span.range.end())
            result.append({{end, span.range.end() - end}, span.attributes});
    }
    return result;
}

// Zero stands for no usable image, on which the callers leave the source showing.
qreal imageWidth(const std::optional<QImage> &image)
{
    return image ? image->deviceIndependentSize().width() : 0;
}
} // namespace

InlineMathViews::InlineMathViews(FolivoTextView *view) : QObject(view), m_view(view)
{
}

InlineMathRenderer *InlineMathViews::renderer()
{
    // The pointer clears itself when the renderer is destroyed, so the next use falls back to the
    // shared one.
    if (!m_renderer)
        setRenderer(InlineMathRenderer::shared());
    return m_renderer;
}

void InlineMathViews::setRenderer(InlineMathRenderer *renderer)
{
    // Without this, a replaced renderer would go on announcing its images through this object.
    if (m_renderer)
        disconnect(m_renderer, nullptr, this, nullptr);
    m_renderer = renderer;
    if (m_renderer)
        connect(m_renderer, &InlineMathRenderer::imageReady, this, &InlineMathViews::imageReady);
}

void InlineMathViews::reset(const QList<InlineMath> &formulas)
{
    m_formulas = formulas;
}

void InlineMathViews::splice(const TextEdit &edit, TextRange stretch, const QList<InlineMath> &restyled)
{
    // Only the formulas matter here, so both styled texts go in with empty spans.
    m_formulas = RestyleRange::spliced({{}, m_formulas}, edit, stretch, {{}, restyled}).inlineMath;
}

QList<StyleSpan> InlineMathViews::withRenderedSources(QList<StyleSpan> spans, const QList<InlineMath> &formulas)
{
    // The source is measured in the body font alone, whatever else styles it.
    StyleAttributes body;
    body.font.size = m_view->zoom();
    const FormatBasis basis = FormatBasis::of(m_view->font(), m_view->palette());
    const QFontMetricsF metrics(SpanFormats::charFormat(body, basis).font().resolve(m_view->document()->defaultFont()));
    const QString &text = m_view->documentText();
    for (const InlineMath &formula : formulas) {
        if (formula.onCaretLine)
            continue;
        const qreal width = imageWidth(imageOf(formula));
        if (width <= 0)
            continue;
        const TextRange full = formula.fullRange;
        // With an image 50 wide and a 5-character source 40 wide, the kern is 10 / 4 = 2.5. A
        // narrower image gives a negative kern, which pulls the characters together.
        const qreal sourceWidth = metrics.horizontalAdvance(text.mid(full.location, full.length));
        // The extra advance goes after every character but the last, so the source ends right at the image's end.
        // A formula has at least three characters: two "$" and its TeX.
        const qreal kern = (width - sourceWidth) / qreal(full.length - 1);
        spans = patched(spans, full, [](StyleAttributes &a) { a.foreground = StyleColor::clear; });
        spans = patched(spans, {full.location, full.length - 1}, [kern](StyleAttributes &a) { a.kern = kern; });
    }
    return spans;
}

void InlineMathViews::updateViews()
{
    // Collects the keys that earn a label in this pass; whatever else m_views holds is removed
    // below.
    QSet<QString> shown;
    for (const InlineMath &formula : std::as_const(m_formulas)) {
        if (formula.onCaretLine)
            continue;
        const std::optional<QImage> image = imageOf(formula);
        if (imageWidth(image) <= 0)
            continue;
        // The reference points into the hash, so it must not be used after a later viewFor inserts
        // another entry.
        FormulaView &view = viewFor(formula.key);
        if (view.imageKey != image->cacheKey()) {
            view.label->setPixmap(QPixmap::fromImage(*image));
            const QSizeF size = image->deviceIndependentSize();
            // Rounded up so that a fractional size does not cut off the image's edge.
            view.label->resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
            view.imageKey = image->cacheKey();
        }
        // Done even for an unchanged image, as the line may have moved, and after setPixmap,
        // because place reads the pixmap's height.
        place(view.label, formula.fullRange);
        shown.insert(formula.key);
    }
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        delete it->label;
        it = m_views.erase(it);
    }
}

void InlineMathViews::placeViews()
{
    for (const InlineMath &formula : std::as_const(m_formulas)) {
        // Looks up without inserting, so formulas that show as source get no empty entry.
        if (const auto found = m_views.constFind(formula.key); found != m_views.cend())
            place(found->label, formula.fullRange);
    }
}

QLabel *InlineMathViews::view(const QString &key) const
{
    // An unknown key yields a default FormulaView, whose label is null.
    return m_views.value(key).label;
}

std::optional<QImage> InlineMathViews::imageOf(const InlineMath &formula)
{
    // The zoom is part of the size asked for: a 10 point body at zoom 2 gives 1.2 * 10 * 2 = 24
    // points.
    const qreal fontSize =
        fontSizeFactor * FormatBasis::of(m_view->font(), m_view->palette()).bodyPointSize * m_view->zoom();
    return renderer()->image(formula.latex, fontSize, m_view->palette().color(QPalette::Text));
}

InlineMathViews::FormulaView &InlineMathViews::viewFor(const QString &key)
{
    // Inserts an entry with a null label for a new key, which the next check fills.
    FormulaView &view = m_views[key];
    if (!view.label) {
        view.label = new QLabel(m_view->viewport());
        // Clicks go through to the text, where they place the caret in the source.
        view.label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child made after its parent is on screen stays hidden until shown.
        view.label->show();
    }
    return view;
}

void InlineMathViews::place(QLabel *label, TextRange range) const
{
    const QRectF line = m_view->viewportRectOf(range);
    // For a line at 100 of height 20, an image 16 high lands at 100 + 2 - 2 = 100; one 30 high
    // starts above the line, at 93.
    const qreal top = line.top() + (line.height() - label->pixmap().deviceIndependentSize().height()) * 0.5 - raisedBy;
    label->move(qRound(line.left()), qRound(top));
}
