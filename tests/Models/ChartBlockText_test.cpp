/*
 * Checks the chart's text block in both directions: kvmlBlock() writes a chart as fenced lines and
 * fromKvmlBlock() reads one back. Writer rows pair a chart with its exact lines and also read the
 * result back; reader rows pair loose or broken text with the chart expected from it. The reader
 * returns a chart for whatever text it gets, with defaults where a line is unusable. Since series
 * and point ids are not in the text and are made anew on each read, content is compared through
 * withoutIds(), and the helpers here build charts with null ids to match.
 */
#include "Models/ChartAttachmentModel.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

const QString chartId = QStringLiteral("BA7816BF-8F01-4FEA-8141-40DE5DAE2223");
// Upper case like the writer's output, so expected source lines can be built from this text
// directly.
const QString tableId = QStringLiteral("0B5E0B2C-9A3D-4C1E-8F00-ABCDEF012345");

QUuid uuid(const QString &text)
{
    // Text that does not parse gives a null id without any error, so the constants passed in must
    // be well formed.
    return QUuid::fromString(text);
}

/// A block with the given lines between its two "---" lines.
QString block(const QStringList &body)
{
    // An empty body leaves just the fence and rule lines, which hold no keys. No newline follows
    // the last fence, the same as in written blocks.
    return (QStringList{"```korvex-chart", "---"} + body + QStringList{"---", "```"}).join(QLatin1Char('\n'));
}

ChartDataPoint point(const QString &label, double value)
{
    // The null id is what withoutIds() leaves behind, so a point made here can stand in an
    // expected chart as it is.
    return ChartDataPoint{QUuid(), label, value};
}

ChartSeries series(const QString &name, std::optional<QString> color, QList<ChartDataPoint> points)
{
    return ChartSeries{QUuid(), name, std::move(points), std::move(color)};
}

// Called without arguments, this is also what the reader gives for empty text, ids aside: no
// title, bar type, no series and the default style. Reader rows therefore state their expectation
// as a change to it.
ChartAttachmentModel staticChart(QList<ChartSeries> all = {})
{
    return ChartAttachmentModel{QUuid(), std::nullopt, ChartType::bar, ChartDataSource::staticData(std::move(all)),
                                ChartStyle{}};
}

// With x 0 and no y columns, this is what a source line alone reads as, without any mapping.
ChartAttachmentModel tableBound(qint64 x, QList<qint64> y)
{
    ChartAttachmentModel chart = staticChart();
    chart.dataSource = ChartDataSource::tableReference(uuid(tableId), x, std::move(y));
    return chart;
}

/// The chart with its chart, series and point ids cleared, for comparing content only.
ChartAttachmentModel withoutIds(ChartAttachmentModel chart)
{
    chart.id = QUuid();
    // A table-bound chart has no static data and loses just its own id. The table id stays, since
    // it is content and is written to the block.
    if (const ChartDataSource::StaticData *data = chart.dataSource.asStaticData()) {
        // The pointer gives read access only, so a copy of the list is edited and put back as a
        // new source.
        QList<ChartSeries> all = data->series;
        for (ChartSeries &one : all) {
            one.id = QUuid();
            for (ChartDataPoint &p : one.dataPoints)
                p.id = QUuid();
        }
        // This replaces the source that data points into, so data must not be used after it.
        chart.dataSource = ChartDataSource::staticData(all);
    }
    return chart;
}

} // namespace

// Prints the block instead of JSON, so a failed comparison shows lines that can be held against
// those in the rows. The leading newline starts the block on a line of its own.
static void PrintTo(const ChartAttachmentModel &chart, std::ostream *out)
{
    *out << "\n" << chart.kvmlBlock().toStdString();
}

// ---- Writer ----

