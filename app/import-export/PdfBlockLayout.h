#pragma once

#include <QAbstractTextDocumentLayout>
#include <QList>

/// Lays out one block's text at a fixed width on the PDF writer, line by line, and draws any run of its lines.
/// Paragraph formats give the line spacing (a fixed distance between lines), the space before, the indent of the
/// first line and of the others. An inline formula stands 0.8 of its height above the baseline and 0.2 below.
class PdfBlockLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT

public:
    /// Takes the document over as its layout; call layOut() once its text is in.
    PdfBlockLayout(QTextDocument *document, double width);

    /// Lays out every paragraph of the document at the width.
    void layOut();
    /// The bottom of every line from the top of the text, each line reaching down to the next one's top.
    const QList<double> &lineBottoms() const { return m_lineBottoms; }
    double height() const { return m_lineBottoms.isEmpty() ? 0 : m_lineBottoms.last(); }
    /// Draws the lines from first to one before end, with the top of the first at the point.
    void drawLines(QPainter *painter, QPointF topLeft, qsizetype first, qsizetype end) const;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {m_width, height()}; }
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void resizeInlineObject(QTextInlineObject item, int posInDocument, const QTextFormat &format) override;
    void drawInlineObject(QPainter *painter, const QRectF &rect, QTextInlineObject object, int posInDocument,
                          const QTextFormat &format) override;

private:
    struct Line
    {
        QTextLayout *layout;
        int index;
    };

    double m_width;
    QList<Line> m_lines;
    QList<double> m_lineBottoms;
};
