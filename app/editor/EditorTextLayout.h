#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextOption>

#include <functional>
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
    };

    /// Lays out every paragraph at the page's width, or, for a new text, at the width the view gives its height.
    void layOutAll(bool newText);
    Settings currentSettings() const;
    /// Whether the document's settings are those of the last whole layout.
    bool sameSettings() const;
    /// Lays out every paragraph at the width; stops and returns false as soon as the text is too high for it.
    bool layOutAllAt(qreal width, bool untilTooHigh);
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

    std::vector<Paragraph> m_paragraphs;
    mutable std::vector<Fixed> m_tops;
    mutable bool m_topsValid = false;
    Fixed m_height = 0;
    QSizeF m_reportedSize;
    int m_cursorWidth = 1;
    qreal m_width = 0;
    /// The document's settings when the whole text was last laid out.
    Settings m_settings;
    PageWidths m_pageWidths;
    int m_wholeLayouts = 0;
};
