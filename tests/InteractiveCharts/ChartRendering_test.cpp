/*
 * Checks how charts are drawn, on two levels. The view tests build a ChartContainerView from a
 * chart model and a list of series, then inspect the Qt Charts objects, labels and child widgets
 * it created; the ChartMarks tests call the colour, category, curve and sector calculations
 * directly with small hand-checked inputs. The model carries type, title and style but the points
 * come in separately, which is why nearly every view test pairs chartOf with seriesOf. Where a
 * rule has several cases, they sit in a table of rows, each named or traced so that a failure
 * points to its row.
 */
#include "InteractiveCharts/ChartContainerView.h"

#include "InteractiveCharts/ChartMarks.h"
#include "InteractiveCharts/PieChartView.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QBarSet>
#include <QChart>
#include <QCoreApplication>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedBarSeries>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Leaving out the colour stores nullopt, which makes the series take its colour from the palette
// by position; passing text makes it use that text instead.
ChartSeries seriesOf(const QString &name, const QList<std::pair<QString, double>> &points,
                     std::optional<QString> color = std::nullopt)
{
    ChartSeries series{Uuid::random(), name, {}, std::move(color)};
    for (const auto &[label, value] : points)
        series.dataPoints.append(ChartDataPoint{Uuid::random(), label, value});
    return series;
}

// Type and title are replaced while everything else, the style included, stays as the sample has
// it. The view tests that expect #FF6B6B as the first colour therefore depend on the sample's
// palette.
ChartAttachmentModel chartOf(ChartType type, std::optional<QString> title = QStringLiteral("Title"))
{
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    chart.chartType = type;
    chart.title = std::move(title);
    return chart;
}

// A series that exists but holds no points is a different case from an empty series list, and both
// have to lead to the empty state.
const ChartSeries noPoints = seriesOf("Empty", {});
const ChartSeries twoPoints = seriesOf("Two", {{"a", 1}, {"b", 2}});

// ---- What is shown ----

struct ContentRow
{
    const char *name;
    ChartType type;
    QList<ChartSeries> data;
    ChartContainerView::Content content;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ContentRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartContent : public ::testing::TestWithParam<ContentRow>
{
};

TEST_P(ChartContent, ShowsTheChartOnlyWhenSomeSeriesHasAPoint)
{
    const ContentRow &row = GetParam();
    const ChartContainerView view(chartOf(row.type), row.data);
    // The reported content and the three lookups below must agree: the one matching part exists
    // and the other two are absent.
    EXPECT_EQ(view.content(), row.content);
    EXPECT_EQ(view.chart() != nullptr, row.content == ChartContainerView::Content::cartesianChart);
    EXPECT_EQ(view.pieChart() != nullptr, row.content == ChartContainerView::Content::pieChart);
    // The empty state is found by its object name, so renaming that widget in the view breaks this
    // lookup.
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("emptyState")) != nullptr,
              row.content == ChartContainerView::Content::emptyState);
    ASSERT_NE(view.titleLabel(), nullptr) << "the title line stays above the empty state too";
}

using Content = ChartContainerView::Content;

// The row name becomes part of the test name, and GoogleTest accepts only letters, digits and
// underscores there and wants each name unique. In the last row the second series has points, so
// the pie is chosen although its first series is empty.
INSTANTIATE_TEST_SUITE_P(
    ChartContainerView, ChartContent,
    ::testing::Values(
        ContentRow{"noSeriesBar", ChartType::bar, {}, Content::emptyState},
        ContentRow{"noSeriesPie", ChartType::pie, {}, Content::emptyState},
        ContentRow{"seriesWithoutPointsLine", ChartType::line, {noPoints, noPoints}, Content::emptyState},
        ContentRow{"seriesWithoutPointsPie", ChartType::pie, {noPoints}, Content::emptyState},
        ContentRow{"bar", ChartType::bar, {noPoints, twoPoints}, Content::cartesianChart},
        ContentRow{"line", ChartType::line, {twoPoints}, Content::cartesianChart},
        ContentRow{"scatter", ChartType::scatter, {twoPoints}, Content::cartesianChart},
        ContentRow{"area", ChartType::area, {twoPoints}, Content::cartesianChart},
        ContentRow{"pieWhoseFirstSeriesIsEmpty", ChartType::pie, {noPoints, twoPoints}, Content::pieChart}),
    [](const auto &info) { return std::string(info.param.name); });

