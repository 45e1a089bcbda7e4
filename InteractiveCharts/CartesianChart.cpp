/*
 * Builds a Qt chart whose horizontal positions are category labels and whose vertical positions
 * are values. make creates the chart and both axes, then lets one MarkBuilder method, picked by
 * chart type, add the series and record in m_range the values they reach. The vertical axis gets
 * its range only after that. Lines and areas also need m_range complete before they smooth a
 * curve, because it sets the scale of the smoothing box.
 */
#include "InteractiveCharts/CartesianChart.h"

#include "InteractiveCharts/ChartMarks.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QHash>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

/// Curves are smoothed in a box of these proportions, close to those of a chart block's plot area, so that the
/// curve's shape follows distances as they are seen.
constexpr qreal curveBoxWidth = 3;
constexpr qreal curveBoxHeight = 2;
constexpr qreal lineWidth = 2;

/// The lowest and highest value the vertical axis must show; it always shows 0.
struct ValueRange
{
    // Both ends start at 0, so values 5 and 9 give 0 to 9, while -3 and -1 give -3 to 0.
    double low = 0;
    double high = 0;

    void include(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

/// One point of a series placed on the axes: its category position and its value.
struct PlacedPoint
{
    // A whole index into the category list, held as qreal because it serves directly as an x
    // coordinate; addBars and addAreas cast it back to index their sums.
    qreal category = 0;
    double value = 0;
};

/// Places a series' points with finite values; a value that is not finite draws no mark.
QList<PlacedPoint> placedPoints(const ChartSeries &series, const QHash<QString, qsizetype> &categoryIndex)
{
    QList<PlacedPoint> placed;
    for (const ChartDataPoint &point : series.dataPoints) {
        // A label absent from the index would land on category 0, the default QHash::value
        // returns, so the index must come from the same data as the series.
        if (std::isfinite(point.value))
            placed.append(PlacedPoint{qreal(categoryIndex.value(point.label)), point.value});
    }
    return placed;
}

/// Builds every mark of one chart and attaches it to the chart and its two axes.
class MarkBuilder
{
public:
    MarkBuilder(const ChartAttachmentModel &model, const QList<ChartSeries> &data, QChart *chart,
                QBarCategoryAxis *categoryAxis, QValueAxis *valueAxis);

    void addBars();
    void addLines();
    void addPoints();
    void addAreas();

    const ValueRange &range() const { return m_range; }

private:
    void attach(QAbstractSeries *series, bool listedInLegend = true);
    /// The curve through the points, smoothed in the box that stands for the plot area.
    QList<QPointF> smoothCurve(const QList<QPointF> &points) const;
    QColor colorOf(qsizetype seriesIndex) const;

    // The model and the series are held by reference and must outlive the builder, which make
    // keeps as a local.
    const ChartAttachmentModel &m_model;
    const QList<ChartSeries> &m_data;
    QChart *m_chart;
    QBarCategoryAxis *m_categoryAxis;
    QValueAxis *m_valueAxis;
    QStringList m_categories;
    QHash<QString, qsizetype> m_categoryIndex;
    ValueRange m_range;
};

MarkBuilder::MarkBuilder(const ChartAttachmentModel &model, const QList<ChartSeries> &data, QChart *chart,
                         QBarCategoryAxis *categoryAxis, QValueAxis *valueAxis)
    : m_model(model)
    , m_data(data)
    , m_chart(chart)
    , m_categoryAxis(categoryAxis)
    , m_valueAxis(valueAxis)
    , m_categories(ChartMarks::categoryLabels(data))
{
    for (qsizetype i = 0; i < m_categories.size(); ++i)
        m_categoryIndex.insert(m_categories.at(i), i);
    // The axis centres category i on x = i, so appending in index order is what lets
    // m_categoryIndex double as the x coordinate.
    m_categoryAxis->append(m_categories);
}

void MarkBuilder::attach(QAbstractSeries *series, bool listedInLegend)
{
    // The order matters: a series can be attached only to axes of the chart it already belongs to,
    // and its legend markers exist only once it has been added.
    m_chart->addSeries(series);
    series->attachAxis(m_categoryAxis);
    series->attachAxis(m_valueAxis);
    if (!listedInLegend) {
        for (QLegendMarker *marker : m_chart->legend()->markers(series))
            marker->setVisible(false);
    }
}

QColor MarkBuilder::colorOf(qsizetype seriesIndex) const
{
    return ChartMarks::seriesColor(m_model.style, m_data.at(seriesIndex), seriesIndex);
}

QList<QPointF> MarkBuilder::smoothCurve(const QList<QPointF> &points) const
{
    // With 4 categories and a range of 0 to 100 the scales are 1 and 0.02, so the point (1, 50) is
    // smoothed at (1, 1). The lower bounds avoid a division by zero for a single category and for
    // values that are all 0.
    const qreal xScale = curveBoxWidth / std::max<qreal>(1, m_categories.size() - 1);
    const qreal yScale = curveBoxHeight / std::max(1e-300, m_range.high - m_range.low);
    QList<QPointF> boxed;
    for (const QPointF &point : points)
        boxed.append(QPointF(point.x() * xScale, point.y() * yScale));
    QList<QPointF> curve = ChartMarks::catmullRomCurve(boxed, CartesianChart::curveSamplesPerSegment);
    // Dividing by the same scales brings the samples back to axis units.
    for (QPointF &point : curve)
        point = QPointF(point.x() / xScale, point.y() / yScale);
    return curve;
}

void MarkBuilder::addBars()
{
    // Bars at one label stack: positive values upwards from 0, negative ones downwards.
    QList<double> above(m_categories.size(), 0);
    QList<double> below(m_categories.size(), 0);
    auto *bars = new QStackedBarSeries;
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        // A bar set matches values to categories by position, so a category without a point keeps
        // a 0 to hold its place.
        QList<qreal> values(m_categories.size(), 0);
        for (const PlacedPoint &point : placedPoints(m_data.at(i), m_categoryIndex)) {
            const qsizetype category = qsizetype(point.category);
            // Points of one series that share a label add up to a single bar.
            values[category] += point.value;
            (point.value >= 0 ? above : below)[category] += point.value;
        }
        auto *set = new QBarSet(m_data.at(i).name);
        set->append(values);
        set->setColor(colorOf(i));
        set->setBorderColor(colorOf(i));
        bars->append(set);
    }
    // The axis must reach the ends of the stacks, not the single values: 3 and 4 with -2 at one
    // label need -2 to 7.
    for (qsizetype category = 0; category < m_categories.size(); ++category) {
        m_range.include(above.at(category));
        m_range.include(below.at(category));
    }
    attach(bars);
}

void MarkBuilder::addLines()
{
    // A separate pass over all series, so that m_range is final before the first curve. Otherwise
    // earlier curves would be smoothed in a differently scaled box from later ones.
    for (const ChartSeries &series : m_data) {
        for (const PlacedPoint &point : placedPoints(series, m_categoryIndex))
            m_range.include(point.value);
    }
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        QList<QPointF> points;
        for (const PlacedPoint &point : placedPoints(m_data.at(i), m_categoryIndex))
            points.append(QPointF(point.category, point.value));
        auto *line = new QLineSeries;
        line->setName(m_data.at(i).name);
        line->append(smoothCurve(points));
        line->setPen(QPen(colorOf(i), lineWidth));
        attach(line);

        // The circles use the data points themselves, not the curve's samples. They are a second
        // Qt series for the same data, so they are left out of the legend, where the line already
        // stands.
        auto *symbols = new QScatterSeries;
        symbols->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        symbols->setMarkerSize(CartesianChart::lineSymbolSize);
        symbols->setColor(colorOf(i));
        symbols->setBorderColor(colorOf(i));
        symbols->append(points);
        attach(symbols, false);
    }
}

