/*
 * Checks that the manager keeps one view per table id in a container and leaves a view's grid
 * alone while its table stays equal. Tables go in through syncTables(), which adds, updates and
 * drops views; edits and requests come back from the views as the manager's signals, together with
 * the table's id. Selections and open edits live in the grid, so a needless rebuild would lose
 * them, and several tests compare grid pointers for that reason. Focus needs an active window and
 * a turn of the event loop, hence the wait in SetUp() and the processEvents() calls.
 */
#include "Tables/TableAttachmentManager.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Replaces the new table's id with a fixed one, so that copies and changed versions are still
// recognised as the same table. The string must be a well-formed UUID, since QUuid::fromString()
// gives a null id otherwise.
TableAttachmentModel tableWithId(const QString &id, int rows = 3, int columns = 3)
{
    TableAttachmentModel table = TableAttachmentModel::withSize(rows, columns);
    table.id = QUuid::fromString(id);
    return table;
}

/// The table as the editor's next parse of its block gives it.
TableAttachmentModel reparsed(const TableAttachmentModel &table)
{
    // Goes out to the text form and back, so nothing but what the block carries gets through.
    return *TableAttachmentModel::fromKvmlBlock(table.kvmlBlock());
}

// Shared by the tests and const, so a test that needs a changed table copies it first; the copy
// keeps the id.
const TableAttachmentModel tableA = tableWithId(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const TableAttachmentModel tableB = tableWithId(QStringLiteral("22222222-2222-4222-8222-222222222222"), 4, 2);

/// A manager over a shown, active container.
class ManagerTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the focus checks do not run in
    // a window that never became active.
    void SetUp() override
    {
        container.resize(900, 700);
        container.show();
        container.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
    }

    // Looks up by id alone, so a changed copy finds the same view as the original. An id without a
    // view gives null.
    TableAttachmentView *viewOf(const TableAttachmentModel &table) const
    {
        return manager.tableViews().value(table.id);
    }

    // Declared before the manager and therefore destroyed after it. The views are children of this
    // widget and go with it.
    QWidget container;
    TableAttachmentManager manager;
};

TEST_F(ManagerTest, SyncAddsKeepsAndRemovesViews)
{
    // Is there before the first sync, so that the stacking check below has something the views
    // must be above.
    auto *sibling = new QLabel(QStringLiteral("text"), &container);
    sibling->show();
    manager.syncTables({tableA, tableB}, &container);
    ASSERT_EQ(manager.tableViews().size(), 2);
    TableAttachmentView *a = viewOf(tableA);
    TableAttachmentView *b = viewOf(tableB);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->parentWidget(), &container);
    EXPECT_EQ(a->geometry(), QRect(QPoint(0, 0), tableA.calculatedSize().toSize()));
    // Qt paints later children over earlier ones, so the last child is the topmost. Table B comes
    // last in the synced list.
    EXPECT_EQ(container.children().last(), b) << "each new view goes above every sibling";
    EXPECT_TRUE(a->isVisible());

    TableAttachmentModel changed = tableA;
    // Index 3 is one past the last of the three rows, so the new row goes to the end.
    changed.insertRow(3);
    manager.syncTables({changed, tableB}, &container);
    // The same pointers show that the views were updated in place, not replaced.
    EXPECT_EQ(viewOf(tableA), a);
    EXPECT_EQ(viewOf(tableB), b);
    EXPECT_EQ(a->tableModel(), changed);
    EXPECT_EQ(a->size(), changed.calculatedSize().toSize());

    manager.syncTables({tableB}, &container);
    EXPECT_FALSE(manager.tableViews().contains(tableA.id));
    // The old pointer is just compared, not followed, because the view has been dropped.
    EXPECT_FALSE(container.children().contains(a));
    manager.syncTables({}, &container);
    EXPECT_TRUE(manager.tableViews().isEmpty());
}

TEST_F(ManagerTest, DuplicateIdsMakeOneViewAndTheLastModelWins)
{
    TableAttachmentModel second = tableA;
    // Makes the two models differ while the id stays the same; otherwise the check could not tell
    // which one won.
    second.setCellContent(1, 1, QStringLiteral("last"));
    manager.syncTables({tableA, second}, &container);
    ASSERT_EQ(manager.tableViews().size(), 1);
    EXPECT_EQ(viewOf(tableA)->tableModel(), second);
}

TEST_F(ManagerTest, AViewThatWentWithItsContainerIsMadeAgain)
{
    auto *first = new QWidget(&container);
    manager.syncTables({tableA}, first);
    // Takes the view along as a child without any call to the manager, so the next sync must
    // notice that its view is gone and must not reuse the pointer.
    delete first;
    manager.syncTables({tableA}, &container);
    ASSERT_TRUE(viewOf(tableA));
    EXPECT_EQ(viewOf(tableA)->parentWidget(), &container);
}