// Absent and empty titles both leave no label at all. Two spaces count as a title, so the text
// must not be trimmed before the check.
TEST(ChartContainerView, TheTitleLineShowsANonEmptyTitleVerbatim)
{
    const struct
    {
        const char *name;
        std::optional<QString> title;
        bool shown;
    } rows[] = {{"absent", std::nullopt, false},
                {"empty", QString(), false},
                {"markup stays text", QStringLiteral("<b>Sales</b> & more"), true},
                {"spaces", QStringLiteral("  "), true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ChartContainerView view(chartOf(ChartType::bar, row.title), {twoPoints});
        // A fatal check, because the label is dereferenced next when the row expects one.
        ASSERT_EQ(view.titleLabel() != nullptr, row.shown);
        if (row.shown) {
            EXPECT_EQ(view.titleLabel()->text(), *row.title);
            // QLabel guesses the format by default and would turn the markup row into bold text;
            // plain text keeps the tags as typed.
            EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);
        }
    }
}

// The second series has points, which is enough for the container to pick the pie, but the pie
// draws the first series only and that one is empty.
TEST(ChartContainerView, AnEmptyPieDrawsNoSectors)
{
    const ChartContainerView view(chartOf(ChartType::pie), {noPoints, twoPoints});
    ASSERT_NE(view.pieChart(), nullptr);
    EXPECT_TRUE(view.pieChart()->sectorPaths().isEmpty());
}

// ---- Colours ----

TEST(ChartContainerView, BarsTakeTheSeriesColourWhileSectorsTakeSuccessivePaletteColours)
{
    const ChartSeries three = seriesOf("S", {{"a", 1}, {"b", 2}, {"c", 3}});
    const ChartContainerView bars(chartOf(ChartType::bar), {three});
    // value(0) yields a null pointer on an empty list, so a chart without series fails the
    // assertion below instead of reading out of range.
    auto *stacked = qobject_cast<QStackedBarSeries *>(bars.chart()->series().value(0));
    ASSERT_NE(stacked, nullptr);
    // One series gives one bar set holding all its values, so its three bars share a colour. The
    // pie below colours the same three points one by one.
    ASSERT_EQ(stacked->barSets().size(), 1);
    EXPECT_EQ(stacked->barSets()[0]->color(), QColor("#FF6B6B"));
    const QBarSet *set = stacked->barSets()[0];
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((QList<qreal>{set->at(0), set->at(1), set->at(2)}), (QList<qreal>{1, 2, 3}));

    // With its own colour set, the series would turn a bar chart #123456, yet the sectors must
    // still start at the first palette entry.
    ChartSeries ownColour = three;
    ownColour.color = QStringLiteral("#123456");
    const ChartContainerView pie(chartOf(ChartType::pie), {ownColour, twoPoints});
    EXPECT_EQ(pie.pieChart()->sectorColors(), (QList<QColor>{QColor("#FF6B6B"), QColor("#4ECDC4"), QColor("#45B7D1")}))
        << "the first series only, its own colour unused";
}

TEST(ChartContainerView, EachMarkKindGetsItsSeriesColour)
{
    // The first series has no colour and gets palette entry 0. The second brings its own, so its
    // position does not matter.
    const ChartSeries first = seriesOf("A", {{"a", 1}, {"b", 2}, {"c", 1}});
    const ChartSeries second = seriesOf("B", {{"a", 3}}, QStringLiteral("#00ff00"));
    const QList<ChartSeries> data{first, second};
    const QColor red("#FF6B6B");
    const QColor green("#00FF00");

    const ChartContainerView line(chartOf(ChartType::line), data);
    QList<QColor> lineColours;
    for (QAbstractSeries *series : line.chart()->series()) {
        // Only line series are collected, so other kinds of series in the same chart would not
        // disturb the comparison.
        if (auto *curve = qobject_cast<QLineSeries *>(series); curve && !qobject_cast<QScatterSeries *>(series))
            lineColours.append(curve->pen().color());
    }
    EXPECT_EQ(lineColours, (QList<QColor>{red, green}));

    const ChartContainerView scatter(chartOf(ChartType::scatter), data);
    ASSERT_EQ(scatter.chart()->series().size(), 2);
    EXPECT_EQ(qobject_cast<QScatterSeries *>(scatter.chart()->series()[1])->color(), green);

    const ChartContainerView area(chartOf(ChartType::area), data);
    auto *band = qobject_cast<QAreaSeries *>(area.chart()->series().value(0));
    ASSERT_NE(band, nullptr);
    // The fill is the series colour at half opacity. Building the expected value with setAlphaF
    // matters because QColor compares 16-bit channels, and an 8-bit alpha of 127 or 128 would not
    // be equal.
    QColor halfRed = red;
    halfRed.setAlphaF(0.5);
    EXPECT_EQ(band->brush().color(), halfRed);
}

