/*
 * Checks one table view: its size around the grid, and what becomes of grid, selection and open
 * edit when tables arrive. Taps and edits go to the grid's controller, and the view takes over the
 * changed table, resizes and emits tableDataChanged. A table set through setTableModel() comes
 * from the other side and builds a new grid, except during a column drag. Tests therefore must not
 * keep a grid or controller pointer across that call unless they mean to compare it. The height
 * tests check that the painted parts fill the view exactly.
 */
#include "Tables/TableAttachmentView.h"
#include "Tables/TableGridToolbar.h"

#include "support/TableOfTexts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// Stands where the editor's text view stands: records the keys the table block leaves to it.
class Container : public QWidget
{
public:
    // In order of arrival; an empty list means that the table block used up the keys itself.
    QList<int> keys;

protected:
    // Does not ignore the event, so a key passed up from the view ends here and is recorded once.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// Has texts in two cells far apart, so a test can edit one and still see whether the other
// survived.
TableAttachmentModel threeByThree()
{
    TableAttachmentModel table = TableAttachmentModel::withSize(3, 3);
    table.setCellContent(1, 0, QStringLiteral("a"));
    table.setCellContent(2, 2, QStringLiteral("z"));
    return table;
}

/// A table view in a shown, active container.
class TableViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.resize(900, 700);
        // Made before the container is shown, because a child added to a visible widget stays
        // hidden until it is shown itself. The container owns it.
        view = new TableAttachmentView(threeByThree(), &container);
        container.show();
        container.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    }

    // Asks the view anew at each call, since setTableModel() can replace the grid and its
    // controller.
    TableGridController *grid() const { return view->gridView()->controller(); }

    // The first tap selects the cell and the second one opens it for editing.
    void openCell(const CellPosition &cell)
    {
        grid()->handleCellTap(cell.row, cell.col, Qt::NoModifier);
        grid()->handleCellTap(cell.row, cell.col, Qt::NoModifier);
    }

    Container container;
    TableAttachmentView *view = nullptr;
};

TEST_F(TableViewTest, TakesTheCalculatedSizeAndHostsTheGridInsideTheMargin)
{
    // The margin is 4 on each side, so the grid gets 392 - 8 = 384 by 168 - 8 = 160.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 392, 168));
    EXPECT_EQ(view->gridView()->geometry(), QRect(4, 4, 384, 160));

    view->setFrameOrigin(QPoint(20, 30));
    TableAttachmentModel wider = view->tableModel();
    // Index 3 appends a column of 120, which makes the view 392 + 120 = 512 wide; the rows and the
    // height stay.
    wider.insertColumn(3);
    view->setTableModel(wider);
    EXPECT_EQ(view->geometry(), QRect(20, 30, 512, 168)) << "the origin stays";
    EXPECT_EQ(view->gridView()->geometry(), QRect(4, 4, 504, 160));
}

TEST_F(TableViewTest, AnEditOfTheGridKeepsTheGridAndATableFromOutsideReplacesIt)
{
    QSignalSpy changes(view, &TableAttachmentView::tableDataChanged);
    TableGridView *before = view->gridView();
    grid()->handleCellTap(1, 1, Qt::NoModifier);
    grid()->addColumn();
    EXPECT_EQ(view->gridView(), before);
    EXPECT_EQ(view->width(), 512) << "a write from the grid still resizes the view";
    EXPECT_EQ(grid()->selectedCells(), (QSet<CellPosition>{{1, 1}}));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].value<TableAttachmentModel>(), view->tableModel());

    // Even an equal table starts a fresh grid here. Leaving an unchanged table alone is the work
    // of the manager's sync, not of the view.
    view->setTableModel(view->tableModel());
    EXPECT_NE(view->gridView(), before);
    EXPECT_TRUE(grid()->selectedCells().isEmpty()) << "the same table set from outside starts a fresh grid";
    // The old grid is hidden at once but must still exist at this point, as it is asked directly.
    EXPECT_FALSE(before->isVisible());
    grid()->handleCellTap(0, 0, Qt::NoModifier);
    grid()->clearSelectedCells();
    // One report comes from addColumn() and one from the clearing. The clearing reports although
    // the cell was empty already.
    EXPECT_EQ(changes.size(), 2) << "only the new grid reports";
}

