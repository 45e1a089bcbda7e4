#pragma once

#include "app/editor/InlineMathRenderer.h"
#include "app/editor/StyleSpan.h"
#include "app/editor/TextEdit.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class FolivoTextView;
class QLabel;

/// The inline formulas of the editor's text view and the views that draw them. Off the caret's line a formula whose
/// image is at hand is drawn by a view laid over its source, and the source is made invisible and exactly as wide as
/// the image, so that the text after it makes room. On the caret's line, or while there is no image, the source
/// shows. Views are kept across passes by the formula's key (its location and length): text typed before a formula
/// gives it a new key and so a new view.
class InlineMathViews : public QObject
{
    Q_OBJECT

public:
    /// The size of the rendered formulas relative to the body text.
    static constexpr qreal fontSizeFactor = 1.2;
    /// How far a view is raised above the middle of its line, in points.
    static constexpr qreal raisedBy = 2;

    /// The formulas of the text view, whose viewport holds their views.
    explicit InlineMathViews(FolivoTextView *view);

    /// Takes the images from the renderer from now on; the caller keeps it alive as long as it is set.
    void setRenderer(InlineMathRenderer *renderer);

    /// The formulas of the whole text, in text order.
    const QList<InlineMath> &formulas() const { return m_formulas; }
    /// Takes the formulas of a whole new styling of the text.
    void reset(const QList<InlineMath> &formulas);
    /// Takes the formulas of a restyled stretch; those outside it are kept, moved by the edit made since the last
    /// styling (none for a caret move).
    void splice(const TextEdit &edit, TextRange stretch, const QList<InlineMath> &restyled);

    /// The spans with the source of each of the formulas that shows as an image made invisible and stretched to the
    /// image's width.
    QList<StyleSpan> withRenderedSources(QList<StyleSpan> spans, const QList<InlineMath> &formulas);
    /// Gives every formula off the caret's line that has an image a view showing it, and removes the other views.
    /// Runs once the text's layout holds the styling.
    void updateViews();
    /// Moves the views over their formulas again, after the text was laid out anew. (Scrolling moves them along with
    /// the viewport that holds them.)
    void placeViews();

    /// The view of the formula with the key; none when that formula shows as source.
    QLabel *view(const QString &key) const;

Q_SIGNALS:
    /// An image of the TeX is ready: the formulas that hold it show it once they are restyled.
    void imageReady(const QString &latex);

private:
    struct FormulaView
    {
        QLabel *label = nullptr;
        /// The cache key of the image shown, so that an unchanged image is not handed over again.
        qint64 imageKey = 0;
    };

    /// The renderer the images come from; the shared one until another is set.
    InlineMathRenderer *renderer();
    std::optional<QImage> imageOf(const InlineMath &formula);
    FormulaView &viewFor(const QString &key);
    void place(QLabel *label, TextRange range) const;

    FolivoTextView *m_view;
    QPointer<InlineMathRenderer> m_renderer;
    QList<InlineMath> m_formulas;
    QHash<QString, FormulaView> m_views;
};