// The x value is the category's index and each band starts where the one below ends. At "a" the
// second band runs from 1 to 1 + 3 = 4, and at "b" it reaches 2 + 4 = 6.
TEST(ChartContainerView, AreasStackOnTheSeriesBefore)
{
    const ChartContainerView area(chartOf(ChartType::area),
                                  {seriesOf("A", {{"a", 1}, {"b", 2}}), seriesOf("B", {{"a", 3}, {"b", 4}})});
    auto *upper = qobject_cast<QAreaSeries *>(area.chart()->series().value(1));
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->lowerSeries()->points().first(), QPointF(0, 1));
    EXPECT_EQ(upper->upperSeries()->points().first(), QPointF(0, 4));
    EXPECT_EQ(upper->upperSeries()->points().last(), QPointF(1, 6));
}

struct ColourRow
{
    const char *name;
    const char *text;
    QColor expected;
};

void PrintTo(const ColourRow &row, std::ostream *out)
{
    *out << row.name;
}

class SeriesColours : public ::testing::TestWithParam<ColourRow>
{
};

TEST_P(SeriesColours, ReadTheSeriesOwnColourText)
{
    const ColourRow &row = GetParam();
    const ChartSeries series = seriesOf("S", {}, QString::fromUtf8(row.text));
    // The series has its own colour text, so the position 3 must have no influence on the result.
    EXPECT_EQ(ChartMarks::seriesColor(ChartStyle{}, series, 3), row.expected);
}

// Text is read as a hexadecimal number up to the first other character, and its low 24 bits are
// the colour. "#abc" is 0x000ABC, hence (0, 10, 188) and not the CSS short form; "#12g456" stops
// at g and gives 0x12, a dark blue; "red" has no leading digit and gives 0.
INSTANTIATE_TEST_SUITE_P(ChartMarks, SeriesColours,
                         ::testing::Values(ColourRow{"spacesAndNewlinesAround", " #00ff00\n", QColor(0, 255, 0)},
                                           ColourRow{"withoutHash", "4ECDC4", QColor("#4ECDC4")},
                                           ColourRow{"threeDigitsAreANumber", "#abc", QColor(0, 10, 188)},
                                           ColourRow{"eightDigitsKeepTheLow24Bits", "#80FF0000", QColor(255, 0, 0)},
                                           ColourRow{"noDigitsIsBlack", "red", QColor(0, 0, 0)},
                                           ColourRow{"digitsUpToTheFirstOtherCharacter", "#12g456",
                                                     QColor(0, 0, 0x12)}),
                         [](const auto &info) { return std::string(info.param.name); });

