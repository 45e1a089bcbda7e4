/*
 * Checks how table cells become chart series: first the static conversion of a table, then the
 * reading of single cells, then the lookup of a chart's table in a manager. Series get new ids at
 * every conversion, so expected results are compared by names, labels and values after contentOf()
 * strips the rest. A manager knows only the tables given to its last syncCharts() call, so the
 * lookup tests sync before they expect data.
 */
#include "InteractiveCharts/ChartAttachmentManager.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Rows keep the lengths they are given, without padding, which is how the short-row case gets a
// row that lacks its value cell.
TableAttachmentModel tableOf(const QList<QStringList> &rows, bool hasHeaderRow)
{
    QList<QList<TableCell>> cells;
    for (const QStringList &row : rows) {
        QList<TableCell> line;
        for (const QString &text : row)
            line.append(TableCell{text, CellAlignment::leading});
        cells.append(line);
    }
    return TableAttachmentModel(Uuid::random(), std::nullopt, cells, hasHeaderRow, std::nullopt);
}

/// Month / Sales / (empty) over Jan 10 3 and Feb x (empty).
TableAttachmentModel salesTable(bool hasHeaderRow)
{
    return tableOf({{"Month", "Sales", ""}, {"Jan", "10", "3"}, {"Feb", "x", ""}}, hasHeaderRow);
}

/// A series as names and values only, for comparing content without ids.
struct SeriesContent
{
    QString name;
    QList<std::pair<QString, double>> points;

    // Compares the name and then the points in order, with exact equality of the values, so a
    // changed order of points counts as a difference.
    bool operator==(const SeriesContent &other) const = default;
};

void PrintTo(const SeriesContent &series, std::ostream *out)
{
    *out << series.name.toStdString() << ":";
    for (const auto &[label, value] : series.points)
        *out << " (" << label.toStdString() << ", " << value << ")";
}

// Comparing ChartSeries directly would involve the random ids, so just the name and the label and
// value pairs are kept, in their original order.
QList<SeriesContent> contentOf(const QList<ChartSeries> &all)
{
    QList<SeriesContent> result;
    for (const ChartSeries &series : all) {
        SeriesContent content{series.name, {}};
        for (const ChartDataPoint &point : series.dataPoints)
            content.points.append({point.label, point.value});
        result.append(content);
    }
    return result;
}

struct TableSeriesRow
{
    const char *name;
    TableAttachmentModel table;
    // 64 bits wide, so a row can hold a column number that does not fit in an int.
    qint64 xColumn;
    QList<qint64> yColumns;
    QList<SeriesContent> expected;
};

void PrintTo(const TableSeriesRow &row, std::ostream *out)
{
    *out << row.name;
}

class SeriesFromTable : public ::testing::TestWithParam<TableSeriesRow>
{
};

TEST_P(SeriesFromTable, BuildsNamedSeriesFromTheColumns)
{
    const TableSeriesRow &row = GetParam();
    const QList<ChartSeries> series = ChartAttachmentManager::seriesFromTable(row.table, row.xColumn, row.yColumns);
    EXPECT_EQ(contentOf(series), row.expected);
    // A series built from a table carries no colour of its own; the field stays unset.
    for (const ChartSeries &one : series)
        EXPECT_FALSE(one.color.has_value());
}

// Cut to 32 bits this would become 0, and the value plus one would become 1, both real columns of
// the sales table. The rows that use it therefore catch a range check made after narrowing.
const qint64 beyondInt = qint64(1) << 32;

