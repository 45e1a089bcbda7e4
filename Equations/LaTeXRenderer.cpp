/*
 * Turns TeX into images in two steps: the typesetter makes an SVG for a TeX and style, then a
 * worker thread draws it in one size and colour. image() does not wait: it answers from the cache,
 * draws rejected TeX at once, or starts the missing step and returns nothing. onFinished starts
 * the drawings asked for meanwhile, and keepDrawing caches each result and emits imageReady.
 * Coroutines in imageWhenReady sleep in m_waiting and are resumed after either step. The worker
 * gets copies only, so the shared state stays on the renderer's thread.
 */
#include "Equations/LaTeXRenderer.h"

#include "Equations/EquationImage.h"
#include "Equations/TexHelper.h"
#include "Models/NumberText.h"

#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>

/// Suspends a coroutine until the work on a TeX ends (typesetting or a drawing, with or without an image). The waiting
/// coroutine is resumed by the renderer, and never if the renderer is destroyed first.
class LaTeXRenderer::WorkEnded
{
public:
    WorkEnded(LaTeXRenderer *renderer, QString latex) : m_renderer(renderer), m_latex(std::move(latex)) {}

    // With no work under way the coroutine goes straight on; nothing would come to resume it.
    bool await_ready() const { return !m_renderer->isBusy(m_latex); }
    void await_suspend(std::coroutine_handle<> waiting) { m_renderer->m_waiting[m_latex].append(waiting); }
    void await_resume() const {}

private:
    LaTeXRenderer *m_renderer;
    QString m_latex;
};

LaTeXRenderer::LaTeXRenderer(TexTypesetter *typesetter, QObject *parent) : QObject(parent), m_typesetter(typesetter)
{
    // The renderer takes ownership, so the typesetter is destroyed with it.
    m_typesetter->setParent(this);
    connect(m_typesetter, &TexTypesetter::finished, this, &LaTeXRenderer::onFinished);
}

LaTeXRenderer *LaTeXRenderer::shared()
{
    // The pointer turns null when the application object destroys the renderer, so a later call
    // makes a new one instead of returning a dangling pointer.
    static QPointer<LaTeXRenderer> renderer;
    if (!renderer)
        renderer = new LaTeXRenderer(new TexHelper(), QCoreApplication::instance());
    return renderer;
}

std::optional<QImage> LaTeXRenderer::renderImage(const QString &latex, qreal fontSize, const QColor &color)
{
    return shared()->image(latex, fontSize, color);
}

QCoro::Task<std::optional<QImage>> LaTeXRenderer::renderImageWhenReady(const QString &latex, qreal fontSize,
                                                                       const QColor &color)
{
    // Not a coroutine itself: imageWhenReady takes its arguments by value, so they outlive the
    // caller's references while it is suspended.
    return shared()->imageWhenReady(latex, fontSize, color);
}

void LaTeXRenderer::clearCache()
{
    shared()->clear();
}

const QHash<QString, QImage> &LaTeXRenderer::imageCache()
{
    return shared()->cache();
}

bool LaTeXRenderer::isDark(const QPalette &palette)
{
    return palette.color(QPalette::Text).lightness() > palette.color(QPalette::Base).lightness();
}

QColor LaTeXRenderer::drawingColor(const QColor &color, const QPalette &palette)
{
    // This must be the same test as in cacheKey: the light and dark keys hold only black and white
    // drawings, and other colours carry their own name in the key.
    if (color != palette.color(QPalette::Text))
        return color;
    return isDark(palette) ? QColor(Qt::white) : QColor(Qt::black);
}

QString LaTeXRenderer::cacheKey(const QString &latex, qreal fontSize, const QColor &color, const QPalette &palette,
                                bool display)
{
    const QString prefix = latex + u'_' + floatText(fontSize);
    const QString style = display ? QStringLiteral("_display") : QString();
    // Opaque red adds "_explicit_#ffff0000", while the palette's text colour adds only "_light" or
    // "_dark". Both variants can thus stay cached across a change of theme.
    if (color != palette.color(QPalette::Text))
        return prefix + QStringLiteral("_explicit_") + color.name(QColor::HexArgb) + style;
    return prefix + (isDark(palette) ? QStringLiteral("_dark") : QStringLiteral("_light")) + style;
}

std::optional<QImage> LaTeXRenderer::image(const QString &latex, qreal fontSize, const QColor &color, bool display)
{
    const Ink ink = inkFor({latex, display}, fontSize, color);
    if (const auto cached = m_cache.constFind(ink.key); cached != m_cache.cend())
        return *cached;
    return prepare(ink);
}

QCoro::Task<std::optional<QImage>> LaTeXRenderer::imageWhenReady(QString latex, qreal fontSize, QColor color,
                                                                 bool display)
{
    if (std::optional<QImage> ready = image(latex, fontSize, color, display))
        co_return ready;
    // Typesetting first, then the drawing that its result starts.
    while (isBusy(latex))
        co_await WorkEnded(this, latex);
    // Worked out again, as the application's palette may have changed during the wait.
    const Ink ink = inkFor({latex, display}, fontSize, color);
    if (const auto cached = m_cache.constFind(ink.key); cached != m_cache.cend())
        co_return *cached;
    // A rejection puts no image in the cache by itself; prepare draws the source here.
    if (texError(latex, display))
        co_return prepare(ink);
    co_return std::nullopt;
}