void MarkBuilder::addPoints()
{
    // One pass is enough here, as nothing is smoothed and m_range is read only after the loop.
    // Points sharing a label stay separate circles at the same x.
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        auto *points = new QScatterSeries;
        points->setName(m_data.at(i).name);
        points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        points->setMarkerSize(CartesianChart::scatterSymbolSize);
        points->setColor(colorOf(i));
        points->setBorderColor(colorOf(i));
        for (const PlacedPoint &point : placedPoints(m_data.at(i), m_categoryIndex)) {
            points->append(point.category, point.value);
            m_range.include(point.value);
        }
        attach(points);
    }
}

void MarkBuilder::addAreas()
{
    // Each series' band lies on the ones before it at the same label.
    QList<double> stacked(m_categories.size(), 0);
    QList<QList<QPointF>> tops;
    QList<QList<QPointF>> bases;
    for (const ChartSeries &series : m_data) {
        QList<QPointF> top;
        QList<QPointF> base;
        for (const PlacedPoint &point : placedPoints(series, m_categoryIndex)) {
            // A reference, so the total carries over to the next series. The base is taken before
            // adding and the top after: 10 then 5 at one label give bands 0 to 10 and 10 to 15.
            double &total = stacked[qsizetype(point.category)];
            base.append(QPointF(point.category, total));
            total += point.value;
            top.append(QPointF(point.category, total));
            // Each running total counts, not just the last: 10 followed by -4 ends at 6, yet the
            // axis still has to reach 10.
            m_range.include(total);
        }
        tops.append(top);
        bases.append(base);
    }
    // Smoothing waits for this second loop because the first one is still widening m_range.
    for (qsizetype i = 0; i < m_data.size(); ++i) {
        auto *area = new QAreaSeries;
        // Both edges are children of the area and are deleted with it. They are not added to the
        // chart themselves, so they bring no lines or legend entries of their own.
        auto *upper = new QLineSeries(area);
        auto *lower = new QLineSeries(area);
        upper->append(smoothCurve(tops.at(i)));
        lower->append(smoothCurve(bases.at(i)));
        area->setUpperSeries(upper);
        area->setLowerSeries(lower);
        area->setName(m_data.at(i).name);
        QColor fill = colorOf(i);
        fill.setAlphaF(CartesianChart::areaOpacity);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        attach(area);
    }
}

} // namespace