TEST_F(TableViewTest, AnEditInProgressSurvivesATableSetFromOutside)
{
    openCell({1, 0});
    QLineEdit *editor = view->gridView()->cellEditor();
    ASSERT_TRUE(editor->hasFocus());
    // Makes the typed text replace the cell's "a" instead of joining it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    // Moves the cursor away from the end of the five letters, so that a restored position can be
    // told from a newly set text.
    editor->setCursorPosition(2);

    TableAttachmentModel changedElsewhere = view->tableModel();
    changedElsewhere.setCellContent(2, 2, QStringLiteral("changed elsewhere"));
    view->setTableModel(changedElsewhere);

    QLineEdit *resumed = view->gridView()->cellEditor();
    // The new grid brings its own editor, so text, cursor and focus must be carried over from the
    // old one.
    ASSERT_NE(resumed, editor);
    EXPECT_TRUE(resumed->isVisible());
    EXPECT_EQ(resumed->text(), QStringLiteral("typed"));
    EXPECT_EQ(resumed->cursorPosition(), 2);
    EXPECT_TRUE(resumed->hasFocus());

    QTest::keyClick(resumed, Qt::Key_Return);
    // The resumed edit is written into the table that came from outside, so both changes are kept.
    EXPECT_EQ(view->tableModel().cell(1, 0)->content, QStringLiteral("typed"));
    EXPECT_EQ(view->tableModel().cell(2, 2)->content, QStringLiteral("changed elsewhere"));
}

TEST_F(TableViewTest, AnEditWhoseCellIsGoneDoesNotReopen)
{
    openCell({2, 1});
    TableAttachmentModel shorter = view->tableModel();
    // Removes the last row, so the open cell (2, 1) no longer exists in the new table.
    shorter.deleteRow(2);
    view->setTableModel(shorter);
    EXPECT_FALSE(grid()->editingCell());
    EXPECT_FALSE(view->gridView()->cellEditor()->isVisible());
}

// The first width given to handleColumnResize() fixes the origin until std::nullopt ends the drag.
// In between, sizes are accepted and positions are not.
TEST_F(TableViewTest, ColumnDragKeepsTheOriginWhereItBegan)
{
    view->setFrame(QRect(10, 20, 392, 168));
    QSignalSpy resizing(view, &TableAttachmentView::resizingChanged);

    view->handleColumnResize(450);
    EXPECT_TRUE(view->isResizing());
    EXPECT_EQ(view->geometry(), QRect(10, 20, 450, 168));
    view->setFrameOrigin(QPoint(99, 99));
    EXPECT_EQ(view->pos(), QPoint(10, 20)) << "moving is ignored during a drag";
    view->setFrame(QRect(50, 60, 400, 100));
    EXPECT_EQ(view->geometry(), QRect(10, 20, 400, 100)) << "a whole frame keeps the anchor and takes the size";
    view->handleColumnResize(470);
    // The next drag step also brings back the height of 168 after the smaller frame set above.
    EXPECT_EQ(view->geometry(), QRect(10, 20, 470, 168));
    EXPECT_EQ(view->gridView()->geometry(), QRect(4, 4, 462, 160));

    view->handleColumnResize(std::nullopt);
    EXPECT_FALSE(view->isResizing());
    // The drag changed no column width in the table, so the calculated width of 392 returns.
    EXPECT_EQ(view->geometry(), QRect(10, 20, 392, 168));
    // One report for the start and one for the end; the steps between them are not reported.
    EXPECT_EQ(resizing.size(), 2);
    view->setFrameOrigin(QPoint(0, 0));
    EXPECT_EQ(view->pos(), QPoint(0, 0));
}

TEST_F(TableViewTest, TablesArrivingDuringADragNeitherResizeNorRebuild)
{
    TableGridView *before = view->gridView();
    grid()->handleCellTap(1, 1, Qt::NoModifier);
    // Widens column 0 by 100, from 120 to 220, and the view from 392 to 492. Unlike the direct
    // calls above, a drag through the grid changes the table's column widths.
    grid()->updateColumnResize(0, 100);
    EXPECT_TRUE(view->isResizing());
    EXPECT_EQ(view->width(), 492);
    EXPECT_EQ(view->tableModel().columnWidths, (QList<double>{220, 120, 120}));

    TableAttachmentModel outside = view->tableModel();
    outside.insertRow(3);
    // An arriving table must not rebuild the grid here, as the selection would be lost in the
    // middle of the drag.
    view->setTableModel(outside);
    EXPECT_EQ(view->gridView(), before);
    EXPECT_EQ(view->height(), 168) << "the height stays while dragging";
    EXPECT_EQ(grid()->selectedCells(), (QSet<CellPosition>{{1, 1}}));

    grid()->endColumnResize();
    EXPECT_FALSE(view->isResizing());
    EXPECT_EQ(view->size(), view->calculatedSize().toSize());
}

