/*
 * Checks through GoogleTest what clicks, drags, the delete key, formatting, row and column changes
 * and column resizing do to the selection, the open editor, the focus and the table. The fixture
 * holds the table and hands the controller a reader and a writer for it, so edits land in the
 * fixture while the controller's signals are collected in two lists. A grid test starts with
 * bind(), brings the controller into a state with select(), open() or direct calls, makes the call
 * in question, then compares table, selection and lists. Groups of similar cases are arrays of
 * named structs run through one parameterised body.
 */
#include "Tables/TableGridController.h"

#include "support/TableOfTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

// Stands in the global namespace beside CellPosition because GoogleTest finds PrintTo by
// argument-dependent lookup, which would not look into the unnamed namespace below.
void PrintTo(const CellPosition &cell, std::ostream *out)
{
    *out << '(' << cell.row << ", " << cell.col << ')';
}

namespace {

using Cells = QSet<CellPosition>;

/// A table whose cells hold the given texts, with a header row.
TableAttachmentModel tableOf(const QList<QStringList> &rows, std::optional<QList<double>> widths = std::nullopt)
{
    return tableOfTexts(rows, std::nullopt, widths);
}

// Reduces a table to its texts, row by row, so a comparison with it says nothing about alignment
// or column widths; tests that care about those check them separately.
QList<QStringList> contentsOf(const TableAttachmentModel &table)
{
    QList<QStringList> rows;
    for (const QList<TableCell> &row : table.cells) {
        QStringList texts;
        for (const TableCell &cell : row)
            texts.append(cell.content);
        rows.append(texts);
    }
    return rows;
}

/// A grid controller bound to a table held here, recording what it reports.
class GridTest : public ::testing::Test
{
protected:
    // Replaces both the table and the controller, so selection, editor and focus start afresh. The
    // two report lists are not emptied here: a test that binds twice still sees the entries of the
    // first controller.
    void bind(const TableAttachmentModel &model)
    {
        table = model;
        // Both functions go through the fixture's table instead of a copy, so a test may also
        // change the table directly between calls and the controller reads the change.
        controller = std::make_unique<TableGridController>(TableModelBinding{
            [this] { return table; }, [this](const TableAttachmentModel &written) { table = written; }});
        QObject::connect(controller.get(), &TableGridController::dataChanged,
                         [this](const TableAttachmentModel &reported) { reports.append(reported); });
        QObject::connect(controller.get(), &TableGridController::columnResize,
                         [this](std::optional<qreal> width) { widthReports.append(width); });
    }

