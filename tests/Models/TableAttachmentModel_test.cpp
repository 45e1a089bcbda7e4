/*
 * Exercises a table value type of rows, aligned cells, optional title and optional column widths
 * through its edits, its frame size, its fenced text block and its JSON form. Small builders in
 * the unnamed namespace make tables around one fixed id, so expected blocks and models can be
 * written out literally and compared whole. Text goes from the model to a block and back through
 * the reader, and the fence tests also pass it through the document parser between other content.
 * Parameterised suites keep inputs and outcomes in case tables with one short test body each. Each
 * test builds its own table, so the tests share no changing state.
 */
#include "Models/TableAttachmentModel.h"

#include "Models/KVMLParser.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// Sits in the global namespace because gtest finds PrintTo by argument-dependent lookup, which
// would not see an overload inside the unnamed namespace below.
void PrintTo(const TableCell &cell, std::ostream *out)
{
    *out << '{' << cell.content.toStdString() << ", " << rawValue(cell.alignment).toStdString() << '}';
}

// A failed comparison prints the table as one line of JSON, which shows the alignment of each cell
// and unrounded widths. The text block would hide such differences, since it rounds widths and
// drops alignments when there is no header row.
void PrintTo(const TableAttachmentModel &model, std::ostream *out)
{
    *out << QJsonDocument(model.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Parsing ignores letter case, so this id equals the one read from the upper-case text below.
const QUuid fixedId = QUuid::fromString(QStringLiteral("ba7816bf-8f01-5fea-8141-40de5dae2223"));
// The model writes its id in upper case, both in the block and in JSON, so expected output is
// built from this text and not from fixedId.toString(), which gives lower case in braces.
const QString fixedIdText = QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223");

TableCell lead(const QString &text)
{
    return TableCell{text, CellAlignment::leading};
}

TableCell centre(const QString &text)
{
    return TableCell{text, CellAlignment::center};
}

TableCell trail(const QString &text)
{
    return TableCell{text, CellAlignment::trailing};
}

// Takes the cells first, unlike the constructor, which wants id, title, cells, header flag and
// widths in that order. Leaving out widths or title passes nullopt, which means absent; an empty
// list or empty string is a present value and the tests tell the two apart.
TableAttachmentModel model(QList<QList<TableCell>> cells, bool header = false,
                           std::optional<QList<double>> widths = std::nullopt,
                           std::optional<QString> title = std::nullopt)
{
    return TableAttachmentModel(fixedId, std::move(title), std::move(cells), header, std::move(widths));
}

QString block(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a rejected block the caller carries on with a default model, so
// its own checks still run and report.
TableAttachmentModel read(const QString &text)
{
    const std::optional<TableAttachmentModel> result = TableAttachmentModel::fromKvmlBlock(text);
    EXPECT_TRUE(result.has_value()) << text.toStdString();
    return result.value_or(TableAttachmentModel());
}

QList<TableCell> leadingRow(const QStringList &texts)
{
    QList<TableCell> row;
    for (const QString &text : texts)
        row.append(lead(text));
    return row;
}

} // namespace

// ---- CellAlignment and TableCell ----

TEST(CellAlignment, RawValuesRoundTripInDeclarationOrder)
{
    const QList<CellAlignment> all = allCellAlignments();
    // Has to be an ASSERT, since the lines after it index up to 2.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], CellAlignment::leading);
    EXPECT_EQ(all[1], CellAlignment::center);
    EXPECT_EQ(all[2], CellAlignment::trailing);
    EXPECT_EQ(rawValue(CellAlignment::leading), QStringLiteral("leading"));
    EXPECT_EQ(rawValue(CellAlignment::center), QStringLiteral("center"));
    EXPECT_EQ(rawValue(CellAlignment::trailing), QStringLiteral("trailing"));
    for (CellAlignment alignment : all)
        EXPECT_EQ(cellAlignmentFromRawValue(rawValue(alignment)), alignment);
    // The look-up is exact and case-sensitive: a different capital, a near synonym and an empty
    // string give no alignment instead of a default.
    EXPECT_FALSE(cellAlignmentFromRawValue(QStringLiteral("Center")).has_value());
    EXPECT_FALSE(cellAlignmentFromRawValue(QStringLiteral("left")).has_value());
    EXPECT_FALSE(cellAlignmentFromRawValue(QString()).has_value());
    // Building the set needs a hash for the enum. The repeated center collapses, so three values
    // leave two entries.
    const QSet<CellAlignment> set{CellAlignment::leading, CellAlignment::center, CellAlignment::center};
    EXPECT_EQ(set.size(), 2);
}

TEST(TableCell, EscapesOnlyPipes)
{
    EXPECT_EQ(lead(QStringLiteral("a|b||c")).escapedContent(), QStringLiteral("a\\|b\\|\\|c"));
    // Backslashes and Markdown marks pass through unchanged. Doubling the backslashes here would
    // alter cells such as those in the stored-text test further down, where the reader keeps a
    // double backslash as it is.
    EXPECT_EQ(lead(QStringLiteral("a\\b *x* `y`")).escapedContent(), QStringLiteral("a\\b *x* `y`"));
    EXPECT_EQ(lead(QString()).escapedContent(), QString());
}

TEST(TableCell, EqualityCoversBothFields)
{
    EXPECT_EQ(lead(QStringLiteral("a")), lead(QStringLiteral("a")));
    EXPECT_NE(lead(QStringLiteral("a")), centre(QStringLiteral("a")));
    EXPECT_NE(lead(QStringLiteral("a")), lead(QStringLiteral("b")));
}

// ---- Construction, equality, accessors ----

TEST(TableAttachmentModel, EqualityCoversAllFiveFields)
{
    // Each step restores the copy and then changes one field, so a field left out of the
    // comparison shows up as its own failure. The base has a title and widths so that clearing
    // them is a real change.
    const TableAttachmentModel base = model({{lead(QStringLiteral("a"))}}, true, QList<double>{120},
                                            QStringLiteral("T"));
    EXPECT_EQ(base, base);
    TableAttachmentModel other = base;
    other.id = Uuid::random();
    EXPECT_NE(base, other);
    other = base;
    other.title = std::nullopt;
    EXPECT_NE(base, other);
    other = base;
    // The copy shares its data with base until it is written to. The non-const subscripts detach
    // it, so base still holds "a" when the two are compared.
    other.cells[0][0].content = QStringLiteral("b");
    EXPECT_NE(base, other);
    other = base;
    other.hasHeaderRow = false;
    EXPECT_NE(base, other);
    other = base;
    other.columnWidths = std::nullopt;
    EXPECT_NE(base, other);
}

TEST(TableAttachmentModel, NewTableHasHeaderRowAndEmptyBody)
{
    const TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    EXPECT_FALSE(table.id.isNull());
    EXPECT_FALSE(table.title.has_value());
    EXPECT_TRUE(table.hasHeaderRow);
    EXPECT_FALSE(table.columnWidths.has_value());
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 3);
    // Header texts count from 1 and are centred, while body cells start empty and leading. In the
    // block form one marker covers a whole column, so these body cells come back centred, as a
    // round-trip test further down expects.
    EXPECT_EQ(table.cells[0], (QList<TableCell>{centre(QStringLiteral("Column 1")), centre(QStringLiteral("Column 2")),
                                                centre(QStringLiteral("Column 3"))}));
    EXPECT_EQ(table.cells[1], leadingRow({QString(), QString(), QString()}));
    EXPECT_EQ(table.cells[2], leadingRow({QString(), QString(), QString()}));
    // Two tables of the same size must still be told apart, so the id is drawn afresh for each
    // call.
    EXPECT_NE(TableAttachmentModel::withSize(3, 3).id, table.id);
}

TEST(TableAttachmentModel, NewTableWithOneRowOrNoColumns)
{
    const TableAttachmentModel oneRow = TableAttachmentModel::withSize(1, 2);
    EXPECT_EQ(oneRow.rowCount(), 1);
    EXPECT_EQ(oneRow.columnCount(), 2);
    const TableAttachmentModel noColumns = TableAttachmentModel::withSize(2, 0);
    EXPECT_EQ(noColumns.rowCount(), 2);
    EXPECT_EQ(noColumns.columnCount(), 0);
    // Out-of-contract sizes do not crash.
    EXPECT_EQ(TableAttachmentModel::withSize(0, -4).rowCount(), 1);
    // A negative row count still gives the header row. The column count is read from row 0, so
    // without that row it would be 0 here and not 2.
    EXPECT_EQ(TableAttachmentModel::withSize(-1, 2).columnCount(), 2);
}

TEST(TableAttachmentModel, CountsAndCellLookUp)
{
    // Rows of 3, 1 and 4 cells: the first one sets the column count to 3. A look-up needs an index
    // inside both that count and the row itself, so cell (2, 3) is refused although "h" is stored
    // there.
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                                        leadingRow({QStringLiteral("d")}),
                                        leadingRow({QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"),
                                                    QStringLiteral("h")})});
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.cell(0, 2), lead(QStringLiteral("c")));
    EXPECT_EQ(table.cell(1, 0), lead(QStringLiteral("d")));
    EXPECT_FALSE(table.cell(1, 1).has_value()) << "past the end of a short row";
    EXPECT_FALSE(table.cell(2, 3).has_value()) << "past the column count even though the row is longer";
    EXPECT_FALSE(table.cell(-1, 0).has_value());
    EXPECT_FALSE(table.cell(0, -1).has_value());
    EXPECT_FALSE(table.cell(3, 0).has_value());

    // With no rows there is no row 0 to measure, so the column count is 0 and even index (0, 0) is
    // refused.
    const TableAttachmentModel empty = model({});
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_EQ(empty.columnCount(), 0);
    EXPECT_FALSE(empty.cell(0, 0).has_value());
}