TEST(ChartBlockWriter, WritesTheSampleChart)
{
    ChartAttachmentModel sample = ChartAttachmentModel::sample();
    // The sample gets a new id on every call, so it is set to a known one before the text is
    // compared.
    sample.id = uuid(chartId);
    // There is no colors line because the sample uses the default palette, which the writer leaves
    // out.
    const QStringList expected{"```korvex-chart",
                               "---",
                               "id: BA7816BF-8F01-4FEA-8141-40DE5DAE2223",
                               "type: bar",
                               "title: \"Monthly Sales\"",
                               "source: inline",
                               "data:",
                               "  - name: \"Sales\"",
                               "    color: \"#FF6B6B\"",
                               "    points:",
                               "      - [\"Jan\", 100.0]",
                               "      - [\"Feb\", 150.0]",
                               "      - [\"Mar\", 200.0]",
                               "style:",
                               "  legend: true",
                               "  grid: true",
                               "  axisLabels: true",
                               "---",
                               "```"};
    EXPECT_EQ(sample.kvmlBlock(), expected.join(QLatin1Char('\n')));
}

TEST(ChartBlockWriter, WritesATableBoundChart)
{
    ChartAttachmentModel chart = tableBound(0, {1, 2});
    chart.id = uuid(chartId);
    chart.chartType = ChartType::line;
    // This palette is not the default one, so a colors line is expected. With no title set, the
    // title line is missing altogether, and mapping takes the place of data.
    chart.style = ChartStyle{false, true, true, {"#FF6B6B", "#4ECDC4"}};
    const QStringList expected{"```korvex-chart",
                               "---",
                               "id: BA7816BF-8F01-4FEA-8141-40DE5DAE2223",
                               "type: line",
                               "source: 0B5E0B2C-9A3D-4C1E-8F00-ABCDEF012345",
                               "mapping:",
                               "  x: 0",
                               "  y: [1, 2]",
                               "style:",
                               "  legend: false",
                               "  grid: true",
                               "  axisLabels: true",
                               "  colors: [\"#FF6B6B\", \"#4ECDC4\"]",
                               "---",
                               "```"};
    EXPECT_EQ(chart.kvmlBlock(), expected.join(QLatin1Char('\n')));
}

namespace {

/// The lines of a block after its fence, "---", id and type lines and before its closing "---" and fence.
QStringList bodyLines(const ChartAttachmentModel &chart)
{
    QStringList lines = chart.kvmlBlock().split(QLatin1Char('\n'));
    // Drops four lines in front and two behind. The sample's block has 19 lines, so mid(4, 13)
    // runs from its title line to axisLabels. The id line is among those dropped, so rows need not
    // fix an id.
    return lines.mid(4, lines.size() - 6);
}

} // namespace

struct WriterRow
{
    const char *name;
    ChartAttachmentModel chart;
    // Must match in full, indentation included, since the lists are compared line by line.
    QStringList body;
};