    // Makes the selection exactly the given cells, whatever order the set yields them in: the
    // plain click drops the old selection and the Ctrl clicks add the rest. An empty set makes no
    // click and leaves the selection as it was. A single cell that is already the whole selection
    // would be opened for editing instead.
    void select(const Cells &cells)
    {
        bool first = true;
        for (const CellPosition &cell : cells) {
            controller->handleCellTap(cell.row, cell.col, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }

    /// Opens the editor on the cell: a first click selects it, a second one opens it.
    void open(const CellPosition &cell)
    {
        controller->handleCellTap(cell.row, cell.col, Qt::NoModifier);
        controller->handleCellTap(cell.row, cell.col, Qt::NoModifier);
        // The first click may commit an editor left open on another cell, which makes a report;
        // emptying the list lets a test count from the opened editor onwards.
        reports.clear();
    }

    // Declared before the controller and so destroyed after it, since the controller's reader and
    // writer refer to this member.
    TableAttachmentModel table;
    std::unique_ptr<TableGridController> controller;
    QList<TableAttachmentModel> reports;
    // Widths reported during a column drag; a nullopt entry marks the end of the drag.
    QList<std::optional<qreal>> widthReports;
};

// Without stored widths and row heights its cells measure 120 by 32, which the points used in the
// tests rely on: column 1 spans x from 120 up to 240, row 1 spans y from 32 up to 64.
const QList<QStringList> threeByThree{{"h0", "h1", "h2"}, {"a", "b", "c"}, {"d", "e", "f"}};

// ---- Hit testing and widths ----

struct HitCase
{
    // Becomes the last part of the test's name, so it must be unique within its list and hold just
    // letters, digits and underscores.
    const char *name;
    // Counts only when it has one entry for each column; otherwise the columns are 120 wide.
    std::optional<QList<double>> widths;
    // Heights by row index; a row without an entry counts as 32 high.
    QHash<int, qreal> rowHeights;
    QPointF point;
    std::optional<CellPosition> expected;
};

// Lets a failure show the case's name in place of GoogleTest's dump of the object's bytes.
void PrintTo(const HitCase &row, std::ostream *out)
{
    *out << row.name;
}

// Takes WithParamInterface and not TestWithParam, because the latter derives from testing::Test,
// which GridTest already brings in.
class HitTest : public GridTest, public ::testing::WithParamInterface<HitCase>
{
};

TEST_P(HitTest, FindsTheCellUnderThePoint)
{
    bind(tableOf(threeByThree, GetParam().widths));
    controller->setRowHeights(GetParam().rowHeights);
    EXPECT_EQ(controller->cellPosition(GetParam().point), GetParam().expected);
}

// A cell owns its left and top edge but not its right and bottom one, and points outside the grid
// are clamped to the nearest cell. With only row 0 laid out at 50, row 1 covers 50 to 82, so y =
// 83 falls in row 2. With stored widths 50 and 300, column 1 ends at 350, so x = 349 is still
// inside it.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, HitTest,
    ::testing::Values(
        HitCase{"insideTheFirstCell", std::nullopt, {}, {10, 10}, CellPosition{0, 0}},
        HitCase{"columnEdgeBelongsToTheNextColumn", std::nullopt, {}, {120, 10}, CellPosition{0, 1}},
        HitCase{"beyondTheLastColumnAndRow", std::nullopt, {}, {1000, 1000}, CellPosition{2, 2}},
        HitCase{"leftOfAndAboveTheGrid", std::nullopt, {}, {-40, -5}, CellPosition{0, 0}},
        HitCase{"rowsNotLaidOutCount32", std::nullopt, {{0, 50}}, {10, 50 + 32 + 1}, CellPosition{2, 0}},
        HitCase{"laidOutRowHeights", std::nullopt, {{0, 50}, {1, 20}, {2, 20}}, {10, 60}, CellPosition{1, 0}},
        HitCase{"storedWidths", QList<double>{50, 300, 80}, {}, {349, 0}, CellPosition{0, 1}},
        HitCase{"widthListOfTheWrongLengthCountsAsAbsent", QList<double>{50, 300}, {}, {130, 0}, CellPosition{0, 1}}),
    [](const ::testing::TestParamInfo<HitCase> &info) { return std::string(info.param.name); });

TEST_F(GridTest, EffectiveWidthsAndHitTestingOfTablesWithoutCells)
{
    bind(tableOf(threeByThree, QList<double>{10, 20}));
    EXPECT_EQ(controller->effectiveColumnWidths(), (QList<qreal>{120, 120, 120}));
    bind(tableOf(threeByThree, QList<double>{10, 20, 30}));
    EXPECT_EQ(controller->effectiveColumnWidths(), (QList<qreal>{10, 20, 30}));

    // Without columns there is no cell to clamp a point to, so even the origin gives nullopt and
    // callers must be ready for it.
    bind(TableAttachmentModel(QUuid::createUuid(), std::nullopt, {{}}, false, std::nullopt));
    EXPECT_TRUE(controller->effectiveColumnWidths().isEmpty());
    EXPECT_FALSE(controller->cellPosition({0, 0}));
    bind(TableAttachmentModel());
    EXPECT_FALSE(controller->cellPosition({0, 0}));
}

// ---- Clicks ----

struct TapCase
{
    const char *name;
    // Reached by Ctrl clicks after the editor, if one is wanted, has been opened.
    Cells selectedBefore;
    // Opening the editor also selects its cell, so such a case starts with that cell selected even
    // when selectedBefore is empty.
    std::optional<CellPosition> editingBefore;
    CellPosition tapped;
    Qt::KeyboardModifiers modifiers;
    Cells selectedAfter;
    std::optional<CellPosition> editingAfter;
    /// Reports made by the click (a commit of the open editor).
    int reports;
};

void PrintTo(const TapCase &row, std::ostream *out)
{
    *out << row.name;
}

class Tap : public GridTest, public ::testing::WithParamInterface<TapCase>
{
};

TEST_P(Tap, ChangesSelectionAndEditor)
{
    const TapCase &c = GetParam();
    bind(tableOf(threeByThree));
    if (c.editingBefore)
        open(*c.editingBefore);
    for (const CellPosition &cell : c.selectedBefore)
        controller->handleCellTap(cell.row, cell.col, Qt::ControlModifier);
    if (!c.editingBefore) {
        // Only the cells listed: the taps above toggled each into an empty selection.
        ASSERT_EQ(controller->selectedCells(), c.selectedBefore);
    }
    // Drops whatever the preparation reported, so the count below belongs to the one click that
    // follows.
    reports.clear();

    controller->handleCellTap(c.tapped.row, c.tapped.col, c.modifiers);

    EXPECT_EQ(controller->selectedCells(), c.selectedAfter);
    EXPECT_EQ(controller->editingCell(), c.editingAfter);
    EXPECT_EQ(reports.size(), c.reports);
    // Focus goes into the editor just when this click opened it. A Ctrl or Shift click beside an
    // open editor leaves the editor open and yet puts the focus on the grid, so an open editor
    // does not imply that it has the focus.
    const bool startedEditing = c.editingAfter && !c.editingBefore;
    EXPECT_EQ(controller->focusedElement(), startedEditing ? FocusElement::editingCell : FocusElement::grid);
}

// Shift spans a rectangle from the smallest selected cell and drops the rest: with (2, 2) and (0,
// 1) selected, a click on (1, 0) starts at (0, 1) and gives rows 0 to 1 by columns 0 to 1, without
// (2, 2). In commandLeavesTheEditorOpen the selection ends empty because opening had selected (1,
// 1) and the Ctrl click toggles it off. The last case reports once although nothing was typed.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, Tap,
    ::testing::Values(
        TapCase{"firstClickSelects", {}, {}, {1, 1}, Qt::NoModifier, {{1, 1}}, {}, 0},
        TapCase{"clickOnTheOnlySelectedCellOpensIt",
                {{1, 1}},
                {},
                {1, 1},
                Qt::NoModifier,
                {{1, 1}},
                CellPosition{1, 1},
                0},
        TapCase{"plainClickInALargerSelectionSelectsThatCellAlone",
                {{1, 1}, {1, 2}},
                {},
                {1, 1},
                Qt::NoModifier,
                {{1, 1}},
                {},
                0},
        TapCase{"shiftSelectsFromTheSmallestSelectedCell",
                {{2, 2}, {0, 1}},
                {},
                {1, 0},
                Qt::ShiftModifier,
                {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
                {},
                0},
        TapCase{"shiftWithNothingSelectedSelectsTheCell", {}, {}, {2, 1}, Qt::ShiftModifier, {{2, 1}}, {}, 0},
        TapCase{"shiftWinsOverCommand",
                {{0, 0}},
                {},
                {1, 1},
                Qt::ShiftModifier | Qt::ControlModifier,
                {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
                {},
                0},
        TapCase{"commandAddsACell", {{0, 0}}, {}, {2, 2}, Qt::ControlModifier, {{0, 0}, {2, 2}}, {}, 0},
        TapCase{"commandRemovesASelectedCell", {{0, 0}, {2, 2}}, {}, {2, 2}, Qt::ControlModifier, {{0, 0}}, {}, 0},
        TapCase{"commandLeavesTheEditorOpen",
                {},
                CellPosition{1, 1},
                {1, 1},
                Qt::ControlModifier,
                {},
                CellPosition{1, 1},
                0},
        TapCase{"shiftLeavesTheEditorOpen",
                {},
                CellPosition{1, 1},
                {2, 2},
                Qt::ShiftModifier,
                {{1, 1}, {1, 2}, {2, 1}, {2, 2}},
                CellPosition{1, 1},
                0},
        TapCase{"plainClickElsewhereCommitsTheEditor",
                {},
                CellPosition{1, 1},
                {0, 0},
                Qt::NoModifier,
                {{0, 0}},
                {},
                1}),
    [](const ::testing::TestParamInfo<TapCase> &info) { return std::string(info.param.name); });

// Typed text stays in the controller until a commit writes it to the table, closes the editor,
// returns the focus to the grid and reports once.
TEST_F(GridTest, EditingShowsTheStoredTextAndCommitStoresTheTypedText)
{
    bind(tableOf({{"h"}, {"**raw** text"}}));
    open({1, 0});
    EXPECT_EQ(controller->editText(), QStringLiteral("**raw** text")) << "markers included";
    EXPECT_EQ(controller->focusedElement(), FocusElement::editingCell);

    controller->setEditText(QStringLiteral("typed"));
    EXPECT_TRUE(reports.isEmpty()) << "typing changes the table only at commit";
    EXPECT_EQ(table.cell(1, 0)->content, QStringLiteral("**raw** text"));

    controller->commitOpenEdit();
    EXPECT_EQ(table.cell(1, 0)->content, QStringLiteral("typed"));
    EXPECT_FALSE(controller->editingCell());
    EXPECT_EQ(controller->focusedElement(), FocusElement::grid);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], table);

