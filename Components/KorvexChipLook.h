#pragma once

#include <QColor>

class QPainter;
class QPalette;
class QRectF;

/// Draws a choice chip's capsule into the rectangle and gives the colour of what lies on it. Selected: white in
/// the dark appearance, black in the light one, no border, the opposite colour on it. Not selected: white at 6 %
/// or black at 3 %, a 1-point border of white at 20 % or black at 10 % inside the edge, the palette's text colour.
QColor korvexPaintChip(QPainter &painter, const QRectF &rect, bool selected, const QPalette &palette);
