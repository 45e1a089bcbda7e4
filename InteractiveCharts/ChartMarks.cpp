#include "InteractiveCharts/ChartMarks.h"

#include <QLineF>
#include <QPainterPathStroker>
#include <QRectF>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal fullCircle = 360;
/// Distances below this count as no distance, so that repeated points do not divide by zero.
constexpr qreal epsilon = 1e-12;

qreal radians(qreal degrees)
{
    return degrees * M_PI / 180;
}

/// The unit direction at an angle measured clockwise from twelve o'clock, on a screen whose y grows downwards.
QPointF direction(qreal degrees)
{
    return QPointF(std::sin(radians(degrees)), -std::cos(radians(degrees)));
}

QRectF circleBox(const QPointF &centre, qreal radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

/// One cubic segment of the curve, from p1 to p2, shaped by their neighbours p0 and p3.
QList<QPointF> curveSegment(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3, int samples)
{
    // Knot distances raised to alpha (0.5) and to 2 alpha.
    const qreal l01 = QLineF(p0, p1).length();
    const qreal l12 = QLineF(p1, p2).length();
    const qreal l23 = QLineF(p2, p3).length();
    const qreal l01a = std::sqrt(l01), l12a = std::sqrt(l12), l23a = std::sqrt(l23);
    QPointF c1 = p1;
    QPointF c2 = p2;
    if (l01a > epsilon) {
        const qreal a = 2 * l01 + 3 * l01a * l12a + l12;
        const qreal n = 3 * l01a * (l01a + l12a);
        c1 = (p1 * a - p0 * l12 + p2 * l01) / n;
    }
    if (l23a > epsilon) {
        const qreal b = 2 * l23 + 3 * l23a * l12a + l12;
        const qreal m = 3 * l23a * (l23a + l12a);
        c2 = (p2 * b + p1 * l23 - p3 * l12) / m;
    }
    QList<QPointF> points;
    for (int step = 1; step <= samples; ++step) {
        const qreal t = qreal(step) / samples;
        const qreal u = 1 - t;
        points.append(p1 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p2 * (t * t * t));
    }
    return points;
}

/// The sector shrunk by the rounding and the half inset on its straight edges and by the rounding on its arc;
/// widening it again by the rounding gives the rounded sector.
QPainterPath erodedSector(const QPointF &centre, qreal radius, qreal start, qreal span)
{
    const qreal edgeDistance = ChartMarks::sectorAngularInset / 2 + ChartMarks::sectorCornerRadius;
    const qreal arcRadius = radius - ChartMarks::sectorCornerRadius;
    if (arcRadius <= edgeDistance)
        return {};
    // How far along the arc the shifted edges meet it.
    const qreal edgeAngle = std::asin(edgeDistance / arcRadius) * 180 / M_PI;
    const qreal arcSpan = span - 2 * edgeAngle;
    if (arcSpan <= 0)
        return {};
    const qreal end = start + span;
    QPainterPath path;
    if (span <= fullCircle / 2) {
        // The two shifted edges meet on the bisector.
        const qreal apexDistance = edgeDistance / std::sin(radians(span / 2));
        path.moveTo(centre + direction(start + span / 2) * apexDistance);
    } else {
        // A reflex sector: the shifted edges are joined round the centre, on the far side from the gap.
        path.moveTo(centre + direction(start + 90) * edgeDistance);
    }
    path.lineTo(centre + direction(start + edgeAngle) * arcRadius);
    path.arcTo(circleBox(centre, arcRadius), 90 - (start + edgeAngle), -arcSpan);
    if (span > fullCircle / 2) {
        path.lineTo(centre + direction(end - 90) * edgeDistance);
        path.arcTo(circleBox(centre, edgeDistance), 180 - end, span - fullCircle / 2);
    }
    path.closeSubpath();
    return path;
}

} // namespace

namespace ChartMarks {

QColor seriesColor(const ChartStyle &style, const ChartSeries &series, qsizetype seriesIndex)
{
    return colorFromHex(series.color.value_or(style.color(seriesIndex)));
}

QColor sectorColor(const ChartStyle &style, qsizetype pointIndex)
{
    return colorFromHex(style.color(pointIndex));
}

bool hasDataPoints(const QList<ChartSeries> &data)
{
    return std::any_of(data.cbegin(), data.cend(),
                       [](const ChartSeries &series) { return !series.dataPoints.isEmpty(); });
}

QStringList categoryLabels(const QList<ChartSeries> &data)
{
    QStringList labels;
    QSet<QString> seen;
    for (const ChartSeries &series : data) {
        for (const ChartDataPoint &point : series.dataPoints) {
            if (!seen.contains(point.label)) {
                seen.insert(point.label);
                labels.append(point.label);
            }
        }
    }
    return labels;
}

QList<QPointF> catmullRomCurve(const QList<QPointF> &points, int samplesPerSegment)
{
    if (points.size() < 3 || samplesPerSegment < 1)
        return points;
    QList<QPointF> curve{points.first()};
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF &before = points.at(i > 0 ? i - 1 : i);
        const QPointF &after = points.at(i + 2 < points.size() ? i + 2 : i + 1);
        curve.append(curveSegment(before, points.at(i), points.at(i + 1), after, samplesPerSegment));
    }
    return curve;
}

QList<qreal> sectorSpans(const QList<double> &values)
{
    const auto takesRoom = [](double value) { return value > 0 && std::isfinite(value); };
    double total = 0;
    for (double value : values) {
        if (takesRoom(value))
            total += value;
    }
    QList<qreal> spans;
    for (double value : values)
        spans.append(takesRoom(value) && std::isfinite(total) ? fullCircle * value / total : 0);
    return spans;
}

QPainterPath pieSectorPath(const QPointF &centre, qreal radius, qreal startDegrees, qreal spanDegrees)
{
    QPainterPath path;
    if (spanDegrees >= fullCircle) {
        path.addEllipse(centre, radius, radius);
        return path;
    }
    const QPainterPath eroded = erodedSector(centre, radius, startDegrees, spanDegrees);
    if (eroded.isEmpty())
        return path;
    QPainterPathStroker widening;
    widening.setWidth(2 * sectorCornerRadius);
    widening.setJoinStyle(Qt::RoundJoin);
    widening.setCapStyle(Qt::RoundCap);
    return eroded.united(widening.createStroke(eroded));
}

} // namespace ChartMarks