    controller->commitOpenEdit();
    EXPECT_EQ(reports.size(), 1) << "nothing to commit once closed";
}

TEST_F(GridTest, ClickOnTheCellBeingEditedKeepsTheTypedText)
{
    bind(tableOf({{"h"}, {"stored"}}));
    open({1, 0});
    controller->setEditText(QStringLiteral("typed so far"));
    // Beginning again on the cell already being edited must not reload the stored text, or what
    // was typed so far would be lost.
    controller->beginEditing(1, 0);
    EXPECT_EQ(controller->editText(), QStringLiteral("typed so far"));
}

struct LineBreakCase
{
    const char *name;
    QString typed;
    QString stored;
};

void PrintTo(const LineBreakCase &row, std::ostream *out)
{
    *out << row.name;
}

class LineBreaks : public GridTest, public ::testing::WithParamInterface<LineBreakCase>
{
};

TEST_P(LineBreaks, BecomeBlanksInACell)
{
    bind(tableOf({{"h"}, {""}}));
    open({1, 0});
    controller->setEditText(GetParam().typed);
    // The breaks are already replaced when the text is set, so the editor shows before the commit
    // what the cell will hold.
    EXPECT_EQ(controller->editText(), GetParam().stored);
    controller->commitOpenEdit();
    EXPECT_EQ(table.cell(1, 0)->content, GetParam().stored);
}

// A carriage return followed by a line feed counts as one break; replacing character by character
// would leave two blanks. A break at the end is turned into a blank as well, not trimmed.
INSTANTIATE_TEST_SUITE_P(TableGridController, LineBreaks,
                         ::testing::Values(LineBreakCase{"lineFeed", "one\ntwo", "one two"},
                                           LineBreakCase{"crLfIsOneBlank", "one\r\ntwo", "one two"},
                                           LineBreakCase{"carriageReturn", "one\rtwo", "one two"},
                                           LineBreakCase{"unicodeSeparators", "a\u2028b\u2029c\u0085d", "a b c d"},
                                           LineBreakCase{"trailingBreak", "end\n", "end "}),
                         [](const ::testing::TestParamInfo<LineBreakCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Drag selection ----

TEST_F(GridTest, DragSelectionCommitsTheEditorOnceAndSelectsTheRectangle)
{
    bind(tableOf(threeByThree));
    open({0, 0});
    controller->setEditText(QStringLiteral("new"));

    // The points are hit-tested like clicks: (10, 10) lies in cell (0, 0), and (130, 40) in column
    // 1 from 120 and row 1 from 32, which gives a two by two rectangle.
    controller->handleDragSelection({10, 10}, {130, 40});
    EXPECT_TRUE(controller->isDragSelecting());
    EXPECT_FALSE(controller->editingCell());
    EXPECT_EQ(table.cell(0, 0)->content, QStringLiteral("new"));
    EXPECT_EQ(controller->selectedCells(), (Cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    // Each step recomputes the rectangle from the start point, so row 1 drops out again when the
    // pointer goes back up. At x = 300 the pointer is in column 2, which covers 240 to 360.
    controller->handleDragSelection({10, 10}, {300, 10});
    EXPECT_EQ(controller->selectedCells(), (Cells{{0, 0}, {0, 1}, {0, 2}}));
    controller->endDragSelection();
    EXPECT_FALSE(controller->isDragSelecting());
    EXPECT_EQ(controller->selectedCells(), (Cells{{0, 0}, {0, 1}, {0, 2}}));
    // The one report comes from committing the editor at the first step; changing the selection
    // reports nothing.
    EXPECT_EQ(reports.size(), 1);
}

// ---- Delete keys and clearing ----

TEST_F(GridTest, DeleteKeyClearsSelectedCellsOnlyWithoutAnOpenEditor)
{
    bind(tableOf(threeByThree));
    EXPECT_FALSE(controller->handleDeleteKey()) << "nothing selected";
    EXPECT_TRUE(reports.isEmpty());

    // Set on the table directly, to show below that clearing empties the text but keeps the cell's
    // alignment.
    table.setCellAlignment(1, 1, CellAlignment::trailing);
    select({{1, 1}, {2, 2}});
    EXPECT_TRUE(controller->handleDeleteKey());
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"h0", "h1", "h2"}, {"a", "", "c"}, {"d", "e", ""}}));
    EXPECT_EQ(table.cell(1, 1)->alignment, CellAlignment::trailing);
    EXPECT_EQ(controller->selectedCells(), (Cells{{1, 1}, {2, 2}}));
    // Two cleared cells make one report, because the table is changed as a whole before it is
    // reported.
    EXPECT_EQ(reports.size(), 1);

    // The click on (0, 0) first replaces the selection of two cells. With the editor open the key
    // is declined by returning false, although a cell is selected, so that it can act on the text
    // being typed.
    open({0, 0});
    EXPECT_FALSE(controller->handleDeleteKey()) << "left to the cell editor";
    EXPECT_TRUE(reports.isEmpty());
}

// Differs from handleDeleteKey, which returns false and reports nothing when no cell is selected:
// a direct request reports once, with the table unchanged.
TEST_F(GridTest, ClearRequestWithoutSelectionStillReportsTheTable)
{
    bind(tableOf(threeByThree));
    const TableAttachmentModel before = table;
    controller->clearSelectedCells();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], before);
}

