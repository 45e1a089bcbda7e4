#pragma once

#include "Models/ChartSeries.h"
#include "Models/ChartStyle.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QWidget>

/// The pie of a chart block: one sector per point of a series, in point order clockwise from twelve o'clock,
/// sized by value, coloured from the palette by the point's position (the series' own colour is not used). The
/// disc has no hole and fills the smaller of the view's width and height.
class PieChartView : public QWidget
{
    Q_OBJECT

public:
    PieChartView(const ChartSeries &series, const ChartStyle &style, QWidget *parent = nullptr);

    /// The colour of each sector, in point order.
    const QList<QColor> &sectorColors() const { return m_colors; }
    /// The outline of each sector at the view's current size, in point order; empty for a sector too small to
    /// draw.
    QList<QPainterPath> sectorPaths() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_values;
    QList<QColor> m_colors;
};
