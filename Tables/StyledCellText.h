#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

class QPainter;
class QRectF;

/// A cell's text as it is drawn: the characters left after the inline markers and the formats of their runs
/// over a base font. Wraps within the width it is given and is never cut short.
struct StyledCellText
{
    QString text;
    QFont font;
    QList<QTextLayout::FormatRange> formats;

    /// The runs of the cell text in the base font: bold, italic (both together bold italic) and a single
    /// underline as the runs' flags say. Text without runs gives an empty text.
    static StyledCellText attributed(const QString &cellText, const QFont &baseFont);
    /// What a cell that is not being edited shows: one blank for an empty content, so that an empty cell keeps the
    /// height of one line; otherwise the attributed text.
    static StyledCellText forCell(const QString &content, const QFont &baseFont);

    /// The height of the text wrapped within the width.
    qreal heightFor(qreal width) const;
    /// Draws the text wrapped within the rectangle's width from its top, placed across it by the alignment, in the
    /// painter's pen colour.
    void paint(QPainter *painter, const QRectF &rect, Qt::Alignment alignment) const;

private:
    void layOut(QTextLayout &layout, qreal width, Qt::Alignment alignment) const;
};