// ---- Formatting and alignment ----

struct ToggleCase
{
    const char *name;
    QString text;
    QString marker;
    QString expected;
};

void PrintTo(const ToggleCase &row, std::ostream *out)
{
    *out << row.name;
}

// Needs no grid fixture, since toggled() is static and works on its arguments alone.
class Toggle : public ::testing::TestWithParam<ToggleCase>
{
};

TEST_P(Toggle, LooksOnlyAtTheEndsOfTheWholeText)
{
    EXPECT_EQ(TableGridController::toggled(GetParam().text, GetParam().marker, GetParam().marker), GetParam().expected);
}

// Markers are removed only if the text has one at each end and is long enough for both: "**" has
// two characters where four are needed, so it is wrapped into six stars, while "****" becomes
// empty. The italic marker takes one star from each end of "**x**" and leaves "*x*". In the last
// case the text ends in a combining mark and not in a star, so it is wrapped.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, Toggle,
    ::testing::Values(ToggleCase{"addsBold", "a", "**", "**a**"}, ToggleCase{"removesBold", "**b**", "**", "b"},
                      ToggleCase{"boldMarkersAloneAreTooShort", "**", "**", "******"},
                      ToggleCase{"italicOnBoldStripsOneStarEachSide", "**x**", "*", "*x*"},
                      ToggleCase{"boldOnItalicWraps", "*x*", "**", "***x***"},
                      ToggleCase{"underline", "++u++", "++", "u"}, ToggleCase{"emptyText", "", "++", "++++"},
                      ToggleCase{"exactlyBothMarkersRemoved", "****", "**", ""},
                      ToggleCase{"starWithCombiningMarkIsNoMarker", "*x*\u0301", "*", "**x*\u0301*"}),
    [](const ::testing::TestParamInfo<ToggleCase> &info) { return std::string(info.param.name); });