TEST(TableAttachmentModel, SetsCellContentAndAlignmentWithinBounds)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b")}),
                                        leadingRow({QStringLiteral("c")})});
    table.setCellContent(0, 1, QStringLiteral("x"));
    table.setCellAlignment(1, 0, CellAlignment::trailing);
    EXPECT_EQ(table.cell(0, 1), lead(QStringLiteral("x")));
    EXPECT_EQ(table.cell(1, 0), trail(QStringLiteral("c")));

    // The six calls after this copy miss in different ways: past a short row, past the last row,
    // past the columns, or with a negative index. One comparison with the copy shows that they
    // neither changed a cell nor padded a row.
    const TableAttachmentModel before = table;
    table.setCellContent(1, 1, QStringLiteral("y"));
    table.setCellContent(2, 0, QStringLiteral("y"));
    table.setCellContent(-1, 0, QStringLiteral("y"));
    table.setCellContent(0, 2, QStringLiteral("y"));
    table.setCellAlignment(1, 1, CellAlignment::center);
    table.setCellAlignment(0, -1, CellAlignment::center);
    EXPECT_EQ(table, before);
}

// ---- Row and column edits ----

TEST(TableAttachmentModel, InsertRow)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b")}),
                                        leadingRow({QStringLiteral("c"), QStringLiteral("d")})});
    table.insertRow(1);
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.cells[1], leadingRow({QString(), QString()}));
    // An index equal to the row count is valid and appends. With 3 rows index 3 works, and with
    // the resulting 4 rows index 5 is refused.
    table.insertRow(3);
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.cells[3], leadingRow({QString(), QString()}));
    const TableAttachmentModel before = table;
    table.insertRow(-1);
    table.insertRow(5);
    EXPECT_EQ(table, before);

    TableAttachmentModel empty = model({});
    // Only index 0 is open in a table without rows. A new row takes its length from the column
    // count, which is 0 here, so the row added below has no cells.
    empty.insertRow(1);
    EXPECT_EQ(empty.rowCount(), 0);
    empty.insertRow(0);
    ASSERT_EQ(empty.rowCount(), 1);
    EXPECT_TRUE(empty.cells[0].isEmpty());
}

TEST(TableAttachmentModel, InsertColumnWithHeaderRow)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(2, 2);
    table.insertColumn(1);
    ASSERT_EQ(table.columnCount(), 3);
    // A new cell is aligned by the role of its row: centred in the header row, leading in the
    // body. The old "Column 2" moves to index 2, and no width list appears where there was none.
    EXPECT_EQ(table.cells[0][1], centre(QString()));
    EXPECT_EQ(table.cells[1][1], lead(QString()));
    EXPECT_EQ(table.cells[0][2], centre(QStringLiteral("Column 2")));
    EXPECT_FALSE(table.columnWidths.has_value());
}