// A bad Y column drops its whole series, while a bad X column keeps the named series without
// points. A cell that is no number, such as "x" or an empty one, counts as 0, but a cell absent
// from a short row gives no point at all. An unnamed series takes its column index plus one, so
// column 2 is "Series 3".
INSTANTIATE_TEST_SUITE_P(
    ChartAttachmentManager, SeriesFromTable,
    ::testing::Values(
        TableSeriesRow{"headerRowNamesTheSeriesAndEmptyHeaderFallsBack",
                       salesTable(true),
                       0,
                       {1, 2},
                       {{"Sales", {{"Jan", 10}, {"Feb", 0}}}, {"Series 3", {{"Jan", 3}, {"Feb", 0}}}}},
        TableSeriesRow{"withoutHeaderRowEveryRowIsAPoint",
                       salesTable(false),
                       0,
                       {1, 2},
                       {{"Series 2", {{"Month", 0}, {"Jan", 10}, {"Feb", 0}}},
                        {"Series 3", {{"Month", 0}, {"Jan", 3}, {"Feb", 0}}}}},
        TableSeriesRow{"xColumnOutsideGivesSeriesWithoutPoints",
                       salesTable(true),
                       7,
                       {1, 2},
                       {{"Sales", {}}, {"Series 3", {}}}},
        TableSeriesRow{"xColumnBeyondTheIntegerRangeGivesNoPoints", salesTable(true), beyondInt, {1}, {{"Sales", {}}}},
        TableSeriesRow{"yColumnsOutsideGiveNoSeries", salesTable(true), 0, {-1, 5, beyondInt + 1}, {}},
        TableSeriesRow{"noYColumnsGiveNoSeries", salesTable(true), 0, {}, {}},
        TableSeriesRow{"aRepeatedColumnGivesTwoSeries",
                       salesTable(true),
                       0,
                       {1, 1},
                       {{"Sales", {{"Jan", 10}, {"Feb", 0}}}, {"Sales", {{"Jan", 10}, {"Feb", 0}}}}},
        TableSeriesRow{"seriesFollowTheListedOrder",
                       salesTable(true),
                       0,
                       {2, 1},
                       {{"Series 3", {{"Jan", 3}, {"Feb", 0}}}, {"Sales", {{"Jan", 10}, {"Feb", 0}}}}},
        TableSeriesRow{"headerRowWithoutRowsGivesNoSeries", tableOf({}, true), 0, {0, 1}, {}},
        TableSeriesRow{"headerTextIsNotTrimmed",
                       tableOf({{"x", " Sales "}, {"a", "1"}}, true),
                       0,
                       {1},
                       {{" Sales ", {{"a", 1}}}}},
        TableSeriesRow{"aShortRowGivesNoPoint",
                       tableOf({{"a", "1"}, {"b"}, {"c", "2"}}, false),
                       0,
                       {1},
                       {{"Series 2", {{"a", 1}, {"c", 2}}}}},
        TableSeriesRow{"labelsAreKeptAsWritten",
                       tableOf({{" Jan ", "1"}}, false),
                       0,
                       {1},
                       {{"Series 2", {{" Jan ", 1}}}}},
        TableSeriesRow{"xEqualToYLabelsByTheValueCells",
                       tableOf({{"4", "5"}}, false),
                       1,
                       {1},
                       {{"Series 2", {{"5", 5}}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SeriesFromTableIds, EveryResolutionMakesNewSeriesAndPointIds)
{
    const TableAttachmentModel table = salesTable(true);
    // Lists column 1 twice, so ids can be compared within one call as well as between two calls.
    const QList<ChartSeries> first = ChartAttachmentManager::seriesFromTable(table, 0, {1, 1});
    const QList<ChartSeries> second = ChartAttachmentManager::seriesFromTable(table, 0, {1, 1});
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    // The content has to match first; otherwise different ids would prove little about repeated
    // conversion.
    EXPECT_EQ(contentOf(first), contentOf(second));
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_NE(first[0].dataPoints[0].id, first[1].dataPoints[0].id);
    EXPECT_NE(first[0].dataPoints[0].id, second[0].dataPoints[0].id);
}

struct CellValueRow
{
    const char *text;
    double value;
};

// The quotes make leading and trailing blanks visible in a failure message, which matters for rows
// such as "12 ".
void PrintTo(const CellValueRow &row, std::ostream *out)
{
    *out << '"' << row.text << '"';
}

class CellValue : public ::testing::TestWithParam<CellValueRow>
{
};

// The text must be a number from its first to its last character, or the result is 0. There is no
// partial reading: "12kg" gives 0, not 12, and a single space before or after the digits has the
// same effect.
TEST_P(CellValue, ReadsTheWholeTextAsOneNumberOrZero)
{
    const CellValueRow &row = GetParam();
    const double value = ChartAttachmentManager::cellValue(QString::fromUtf8(row.text));
    // NaN is not equal to itself, so EXPECT_EQ would fail even for the right result.
    if (std::isnan(row.value))
        EXPECT_TRUE(std::isnan(value));
    else
        EXPECT_EQ(value, row.value);
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// Hexadecimal forms are accepted: "0x10" is 16 and "0x1p3" is 1 times 2 to the power 3, or 8. A
// number too large for a double, such as "1e999", becomes infinity, not 0. The last literal is
// split because a hex escape would otherwise take the following "1" as one more of its digits.
INSTANTIATE_TEST_SUITE_P(ChartAttachmentManager, CellValue,
                         ::testing::Values(CellValueRow{"12", 12}, CellValueRow{"-3.5", -3.5},
                                           CellValueRow{"1e3", 1000}, CellValueRow{"0x10", 16},
                                           CellValueRow{"0x1p3", 8}, CellValueRow{"+7", 7}, CellValueRow{".5", 0.5},
                                           CellValueRow{"2.", 2}, CellValueRow{"INF", infinity},
                                           CellValueRow{"-Infinity", -infinity}, CellValueRow{"nan", std::nan("")},
                                           CellValueRow{"1e999", infinity}, CellValueRow{" 12", 0},
                                           CellValueRow{"12 ", 0}, CellValueRow{"\t1", 0}, CellValueRow{"\n1", 0},
                                           CellValueRow{"1\r", 0}, CellValueRow{"1,000", 0}, CellValueRow{"5%", 0},
                                           CellValueRow{"$5", 0}, CellValueRow{"1,5", 0}, CellValueRow{"", 0},
                                           CellValueRow{"word", 0}, CellValueRow{"0x", 0}, CellValueRow{"12kg", 0},
                                           CellValueRow{"\xef\xbc\x91\xef\xbc\x92", 0},
                                           CellValueRow{"\xc2\xa0"
                                                        "1",
                                                        0}));

// ---- Resolution against the synced tables ----

class ChartResolution : public ::testing::Test
{
protected:
    ChartAttachmentModel boundTo(const QUuid &tableId, qint64 x, QList<qint64> y)
    {
        ChartAttachmentModel chart = ChartAttachmentModel::sample();
        chart.dataSource = ChartDataSource::tableReference(tableId, x, std::move(y));
        return chart;
    }

    // Declared before the manager, so it is destroyed after it and outlives whatever the manager
    // does with it.
    QWidget container;
    ChartAttachmentManager manager;
    TableAttachmentModel sales = salesTable(true);
};

TEST_F(ChartResolution, StaticDataIsGivenBackUnchanged)
{
    const ChartAttachmentModel chart = ChartAttachmentModel::sample();
    manager.syncCharts({}, {sales}, &container);
    // Compared directly, not through contentOf(), because static series are handed back as they
    // are and not built anew.
    EXPECT_EQ(manager.resolveChartData(chart), chart.dataSource.asStaticData()->series);
}

TEST_F(ChartResolution, ABoundChartReadsTheTablesOfTheLastSync)
{
    const ChartAttachmentModel chart = boundTo(sales.id, 0, {1});
    // A missing table is not an error: the result is an empty list, both before the first sync and
    // after the table has gone.
    EXPECT_TRUE(manager.resolveChartData(chart).isEmpty()) << "no tables before the first sync";

    const TableAttachmentModel otherTable = tableOf({{"a", "b"}}, false);
    // The bound table comes second, so the match has to be made by id and not by position.
    manager.syncCharts({}, {otherTable, sales}, &container);
    EXPECT_EQ(manager.tables(), (QList<TableAttachmentModel>{otherTable, sales}));
    EXPECT_EQ(contentOf(manager.resolveChartData(chart)), (QList<SeriesContent>{{"Sales", {{"Jan", 10}, {"Feb", 0}}}}));

    // Each sync replaces the list of tables instead of adding to it, so leaving the table out is
    // enough to make the chart empty.
    manager.syncCharts({}, {otherTable}, &container);
    EXPECT_TRUE(manager.resolveChartData(chart).isEmpty()) << "the table left the text";
}

TEST_F(ChartResolution, TheFirstTableWithTheIdWins)
{
    TableAttachmentModel sameId = tableOf({{"Other", "Units"}, {"Mar", "5"}}, true);
    // Gives two tables with different content the same id. The one listed first supplies the
    // series, here "Units" with Mar at 5, and the two are not merged.
    sameId.id = sales.id;
    manager.syncCharts({}, {sameId, sales}, &container);
    EXPECT_EQ(contentOf(manager.resolveChartData(boundTo(sales.id, 0, {1}))),
              (QList<SeriesContent>{{"Units", {{"Mar", 5}}}}));
}

} // namespace