// Each cell is toggled on its own, so one call can add markers to "a" and remove them from
// "**b**". Empty cells have to be skipped because toggled() would turn an empty text into "****".
TEST_F(GridTest, BoldOnSelectedCellsSkipsEmptyCellsAndReportsOnce)
{
    bind(tableOf({{"a", "", "**b**"}}));
    select({{0, 0}, {0, 1}, {0, 2}});
    controller->toggleFormatting(TableGridController::boldMarker, TableGridController::boldMarker);
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"**a**", "", "b"}}));
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(GridTest, FormattingWithAnOpenEditorChangesOnlyItsText)
{
    bind(tableOf({{"a", "b"}}));
    open({0, 1});
    // Adds (0, 0) to the selection without closing the editor, so two cells are selected when the
    // formatting is applied; the open editor takes precedence over both.
    controller->handleCellTap(0, 0, Qt::ControlModifier);
    controller->toggleFormatting(TableGridController::italicMarker, TableGridController::italicMarker);
    EXPECT_EQ(controller->editText(), QStringLiteral("*b*"));
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"a", "b"}}));
    EXPECT_TRUE(reports.isEmpty());
}

// Makes no report either, unlike clearSelectedCells() on an empty selection.
TEST_F(GridTest, FormattingWithNothingSelectedDoesNothing)
{
    bind(tableOf({{"a"}}));
    controller->toggleFormatting(TableGridController::boldMarker, TableGridController::boldMarker);
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"a"}}));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(GridTest, AlignmentGoesToEverySelectedCell)
{
    bind(tableOf(threeByThree));
    select({{0, 0}, {2, 1}});
    controller->setAlignment(CellAlignment::center);
    EXPECT_EQ(table.cell(0, 0)->alignment, CellAlignment::center);
    EXPECT_EQ(table.cell(2, 1)->alignment, CellAlignment::center);
    EXPECT_EQ(table.cell(1, 1)->alignment, CellAlignment::leading);
    EXPECT_EQ(reports.size(), 1);
}

// ---- Rows and columns ----