TEST(TableAttachmentModel, InsertColumnAtTheEndAppendsCellAndWidth)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b")}),
                                        leadingRow({QStringLiteral("c"), QStringLiteral("d")})},
                                       false, QList<double>{50, 60});
    table.insertColumn(2);
    EXPECT_EQ(table.cells[0], leadingRow({QStringLiteral("a"), QStringLiteral("b"), QString()}));
    EXPECT_EQ(table.cells[1], leadingRow({QStringLiteral("c"), QStringLiteral("d"), QString()}));
    // A present width list grows along with the cells, with the default 120 at the same index.
    // Otherwise the widths behind a new column would belong to the wrong columns, as after the
    // insertion at 0 below.
    EXPECT_EQ(table.columnWidths, (QList<double>{50, 60, 120}));
    table.insertColumn(0);
    EXPECT_EQ(table.columnWidths, (QList<double>{120, 50, 60, 120}));
    EXPECT_EQ(table.cells[0][0], lead(QString())) << "no header row: leading";

    const TableAttachmentModel before = table;
    table.insertColumn(-1);
    // The table has 4 columns by now, so 4 would still append and 5 is the first index out of
    // range.
    table.insertColumn(5);
    EXPECT_EQ(table, before);
}

TEST(TableAttachmentModel, InsertColumnIntoShortWidthListAppends)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})},
                                       false, QList<double>{70});
    // Index 3 lies past the single stored width, so the new width lands at index 1 and the gap is
    // not filled. That leaves 2 widths for 4 columns, a mismatch for which the frame size falls
    // back to default widths.
    table.insertColumn(3);
    EXPECT_EQ(table.columnWidths, (QList<double>{70, 120}));
}

TEST(TableAttachmentModel, InsertColumnSkipsRowsTooShort)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                                        leadingRow({QStringLiteral("d")})});
    // The index is valid for the table with its 3 columns, but not for the second row with its 1
    // cell, which is left alone.
    table.insertColumn(3);
    EXPECT_EQ(table.cells[0].size(), 4);
    EXPECT_EQ(table.cells[1], leadingRow({QStringLiteral("d")}));
    // A row takes part when the index is at most its own length. For the second row 1 equals that
    // length, so the cell is appended.
    table.insertColumn(1);
    EXPECT_EQ(table.cells[1], leadingRow({QStringLiteral("d"), QString()}));
}

TEST(TableAttachmentModel, InsertColumnIntoTableWithoutRows)
{
    TableAttachmentModel table = model({}, true, QList<double>{});
    // No rows means 0 columns, so index 1 is out of range. Index 0 is accepted below and adds a
    // width although there is no row to hold a cell.
    table.insertColumn(1);
    EXPECT_EQ(table.columnWidths, QList<double>{});
    table.insertColumn(0);
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnWidths, QList<double>{120});
}

TEST(TableAttachmentModel, DeleteRow)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a")}), leadingRow({QStringLiteral("b")}),
                                        leadingRow({QStringLiteral("c")})});
    table.deleteRow(1);
    EXPECT_EQ(table.cells, (QList<QList<TableCell>>{leadingRow({QStringLiteral("a")}),
                                                     leadingRow({QStringLiteral("c")})}));
    const TableAttachmentModel before = table;
    table.deleteRow(2);
    table.deleteRow(-1);
    EXPECT_EQ(table, before);

    // A table keeps its last row. Without it the column count, which is read from row 0, would
    // drop to 0.
    TableAttachmentModel single = model({leadingRow({QStringLiteral("a")})});
    const TableAttachmentModel singleBefore = single;
    single.deleteRow(0);
    EXPECT_EQ(single, singleBefore);
}

