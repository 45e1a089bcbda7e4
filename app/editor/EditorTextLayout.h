#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextOption>

#include <functional>
#include <limits>
#include <vector>

/// The layout of the editor's text: paragraphs one under the other at the page's width, with the paragraph formats
/// the editor sets (left and right margins, first-line indent, fixed or spaced line heights, text direction,
/// margins between paragraphs, background). An edit lays out only the paragraphs it changed: each paragraph's
/// height is kept by its number, and its top is the sum of the heights above it, added up again when first asked
/// for after a change. The paragraphs after an edit are neither visited nor moved; a paragraph's lines are placed at
/// its top when it is drawn or measured. Lines are placed as the document's default layout places them.
///
/// A new text is laid out once, at the width its view will give it: the view tells, for a text of a height, the
/// page's width once its scroll bar has come or gone for that height (setPageWidths), and the page's width that the
/// view then sets is taken without laying the text out again.
///
/// A long text many views high (setViewHeight) is laid out as far as the view needs it: a few paragraphs at the
/// top, then each paragraph when it is drawn, hit or measured, and the rest in slices (layOutSlice),
/// which the view runs in turns of its event loop; around every such layout the view may keep its place
/// (movingWaiting, movedWaiting). Until a paragraph is laid out its height is estimated from its
/// length, scaled by what the first paragraphs' real heights made of their estimates; the document's size is the sum
/// and is reported again as the real heights replace the estimates.
class EditorTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
    Q_PROPERTY(int cursorWidth READ cursorWidth WRITE setCursorWidth)

public:
    explicit EditorTextLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    int cursorWidth() const { return m_cursorWidth; }
    void setCursorWidth(int width) { m_cursorWidth = width; }

    /// The page's width, for a text whose document is that high, once the view has made room for it; none: the
    /// document's page width alone counts.
    using PageWidths = std::function<qreal(qreal documentHeight)>;
    void setPageWidths(PageWidths widths) { m_pageWidths = std::move(widths); }
    /// How many times the whole text was laid out.
    int wholeLayoutCount() const { return m_wholeLayouts; }

    /// The height of the view that shows the text; none: every text is laid out whole at once.
    using ViewHeight = std::function<qreal()>;
    void setViewHeight(ViewHeight height) { m_viewHeight = std::move(height); }
    /// Whether every paragraph has its lines, none waiting for a slice.
    bool isComplete() const { return m_firstPending >= m_paragraphs.size(); }
    /// Lays out the paragraphs still waiting, from the top, until the time is spent (at least one), none that starts
    /// at or after the position; reports the document's new size. Returns whether some still wait.
    bool layOutSlice(qint64 nanoseconds, int beforePosition = std::numeric_limits<int>::max());
    /// Lays out the waiting paragraphs that reach between the two heights; returns whether there were any.
    bool layOutBetween(qreal top, qreal bottom);
    /// The top of the paragraph's place, measured or estimated, without laying it out.
    qreal topOf(int blockNumber) const;
    /// The number of the paragraph at a height, without laying it out.
    int paragraphNumberAt(qreal y) const { return paragraphAt(y); }
    /// Whether the paragraph has its lines; false while its height is estimated.
    bool isLaidOut(int blockNumber) const;

    /// Texts of fewer characters are laid out whole at once.
    static constexpr int partialLayoutFrom = 20'000;
    /// How many views high a text must be estimated for it to be laid out as far as the view needs it.
    static constexpr int partialLayoutViews = 4;
    /// Whether a text that long, in a shown view, may be laid out (and so styled) partly.
    bool mayWait() const;

Q_SIGNALS:
    /// A whole layout left paragraphs to lay out in slices.
    void slicesWaiting();
    /// Waiting paragraphs are about to be laid out, outside drawing, which moves the text below them.
    void movingWaiting();
    /// They are laid out and the new size reported.
    void movedWaiting();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    /// Lengths in 64ths of a pixel, rounded as the document's default layout rounds them.
    using Fixed = qint64;

    /// What the document sets for every paragraph's layout, besides the page's width.
    struct Settings
    {
        qreal margin = 0;
        QFont font;
        QTextOption option;
        bool designMetrics = false;
    };

    struct Paragraph
    {
        /// The space above the paragraph, from the margins between it and the one before.
        Fixed spaceBefore = 0;
        Fixed height = 0;
        /// Whether the height is its lines', or an estimate until the paragraph is laid out.
        bool laidOut = true;
    };

    /// Lays out every paragraph at the page's width, or, for a new text, at the width the view gives its height.
    void layOutAll(bool newText);
    Settings currentSettings() const;
    /// Whether the document's settings are those of the last whole layout.
    bool sameSettings() const;
    /// Lays out every paragraph at the width; stops and returns false as soon as the text is too high for it.
    bool layOutAllAt(qreal width, bool untilTooHigh);
    /// For a long text many views high, estimates every paragraph at the width the view will give it and lays out
    /// the first few, which scale the estimates; returns false, having done nothing, for any other text.
    bool layOutFirstView(bool newText);
    /// The paragraph's height estimated from its length at the page's width, scaled as the first view's were.
    Paragraph estimate(const QTextBlock &block) const;
    /// Lays out a paragraph whose height is estimated; returns whether it was.
    bool layOutWaiting(int number) const;
    /// Lays out a waiting paragraph that is drawn, hit or measured, and reports the new size: at once, or after the
    /// drawing.
    void layOutOnDemand(int number) const;
    /// Lays out the paragraphs from first to last (inclusive) again, which replace `replaced` paragraphs of the
    /// former text at the same place; returns whether the height of that stretch changed.
    bool layOutStretch(const QTextBlock &first, const QTextBlock &last, int replaced);
    Paragraph layOut(const QTextBlock &block) const;
    Fixed spaceBefore(const QTextBlock &block) const;
    qreal dpiScale() const;
    /// The top of each paragraph's lines, summed again after a change.
    const std::vector<Fixed> &tops() const;
    /// Moves the paragraph's lines to its top; returns the paragraph's top.
    qreal place(const QTextBlock &block) const;
    /// The number of the paragraph at a height: the last whose top is at or above it.
    int paragraphAt(qreal y) const;
    void drawParagraph(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                       const QRectF &clip) const;
    int hitTestParagraph(const QTextBlock &block, const QPointF &point, Qt::HitTestAccuracy accuracy,
                         bool *exact) const;
    qreal margin() const;
    /// The width the paragraphs are laid out at.
    qreal pageWidth() const { return m_width; }
    void reportSize();

    // A paragraph waiting for its slice is laid out when it is drawn, hit or measured.
    mutable std::vector<Paragraph> m_paragraphs;
    mutable std::vector<Fixed> m_tops;
    mutable bool m_topsValid = false;
    mutable Fixed m_height = 0;
    /// Every paragraph before this one is laid out.
    mutable size_t m_firstPending = 0;
    mutable bool m_drawing = false;
    mutable bool m_sizeReportQueued = false;
    QSizeF m_reportedSize;
    int m_cursorWidth = 1;
    qreal m_width = 0;
    /// The document's settings when the whole text was last laid out.
    Settings m_settings;
    PageWidths m_pageWidths;
    ViewHeight m_viewHeight;
    /// What the real heights of the first paragraphs made of their estimates, and what the estimates are made of.
    qreal m_estimateScale = 1;
    qreal m_characterWidth = 0;
    qreal m_lineHeight = 0;
    int m_wholeLayouts = 0;
};
