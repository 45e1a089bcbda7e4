/*
 * Turns a filled document into a list of lines and a matching list of their bottoms, then draws
 * any range of them. layOut() must run after the text is in and before any drawing, since
 * drawLines() reads both lists by the same index. Qt calls resizeInlineObject() while lines are
 * being formed and drawInlineObject() while they are painted, so a formula's size feeds into the
 * line heights.
 */
#include "app/import-export/PdfBlockLayout.h"

#include "app/import-export/PdfStyledText.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

constexpr double formulaAscent = 0.8;

// The image travels in the character format itself; a format without the property gives a null
// image.
QImage formulaImage(const QTextFormat &format)
{
    return format.property(PdfStyledText::equationImageProperty).value<QImage>();
}

} // namespace

PdfBlockLayout::PdfBlockLayout(QTextDocument *document, double width)
    : QAbstractTextDocumentLayout(document)
    , m_width(width)
{
    document->setDocumentMargin(0);
    document->setTextWidth(width);
    // The document owns the layout from here on and deletes it, so a pointer to the layout is good
    // only while the document lives.
    document->setDocumentLayout(this);
}

void PdfBlockLayout::layOut()
{
    m_lines.clear();
    m_lineBottoms.clear();
    double y = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const double spacing =
            format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
        y += format.topMargin();
        QTextLayout *layout = block.layout();
        // Blocks all sit at the origin because each line's own position carries its full distance
        // from the top of the text.
        layout->setPosition(QPointF(0, 0));
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // The text indent is relative to the left margin: a margin of 24 with an indent of -12
            // starts the first line at 12 and the rest at 24.
            const double indent = format.leftMargin() + (line.lineNumber() == 0 ? format.textIndent() : 0);
            line.setLineWidth(std::max(1.0, m_width - indent));
            if (line.lineNumber() > 0)
                y += spacing;
            line.setPosition(QPointF(indent, y));
            // Each line's run of space reaches down to where the next line of its paragraph starts.
            if (line.lineNumber() > 0)
                m_lineBottoms.append(y);
            else if (!m_lines.isEmpty())
                m_lineBottoms.append(y - format.topMargin());
            m_lines.append({layout, line.lineNumber()});
            y += line.height();
        }
        layout->endLayout();
    }
    if (!m_lines.isEmpty())
        m_lineBottoms.append(y);
}

void PdfBlockLayout::drawLines(QPainter *painter, QPointF topLeft, qsizetype first, qsizetype end) const
{
    // Subtracting the bottom of the line before brings the first drawn line up to the point; first
    // must not exceed the number of lines.
    const double offset = first == 0 ? 0 : m_lineBottoms[first - 1];
    for (qsizetype i = first; i < end && i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        // QTextLine::draw places the line at its own position (its indent and its top in the text) from the point.
        line.layout->lineAt(line.index).draw(painter, QPointF(topLeft.x(), topLeft.y() - offset));
    }
}

void PdfBlockLayout::draw(QPainter *painter, const PaintContext &)
{
    drawLines(painter, QPointF(0, 0), 0, m_lines.size());
}

int PdfBlockLayout::hitTest(const QPointF &, Qt::HitTestAccuracy) const
{
    return -1;
}

QRectF PdfBlockLayout::frameBoundingRect(QTextFrame *) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF PdfBlockLayout::blockBoundingRect(const QTextBlock &) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

void PdfBlockLayout::documentChanged(int, int, int)
{
    // The text is laid out once it is complete, by layOut().
}

void PdfBlockLayout::resizeInlineObject(QTextInlineObject item, int, const QTextFormat &format)
{
    // The size allows for the device pixel ratio: 80 by 40 pixels at ratio 2 take 40 by 20, with
    // 16 above the baseline and 4 below.
    const QSizeF size = formulaImage(format).deviceIndependentSize();
    item.setWidth(size.width());
    item.setAscent(formulaAscent * size.height());
    item.setDescent((1 - formulaAscent) * size.height());
}

void PdfBlockLayout::drawInlineObject(QPainter *painter, const QRectF &rect, QTextInlineObject, int,
                                      const QTextFormat &format)
{
    painter->drawImage(rect, formulaImage(format));
}