TEST(TableAttachmentModel, DeleteColumn)
{
    TableAttachmentModel table = model({leadingRow({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                                        leadingRow({QStringLiteral("d")})},
                                       false, QList<double>{10, 20, 30});
    // Column 1 leaves rows and widths together, so 10 and 30 stay with "a" and "c". The second row
    // ends before that column and loses nothing.
    table.deleteColumn(1);
    EXPECT_EQ(table.cells[0], leadingRow({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(table.cells[1], leadingRow({QStringLiteral("d")})) << "a short row keeps its cells";
    EXPECT_EQ(table.columnWidths, (QList<double>{10, 30}));

    // Now there is one width for two columns. Deleting column 1 must not take away the width of
    // column 0, the only one in the list.
    table.columnWidths = QList<double>{10};
    table.deleteColumn(1);
    EXPECT_EQ(table.cells[0], leadingRow({QStringLiteral("a")}));
    EXPECT_EQ(table.columnWidths, QList<double>{10}) << "a short width list keeps its widths";

    const TableAttachmentModel before = table;
    table.deleteColumn(0);
    EXPECT_EQ(table, before) << "the last column stays";
    table.deleteColumn(-1);
    table.deleteColumn(3);
    EXPECT_EQ(table, before);

    // Widths alone do not make columns. The column count is 0 here, so index 0 is refused and both
    // widths stay.
    TableAttachmentModel empty = model({}, false, QList<double>{1, 2});
    empty.deleteColumn(0);
    EXPECT_EQ(empty.columnWidths, (QList<double>{1, 2}));
}

TEST(TableAttachmentModel, SetColumnWidth)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(2, 3);
    // Setting one width in a table without a list first creates a full list of 120, one entry for
    // each column, and then changes the wanted entry.
    table.setColumnWidth(1, 200);
    EXPECT_EQ(table.columnWidths, (QList<double>{120, 200, 120}));
    // Widths have a floor of 40, so 12 becomes 40, while 40.5 below is stored without rounding.
    table.setColumnWidth(0, 12);
    EXPECT_EQ(table.columnWidths, (QList<double>{40, 200, 120}));
    table.setColumnWidth(2, 40.5);
    EXPECT_EQ(table.columnWidths, (QList<double>{40, 200, 40.5}));

    const TableAttachmentModel before = table;
    table.setColumnWidth(3, 300);
    table.setColumnWidth(-1, 300);
    EXPECT_EQ(table, before);

    TableAttachmentModel noWidths = TableAttachmentModel::withSize(1, 2);
    // The range check has to come before the list is created, or a refused index would still leave
    // a list of defaults behind.
    noWidths.setColumnWidth(2, 300);
    EXPECT_FALSE(noWidths.columnWidths.has_value()) << "an ignored index creates no list";

    TableAttachmentModel empty = model({});
    empty.setColumnWidth(0, 300);
    EXPECT_FALSE(empty.columnWidths.has_value());
}

TEST(TableAttachmentModel, SetColumnWidthLeavesShortListAndOddWidthsSafe)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(1, 3);
    table.columnWidths = QList<double>{80};
    // Column 2 exists, but the present list has a single entry. It is neither extended nor
    // replaced, unlike the absent list in the test above, which is created in full.
    table.setColumnWidth(2, 300);
    EXPECT_EQ(table.columnWidths, QList<double>{80});
    // NaN compares false with any number, so in a clamp the order of the operands decides whether
    // it is caught. Here it has to end up as 40.
    table.setColumnWidth(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(table.columnWidths, QList<double>{40});
    table.setColumnWidth(0, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(table.columnWidths, QList<double>{40});
    // There is a lower bound but no upper one, so positive infinity is stored as given.
    table.setColumnWidth(0, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(table.columnWidths->at(0)));
}

// ---- Frame size ----

struct SizeCase
{
    // Becomes the suffix of the test name, so it has to be unique among the cases and hold only
    // letters, digits and underscores.
    const char *name;
    TableAttachmentModel table;
    QSizeF size;
};

class CalculatedSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(CalculatedSize, MatchesTheFrameRule)
{
    EXPECT_EQ(GetParam().table.calculatedSize(), GetParam().size);
}

namespace {
// With 0 columns this gives rows that exist but hold no cells, which is not the same as a table
// without rows.
QList<QList<TableCell>> grid(int rows, int columns)
{
    return QList<QList<TableCell>>(rows, QList<TableCell>(columns, lead(QString())));
}
} // namespace

// The expected sizes fit a width of all columns plus 32 and a height of 32 per row plus 72, with a
// floor of 200 by 150. Three default columns give 3 times 120 plus 32, which is 392, and three
// rows give 96 plus 72, which is 168. Two rows give 136 and are raised to 150. A width list counts
// only if its length equals that of row 0: two widths for three columns are ignored, and 392 comes
// out again.
INSTANTIATE_TEST_SUITE_P(
    TableAttachmentModel, CalculatedSize,
    ::testing::Values(
        SizeCase{"nominal_3x3_without_widths", model(grid(3, 3)), QSizeF(392, 168)},
        SizeCase{"nominal_8x2_with_widths", model(grid(8, 2), true, QList<double>{300, 250}), QSizeF(582, 328)},
        SizeCase{"robustness_one_row_without_cells", model(grid(1, 0)), QSizeF(200, 150)},
        SizeCase{"robustness_no_rows_with_widths", model({}, false, QList<double>{500}), QSizeF(200, 150)},
        SizeCase{"robustness_short_width_list_ignored", model(grid(2, 3), false, QList<double>{900, 900}),
                 QSizeF(392, 150)},
        SizeCase{"robustness_long_width_list_ignored", model(grid(2, 1), false, QList<double>{900, 900}),
                 QSizeF(200, 150)},
        SizeCase{"robustness_widths_follow_row_zero", model({leadingRow({"a", "b"}), leadingRow({"c", "d", "e"})},
                                                            false, QList<double>{100, 100}),
                 QSizeF(232, 150)}),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

TEST(TableAttachmentModel, CalculatedSizeSurvivesNonFiniteWidths)
{
    const TableAttachmentModel table = model(grid(1, 2), false,
                                             QList<double>{std::numeric_limits<double>::quiet_NaN(),
                                                           std::numeric_limits<double>::infinity()});
    // The list has as many widths as there are columns, so it is not passed over for its length.
    // Only the height is pinned: one row gives 32 plus 72, which is 104, raised to 150.
    const QSizeF size = table.calculatedSize();
    EXPECT_EQ(size.height(), 150);
}

// ---- Writing ----

TEST(TableAttachmentModel, WritesNewTableBlock)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    // Replaces the random id so that the whole block can be compared with fixed text.
    table.id = fixedId;
    EXPECT_EQ(table.kvmlBlock(), block({"```korvex-table", "---", "id: " + fixedIdText, "---",
                                        "| Column 1 | Column 2 | Column 3 |", "| :---: | :---: | :---: |",
                                        "|  |  |  |", "|  |  |  |", "```"}));
}

TEST(TableAttachmentModel, WritesTitleWidthsAndMarkers)
{
    // Widths are written as whole numbers with halves going to the even neighbour: 120.4 gives
    // 120, 0.5 gives 0 and 2.5 gives 2. Quotes inside the title need no escape, because the reader
    // strips just the outer pair. The markers come from row 0, so the differing alignments of the
    // second row are not written.
    const TableAttachmentModel table =
        model({{lead(QStringLiteral("a|b")), centre(QStringLiteral("c")), trail(QStringLiteral("d"))},
               {trail(QStringLiteral("e")), lead(QStringLiteral("f")), centre(QString())}},
              true, QList<double>{120.4, 0.5, 2.5}, QStringLiteral("Say \"hi\""));
    EXPECT_EQ(table.kvmlBlock(),
              block({"```korvex-table", "---", "id: " + fixedIdText, "title: \"Say \"hi\"\"", "column_widths: 120,0,2",
                     "---", "| a\\|b | c | d |", "| :--- | :---: | ---: |", "| e | f |  |", "```"}));
}

TEST(TableAttachmentModel, WritesNoAlignmentRowWithoutHeaderAndNoEmptyTitle)
{
    // An empty title gets no line, but an empty width list does, and only an absent list leaves
    // the line out. Reading such a line gives one width of 0, as a case below shows. The row
    // without cells is written like a row with one empty cell.
    const TableAttachmentModel table =
        model({leadingRow({"a"}), {}}, false, QList<double>{}, QString());
    EXPECT_EQ(table.kvmlBlock(), block({"```korvex-table", "---", "id: " + fixedIdText, "column_widths: ", "---",
                                        "| a |", "|  |", "```"}));
}

TEST(TableAttachmentModel, WritesNonFiniteWidthsWithoutCrashing)
{
    const TableAttachmentModel table =
        model({leadingRow({"a", "b", "c"})}, false,
              QList<double>{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()});
    const QString text = table.kvmlBlock();
    // The text is checked only up to the second comma, which leaves the spelling and sign of the
    // NaN open; it must still read back as a NaN.
    EXPECT_TRUE(text.contains(QStringLiteral("column_widths: inf,-inf,")));
    const TableAttachmentModel back = read(text);
    ASSERT_TRUE(back.columnWidths.has_value());
    ASSERT_EQ(back.columnWidths->size(), 3);
    EXPECT_TRUE(std::isinf(back.columnWidths->at(0)));
    EXPECT_TRUE(std::isnan(back.columnWidths->at(2)));
    // A huge width is written out in full, without an exponent: a 1 followed by 300 more digits.
    const QString huge = model({}, false, QList<double>{1e300}).kvmlBlock();
    EXPECT_TRUE(huge.contains(QRegularExpression(QStringLiteral("\\ncolumn_widths: 1[0-9]{300}\\n"))));
}

// ---- Round trips ----

TEST(TableAttachmentModel, NewTableRoundTripsWithCentredColumns)
{
    const TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    const TableAttachmentModel back = read(table.kvmlBlock());
    EXPECT_EQ(back.id, table.id);
    EXPECT_TRUE(back.hasHeaderRow);
    EXPECT_FALSE(back.title.has_value());
    EXPECT_FALSE(back.columnWidths.has_value());
    ASSERT_EQ(back.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // The block has one marker per column, taken from the header row, so body cells that
            // started as leading come back centred. That is why alignment and content are checked
            // apart and the models are not compared whole.
            EXPECT_EQ(back.cell(row, column)->alignment, CellAlignment::center) << row << "," << column;
            EXPECT_EQ(back.cell(row, column)->content, table.cell(row, column)->content);
        }
    }
}

TEST(TableAttachmentModel, RoundTripKeepsPipesAndBackslashes)
{
    // Each cell tests how the row is split. The pipe after a backslash is written with two
    // backslashes before it, and the reader drops just one. A backslash at the end of a cell does
    // not escape the closing pipe, since a blank is written between them.
    const QList<TableCell> row{lead(QStringLiteral("a|b")), lead(QStringLiteral("x\\|y")), lead(QStringLiteral("||")),
                               lead(QStringLiteral("|")), lead(QStringLiteral("\\")), lead(QStringLiteral("end\\"))};
    // The block holds whole numbers, so 1.4 comes back as 1 and 2.6 as 3. The cells are leading
    // because alignment is not stored without a header row.
    const TableAttachmentModel table = model({row}, false, QList<double>{1.4, 2.6, 3, 4, 5, 6}, QStringLiteral("T"));
    const TableAttachmentModel back = read(table.kvmlBlock());
    EXPECT_EQ(back.id, fixedId);
    EXPECT_EQ(back.title, QStringLiteral("T"));
    EXPECT_EQ(back.cells, QList<QList<TableCell>>{row});
    EXPECT_FALSE(back.hasHeaderRow);
    EXPECT_EQ(back.columnWidths, (QList<double>{1, 3, 3, 4, 5, 6}));
}

TEST(TableAttachmentModel, RoundTripAppliesHeaderAlignmentsToColumns)
{
    // The second row is one cell longer than the header and disagrees with its alignments. On
    // reading, the header's markers win by position: "b" becomes trailing, and "c", which has no
    // marker, becomes leading.
    const TableAttachmentModel table =
        model({{lead(QStringLiteral("h1")), trail(QStringLiteral("h2"))},
               {centre(QStringLiteral("a")), centre(QStringLiteral("b")), trail(QStringLiteral("c"))}},
              true, std::nullopt, QString());
    const TableAttachmentModel back = read(table.kvmlBlock());
    EXPECT_FALSE(back.title.has_value()) << "an empty title comes back absent";
    EXPECT_TRUE(back.hasHeaderRow);
    EXPECT_EQ(back.cells, (QList<QList<TableCell>>{{lead(QStringLiteral("h1")), trail(QStringLiteral("h2"))},
                                                   {lead(QStringLiteral("a")), trail(QStringLiteral("b")),
                                                    lead(QStringLiteral("c"))}}));
}

TEST(TableAttachmentModel, RoundTripWithoutHeaderMakesEveryCellLeading)
{
    // Without a header row no marker row is written, so centre and trailing are lost and the
    // reader falls back to leading.
    const TableAttachmentModel table = model({{centre(QStringLiteral("a")), trail(QStringLiteral("b"))}, {}});
    const QString text = table.kvmlBlock();
    EXPECT_FALSE(text.contains(QStringLiteral("---:")));
    EXPECT_FALSE(text.contains(QStringLiteral(":---")));
    const TableAttachmentModel back = read(text);
    EXPECT_FALSE(back.hasHeaderRow);
    EXPECT_EQ(back.cells, (QList<QList<TableCell>>{leadingRow({"a", "b"}), leadingRow({""})}))
        << "a row without cells comes back with one empty cell";
}

// ---- Reading ----

struct ReadCase
{
    const char *name;
    // The fence lines are optional for the reader, so some cases begin at the header rule or
    // consist of rows only.
    QString text;
    std::optional<TableAttachmentModel> expected; // none: rejected; a null id: any fresh id
};

// The cases pin these header rules. A key is case-sensitive and its colon must follow directly, so
// "Title:" and "id :" are ignored. The last line for a key wins even when it is bad, so a valid id
// followed by nonsense ends in a fresh id. Rows between the header rules are skipped, and once the
// header has closed, later rules and keys have no effect. A title loses its outer quotes, and an
// empty one counts as present, not absent.
class ReadBlock : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadBlock, ReadsAsExpected)
{
    const ReadCase &c = GetParam();
    const std::optional<TableAttachmentModel> result = TableAttachmentModel::fromKvmlBlock(c.text);
    // A case that expects rejection ends here, because there is no model to look into.
    if (!c.expected) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    TableAttachmentModel actual = *result;
    // A fresh id cannot be known in advance. It is checked to be non-null and then cleared, so
    // that the full comparison still covers the other four fields.
    if (c.expected->id.isNull()) {
        EXPECT_FALSE(actual.id.isNull());
        actual.id = QUuid();
    }
    EXPECT_EQ(actual, *c.expected);
}

namespace {
TableAttachmentModel expectedModel(QUuid id, QList<QList<TableCell>> cells, bool header = false,
                                   std::optional<QList<double>> widths = std::nullopt,
                                   std::optional<QString> title = std::nullopt)
{
    return TableAttachmentModel(id, std::move(title), std::move(cells), header, std::move(widths));
}
} // namespace

// A width item that is not wholly a number gives 0 and keeps its place, so "120, wide ,80" reads
// as 120, 0, 80. Hexadecimal forms and infinities count as numbers; digits outside ASCII do not.
// One dash is enough for a marker, but a row of colons alone, or one that mixes markers and words,
// is data. The first marker row also aligns the header above it, while a later one changes only
// the rows after it. A block without a data row is rejected.
INSTANTIATE_TEST_SUITE_P(
    TableAttachmentModel, ReadBlock,
    ::testing::Values(
        ReadCase{"nominal_full_block",
                 block({"```korvex-table", "---", "id: ba7816bf-8f01-5fea-8141-40de5dae2223", "title: \"Sales\"",
                        "column_widths: 100,80.5", "---", "| Name | Sum |", "|:---|---:|", "| a | 1 |", "```"}),
                 expectedModel(fixedId,
                               {{lead(QStringLiteral("Name")), trail(QStringLiteral("Sum"))},
                                {lead(QStringLiteral("a")), trail(QStringLiteral("1"))}},
                               true, QList<double>{100, 80.5}, QStringLiteral("Sales"))},
        ReadCase{"nominal_blanks_and_tabs_trimmed",
                 block({"  ```korvex-table", "\t---  ", " id:\t" + fixedIdText + " ", "\u00a0---",
                        "\u3000|  x  |\ty |  "}),
                 expectedModel(fixedId, {leadingRow({"x", "y"})})},
        ReadCase{"nominal_no_header_at_all", block({"| a | b |"}), expectedModel(QUuid(), {leadingRow({"a", "b"})})},
        ReadCase{"nominal_rows_before_header",
                 block({"| a |", "---", "id: " + fixedIdText, "| ignored in header |", "---", "| b |"}),
                 expectedModel(fixedId, {leadingRow({"a"}), leadingRow({"b"})})},
        ReadCase{"nominal_second_header_rule_ignored",
                 block({"---", "id: " + fixedIdText, "---", "| a |", "---", "id: 00000000-0000-0000-0000-000000000001",
                        "| b |"}),
                 expectedModel(fixedId, {leadingRow({"a"}), leadingRow({"b"})})},
        ReadCase{"nominal_last_key_wins",
                 block({"---", "id: " + fixedIdText, "id: nonsense", "title: \"A\"", "title: B",
                        "column_widths: 1", "column_widths: 2,3", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, QList<double>{2, 3}, QStringLiteral("B"))},
        ReadCase{"nominal_title_quotes",
                 block({"---", "title: \"", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, std::nullopt, QString())},
        ReadCase{"nominal_title_inner_quotes_kept",
                 block({"---", "title: \"a \"b\" c\"", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, std::nullopt, QStringLiteral("a \"b\" c"))},
        ReadCase{"nominal_title_empty_value",
                 block({"---", "title:", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, std::nullopt, QString())},
        ReadCase{"nominal_key_needs_colon_right_after",
                 block({"---", "id : " + fixedIdText, "title : x", "column_widths : 5", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})})},
        ReadCase{"robustness_widths_with_a_word",
                 block({"---", "column_widths: 120, wide ,80", "---", "| a | b | c |"}),
                 expectedModel(QUuid(), {leadingRow({"a", "b", "c"})}, false, QList<double>{120, 0, 80})},
        ReadCase{"robustness_widths_empty_line",
                 block({"---", "column_widths:", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, QList<double>{0})},
        ReadCase{"robustness_widths_number_forms",
                 block({"---", "column_widths: +1.5e2,0x10,-.5,1e,12px,,1 2,٣", "---", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false, QList<double>{150, 16, -0.5, 0, 0, 0, 0, 0})},
        ReadCase{"robustness_widths_c_library_forms",
                 block({"---", "column_widths: 1e999,-INFINITY,0x1p-2, \u00a02.5e+1\t,1e-400,\uff11,5\u00e9", "---",
                        "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"a"})}, false,
                               QList<double>{std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(), 0.25, 25, 0, 0, 0})},
        ReadCase{"robustness_odd_header_keys",
                 block({"---", "ID: " + fixedIdText, "Title: \"T\"", "column_widths:7", "id:" + fixedIdText,
                        "title:\"\"", "escapes: backslashes", "---", "| a\\b |"}),
                 expectedModel(fixedId, {leadingRow({"a\\b"})}, false, QList<double>{7}, QString())},
        ReadCase{"robustness_header_without_rows_rejected",
                 block({"```korvex-table", "---", "id: " + fixedIdText, "---", "```"}), std::nullopt},
        ReadCase{"robustness_only_alignment_row_rejected",
                 block({"```korvex-table", "---", "id: " + fixedIdText, "---", "| :---: | ---: |", "```"}),
                 std::nullopt},
        ReadCase{"robustness_unclosed_header_rejected", block({"---", "| a |"}), std::nullopt},
        ReadCase{"robustness_empty_text_rejected", QString(), std::nullopt},
        ReadCase{"robustness_non_pipe_lines_ignored",
                 block({"| a |", "text", "| b", "c |", "|"}),
                 expectedModel(QUuid(), {leadingRow({"a"}), leadingRow({""})})},
        ReadCase{"robustness_crlf_lines",
                 QStringLiteral("```korvex-table\r\n---\r\nid: ") + fixedIdText +
                     QStringLiteral("\r\n---\r\n| a |\r\n|---|\u2028| b |\u0085```"),
                 expectedModel(fixedId, {leadingRow({"a"}), leadingRow({"b"})}, true)},
        ReadCase{"robustness_rows_of_different_lengths",
                 block({"| a | b | c |", "| d |", "| e | f | g | h |"}),
                 expectedModel(QUuid(), {leadingRow({"a", "b", "c"}), leadingRow({"d"}),
                                         leadingRow({"e", "f", "g", "h"})})},
        ReadCase{"robustness_escaped_pipes",
                 block({"| a\\|b | \\|\\| | c\\\\|d |"}),
                 expectedModel(QUuid(), {leadingRow({"a|b", "||", "c\\|d"})})},
        ReadCase{"nominal_alignment_row_applies_to_later_rows_by_position",
                 block({"| h1 | h2 | h3 |", "| :-: | -: |", "| a | b | c |"}),
                 expectedModel(QUuid(),
                               {{centre(QStringLiteral("h1")), trail(QStringLiteral("h2")), lead(QStringLiteral("h3"))},
                                {centre(QStringLiteral("a")), trail(QStringLiteral("b")), lead(QStringLiteral("c"))}},
                               true)},
        ReadCase{"nominal_alignment_row_first_then_rows",
                 block({"| ---: | :---: |", "| a | b |", "| c |"}),
                 expectedModel(QUuid(), {{trail(QStringLiteral("a")), centre(QStringLiteral("b"))},
                                         {trail(QStringLiteral("c"))}},
                               true)},
        ReadCase{"nominal_later_alignment_row_changes_only_later_rows",
                 block({"| h |", "| x |", "| --- |", "| :---: |", "| ---: |", "| a |"}),
                 expectedModel(QUuid(), {leadingRow({"h"}), leadingRow({"x"}), {trail(QStringLiteral("a"))}}, true)},
        ReadCase{"robustness_dash_free_colon_row_is_data",
                 block({"| : | :: |"}), expectedModel(QUuid(), {leadingRow({":", "::"})})},
        ReadCase{"robustness_mixed_row_is_data",
                 block({"| --- | x |"}), expectedModel(QUuid(), {leadingRow({"---", "x"})})}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(TableAttachmentModel, BlockWithoutValidIdGetsNewIdEveryTime)
{
    // One block lacks an id line and the other has an id that does not parse. Both get a random id
    // on each read, so two reads of the same text do not compare equal.
    const QString withoutId = block({"```korvex-table", "---", "---", "| a |", "```"});
    const QString invalidId = block({"```korvex-table", "---", "id: 1234", "---", "| a |", "```"});
    for (const QString &text : {withoutId, invalidId}) {
        const TableAttachmentModel first = read(text);
        const TableAttachmentModel second = read(text);
        EXPECT_FALSE(first.id.isNull());
        EXPECT_NE(first.id, second.id);
    }
}

TEST(TableAttachmentModel, LineBreaksInCellsAndTitleAreWrittenAsBlanks)
{
    const TableAttachmentModel table = model({leadingRow({"one\ntwo", "x\r\ny\u2028z"}), leadingRow({"b", "c"})}, false,
                                             std::nullopt, QStringLiteral("Line\rbreak"));
    const QString text = table.kvmlBlock();
    EXPECT_TRUE(text.contains(QStringLiteral("\n| one two | x y z |\n"))) << text.toStdString();
    const TableAttachmentModel back = read(text);
    EXPECT_EQ(back.title, QStringLiteral("Line break"));
    EXPECT_EQ(back.cells, (QList<QList<TableCell>>{leadingRow({"one two", "x y z"}), leadingRow({"b", "c"})}));
}

/// A table written into a document between other blocks, and what must come back from the document.
struct FenceCase
{
    const char *name;
    QStringList cells;
    std::optional<QString> title;
};

// Without this gtest would fall back to printing the raw bytes of the case.
void PrintTo(const FenceCase &row, std::ostream *out)
{
    *out << row.name;
}

class TableWithFences : public ::testing::TestWithParam<FenceCase>
{
};

TEST_P(TableWithFences, KeepsItsBlockWholeAndReadsBackUnchanged)
{
    const FenceCase &row = GetParam();
    // Has no header row, no widths and only leading cells, because other alignments and fractional
    // widths would not survive the block. The parsed table can then be compared with this one
    // whole.
    TableAttachmentModel table = model({leadingRow(row.cells), leadingRow({"after"})}, false, std::nullopt, row.title);
    const QString written = table.kvmlBlock();
    // count also finds overlapping matches, so a run of four backticks would add two. A fence left
    // in a cell or in the title would push the number above 2.
    EXPECT_EQ(written.count(QStringLiteral("```")), 2) << "only the two fences: " << written.toStdString();

    // Text stands before the table and an equation after it. A block that ended too early would
    // have the wrong length, and one that ended too late would swallow the equation.
    const QString document = QStringLiteral("intro\n\n") + written + QStringLiteral("\n\n$$x$$\n");
    const ParseResult parsed = KVMLParser::parse(document);
    ASSERT_EQ(parsed.tables.size(), 1);
    EXPECT_EQ(parsed.tables[0], table);
    ASSERT_FALSE(parsed.blockRanges.isEmpty());
    EXPECT_EQ(parsed.blockRanges[0].range.length, written.size()) << "the block ends at its own closing fence";
    ASSERT_EQ(parsed.equations.size(), 1);
}

// Runs of backticks are mixed with backslashes and pipes, because whatever hides a fence must not
// be confused with backslashes that belong to the content or with escaped pipes. Cells that end in
// a backslash or hold one before a single backtick must come back unchanged too.
INSTANTIATE_TEST_SUITE_P(
    TableAttachmentModel, TableWithFences,
    ::testing::Values(FenceCase{"fence_in_a_cell", {"has ``` inside", "b"}, std::nullopt},
                      FenceCase{"opening_mark_of_another_block", {"```korvex-chart", "````"}, std::nullopt},
                      FenceCase{"fence_with_backslashes_and_pipes", {"\\```|\\|", "end\\", "\\`x"}, std::nullopt},
                      FenceCase{"fence_in_the_title", {"a`b``c"}, QStringLiteral("see ``` \\| here")}),
    [](const ::testing::TestParamInfo<FenceCase> &info) { return std::string(info.param.name); });

TEST(TableAttachmentModel, TablesWithoutFencesAreWrittenAndReadAsBefore)
{
    // There is no run of three backticks here, as "``x``" has only two on each side. The header
    // then holds nothing beyond id and title, and the backslash before a backtick is written as it
    // is.
    const TableAttachmentModel table =
        model({leadingRow({"a\\`b", "``x``", "c|d"})}, false, std::nullopt, QStringLiteral("t\\`"));
    EXPECT_EQ(table.kvmlBlock(), block({"```korvex-table", "---", "id: " + fixedIdText, "title: \"t\\`\"", "---",
                                        "| a\\`b | ``x`` | c\\|d |", "```"}));

    // Stored text holding what looks like an escape but no escapes line keeps every backslash.
    const TableAttachmentModel stored = read(block({"```korvex-table", "---", "id: " + fixedIdText,
                                                    "title: \"\\`\\\\\"", "---", "| \\`\\` | \\\\ | x\\|y |", "```"}));
    // The title keeps its three backslashes. In the cells below only the one in front of the pipe
    // is removed.
    EXPECT_EQ(stored.title, QStringLiteral("\\`\\\\"));
    EXPECT_EQ(stored.cells, QList<QList<TableCell>>{leadingRow({"\\`\\`", "\\\\", "x|y"})});
}

// ---- JSON ----

TEST(TableAttachmentModel, JsonRoundTrip)
{
    // Uneven rows, mixed alignments and the width 80.25 would not all survive the block form. JSON
    // stores the alignment with each cell, leaves the pipe unescaped and does not round.
    const TableAttachmentModel full =
        model({{lead(QStringLiteral("a")), centre(QStringLiteral("b|c"))}, {trail(QString())}}, true,
              QList<double>{120, 80.25}, QStringLiteral("T"));
    const QJsonObject object = full.toJson();
    EXPECT_EQ(object.value(QLatin1String("id")).toString(), fixedIdText);
    EXPECT_EQ(object.value(QLatin1String("title")).toString(), QStringLiteral("T"));
    EXPECT_EQ(object.value(QLatin1String("hasHeaderRow")).toBool(), true);
    EXPECT_EQ(object.value(QLatin1String("cells")).toArray().at(0).toArray().at(1).toObject(),
              (QJsonObject{{"content", "b|c"}, {"alignment", "center"}}));
    EXPECT_EQ(object.value(QLatin1String("columnWidths")).toArray(), (QJsonArray{120, 80.25}));
    // fromJson returns an optional, and an empty one is unequal to any model, so this also checks
    // that decoding succeeded.
    EXPECT_EQ(TableAttachmentModel::fromJson(object), full);

    // Absent optionals leave their keys out instead of writing null, although the decoder accepts
    // both forms.
    const TableAttachmentModel bare = model({}, false);
    const QJsonObject bareObject = bare.toJson();
    EXPECT_FALSE(bareObject.contains(QLatin1String("title")));
    EXPECT_FALSE(bareObject.contains(QLatin1String("columnWidths")));
    EXPECT_EQ(TableAttachmentModel::fromJson(bareObject), bare);

    // Goes through real JSON text, which the check on the object above skips, so the formatting
    // and parsing of numbers and strings is covered as well.
    const QJsonDocument text(full.toJson());
    EXPECT_EQ(TableAttachmentModel::fromJson(QJsonDocument::fromJson(text.toJson()).object()), full);
}

struct JsonCase
{
    const char *name;
    const char *json;
    bool decodes;
};

class DecodeJson : public ::testing::TestWithParam<JsonCase>
{
};

TEST_P(DecodeJson, DecodesOrFails)
{
    // Text that does not parse as JSON turns into an empty object, which then fails for its
    // missing id. The texts of the failing cases must therefore stay well-formed, or they would
    // fail for another reason than the one they name.
    const QJsonObject object = QJsonDocument::fromJson(GetParam().json).object();
    EXPECT_EQ(TableAttachmentModel::fromJson(object).has_value(), GetParam().decodes);
}

// A macro and not a constant, because the cases join it to neighbouring string literals, which
// works only for literals. It carries its own key but no comma or brace.
#define JSON_ID "\"id\":\"ba7816bf-8f01-5fea-8141-40de5dae2223\""
#define JSON_CELL "{\"content\":\"a\",\"alignment\":\"leading\"}"

// Decoding is all or nothing: one bad cell, row or width fails the whole table and is not skipped.
// The id, the cells and the header flag are required with the right type, so 1 does not stand for
// true. Title and widths may be missing or null, but a present value of another type fails, and
// the text "2" is not taken as a number. Unknown keys are ignored, and a table without rows
// decodes.
INSTANTIATE_TEST_SUITE_P(
    TableAttachmentModel, DecodeJson,
    ::testing::Values(
        JsonCase{"nominal_minimal", "{" JSON_ID ",\"cells\":[[" JSON_CELL "]],\"hasHeaderRow\":false}", true},
        JsonCase{"nominal_nulls_for_optionals",
                 "{" JSON_ID ",\"title\":null,\"columnWidths\":null,\"cells\":[],\"hasHeaderRow\":true}", true},
        JsonCase{"nominal_extra_keys_ignored", "{" JSON_ID ",\"x\":1,\"cells\":[[]],\"hasHeaderRow\":true}", true},
        JsonCase{"robustness_missing_id", "{\"cells\":[],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_bad_id", "{\"id\":\"nope\",\"cells\":[],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_missing_cells", "{" JSON_ID ",\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_missing_header_flag", "{" JSON_ID ",\"cells\":[]}", false},
        JsonCase{"robustness_header_flag_not_bool", "{" JSON_ID ",\"cells\":[],\"hasHeaderRow\":1}", false},
        JsonCase{"robustness_row_not_array", "{" JSON_ID ",\"cells\":[" JSON_CELL "],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_unknown_alignment",
                 "{" JSON_ID ",\"cells\":[[{\"content\":\"a\",\"alignment\":\"left\"}]],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_cell_without_alignment",
                 "{" JSON_ID ",\"cells\":[[{\"content\":\"a\"}]],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_cell_without_content",
                 "{" JSON_ID ",\"cells\":[[{\"alignment\":\"center\"}]],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_title_not_text", "{" JSON_ID ",\"title\":3,\"cells\":[],\"hasHeaderRow\":true}", false},
        JsonCase{"robustness_width_not_number",
                 "{" JSON_ID ",\"columnWidths\":[1,\"2\"],\"cells\":[],\"hasHeaderRow\":true}", false}),
    [](const ::testing::TestParamInfo<JsonCase> &info) { return std::string(info.param.name); });