namespace CartesianChart {

QChart *make(const ChartAttachmentModel &model, const QList<ChartSeries> &data)
{
    auto *chart = new QChart;
    chart->setMargins(QMargins());
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    auto *categoryAxis = new QBarCategoryAxis;
    auto *valueAxis = new QValueAxis;
    // The axes join the chart before any marks are built, since attach links each series to them.
    chart->addAxis(categoryAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);

    MarkBuilder marks(model, data, chart, categoryAxis, valueAxis);
    switch (model.chartType) {
    case ChartType::bar:
        marks.addBars();
        break;
    case ChartType::line:
        marks.addLines();
        break;
    case ChartType::scatter:
        marks.addPoints();
        break;
    case ChartType::area:
        marks.addAreas();
        break;
    case ChartType::pie: // drawn by PieChartView
        break;
    }

    const ValueRange &range = marks.range();
    // The range contains 0, so its ends are equal only when both are 0, as with no points or a
    // pie; the axis then runs from 0 to 1.
    valueAxis->setRange(range.low, range.high > range.low ? range.high : range.low + 1);
    // Works from the range just set, so it has to follow it; it widens the ends to round tick
    // values, for example 0 to 97 becomes 0 to 100.
    valueAxis->applyNiceNumbers();
    // A hidden axis still scales the series attached to it, so this changes the labels and not the
    // placement by value.
    categoryAxis->setVisible(model.style.showAxisLabels);
    valueAxis->setVisible(model.style.showAxisLabels);
    chart->legend()->setVisible(model.style.showLegend);
    return chart;
}

} // namespace CartesianChart
