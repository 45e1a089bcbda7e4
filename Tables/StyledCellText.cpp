/*
 * Turns a cell's marked-up text into plain text plus format ranges, then measures and paints it.
 * The scanner strips the markers and yields runs, which are joined into one string with a range
 * for each formatted run. Measuring and painting share one line-breaking routine, so a height
 * taken for a width fits what is painted at that same width.
 */
#include "Tables/StyledCellText.h"

#include "Tables/MarkdownInlineScanner.h"

#include <QPainter>
#include <QTextLine>
#include <QTextOption>

StyledCellText StyledCellText::attributed(const QString &cellText, const QFont &baseFont)
{
    StyledCellText styled{QString(), baseFont, {}};
    for (const MarkdownInlineScanner::Segment &segment : MarkdownInlineScanner(cellText).scan()) {
        // Taken before the append, so the range starts at this run: "a **b**" gives the text "a b"
        // with bold at start 2, length 1.
        const int start = int(styled.text.size());
        styled.text += segment.text;
        if (!segment.bold && !segment.italic && !segment.underline)
            continue;
        QTextCharFormat format;
        if (segment.bold)
            format.setFontWeight(QFont::Bold);
        if (segment.italic)
            format.setFontItalic(true);
        if (segment.underline)
            format.setFontUnderline(true);
        styled.formats.append(QTextLayout::FormatRange{start, int(segment.text.size()), format});
    }
    return styled;
}

StyledCellText StyledCellText::forCell(const QString &content, const QFont &baseFont)
{
    // One blank gives an empty cell the height of a line, since heightFor() returns 0 for empty
    // text.
    if (content.isEmpty())
        return StyledCellText{QStringLiteral(" "), baseFont, {}};
    return attributed(content, baseFont);
}

void StyledCellText::layOut(QTextLayout &layout, qreal width, Qt::Alignment alignment) const
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // Lines are stacked by hand because QTextLayout does not place them itself.
        y += line.height();
    }
    layout.endLayout();
}

qreal StyledCellText::heightFor(qreal width) const
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    layOut(layout, width, Qt::AlignLeft);
    return layout.boundingRect().height();
}

void StyledCellText::paint(QPainter *painter, const QRectF &rect, Qt::Alignment alignment) const
{
    if (text.isEmpty())
        return;
    QTextLayout layout(text, font);
    layOut(layout, rect.width(), alignment);
    layout.draw(painter, rect.topLeft());
}
