#pragma once

#include "Models/ChartSeries.h"
#include "Models/ChartStyle.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>

/// The pieces a chart drawing is made of: colours, categories, smoothed curves and pie sectors.
namespace ChartMarks {

/// The gap between two pie sectors, in points.
constexpr qreal sectorAngularInset = 1.5;
/// The rounding of a pie sector's corners, in points.
constexpr qreal sectorCornerRadius = 4;

/// The colour of the series at a position of the drawn list: its own colour text when it has one, else the
/// style's palette colour for the position.
QColor seriesColor(const ChartStyle &style, const ChartSeries &series, qsizetype seriesIndex);
/// The colour of a pie sector: the style's palette colour for the point's position in its series.
QColor sectorColor(const ChartStyle &style, qsizetype pointIndex);
/// Whether any series has at least one point.
bool hasDataPoints(const QList<ChartSeries> &data);
/// The point labels of all series, each once, in the order they first appear.
QStringList categoryLabels(const QList<ChartSeries> &data);
/// A smooth curve through the points: centripetal Catmull-Rom (alpha 0.5), sampled with the given number of
/// steps per segment. It passes through every point; fewer than three points give them back unchanged.
QList<QPointF> catmullRomCurve(const QList<QPointF> &points, int samplesPerSegment);
/// The angular spans, in degrees, of the sectors of a pie over the values. Only positive finite values take room;
/// when none does, or their sum overflows, every span is 0.
QList<qreal> sectorSpans(const QList<double> &values);
/// The outline of one pie sector around the centre, starting at an angle measured clockwise from twelve
/// o'clock: kept sectorAngularInset away from its neighbours, its corners rounded by sectorCornerRadius.
/// A sector too thin to hold its rounding is empty; a span of 360 is the whole disc.
QPainterPath pieSectorPath(const QPointF &centre, qreal radius, qreal startDegrees, qreal spanDegrees);

} // namespace ChartMarks