void LaTeXRenderer::request(const TexRequest &request)
{
    if (m_results.contains(request) || m_pending.contains(request))
        return;
    // The entry goes in before the typesetter is called, because onFinished ignores answers to
    // requests that are not pending.
    m_pending.insert(request, {});
    m_typesetter->typeset(request);
}

std::optional<QString> LaTeXRenderer::texError(const QString &latex, bool display) const
{
    // TeX that does not parse is rejected in either style, so a rejection in the other one counts as well.
    for (const bool style : {display, !display}) {
        // The asked style comes first, so its own message is preferred.
        const auto found = m_results.constFind({latex, style});
        if (found != m_results.cend() && found->outcome == TexResult::Outcome::texError)
            return found->text;
    }
    return std::nullopt;
}

bool LaTeXRenderer::isBusy(const QString &latex) const
{
    if (m_pending.contains({latex, false}) || m_pending.contains({latex, true}))
        return true;
    // Counts drawings of this TeX in any size, colour or style, so a waiter may be woken by work
    // other than its own.
    return std::any_of(m_drawing.cbegin(), m_drawing.cend(), [&](const QString &drawn) { return drawn == latex; });
}

void LaTeXRenderer::clear()
{
    m_cache.clear();
    m_results.clear();
    // Forgetting the running drawings lets the same keys be started afresh, and the new generation
    // makes their late results be dropped. Pending typesetting is kept, and its answer is still
    // used.
    m_drawing.clear();
    ++m_generation;
}

LaTeXRenderer::Ink LaTeXRenderer::inkFor(const TexRequest &request, qreal fontSize, const QColor &color) const
{
    // Palette and screen are read here, on the calling thread, so that the worker needs only plain
    // values.
    const QPalette palette = QGuiApplication::palette();
    return {cacheKey(request.tex, fontSize, color, palette, request.display), request, fontSize,
            EquationImage::emPixels(fontSize), drawingColor(color, palette)};
}

std::optional<QImage> LaTeXRenderer::prepare(const Ink &ink)
{
    const auto result = m_results.constFind(ink.request);
    if (result == m_results.cend()) {
        request(ink.request);
        // Requests for the same key share one entry: three views of one formula in the same size
        // and colour lead to one drawing, and a second size adds another.
        QList<Ink> &wanted = m_pending[ink.request];
        const bool known = std::any_of(wanted.cbegin(), wanted.cend(), [&](const Ink &w) { return w.key == ink.key; });
        if (!known)
            wanted.append(ink);
        return std::nullopt;
    }
    // The SVG is known and only this size or colour is missing, so the typesetter is not asked
    // again.
    if (result->outcome == TexResult::Outcome::typeset) {
        draw(result->text, ink);
        return std::nullopt;
    }
    // Rejected TeX shows as its source, as it stands in the text: one short line, drawn at once.
    const QImage source = EquationImage::ofText(u'$' + ink.request.tex + u'$', ink.fontSize, ink.color);
    if (source.isNull())
        return std::nullopt;
    m_cache.insert(ink.key, source);
    return source;
}

void LaTeXRenderer::draw(const QString &svg, const Ink &ink)
{
    if (m_drawing.contains(ink.key))
        return;
    const QString latex = ink.request.tex;
    m_drawing.insert(ink.key, latex);
    const quint64 generation = m_generation;
    QtConcurrent::run([svg, emPixels = ink.emPixels, color = ink.color] {
        return EquationImage::fromSvg(svg, emPixels, color);
    }).then(this, [this, latex, key = ink.key, generation](const QImage &image) {
        // A drawing that ends before the continuation is attached would run it within this call; the result is
        // always taken on a later turn of the event loop instead.
        const auto take = [this, latex, key, generation, image] {
            // A drawing started before clear() is dropped, but whoever waits for it is told that it ended.
            if (generation == m_generation)
                keepDrawing(latex, key, image);
            wakeWaiting(latex);
        };
        // A queued call is discarded if the renderer is destroyed first, so it cannot run on a
        // dead object.
        QMetaObject::invokeMethod(this, take, Qt::QueuedConnection);
    });
}

void LaTeXRenderer::keepDrawing(const QString &latex, const QString &key, const QImage &image)
{
    // Removed before the signal and the wake-up, so that isBusy no longer counts this drawing when
    // listeners and waiters look.
    m_drawing.remove(key);
    // No signal for a failed drawing: a view would answer it by asking again, which would start
    // the same drawing over and over.
    if (image.isNull())
        return;
    m_cache.insert(key, image);
    Q_EMIT imageReady(latex);
}

void LaTeXRenderer::onFinished(const TexRequest &asked, const TexResult &result)
{
    if (!m_pending.contains(asked))
        return;
    const QList<Ink> wanted = m_pending.take(asked);
    // A failure is not stored, so the next call of image() asks the typesetter again.
    if (result.outcome != TexResult::Outcome::failed) {
        m_results.insert(asked, result);
        if (result.outcome == TexResult::Outcome::typeset) {
            for (const Ink &ink : wanted)
                draw(result.text, ink);
        } else {
            Q_EMIT imageReady(asked.tex);
        }
    }
    // Comes after the drawings have started: woken coroutines then see that the TeX is still busy
    // and wait once more, instead of returning without an image.
    wakeWaiting(asked.tex);
}

void LaTeXRenderer::wakeWaiting(const QString &latex)
{
    // The list is taken out first, because a resumed coroutine may suspend again and add itself to
    // m_waiting during the loop.
    const QList<std::coroutine_handle<>> waiting = m_waiting.take(latex);
    for (const std::coroutine_handle<> &handle : waiting)
        handle.resume();
}