struct InsertCase
{
    const char *name;
    // True inserts a column, false a row.
    bool column;
    Cells selected;
    std::optional<QList<double>> widths;
    QList<QStringList> expected;
    // Stays nullopt when the table had no stored widths; an insertion does not create a list.
    std::optional<QList<double>> expectedWidths;
};

void PrintTo(const InsertCase &row, std::ostream *out)
{
    *out << row.name;
}

class Insert : public GridTest, public ::testing::WithParamInterface<InsertCase>
{
};

TEST_P(Insert, GoesAfterTheLastSelectedRowOrColumn)
{
    const InsertCase &c = GetParam();
    bind(tableOf({{"h0", "h1"}, {"a", "b"}, {"c", "d"}, {"e", "f"}}, c.widths));
    select(c.selected);
    if (c.column)
        controller->addColumn();
    else
        controller->addRow();
    EXPECT_EQ(contentsOf(table), c.expected);
    EXPECT_EQ(table.columnWidths, c.expectedWidths);
    // The new row or column goes behind the last selected one, so the unchanged indices still
    // point at the same cells as before.
    EXPECT_EQ(controller->selectedCells(), c.selected) << "the selection stays at the same indices";
    EXPECT_EQ(reports.size(), 1);
}

// Rows 1 and 3 selected put the new row at index 4, here the end of the table. A new column gets
// width 120 at its own place in a stored list: {60, 70} with column 0 selected becomes {60, 120,
// 70}, which keeps the list as long as the rows.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, Insert,
    ::testing::Values(InsertCase{"rowBelowTheLowestSelectedRow",
                                 false,
                                 {{1, 0}, {3, 1}},
                                 std::nullopt,
                                 {{"h0", "h1"}, {"a", "b"}, {"c", "d"}, {"e", "f"}, {"", ""}},
                                 std::nullopt},
                      InsertCase{"rowBelowARowInTheMiddle",
                                 false,
                                 {{1, 1}},
                                 std::nullopt,
                                 {{"h0", "h1"}, {"a", "b"}, {"", ""}, {"c", "d"}, {"e", "f"}},
                                 std::nullopt},
                      InsertCase{"rowAppendedWithoutSelection",
                                 false,
                                 {},
                                 std::nullopt,
                                 {{"h0", "h1"}, {"a", "b"}, {"c", "d"}, {"e", "f"}, {"", ""}},
                                 std::nullopt},
                      InsertCase{"columnRightOfTheRightmostSelection",
                                 true,
                                 {{0, 0}},
                                 QList<double>{60, 70},
                                 {{"h0", "", "h1"}, {"a", "", "b"}, {"c", "", "d"}, {"e", "", "f"}},
                                 QList<double>{60, 120, 70}},
                      InsertCase{"columnAppendedWithoutSelection",
                                 true,
                                 {},
                                 std::nullopt,
                                 {{"h0", "h1", ""}, {"a", "b", ""}, {"c", "d", ""}, {"e", "f", ""}},
                                 std::nullopt}),
    [](const ::testing::TestParamInfo<InsertCase> &info) { return std::string(info.param.name); });

// A table keeps at least one row: when the selection covers them all, row 0 survives with its
// contents and the others go.
TEST_F(GridTest, RemovingEveryRowLeavesRowZeroAndAnEmptySelection)
{
    bind(tableOf(threeByThree));
    controller->selectRange({0, 0}, {2, 0});
    controller->removeSelectedRows();
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"h0", "h1", "h2"}}));
    EXPECT_TRUE(controller->selectedCells().isEmpty());
    EXPECT_EQ(reports.size(), 1);
}

// One selected cell is enough to remove its whole row. The header flag belongs to the table and
// not to the row, so it stays set and applies to whatever row is now first.
TEST_F(GridTest, RemovingRowZeroMakesTheNextRowTheHeader)
{
    bind(tableOf(threeByThree));
    select({{0, 1}});
    controller->removeSelectedRows();
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"a", "b", "c"}, {"d", "e", "f"}}));
    EXPECT_TRUE(table.hasHeaderRow);
}

TEST_F(GridTest, RemovingColumnsTakesTheirWidthsAndKeepsOneColumn)
{
    bind(tableOf(threeByThree, QList<double>{60, 70, 80}));
    // Cells in different rows still name columns 0 and 2, so just column 1 remains, with its width
    // of 70.
    select({{1, 0}, {2, 2}});
    controller->removeSelectedColumns();
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"h1"}, {"b"}, {"e"}}));
    EXPECT_EQ(table.columnWidths, (QList<double>{70}));

    // The remaining column is now the whole table, and removing it must leave the contents as they
    // are.
    controller->selectRange({0, 0}, {0, 0});
    controller->removeSelectedColumns();
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"h1"}, {"b"}, {"e"}}));
}

