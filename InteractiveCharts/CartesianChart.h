#pragma once

#include "Models/ChartAttachmentModel.h"

#include <QList>

class QChart;

/// Builds the Qt chart of a bar, line, scatter or area chart block.
namespace CartesianChart {

/// Points a curve is sampled with between two neighbouring data points.
constexpr int curveSamplesPerSegment = 12;
/// Diameter of the circles marking the points of a line chart, in points.
constexpr qreal lineSymbolSize = 7;
/// Diameter of the points of a scatter chart, in points: a symbol area of about 50 square points.
constexpr qreal scatterSymbolSize = 8;
/// Opacity of the fill of an area chart.
constexpr qreal areaOpacity = 0.5;

/// The chart for the block's type over the series, in their order: one category per point label on the
/// horizontal axis, the values on the vertical one. Each series is told apart only by its colour. Both axes are
/// shown exactly when the style shows axis labels, the legend exactly when it shows the legend. The caller owns
/// the chart. Pies are drawn by PieChartView; a pie block given here gets the axes alone.
QChart *make(const ChartAttachmentModel &model, const QList<ChartSeries> &data);

} // namespace CartesianChart
