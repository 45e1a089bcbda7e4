#pragma once

#include "Equations/TexTypesetter.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <optional>

/// Renders TeX snippets as inline math (or, for equation blocks, display math) into images at twice the point size, and
/// keeps every image in a cache keyed by the TeX, the font size and the colour (or, for the label colour, the palette's
/// darkness), and the display style.
///
/// The UI thread never waits for a render: typesetting runs in a TexTypesetter and the SVG is drawn on a worker
/// thread. image() returns the cached image at once, or nothing while the work runs; imageReady then tells the callers
/// to ask again, and until then they show the source. TeX the typesetter rejects comes back at once as an image of the
/// source text between its dollar signs. A failure (time limit, crash, no helper, an SVG that cannot be drawn) yields
/// no image and no signal, and is tried again on the next call. Main thread only.
class LaTeXRenderer : public QObject
{
    Q_OBJECT

public:
    /// A renderer that typesets with the typesetter, which it takes over as a child.
    explicit LaTeXRenderer(TexTypesetter *typesetter, QObject *parent = nullptr);

    /// The renderer of the whole process, made on first use with a TexHelper of the default settings; it lives as long
    /// as the application object.
    static LaTeXRenderer *shared();
    /// The shared renderer's image().
    static std::optional<QImage> renderImage(const QString &latex, qreal fontSize, const QColor &color);
    /// The shared renderer's imageWhenReady().
    static QCoro::Task<std::optional<QImage>> renderImageWhenReady(const QString &latex, qreal fontSize,
                                                                   const QColor &color);
    /// Empties the shared renderer's cache.
    static void clearCache();
    /// The shared renderer's cache.
    static const QHash<QString, QImage> &imageCache();

    /// Whether the palette is a dark one: its text is lighter than its base.
    static bool isDark(const QPalette &palette);
    /// The colour a formula is drawn in: for the palette's text (label) colour white on a dark palette and black on a
    /// light one; any other colour as it is.
    static QColor drawingColor(const QColor &color, const QPalette &palette);
    /// The cache key: the TeX, "_", the font size with at least one decimal ("14.0"), then "_dark" or "_light" for the
    /// palette's text colour, or "_explicit_" and the colour as "#aarrggbb" for any other colour; "_display" after it
    /// for display style.
    static QString cacheKey(const QString &latex, qreal fontSize, const QColor &color, const QPalette &palette,
                            bool display = false);

    /// The image of the TeX at the font size in the colour, judged against the application's palette: from the cache,
    /// or the source text at once for rejected TeX; otherwise none, while the work it starts runs (imageReady follows
    /// when it succeeds). Display style sets the TeX as a displayed formula (limits above and below, full-size
    /// fractions), as equation blocks show it.
    std::optional<QImage> image(const QString &latex, qreal fontSize, const QColor &color, bool display = false);
    /// The same image, waiting for the work when needed; none when it fails. For callers that may wait, such as the
    /// PDF export.
    QCoro::Task<std::optional<QImage>> imageWhenReady(QString latex, qreal fontSize, QColor color, bool display = false);
    /// The typesetter's message for TeX it rejected (in either style); none when it typeset it or has not answered yet.
    std::optional<QString> texError(const QString &latex, bool display = false) const;
    /// Whether work for the TeX runs now: typesetting it, or drawing any image of it.
    bool isBusy(const QString &latex) const;
    /// The images rendered so far, by cache key.
    const QHash<QString, QImage> &cache() const { return m_cache; }
    /// Forgets every image and typeset result; drawings still running are dropped when they end.
    void clear();

Q_SIGNALS:
    /// An image of the TeX is ready, or the TeX was rejected: image() now gives an image for the sizes and colours
    /// asked for.
    void imageReady(const QString &latex);

private:
    /// One image to make: its cache key and how to draw it.
    struct Ink
    {
        QString key;
        TexRequest request;
        qreal fontSize = 0;
        /// One em in pixels at the font size, taken on the UI thread from the screen.
        qreal emPixels = 0;
        QColor color;
    };
    /// A coroutine waiting for the work on a TeX to end.
    class WorkEnded;

    Ink inkFor(const TexRequest &request, qreal fontSize, const QColor &color) const;
    std::optional<QImage> prepare(const Ink &ink);
    void draw(const QString &svg, const Ink &ink);
    void keepDrawing(const QString &latex, const QString &key, const QImage &image);
    /// Starts typesetting the request unless its result is here or on its way.
    void request(const TexRequest &request);
    void onFinished(const TexRequest &asked, const TexResult &result);
    void wakeWaiting(const QString &latex);

    TexTypesetter *m_typesetter;
    QHash<QString, QImage> m_cache;
    /// Typeset and rejected TeX, by source and style; failures are not kept.
    QHash<TexRequest, TexResult> m_results;
    /// The TeX being typeset, with the images asked for meanwhile.
    QHash<TexRequest, QList<Ink>> m_pending;
    /// The cache keys being drawn, with their TeX.
    QHash<QString, QString> m_drawing;
    /// Raised by clear(), so that drawings started before it are dropped.
    quint64 m_generation = 0;
    QHash<QString, QList<std::coroutine_handle<>>> m_waiting;
};