// Gives one table a selection and the other an open edit, then syncs equal copies. Equality of the
// tables decides, not identity of the objects.
TEST_F(ManagerTest, AnUnchangedTableKeepsItsGridWithItsSelectionAndEdit)
{
    const TableAttachmentModel a = reparsed(tableA);
    const TableAttachmentModel b = reparsed(tableB);
    manager.syncTables({a, b}, &container);
    TableGridView *gridA = viewOf(a)->gridView();
    TableGridView *gridB = viewOf(b)->gridView();
    gridA->controller()->handleCellTap(1, 1, Qt::NoModifier);
    gridB->controller()->beginEditing(1, 0);
    gridB->controller()->setEditText(QStringLiteral("typed so far"));

    // The text is parsed anew on every pass: equal tables, but not the same objects.
    manager.syncTables({reparsed(a), reparsed(b)}, &container);
    EXPECT_EQ(viewOf(a)->gridView(), gridA);
    EXPECT_EQ(gridA->controller()->selectedCells(), QSet<CellPosition>({CellPosition{1, 1}}));
    EXPECT_EQ(viewOf(b)->gridView(), gridB);
    EXPECT_EQ(gridB->controller()->editingCell(), CellPosition({1, 0}));
    EXPECT_EQ(gridB->controller()->editText(), QStringLiteral("typed so far"));

    TableAttachmentModel changed = a;
    changed.setCellContent(2, 2, QStringLiteral("new"));
    // Changes one table of the two; the open edit in the other must not suffer from its
    // neighbour's rebuild.
    manager.syncTables({changed, reparsed(b)}, &container);
    EXPECT_EQ(viewOf(a)->tableModel(), changed);
    EXPECT_NE(viewOf(a)->gridView(), gridA) << "a changed table still builds a fresh grid";
    EXPECT_EQ(viewOf(b)->gridView(), gridB);
}

// Follows an edit all the way round: the commit changes the view's table, tableChanged carries it
// out, and the parsed copy comes back through syncTables(). Because the view already holds an
// equal table, the grid and its selection stay.
TEST_F(ManagerTest, ATableTheGridWroteKeepsTheGridWhenTheTextComesBack)
{
    manager.syncTables({reparsed(tableA)}, &container);
    TableGridView *grid = viewOf(tableA)->gridView();
    QSignalSpy changed(&manager, &TableAttachmentManager::tableChanged);
    grid->controller()->handleCellTap(1, 1, Qt::NoModifier);
    grid->controller()->beginEditing(1, 1);
    grid->controller()->setEditText(QStringLiteral("14"));
    grid->controller()->commitEdit(1, 1);
    ASSERT_EQ(changed.size(), 1);

    // The editor writes the table into the text and hands it back with the next parse.
    manager.syncTables({reparsed(changed[0][1].value<TableAttachmentModel>())}, &container);
    EXPECT_EQ(viewOf(tableA)->gridView(), grid);
    EXPECT_EQ(grid->controller()->selectedCells(), QSet<CellPosition>({CellPosition{1, 1}}));
}

TEST_F(ManagerTest, AResizingViewIsLeftAloneUntilTheDragEnds)
{
    manager.syncTables({tableA}, &container);
    TableAttachmentView *view = viewOf(tableA);
    view->setFrame(QRect(30, 40, view->width(), view->height()));
    // A width starts or continues a drag, and std::nullopt ends it.
    view->handleColumnResize(500);
    const QRect during = view->geometry();

    TableAttachmentModel changed = tableA;
    changed.insertRow(0);
    manager.syncTables({changed}, &container);
    // Both ways of handing over a table must respect the drag, so both are tried before the
    // checks.
    manager.updateTable(changed);
    EXPECT_EQ(view->tableModel(), tableA);
    EXPECT_EQ(view->geometry(), during);

    view->handleColumnResize(std::nullopt);
    // The table refused during the drag is handed over again; this sync brings the new row in,
    // while the origin (30, 40) stays.
    manager.syncTables({changed}, &container);
    EXPECT_EQ(view->tableModel(), changed);
    EXPECT_EQ(view->geometry(), QRect(QPoint(30, 40), changed.calculatedSize().toSize()));
}

TEST_F(ManagerTest, FrameComesFromTheViewsOwnTable)
{
    manager.syncTables({tableA}, &container);
    TableAttachmentView *view = viewOf(tableA);
    view->setFrame(QRect(5, 6, 10, 10));
    TableAttachmentModel callersCopy = tableA;
    // Makes the caller's copy one column wider than the view's table. Since just the id is passed
    // on, the size must come from the view's own table.
    callersCopy.insertColumn(0);
    manager.updateTableFrame(callersCopy.id);
    EXPECT_EQ(view->geometry(), QRect(QPoint(5, 6), tableA.calculatedSize().toSize()));

    view->resize(1, 1);
    manager.updateAllTableFrames();
    EXPECT_EQ(view->size(), tableA.calculatedSize().toSize());
    // Unknown ids have no view. Both calls must simply return, and nothing is checked after them.
    manager.updateTableFrame(QUuid::createUuid());
    manager.removeTable(QUuid::createUuid());
}