void PrintTo(const WriterRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartBlockWriting : public ::testing::TestWithParam<WriterRow>
{
};

TEST_P(ChartBlockWriting, WritesTheLinesAndReadsThemBack)
{
    const WriterRow &row = GetParam();
    EXPECT_EQ(bodyLines(row.chart), row.body);
    ChartAttachmentModel expected = row.chart;
    // An empty title gets no line, so it reads back as absent and the expected chart is adjusted
    // to that.
    if (expected.title && expected.title->isEmpty())
        expected.title.reset();
    // Point values are compared exactly, so the digits written for a double must read back as the
    // same number, not just a close one.
    EXPECT_EQ(withoutIds(ChartAttachmentModel::fromKvmlBlock(row.chart.kvmlBlock())), withoutIds(expected));
}

namespace {

// No colors line here: these lines fit charts that keep the default palette.
const QStringList defaultStyleLines{"style:", "  legend: true", "  grid: true", "  axisLabels: true"};

ChartAttachmentModel titled(std::optional<QString> title)
{
    ChartAttachmentModel chart = staticChart();
    chart.title = std::move(title);
    return chart;
}

// Turns all three flags off, so the palette rows also show how false is written.
ChartAttachmentModel withPalette(QStringList palette)
{
    ChartAttachmentModel chart = staticChart();
    chart.style = ChartStyle{false, false, false, std::move(palette)};
    return chart;
}

// Builds the chart whose lines valueLines() spells out. The series name S and the label v appear
// in both and must be changed together.
ChartAttachmentModel withValue(double value)
{
    return staticChart({series("S", std::nullopt, {point("v", value)})});
}

/// The smallest positive float in plain digits: 323 zeros after the point, then 5.
const std::string smallestSubnormalText = "0." + std::string(323, '0') + "5";

// The text goes into the point line unchanged, so it is the exact spelling expected for the
// number.
QStringList valueLines(const char *text)
{
    return QStringList{"source: inline", "data:", "  - name: \"S\"", "    points:",
                       QStringLiteral("      - [\"v\", %1]").arg(QLatin1String(text))} +
           defaultStyleLines;
}

} // namespace

// Numbers take the shortest digits that read back exactly, so 0.1 + 0.2 becomes
// 0.30000000000000004, and whole ones keep ".0". Large values switch to an exponent:
// 123456789012345 stays plain, 1e15 is written as 1e+15. Small ones stay plain however long, up to
// 323 zeros for the smallest subnormal. Negative zero loses its sign, which equality does not
// notice. Quotes inside a title are not escaped, because the reader removes the outer pair alone.
INSTANTIATE_TEST_SUITE_P(
    ChartAttachmentModel, ChartBlockWriting,
    ::testing::Values(
        WriterRow{"staticWithoutSeriesHasNoDataLine", staticChart(), QStringList{"source: inline"} + defaultStyleLines},
        WriterRow{"emptyTitleIsNotWritten", titled(QString()), QStringList{"source: inline"} + defaultStyleLines},
        WriterRow{"titleKeepsInnerQuotes", titled(QStringLiteral("A \"big\" one")),
                  QStringList{"title: \"A \"big\" one\"", "source: inline"} + defaultStyleLines},
        WriterRow{"seriesWithoutPointsKeepsPointsLine",
                  staticChart({series("A", std::nullopt, {}), series("B", QStringLiteral("#123456"), {})}),
                  QStringList{"source: inline", "data:", "  - name: \"A\"", "    points:", "  - name: \"B\"",
                              "    color: \"#123456\"", "    points:"} +
                      defaultStyleLines},
        WriterRow{"negativeAndEmptyColumns", tableBound(-3, {}),
                  QStringList{"source: " + tableId, "mapping:", "  x: -3", "  y: []"} + defaultStyleLines},
        WriterRow{"extremeColumns",
                  tableBound(std::numeric_limits<qint64>::max(), {std::numeric_limits<qint64>::min(), 7, 7}),
                  QStringList{"source: " + tableId, "mapping:", "  x: 9223372036854775807",
                              "  y: [-9223372036854775808, 7, 7]"} +
                      defaultStyleLines},
        WriterRow{"flagsOffWithDefaultPaletteHasNoColorsLine", withPalette(ChartStyle::defaultPalette()),
                  QStringList{"source: inline", "style:", "  legend: false", "  grid: false", "  axisLabels: false"}},
        WriterRow{"reorderedDefaultPaletteIsWritten", withPalette(ChartStyle::defaultPalette().mid(1)),
                  QStringList{"source: inline", "style:", "  legend: false", "  grid: false", "  axisLabels: false",
                              "  colors: [\"#4ECDC4\", \"#45B7D1\", \"#F7DC6F\", \"#82E0AA\", \"#F1948A\", "
                              "\"#85C1E9\", \"#D7BDE2\"]"}},
        WriterRow{"emptyPaletteIsWrittenAsEmptyBrackets", withPalette({}),
                  QStringList{"source: inline", "style:", "  legend: false", "  grid: false", "  axisLabels: false",
                              "  colors: []"}},
        WriterRow{"wholeValueKeepsOneDecimal", withValue(100), valueLines("100.0")},
        WriterRow{"fractionHasNoTrailingZeros", withValue(2.5), valueLines("2.5")},
        WriterRow{"negativeWholeValue", withValue(-3), valueLines("-3.0")},
        WriterRow{"zero", withValue(0), valueLines("0.0")},
        WriterRow{"shortestRoundTripDigits", withValue(0.1 + 0.2), valueLines("0.30000000000000004")},
        WriterRow{"largeWholeValueBelowExponentBound", withValue(123456789012345.0), valueLines("123456789012345.0")},
        WriterRow{"hundredThousandIsPlain", withValue(100000), valueLines("100000.0")},
        WriterRow{"exponentFromTheBound", withValue(1e15), valueLines("1e+15")},
        WriterRow{"largeValueUsesExponent", withValue(123456789012345680.0), valueLines("1.2345678901234568e+17")},
        WriterRow{"hugeValueUsesExponent", withValue(1e300), valueLines("1e+300")},
        WriterRow{"tinyValueIsPlain", withValue(1e-7), valueLines("0.0000001")},
        WriterRow{"negativeZeroIsZero", withValue(-0.0), valueLines("0.0")},
        WriterRow{"smallestSubnormalIsPlain", withValue(std::numeric_limits<double>::denorm_min()),
                  valueLines(smallestSubnormalText.c_str())},
        WriterRow{"largestFloat", withValue(std::numeric_limits<double>::max()),
                  valueLines("1.7976931348623157e+308")},
        WriterRow{"infinity", withValue(std::numeric_limits<double>::infinity()), valueLines("inf")},
        WriterRow{"negativeInfinity", withValue(-std::numeric_limits<double>::infinity()), valueLines("-inf")}),
    [](const auto &info) { return std::string(info.param.name); });

// Kept apart from the rows because NaN is unequal to itself: their read-back comparison would fail
// even for a correct result.
TEST(ChartBlockWriter, NotANumberReadsBackAsNotANumber)
{
    const ChartAttachmentModel chart = withValue(std::nan(""));
    EXPECT_TRUE(chart.kvmlBlock().contains(QStringLiteral("- [\"v\", nan]")));
    const ChartAttachmentModel read = ChartAttachmentModel::fromKvmlBlock(chart.kvmlBlock());
    ASSERT_NE(read.dataSource.asStaticData(), nullptr);
    ASSERT_EQ(read.dataSource.asStaticData()->series.size(), 1);
    // value(0) gives a default-made point if the list is empty, where [0] would read out of range.
    EXPECT_TRUE(std::isnan(read.dataSource.asStaticData()->series[0].dataPoints.value(0).value));
}

TEST(ChartBlockWriter, SampleReadsBackWithItsIdAndNewSeriesIds)
{
    const ChartAttachmentModel sample = ChartAttachmentModel::sample();
    const ChartAttachmentModel first = ChartAttachmentModel::fromKvmlBlock(sample.kvmlBlock());
    const ChartAttachmentModel second = ChartAttachmentModel::fromKvmlBlock(sample.kvmlBlock());
    // The block has a line for the chart's id but none for series or point ids, so this is the one
    // id that can survive.
    EXPECT_EQ(first.id, sample.id);
    EXPECT_EQ(withoutIds(first), withoutIds(sample));
    EXPECT_NE(first, second) << "series and points get new ids on every read";
    EXPECT_NE(first.dataSource.asStaticData()->series[0].id, sample.dataSource.asStaticData()->series[0].id);
}

// ---- Reader ----

struct ReaderRow
{
    const char *name;
    // The whole input, fences included, so a row can also leave the fences out or place them
    // oddly.
    QString text;
    ChartAttachmentModel expected; // compared without ids
};

void PrintTo(const ReaderRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartBlockReading : public ::testing::TestWithParam<ReaderRow>
{
};

TEST_P(ChartBlockReading, ReadsTheLines)
{
    // The expected chart is not passed through withoutIds(), so rows must build it with null ids,
    // as point(), series() and staticChart() do.
    EXPECT_EQ(withoutIds(ChartAttachmentModel::fromKvmlBlock(GetParam().text)), GetParam().expected);
}

namespace {

// Takes the chart by value and returns the changed copy, so a row can give a base chart and its
// difference in one expression.
ChartAttachmentModel edited(ChartAttachmentModel chart, const std::function<void(ChartAttachmentModel &)> &edit)
{
    edit(chart);
    return chart;
}

const QStringList salesLines{"data:", "  - name: \"Sales\"", "    points:", "      - [\"Jan\", 1.5]"};
// The same content as salesLines in model form, so the two must change together. Rows use the pair
// to show whether series are kept or dropped for a given source.
const ChartSeries salesSeries = series("Sales", std::nullopt, {point("Jan", 1.5)});

} // namespace

// The latest section line decides which keys count, and a repeated key replaces the earlier value,
// except that "source: inline" leaves an earlier table in place. Bad numbers become 0 for x and
// point values but are skipped in y, so [1, two, 3, -4, 1.5, , +2] gives 1, 3, -4, 2. A flag is on
// when its text contains lower-case "true": "untrue?" is on, "True" is off. Lists split at commas
// and brackets are then dropped from each piece, so 1[0] reads as 10.
INSTANTIATE_TEST_SUITE_P(
    ChartAttachmentModel, ChartBlockReading,
    ::testing::Values(
        ReaderRow{"fencesOnlyGiveDefaults", block({}), staticChart()},
        ReaderRow{"emptyTextGivesDefaults", QString(), staticChart()},
        ReaderRow{"capitalisedTypeReadsAsBar", block({"type: Pie"}), staticChart()},
        ReaderRow{"lastTypeWins", block({"type: pie", "type: scatter"}),
                  edited(staticChart(), [](auto &c) { c.chartType = ChartType::scatter; })},
        ReaderRow{"keysAreCaseSensitive", block({"Type: pie", "Title: \"x\""}), staticChart()},
        ReaderRow{"titleIsUnquoted", block({"title:   \"Q1 \"best\" \"  "}),
                  edited(staticChart(), [](auto &c) { c.title = QStringLiteral("Q1 \"best\" "); })},
        ReaderRow{"unquotedTitleIsKept", block({"title: Plain"}),
                  edited(staticChart(), [](auto &c) { c.title = QStringLiteral("Plain"); })},
        ReaderRow{"loneQuoteTitleIsEmpty", block({"title: \""}),
                  edited(staticChart(), [](auto &c) { c.title = QString(); })},
        ReaderRow{"dataWithoutSourceIsStatic", block(salesLines), staticChart({salesSeries})},
        ReaderRow{"tableSourceDropsSeries", block(QStringList{"source: " + tableId.toLower()} + salesLines),
                  tableBound(0, {})},
        ReaderRow{"badSourceAfterGoodOneGivesStaticData",
                  block({"source: " + tableId, "source: table-1", "mapping:", "  x: 2"}), staticChart()},
        ReaderRow{"inlineSourceKeepsAnEarlierTable", block({"source: " + tableId, "source: inline"}),
                  tableBound(0, {})},
        ReaderRow{"mappingReadsIntegersOnly",
                  block({"source: " + tableId, "mapping:", "  x: +7", "  y: [1, two, 3, -4, 1.5, , +2]"}),
                  tableBound(7, {1, 3, -4, 2})},
        ReaderRow{"emptyXGivesZero", block({"source: " + tableId, "mapping:", "  x: 3", "  x:"}), tableBound(0, {})},
        ReaderRow{"xBeyond64BitsGivesZero", block({"source: " + tableId, "mapping:", "  x: 9223372036854775808"}),
                  tableBound(0, {})},
        ReaderRow{"lastYLineWins", block({"source: " + tableId, "mapping:", "  y: [1, 2]", "  y: [5]"}),
                  tableBound(0, {5})},
        ReaderRow{"mappingKeysOutsideMappingAreIgnored",
                  block({"source: " + tableId, "x: 4", "style:", "  y: [1]"}), tableBound(0, {})},
        ReaderRow{"legendFalseAndOtherWords", block({"style:", "  legend: false", "  grid: yes", "  axisLabels: True"}),
                  edited(staticChart(), [](auto &c) { c.style = ChartStyle{false, false, false, c.style.colorPalette}; })},
        ReaderRow{"flagContainingTrueAnywhere",
                  block({"style:", "  legend: false", "  legend: untrue?", "  grid: false", "  grid: (true)"}),
                  staticChart()},
        ReaderRow{"styleKeysOutsideStyleAreIgnored", block({"legend: false", "data:", "grid: false"}), staticChart()},
        ReaderRow{"paletteKeepsEmptyPieces", block({"style:", "  colors: [\"#111111\", , \"#222222\"]"}),
                  edited(staticChart(), [](auto &c) { c.style.colorPalette = {"#111111", "", "#222222"}; })},
        ReaderRow{"emptyBracketsGiveAnEmptyPalette", block({"style:", "  colors: [  ]"}),
                  edited(staticChart(), [](auto &c) { c.style.colorPalette = {}; })},
        ReaderRow{"unquotedPaletteEntries", block({"style:", "  colors: [#111111,#222222]", "  colors: [red]"}),
                  edited(staticChart(), [](auto &c) { c.style.colorPalette = {"red"}; })},
        ReaderRow{"seriesCollectColoursAndPoints",
                  block({"data:", "  - name: A", "    color: \"#ABCDEF\"", "    color: \"#FEDCBA\"", "    points:",
                         "      - [\"x\", -2]", "      - [y, 3e2, ignored]", "  - name: \"B\""}),
                  staticChart({series("A", QStringLiteral("#FEDCBA"), {point("x", -2), point("y", 300)}),
                               series("B", std::nullopt, {})})},
        ReaderRow{"pointAndColourBeforeAnySeriesAreIgnored",
                  block({"data:", "  color: \"#ABCDEF\"", "  - [\"x\", 1]", "  - name: \"A\""}),
                  staticChart({series("A", std::nullopt, {})})},
        ReaderRow{"pointValueThatIsNoNumberIsZero",
                  block({"data:", "  - name: A", "  - [\"a\", ten]", "  - [\"b\", ]", "  - [\"c\", 1e5x]",
                         "  - [\"d\", 0x10]"}),
                  staticChart({series("A", std::nullopt,
                                      {point("a", 0), point("b", 0), point("c", 0), point("d", 0)})})},
        ReaderRow{"pointNumberForms",
                  block({"data:", "  - name: A", "  - [a, +1.]", "  - [b, .5]", "  - [c, 1E3]", "  - [d, 1e999]",
                         "  - [e, -1e-999]", "  - [f, -inf]"}),
                  staticChart({series("A", std::nullopt,
                                      {point("a", 1), point("b", 0.5), point("c", 1000),
                                       point("d", std::numeric_limits<double>::infinity()), point("e", -0.0),
                                       point("f", -std::numeric_limits<double>::infinity())})})},
        ReaderRow{"pointSignedWordsExponentsAndSubnormals",
                  block({"data:", "  - name: A", "  - [a, +inf]", "  - [b, inf]", "  - [c, Inf]", "  - [d, -nan]",
                         "  - [e, +nan]", "  - [f, 1e+2]", "  - [g,  2.5E-1\t]", "  - [h, 3e-324]", "  - [i, -.0]"}),
                  staticChart({series("A", std::nullopt,
                                      {point("a", std::numeric_limits<double>::infinity()),
                                       point("b", std::numeric_limits<double>::infinity()), point("c", 0),
                                       point("d", 0), point("e", 0), point("f", 100), point("g", 0.25),
                                       point("h", std::numeric_limits<double>::denorm_min()), point("i", 0)})})},
        ReaderRow{"bracketsInsideAPieceAreDropped",
                  block({"data:", "  - name: A", "  - [x[1]y, 1[0]]", "  - [ [ \"q\" ] , [ 7 ] ]"}),
                  staticChart({series("A", std::nullopt, {point("x1y", 10), point("q", 7)})})},
        ReaderRow{"mappingListWithBracketsInside",
                  block({"source: " + tableId, "mapping:", "  x: -0", "  y: [ [2], 3]4, 9223372036854775807]"}),
                  tableBound(0, {2, 34, std::numeric_limits<qint64>::max()})},
        ReaderRow{"pointWithOnePieceIsIgnored", block({"data:", "  - name: A", "  - [\"lonely\"]", "  - []"}),
                  staticChart({series("A", std::nullopt, {})})},
        ReaderRow{"pointLabelLosesItsBrackets", block({"data:", "  - name: A", "  - [[\"q\"], 4]"}),
                  staticChart({series("A", std::nullopt, {point("q", 4)})})},
        ReaderRow{"dataKeysOutsideDataAreIgnored", block({"- name: A", "style:", "- name: B", "- [x, 1]"}),
                  staticChart()},
        ReaderRow{"indentationTabsAndOtherLineBreaksDoNotMatter",
                  QStringLiteral("```korvex-chart\r\n---\r\n\ttype: area\u00A0\r\ndata:\u2028 \u3000- name: "
                                 "\"A\"\u2029\t- [\"x\", 1]\x0bstyle:\x0c legend: false\u0085---\r\n```"),
                  edited(staticChart({series("A", std::nullopt, {point("x", 1)})}), [](auto &c) {
                      // A no-break space follows the word in the text; unless it is trimmed, the
                      // type does not match and stays bar.
                      c.chartType = ChartType::area;
                      // The form feed has to end the "style:" line, so that legend is read as a
                      // key of that section.
                      c.style.showLegend = false;
                  })},
        ReaderRow{"fenceAndRuleLinesAreSkipped", block({"```", "---", "type: pie", "``` type: line"}),
                  edited(staticChart(), [](auto &c) { c.chartType = ChartType::pie; })}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChartBlockReader, ReadsTheIdInEitherCase)
{
    // A QUuid holds no letter case, so both spellings must give the same value; the writer puts
    // ids out in upper case.
    EXPECT_EQ(ChartAttachmentModel::fromKvmlBlock(block({"id: " + chartId.toLower()})).id, uuid(chartId));
    EXPECT_EQ(ChartAttachmentModel::fromKvmlBlock(block({"id: " + chartId, "type: pie"})).id, uuid(chartId));
}

TEST(ChartBlockReader, MissingOrBadIdGivesANewIdOnEveryRead)
{
    // The third text gives a good id and then the same one in braces. QUuid itself would parse
    // that form, but the reader must refuse it, and the later bad line also cancels the good one.
    for (const QString &text : {block({}), block({"id: chart-1"}), block({"id: " + chartId, "id: {" + chartId + "}"})}) {
        SCOPED_TRACE(text.toStdString());
        const QUuid first = ChartAttachmentModel::fromKvmlBlock(text).id;
        const QUuid second = ChartAttachmentModel::fromKvmlBlock(text).id;
        EXPECT_FALSE(first.isNull());
        EXPECT_NE(first, uuid(chartId));
        EXPECT_NE(first, second);
    }
}

TEST(ChartBlockReader, RandomAndTruncatedBlocksDoNotCrash)
{
    ChartAttachmentModel tableChart = tableBound(2, {0, 1});
    tableChart.id = uuid(chartId);
    // The sample writes no colors line, so this palette brings one into the text that gets cut.
    tableChart.style.colorPalette = {"#010203"};
    // Joins a static and a table-bound block, so cuts past the first one leave both kinds of
    // section in a single text.
    const QString valid = ChartAttachmentModel::sample().kvmlBlock() + QLatin1Char('\n') + tableChart.kvmlBlock();
    // Keys come without line breaks, which are pieces of their own, so keys often land in the
    // middle of a line. The last two pieces are a character outside the 16-bit range and half of a
    // surrogate pair.
    const QStringList pieces{"id:", "type:", "title:", "source:", "mapping:", "data:", "style:", "x:", "y:",
                             "- name:", "color:", "- [", "legend:", "grid:", "axisLabels:", "colors:", "---", "```",
                             "[", "]", ",", "\"", " ", "\n", "\r", "\u2028", "\t", "-", "1e999", "nan", "inf",
                             "9223372036854775808", tableId, "true", "\U0001F600", QString(QChar(0xD800))};
    std::mt19937 random(7321);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // Even rounds cut the valid text at a random place, from nothing up to the whole; odd
        // rounds string pieces together.
        if (round % 2 == 0) {
            text = valid.left(std::uniform_int_distribution<int>(0, int(valid.size()))(random));
        } else {
            for (int count = std::uniform_int_distribution<int>(0, 40)(random); count > 0; --count) {
                // The inclusive bound goes one past the last piece on purpose: that draw adds a
                // random UTF-16 unit instead, which may be a control character or a lone
                // surrogate.
                const int pick = std::uniform_int_distribution<int>(0, int(pieces.size()))(random);
                text += pick < pieces.size() ? pieces.at(pick)
                                             : QChar(char16_t(std::uniform_int_distribution<int>(0, 0xFFFF)(random)));
            }
        }
        const ChartAttachmentModel chart = ChartAttachmentModel::fromKvmlBlock(text);
        // Even text without a usable id line must give a chart with an id.
        EXPECT_FALSE(chart.id.isNull());
        // Writing and reading once more must keep the id, the type and the kind of source. The
        // charts are not compared as a whole, because series get new ids on each read and a NaN
        // value would never be equal.
        const ChartAttachmentModel again = ChartAttachmentModel::fromKvmlBlock(chart.kvmlBlock());
        EXPECT_EQ(again.id, chart.id);
        EXPECT_EQ(again.chartType, chart.chartType);
        EXPECT_EQ(again.isTableBound(), chart.isTableBound());
    }
}
