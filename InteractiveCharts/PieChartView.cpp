/*
 * Draws a pie from values and colours copied out of the series at construction; the series itself
 * is not kept. The outlines are worked out afresh from the current size at each paint, so resizing
 * needs no extra step.
 */
#include "InteractiveCharts/PieChartView.h"

#include "InteractiveCharts/ChartMarks.h"

#include <QPainter>

#include <algorithm>

PieChartView::PieChartView(const ChartSeries &series, const ChartStyle &style, QWidget *parent) : QWidget(parent)
{
    for (qsizetype i = 0; i < series.dataPoints.size(); ++i) {
        m_values.append(series.dataPoints.at(i).value);
        m_colors.append(ChartMarks::sectorColor(style, i));
    }
}

QList<QPainterPath> PieChartView::sectorPaths() const
{
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = std::min(width(), height()) / 2.0;
    QList<QPainterPath> paths;
    qreal start = 0;
    // Values 1, 0 and 3 give spans 90, 0 and 270, starting at 0, 90 and 90.
    for (qreal span : ChartMarks::sectorSpans(m_values)) {
        // A value without room still adds an empty path, so that paths and m_colors keep the same
        // indices.
        paths.append(span > 0 ? ChartMarks::pieSectorPath(centre, radius, start, span) : QPainterPath());
        start += span;
    }
    return paths;
}

void PieChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QPainterPath> paths = sectorPaths();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        painter.setBrush(m_colors.at(i));
        painter.drawPath(paths.at(i));
    }
}