// Deselecting works within the call, while taking focus waits for the event loop. That is why
// focus is checked both before and after processEvents().
TEST_F(ManagerTest, SelectionDeselectsTheOthersAndFocusFollowsOnTheNextTurn)
{
    manager.syncTables({tableA, tableB}, &container);
    QSignalSpy selected(&manager, &TableAttachmentManager::tableSelected);
    TableAttachmentView *a = viewOf(tableA);
    TableAttachmentView *b = viewOf(tableB);

    manager.selectTable(tableA.id);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(a->hasFocus()) << "not within the call";
    QCoreApplication::processEvents();
    EXPECT_TRUE(a->hasFocus());

    manager.selectTable(tableB.id);
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(a->hasFocus()) << "the deselected view gives up focus within the call";
    EXPECT_TRUE(b->isSelected());
    QCoreApplication::processEvents();
    EXPECT_TRUE(b->hasFocus());

    const QUuid unknown = QUuid::createUuid();
    // An id without a view still clears the selection and is still reported.
    manager.selectTable(unknown);
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    manager.selectTable(QUuid());
    // One report for each of the four calls: A, B, the unknown id and the null id, in that order.
    ASSERT_EQ(selected.size(), 4);
    EXPECT_EQ(selected[2][0].toUuid(), unknown);
    EXPECT_TRUE(selected[3][0].toUuid().isNull());
}

// The focus step left over from the first call runs after the second one, so it must find that the
// table is no longer selected.
TEST_F(ManagerTest, ATableDeselectedBeforeTheNextTurnDoesNotTakeFocus)
{
    manager.syncTables({tableA}, &container);
    manager.selectTable(tableA.id);
    manager.selectTable(QUuid());
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewOf(tableA)->hasFocus());
}

TEST_F(ManagerTest, HitTestFindsAViewWhoseFrameHoldsThePoint)
{
    manager.syncTables({tableA, tableB}, &container);
    viewOf(tableA)->setFrame(QRect(0, 0, 300, 200));
    viewOf(tableB)->setFrame(QRect(100, 100, 300, 200));
    EXPECT_EQ(manager.tableView(QPoint(10, 10)), viewOf(tableA));
    // The frame starts at 100 and is 300 by 200, so its last pixel is (399, 299), and (400, 300)
    // is already outside.
    EXPECT_EQ(manager.tableView(QPoint(399, 299)), viewOf(tableB));
    TableAttachmentView *overlap = manager.tableView(QPoint(150, 150));
    // Both frames hold this point, and the test leaves open which view is found.
    EXPECT_TRUE(overlap == viewOf(tableA) || overlap == viewOf(tableB));
    EXPECT_EQ(manager.tableView(QPoint(400, 300)), nullptr);
    EXPECT_EQ(manager.tableView(QPoint(-1, 0)), nullptr);
}

TEST_F(ManagerTest, ReportsCarryTheTablesId)
{
    manager.syncTables({tableA, tableB}, &container);
    QSignalSpy changed(&manager, &TableAttachmentManager::tableChanged);
    QSignalSpy deleted(&manager, &TableAttachmentManager::tableDeleted);
    QSignalSpy selected(&manager, &TableAttachmentManager::tableSelected);

    TableGridController *grid = viewOf(tableB)->gridView()->controller();
    grid->handleCellTap(1, 1, Qt::NoModifier);
    grid->toggleFormatting(QStringLiteral("**"), QStringLiteral("**"));
    grid->addRow();
    // Formatting and adding a row report once each; the tap reports nothing. Table B starts with
    // four rows, so the second report carries five.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toUuid(), tableB.id);
    EXPECT_EQ(changed[1][1].value<TableAttachmentModel>().rowCount(), 5);

    // Emitting the view's signal directly replaces the user's click. The request is merely passed
    // on: the view is still there for the lines below.
    Q_EMIT viewOf(tableA)->deleteRequested();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].toUuid(), tableA.id);

    Q_EMIT viewOf(tableA)->selectRequested();
    EXPECT_TRUE(viewOf(tableA)->isSelected());
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toUuid(), tableA.id);
}

TEST(TableAttachmentManager, ViewsReportingAfterTheManagerIsGoneChangeNothing)
{
    QWidget container;
    // Turns null if the view is destroyed, so the ASSERT after the inner scope proves that the
    // view outlives its manager.
    QPointer<TableAttachmentView> view;
    {
        TableAttachmentManager manager;
        manager.syncTables({tableA}, &container);
        view = manager.tableViews().value(tableA.id);
    }
    ASSERT_TRUE(view);
    // Nobody answers these requests any more, so the view must stay unselected, and the grid must
    // still take an edit.
    Q_EMIT view->selectRequested();
    Q_EMIT view->deleteRequested();
    view->gridView()->controller()->addRow();
    EXPECT_FALSE(view->isSelected());
}

} // namespace