TEST_F(TableViewTest, DeleteKeysClearTheGridsSelectedCellsOtherKeysPassOn)
{
    QSignalSpy changes(view, &TableAttachmentView::tableDataChanged);
    grid()->handleCellTap(1, 0, Qt::NoModifier);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(view->tableModel().cell(1, 0)->content, QString());
    EXPECT_EQ(changes.size(), 1);
    QTest::keyClick(view, Qt::Key_Delete);
    // The cell is already empty at the second key, and the table is reported all the same.
    EXPECT_EQ(changes.size(), 2);
    QTest::keyClick(view, Qt::Key_A);
    // The list holds just this key, which also shows that Backspace and Delete were not passed on.
    EXPECT_EQ(container.keys, QList<int>{Qt::Key_A});
}

// With no cell selected the grid leaves the key to its parent, the view. The view reports the
// table once and does not let the key reach the container.
TEST_F(TableViewTest, DeleteOnTheGridWithoutSelectionReachesTheViewWhichReportsTheTable)
{
    QSignalSpy changes(view, &TableAttachmentView::tableDataChanged);
    view->gridView()->setFocus();
    QTest::keyClick(view->gridView(), Qt::Key_Delete);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(container.keys.isEmpty());
}

TEST_F(TableViewTest, SelectionDecidesFocusAndTheRing)
{
    // Lies in the 4 pixel margin left of the grid, where the ring is painted and no cell can cover
    // it.
    const QPoint inMargin(1, 80);
    const QColor base = container.palette().color(QPalette::Base);
    const QColor accent = container.palette().color(QPalette::Highlight);
    EXPECT_FALSE(view->acceptsFirstResponder());
    EXPECT_EQ(view->grab().toImage().pixelColor(inMargin), base);

    view->setSelected(true);
    EXPECT_TRUE(view->acceptsFirstResponder());
    EXPECT_EQ(view->grab().toImage().pixelColor(inMargin), accent);

    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    view->setSelected(false);
    EXPECT_FALSE(view->hasFocus());
    // Focus is given up altogether and not handed to the container or the grid.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(TableViewTest, PressOutsideTheCellsAsksToBeSelected)
{
    QSignalSpy select(view, &TableAttachmentView::selectRequested);
    // Delivered to the widget under the point, as a real click would be.
    const auto clickAt = [this](const QPoint &point) {
        // childAt() gives null where no child lies, as in the margin, and the view itself is then
        // the target.
        QWidget *target = view->childAt(point) ? view->childAt(point) : view;
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(view, point));
    };
    clickAt(QPoint(2, 2));
    // The grid covers y from 4 to 163, so this point is on its last pixel row, below the cells.
    // The first click is in the view's margin.
    clickAt(QPoint(200, 163));
    EXPECT_EQ(select.size(), 2);
    // cellRect() counts from the grid's corner; adding 4 and 4 turns the point into the view's
    // coordinates.
    clickAt(view->gridView()->cellRect({0, 0}).center().toPoint() + QPoint(4, 4));
    EXPECT_EQ(select.size(), 2) << "a click on a cell is the grid's";
    EXPECT_EQ(grid()->selectedCells(), (QSet<CellPosition>{{0, 0}}));
}

/// A table for the height cases: its rows of cell texts, its title, and whether its height is the calculated one.
struct HeightCase
{
    const char *name;
    QList<QStringList> rows;
    // std::nullopt means that the table has no title.
    std::optional<QString> title;
    // False where a title or wrapped text needs more room than calculatedSize() allows for.
    bool calculatedHeight;
};

// Far wider than a column of 120, so it needs several lines.
const QString wrapping = QStringLiteral("a cell text long enough to wrap over several lines of its column");

class TableHeight : public ::testing::TestWithParam<HeightCase>
{
};