// Positions wrap round the palette: with two colours, 3 mod 2 = 1 picks the second and 4 mod 2 = 0
// the first. The default palette starts again at position 8. A style with an empty palette falls
// back to the default one, so position 9 gives the second default colour instead of dividing by
// zero.
TEST(ChartMarks, SeriesWithoutColourTakeThePaletteByPositionAndRepeat)
{
    ChartStyle twoColours;
    twoColours.colorPalette = {"#000001", "#000002"};
    const struct
    {
        ChartStyle style;
        qsizetype index;
        QColor expected;
    } rows[] = {{ChartStyle{}, 0, QColor("#FF6B6B")}, {ChartStyle{}, 7, QColor("#D7BDE2")},
                {ChartStyle{}, 8, QColor("#FF6B6B")}, {ChartStyle{true, true, true, {}}, 9, QColor("#4ECDC4")},
                {twoColours, 3, QColor("#000002")},   {twoColours, 4, QColor("#000001")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(ChartMarks::seriesColor(row.style, noPoints, row.index), row.expected);
        // Sectors follow the same rule as series, with the sector's position in place of the
        // series' position.
        EXPECT_EQ(ChartMarks::sectorColor(row.style, row.index), row.expected);
    }
}

// ---- Axes and legend ----

TEST(ChartContainerView, AxisLabelsSwitchBothAxesAndTheLegendFollowsItsFlagWhileGridChangesNothing)
{
    // Pies are left out because the container has no cartesian chart, and so no axes, for them.
    for (ChartType type : {ChartType::bar, ChartType::line, ChartType::scatter, ChartType::area}) {
        for (bool axes : {true, false}) {
            for (bool legend : {true, false}) {
                SCOPED_TRACE(rawValue(type).toStdString() + (axes ? " axes" : " no axes")
                             + (legend ? " legend" : " no legend"));
                ChartAttachmentModel chart = chartOf(type);
                chart.style.showAxisLabels = axes;
                chart.style.showLegend = legend;
                // The grid flag is set opposite to the axis flag, so an axis that followed the
                // wrong flag would fail in each combination.
                chart.style.showGrid = !axes;
                const ChartContainerView view(chart, {twoPoints});
                const QList<QAbstractAxis *> allAxes = view.chart()->axes();
                ASSERT_EQ(allAxes.size(), 2);
                for (QAbstractAxis *axis : allAxes)
                    EXPECT_EQ(axis->isVisible(), axes);
                EXPECT_EQ(view.chart()->legend()->isVisible(), legend);
            }
        }
    }
}

TEST(ChartContainerView, TheLegendListsEachSeriesOnce)
{
    ChartContainerView line(chartOf(ChartType::line), {twoPoints, seriesOf("B", {{"a", 3}})});
    line.resize(392, 292);
    line.show();
    // No event loop runs inside a test, so the events caused by showing the window are delivered
    // here, before the markers are read.
    QCoreApplication::processEvents();
    QStringList listed;
    for (QLegendMarker *marker : line.chart()->legend()->markers()) {
        // Hidden markers are skipped: what counts is the list a reader sees, not the number of
        // series the chart holds.
        if (marker->isVisible())
            listed.append(marker->label());
    }
    EXPECT_EQ(listed, (QStringList{"Two", "B"}));
}

TEST(ChartContainerView, LabelsAndLegendReadOnALightAndOnADarkCard)
{
    const QColor inks[] = {Qt::black, Qt::white};
    for (const QColor &ink : inks) {
        SCOPED_TRACE(ink.name().toStdString());
        QWidget card;
        QPalette palette = card.palette();
        palette.setColor(QPalette::Text, ink);
        // Dark text goes with a white card and white text with a nearly black one, so colours
        // fixed in the code would fail one of the two rounds.
        palette.setColor(QPalette::Base, ink == QColor(Qt::black) ? QColor(Qt::white) : QColor(30, 30, 30));
        card.setPalette(palette);
        // The view takes its palette from the card as its parent, so the card's palette is set
        // first. Declared after the card, the view is destroyed before it and leaves the parent's
        // child list; the other way round it would be deleted twice.
        const ChartContainerView view(chartOf(ChartType::line), {twoPoints}, &card);
        ASSERT_NE(view.chart(), nullptr);
        // rgb() leaves out the alpha channel, so labels may be drawn partly transparent and still
        // pass.
        for (const QAbstractAxis *axis : view.chart()->axes())
            EXPECT_EQ(axis->labelsColor().rgb(), ink.rgb());
        EXPECT_EQ(view.chart()->legend()->labelColor().rgb(), ink.rgb());
        EXPECT_EQ(view.chart()->backgroundBrush().color(), palette.color(QPalette::Base));
    }
}

// ---- Geometry ----

TEST(ChartMarks, CategoriesAreTheLabelsInOrderOfFirstAppearance)
{
    // The first series gives b and a, its second b adds nothing, the empty series adds nothing,
    // and the last one adds only c.
    EXPECT_EQ(ChartMarks::categoryLabels(
                  {seriesOf("A", {{"b", 1}, {"a", 1}, {"b", 2}}), noPoints, seriesOf("B", {{"c", 1}, {"a", 1}})}),
              (QStringList{"b", "a", "c"}));
}

TEST(ChartMarks, TheCurvePassesThroughEveryPointAndStaysFiniteOnRepeats)
{
    // The repeated (2, 2) makes a segment of zero length, where dividing by the distance between
    // points would give NaN or infinity.
    const QList<QPointF> points{{0, 0}, {1, 2}, {2, 2}, {2, 2}, {3, -1}};
    const QList<QPointF> curve = ChartMarks::catmullRomCurve(points, 8);
    // Four segments of eight steps plus the starting point make 33 points, so input point i sits
    // at index i * 8.
    ASSERT_EQ(curve.size(), 1 + 4 * 8);
    for (qsizetype i = 0; i < points.size(); ++i)
        EXPECT_EQ(curve[i * 8], points[i]) << i;
    for (const QPointF &point : curve)
        EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
    EXPECT_NE(curve[4], QPointF(0.5, 1)) << "a curve, not straight segments";

    // Two points come back unchanged, without the eight steps in between.
    EXPECT_EQ(ChartMarks::catmullRomCurve({{0, 0}, {1, 1}}, 8), (QList<QPointF>{{0, 0}, {1, 1}}));
}

// Each positive value gets its share of 360 degrees, and each input keeps a span so that indexes
// still match. For 3, 0, -5, 1 the total is 4, giving 270 and 90; counting the -5 would make the
// total -1. A NaN has to be left out of the sum too, as it would spoil all the spans.
TEST(ChartMarks, SectorSpansShareTheCircleAmongPositiveValues)
{
    const struct
    {
        const char *name;
        QList<double> values;
        QList<qreal> spans;
    } rows[] = {
        {"proportional", {1, 1, 2}, {90, 90, 180}},
        {"zero and negative take no room", {3, 0, -5, 1}, {270, 0, 0, 90}},
        {"nothing positive", {0, -1}, {0, 0}},
        {"not a number takes no room", {std::nan(""), 1}, {0, 360}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChartMarks::sectorSpans(row.values), row.spans);
    }
}

TEST(ChartMarks, PieSectorsKeepAGapAndRoundTheirCorners)
{
    const QPointF centre(100, 100);
    const qreal radius = 80;
    // The last two arguments are the start angle and the span, in degrees clockwise from twelve
    // o'clock.
    const QPainterPath right = ChartMarks::pieSectorPath(centre, radius, 0, 90);  // twelve to three o'clock
    const QPainterPath rest = ChartMarks::pieSectorPath(centre, radius, 90, 270); // reflex
    EXPECT_TRUE(right.contains(QPointF(140, 60)));
    EXPECT_TRUE(rest.contains(QPointF(60, 140)));
    // This point lies at 315 degrees, so it is inside only if 270 is a span counted from 90 and
    // not an end angle.
    EXPECT_TRUE(rest.contains(QPointF(60, 60)));
    // The border between them, half a point from the straight edge, lies in the gap.
    EXPECT_FALSE(right.contains(QPointF(150, 100.5)));
    // Just below the three o'clock line, this point would belong to the larger sector if there
    // were no gap.
    EXPECT_FALSE(rest.contains(QPointF(150, 100.5)));
    // The same test at the other straight edge, half a unit to the right of the twelve o'clock
    // line.
    EXPECT_FALSE(right.contains(QPointF(100.5, 50)));
    // Rounded: the sharp outer corner at twelve o'clock is cut, the arc's middle is not.
    EXPECT_FALSE(right.contains(QPointF(101, 21)));
    // A unit vector at 45 degrees, with y negative because it grows downwards, scaled to 79.5:
    // about (156.2, 43.8), just inside the arc.
    const QPointF arcMiddle = centre + QPointF(std::sqrt(0.5), -std::sqrt(0.5)) * (radius - 0.5);
    EXPECT_TRUE(right.contains(arcMiddle));
    EXPECT_LE(right.boundingRect().right(), centre.x() + radius + 0.01);

    // A full circle has no neighbour, so neither gap nor rounding may cut it at twelve o'clock,
    // where it starts and ends.
    const QPainterPath whole = ChartMarks::pieSectorPath(centre, radius, 0, 360);
    EXPECT_TRUE(whole.contains(QPointF(100, 21)));
    // Half a degree at radius 80 is an arc of only about 0.7 units.
    EXPECT_TRUE(ChartMarks::pieSectorPath(centre, radius, 0, 0.5).isEmpty()) << "too thin for its rounding";
}

} // namespace