// ---- Toolbar ----

struct ToolbarCase
{
    const char *name;
    QList<QStringList> rows;
    Cells selected;
    bool editing;
    TableToolbarState expected;
};

void PrintTo(const ToolbarCase &row, std::ostream *out)
{
    *out << row.name;
}

class Toolbar : public GridTest, public ::testing::WithParamInterface<ToolbarCase>
{
};

TEST_P(Toolbar, EnablesAndShowsItemsForTheState)
{
    const ToolbarCase &c = GetParam();
    bind(tableOf(c.rows));
    if (c.editing)
        open({0, 0});
    select(c.selected);
    // Opening the editor has selected (0, 0); this Ctrl click takes it out again and leaves the
    // editor open, which gives an editor without a selection.
    if (c.editing && c.selected.isEmpty())
        controller->handleCellTap(0, 0, Qt::ControlModifier);
    EXPECT_EQ(controller->toolbarState(), c.expected);
}

// The first flag is false for a one-row table and the second for a one-column table, even with a
// cell selected. The third is also true when just an editor is open, while the fifth needs a
// selection. The count text appears for two cells but not for one.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, Toolbar,
    ::testing::Values(
        ToolbarCase{"nothingSelected", threeByThree, {}, false, {false, false, false, std::nullopt, false}},
        ToolbarCase{"oneCellSelected", threeByThree, {{1, 1}}, false, {true, true, true, std::nullopt, true}},
        ToolbarCase{"twoCellsShowTheCount",
                    threeByThree,
                    {{1, 1}, {1, 2}},
                    false,
                    {true, true, true, QStringLiteral("2 cells"), true}},
        ToolbarCase{"oneRowTable", {{"a", "b"}}, {{0, 0}}, false, {false, true, true, std::nullopt, true}},
        ToolbarCase{"oneColumnTable", {{"a"}, {"b"}}, {{0, 0}}, false, {true, false, true, std::nullopt, true}},
        ToolbarCase{"editorOpenWithoutSelection", threeByThree, {}, true, {false, false, true, std::nullopt, false}}),
    [](const ::testing::TestParamInfo<ToolbarCase> &info) { return std::string(info.param.name); });

// ---- Column drags ----

struct ResizeCase
{
    const char *name;
    QList<QStringList> rows;
    std::optional<QList<double>> widths;
    int column;
    // Distance from where the drag began, not from the previous step.
    qreal translation;
    // Sum of the column widths plus 32, but at least 200.
    qreal reportedWidth;
    QList<double> storedWidths;
};

void PrintTo(const ResizeCase &row, std::ostream *out)
{
    *out << row.name;
}

class ColumnDrag : public GridTest, public ::testing::WithParamInterface<ResizeCase>
{
};

TEST_P(ColumnDrag, ReportsTheLiveWidthAndStoresTheWidths)
{
    const ResizeCase &c = GetParam();
    bind(tableOf(c.rows, c.widths));
    controller->updateColumnResize(c.column, c.translation);
    EXPECT_EQ(controller->resizingColumn(), c.column);
    EXPECT_EQ(widthReports, (QList<std::optional<qreal>>{c.reportedWidth}));
    // The widths are written to the table while the drag is still going on; dataChanged waits for
    // the end, so one drag makes one report.
    EXPECT_EQ(table.columnWidths, c.storedWidths);
    EXPECT_TRUE(reports.isEmpty()) << "no report during the drag";

    controller->endColumnResize();
    EXPECT_FALSE(controller->resizingColumn());
    // The widths remembered at the start are dropped with the drag.
    EXPECT_TRUE(controller->dragStartWidths().isEmpty());
    EXPECT_EQ(widthReports.last(), std::nullopt);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].columnWidths, c.storedWidths);
}

