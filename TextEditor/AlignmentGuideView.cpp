/*
 * Paints the guide list it was last given as lines spanning the whole view, leaving everything
 * else see-through; setGuides replaces the list and schedules the repaint.
 */
#include "TextEditor/AlignmentGuideView.h"

#include <QPainter>

#include <utility>

AlignmentGuideView::AlignmentGuideView(QWidget *parent) : QWidget(parent)
{
    // The layer covers the text view, so without this it would take the clicks meant for the text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void AlignmentGuideView::setGuides(QList<AlignmentGuide> guides)
{
    m_guides = std::move(guides);
    update();
}

void AlignmentGuideView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(0, 122, 255), 1));
    for (const AlignmentGuide &guide : m_guides) {
        if (guide.orientation == AlignmentGuide::Orientation::vertical)
            painter.drawLine(QPointF(guide.position, 0), QPointF(guide.position, height()));
        else
            painter.drawLine(QPointF(0, guide.position), QPointF(width(), guide.position));
    }
}