// What the grid paints (title, rows, toolbar) ends exactly at the card's bottom margin: nothing is cut off below
// and no empty band is left under the toolbar, with a title, with wrapped cell text, and at the least height.
TEST_P(TableHeight, PaintedGridFillsTheViewExactly)
{
    Container container;
    container.resize(900, 700);
    auto *view = new TableAttachmentView(tableOfTexts(GetParam().rows, GetParam().title), &container);
    // Taken before anything is shown; a view that measured its rows only on first show would
    // change height and fail the comparison below.
    const int hiddenHeight = view->height();
    container.show();
    // Being exposed is enough, as nothing in this test depends on focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    EXPECT_EQ(view->height(), hiddenHeight) << "the height fits before the view is first shown";

    const TableGridView *grid = view->gridView();
    const int calculated = qRound(view->calculatedSize().height());
    if (GetParam().calculatedHeight)
        EXPECT_EQ(view->height(), calculated);
    else
        EXPECT_GT(view->height(), calculated);
    EXPECT_EQ(view->height(), view->fittedHeight());
    EXPECT_EQ(grid->geometry(), view->rect().adjusted(4, 4, -4, -4));

    const TableAttachmentModel table = view->tableModel();
    const int lastRow = table.rowCount() - 1;
    EXPECT_EQ(grid->cellRect({lastRow, 0}).bottom(), grid->gridArea().bottom());
    // The band under the rows is as high as the larger of the reserved area and the toolbar's own
    // size hint, which depends on the platform's style.
    const qreal bandBottom = grid->gridArea().bottom() + TableGridView::sectionSpacing
                             + std::max(TableGridView::toolbarAreaHeight, grid->toolbar()->sizeHint().height());
    // Row heights are fractional while widget heights are whole pixels, so a difference of up to 1
    // is allowed.
    EXPECT_NEAR(bandBottom + TableGridView::padding, grid->height(), 1.0) << "no band under the toolbar";
    EXPECT_LE(grid->toolbar()->geometry().bottom(), grid->height() - TableGridView::padding);

    for (int row = 0; row <= lastRow; ++row) {
        const QRectF cell = grid->cellRect({row, 0});
        // Measures the text at the width left between the paddings on both sides, and with the
        // header font for row 0, since either would change where lines break.
        const qreal textHeight =
            grid->cellText(table.cell(row, 0)->content, row == 0).heightFor(cell.width() - 2 * TableGridView::cellPaddingX);
        EXPECT_GE(cell.height(), textHeight + 2 * TableGridView::cellPaddingY) << "row " << row << " is cut off";
        EXPECT_GE(cell.height(), TableGridView::minimumRowHeight);
    }
}

// The two cases with neither title nor wrapping expect the calculated height. The others add a
// title, a wrapped cell or both, with the wrapped cell once in the first column and once in the
// second.
INSTANTIATE_TEST_SUITE_P(
    Tables, TableHeight,
    ::testing::Values(HeightCase{"plain", {{"h0", "h1"}, {"a", "b"}, {"c", "d"}, {"e", "f"}}, std::nullopt, true},
                      HeightCase{"oneRowAtTheLeastHeight", {{"h0", "h1"}}, std::nullopt, true},
                      HeightCase{"titled", {{"h0", "h1"}, {"a", "b"}, {"c", "d"}}, QStringLiteral("Sales"), false},
                      HeightCase{"wrappedCell", {{"h0", "h1"}, {wrapping, "b"}, {"c", "d"}}, std::nullopt, false},
                      HeightCase{"titledWithAWrappedCell",
                                 {{"h0", "h1"}, {"a", "b"}, {"c", wrapping}, {"e", "f"}},
                                 QStringLiteral("Quarterly figures"),
                                 false}),
    [](const ::testing::TestParamInfo<HeightCase> &info) { return std::string(info.param.name); });

// Goes through the grid to grow and through a table from outside to shrink, so both ways must fit
// the height again.
TEST_F(TableViewTest, GrowsWhenACellWrapsAndShrinksBackWhenItNoLongerDoes)
{
    QSignalSpy heights(view, &TableAttachmentView::fittedHeightChanged);
    EXPECT_EQ(view->height(), 168);
    grid()->handleCellTap(1, 1, Qt::NoModifier);
    grid()->handleCellTap(1, 1, Qt::NoModifier);
    grid()->setEditText(wrapping);
    grid()->commitOpenEdit();
    EXPECT_GT(view->height(), 168);
    // The whole edit, from the taps to the commit, reports a new height once.
    ASSERT_EQ(heights.size(), 1);
    EXPECT_EQ(heights[0][0].toInt(), view->height());

    const int grown = view->height();
    // Reopens the wrapped cell. If the height followed the editor instead of the text, the block
    // would jump on opening.
    openCell({1, 1});
    ASSERT_EQ(grid()->editingCell(), (CellPosition{1, 1}));
    EXPECT_EQ(view->height(), grown) << "the block keeps its height while the wrapped cell is open";
    grid()->commitOpenEdit();

    TableAttachmentModel shortText = view->tableModel();
    shortText.setCellContent(1, 1, QStringLiteral("b"));
    view->setTableModel(shortText);
    EXPECT_EQ(view->height(), 168);
    // The last report must carry the final height, because a listener has just this number to go
    // by.
    EXPECT_EQ(heights.last()[0].toInt(), 168);
}

} // namespace