// In the first case 150 + 120 + 120 + 32 gives 422. In the second 80 + 50 + 32 is 162 and is
// raised to 200. A column stops at 50, so a pull of -500 leaves 50 + 120 + 32 = 202. The single
// stored width of the last case does not fit three columns, so the drag starts from 120 each and
// stores a full list.
INSTANTIATE_TEST_SUITE_P(
    TableGridController, ColumnDrag,
    ::testing::Values(
        ResizeCase{"widerFirstOfThree", {{"a", "b", "c"}}, std::nullopt, 0, 30, 422, {150, 120, 120}},
        ResizeCase{"narrowTableReportsAtLeast200", {{"a", "b"}}, QList<double>{80, 80}, 1, -30, 200, {80, 50}},
        ResizeCase{"stopsAtFiftyHoweverFar", {{"a", "b"}}, std::nullopt, 0, -500, 202, {50, 120}},
        ResizeCase{"wrongLengthListIsReplacedByTheDrawnWidths",
                   {{"a", "b", "c"}},
                   QList<double>{300},
                   2,
                   10,
                   402,
                   {120, 120, 130}}),
    [](const ::testing::TestParamInfo<ResizeCase> &info) { return std::string(info.param.name); });

// Translations of 10, 25 and 5 give widths of 110, 125 and 105 for column 0. Adding each step to
// the table's current width would end at 140, which is why the starting widths are kept unchanged
// during the drag.
TEST_F(GridTest, EveryDragStepMeasuresFromTheWidthsAtTheStart)
{
    bind(tableOf({{"a", "b"}}, QList<double>{100, 100}));
    controller->updateColumnResize(0, 10);
    controller->updateColumnResize(0, 25);
    controller->updateColumnResize(0, 5);
    EXPECT_EQ(table.columnWidths, (QList<double>{105, 100}));
    EXPECT_EQ(controller->dragStartWidths(), (QList<qreal>{100, 100}));
    EXPECT_EQ(widthReports, (QList<std::optional<qreal>>{242, 257, 237}));
}

// ---- An edit in progress is kept ----

TEST_F(GridTest, OpenEditorFollowsItsCellWhenRowsAndColumnsMove)
{
    bind(tableOf({{"h0", "h1"}, {"a", "b"}, {"c", "d"}}));
    open({2, 1});
    controller->setEditText(QStringLiteral("typed"));

    // Takes the edited cell out of the selection before (0, 0) is added, so that both insertions
    // go right after row 0 and column 0 and push the edited cell from (2, 1) to (3, 2).
    controller->handleCellTap(2, 1, Qt::ControlModifier);
    controller->handleCellTap(0, 0, Qt::ControlModifier);
    controller->addRow();    // below row 0, above the edited cell
    controller->addColumn(); // right of column 0, left of the edited cell
    EXPECT_EQ(controller->editingCell(), (CellPosition{3, 2}));

    // selectRange() leaves the editor open, unlike a drag selection. Removing the blank row 1
    // moves the edited cell up to (2, 2).
    controller->selectRange({1, 0}, {1, 0});
    controller->removeSelectedRows();
    EXPECT_EQ(controller->editingCell(), (CellPosition{2, 2}));

    // The commit must write to the moved position; the old one, (2, 1), now belongs to the
    // inserted column.
    controller->commitOpenEdit();
    EXPECT_EQ(contentsOf(table), (QList<QStringList>{{"h0", "", "h1"}, {"a", "", "b"}, {"c", "", "typed"}}));
}

TEST_F(GridTest, RemovingTheEditedRowClosesTheEditor)
{
    bind(tableOf(threeByThree));
    open({1, 1});
    // The Shift click leaves the cell selected and the editor open, so the removal meets an editor
    // inside the row it takes away.
    controller->handleCellTap(1, 1, Qt::ShiftModifier);
    controller->removeSelectedRows();
    EXPECT_FALSE(controller->editingCell());
    EXPECT_EQ(controller->focusedElement(), FocusElement::grid);
}

TEST_F(GridTest, ResumedEditCarriesTheTypedTextWhenItsCellExists)
{
    bind(tableOf(threeByThree));
    // Resuming on a newly made controller also selects the cell and gives the editor the focus,
    // and the text is the typed one instead of the stored "f".
    controller->resumeEdit(OpenCellEdit{{2, 2}, QStringLiteral("typed"), 3, true});
    EXPECT_EQ(controller->editingCell(), (CellPosition{2, 2}));
    EXPECT_EQ(controller->editText(), QStringLiteral("typed"));
    EXPECT_EQ(controller->selectedCells(), (Cells{{2, 2}}));
    EXPECT_EQ(controller->focusedElement(), FocusElement::editingCell);
    EXPECT_EQ(controller->openEdit()->text, QStringLiteral("typed"));

    bind(tableOf(threeByThree));
    // Row 3 lies past the last row, 2, so the edit is dropped and no editor opens.
    controller->resumeEdit(OpenCellEdit{{3, 0}, QStringLiteral("typed"), 0, false});
    EXPECT_FALSE(controller->editingCell());
    EXPECT_FALSE(controller->openEdit());
}

} // namespace
