/*
 * Plays a user at work on a table grid and checks what ends up in the bound table, the
 * controller's reports, the selection and the parent widget. A test calls show() first: it builds
 * the grid, binds it to the fixture's table and waits for an active window. Clicks then find their
 * target through the grid's own cellRect(), so they follow the real layout. An edit goes from the
 * inline editor through the binding's write function into the table, and dataChanged adds a
 * report. Events the grid ignores travel up to the host, whose records tell who took them.
 */
#include "Tables/TableGridToolbar.h"
#include "Tables/TableGridView.h"

#include "support/TableOfTexts.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

/// Stands where the grid's host stands: records the keys and clicks the grid leaves to it.
class Host : public QWidget
{
public:
    QList<int> keys;
    int presses = 0;

protected:
    // Qt offers an ignored key press to the parent widget, so a key listed here is one that
    // neither the grid nor its editor accepted. An empty list means the grid side kept them.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

/// A grid in a shown, active window, bound to a table held here.
class GridViewTest : public ::testing::Test
{
protected:
    // The binding reads and writes the fixture's own model through the two lambdas, so a test can
    // look at table straight after an event to see what the grid stored.
    void show(const TableAttachmentModel &model)
    {
        table = model;
        grid = new TableGridView(TableModelBinding{[this] { return table; },
                                                   [this](const TableAttachmentModel &written) { table = written; }},
                                 &host);
        // Reports are collected apart from table so that tests can count them: a commit gives one
        // report, however many keys were typed before it.
        QObject::connect(grid->controller(), &TableGridController::dataChanged,
                         [this](const TableAttachmentModel &reported) { reports.append(reported); });
        grid->setGeometry(0, 0, 600, 400);
        host.resize(600, 400);
        host.show();
        host.activateWindow();
        // Keyboard focus needs an active window; without this wait the hasFocus() checks would
        // depend on timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }

    // Positions are row first, then column: {2, 0} is the "d" of threeByThree. The rectangle is in
    // grid coordinates, which QTest expects for a position in a widget.
    QPoint centreOf(const CellPosition &cell) const { return grid->cellRect(cell).center().toPoint(); }

    void click(const CellPosition &cell, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid, Qt::LeftButton, modifiers, centreOf(cell));
    }

    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, from);
        // The move has no button as its cause but lists the left one as held, which is how Qt
        // describes a move in the middle of a drag. Without the held button it would be the same
        // as hovering.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), grid->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
        QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, to);
    }

    Host host;
    TableAttachmentModel table;
    // Created with the host as parent, which deletes it; the title test deletes it earlier by
    // hand, which also takes it off the host's list of children.
    TableGridView *grid = nullptr;
    QList<TableAttachmentModel> reports;
};

// Nine different texts, so that a read or write at the wrong cell shows up in a comparison.
const QList<QStringList> threeByThree{{"h0", "h1", "h2"}, {"a", "b", "c"}, {"d", "e", "f"}};

// The first click selects, the second on the same cell opens the editor. Typed text stays in the
// editor until Return commits it, hence no report after the keys and one after Return.
TEST_F(GridViewTest, SecondClickOpensTheEditorAndReturnStoresTheText)
{
    show(tableOfTexts(threeByThree));
    click({1, 1});
    EXPECT_FALSE(grid->cellEditor()->isVisible());
    EXPECT_TRUE(grid->hasFocus());

    click({1, 1});
    QLineEdit *editor = grid->cellEditor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("b"));
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(editor->geometry().contains(centreOf({1, 1})));

    // Opening a cell puts the caret behind its text without selecting it, so the old text is
    // selected here; otherwise the keys would be added to "b".
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("new"));
    EXPECT_TRUE(reports.isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_EQ(table.cell(1, 1)->content, QStringLiteral("new"));
    EXPECT_EQ(reports.size(), 1);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(grid->hasFocus()) << "focus goes back to the grid, not elsewhere";
    EXPECT_TRUE(host.keys.isEmpty()) << "Return does not reach the widgets around the grid";
}

// Escape commits instead of cancelling. The caret stands behind "d" when the cell opens, so "!"
// followed by Escape stores "d!".
TEST_F(GridViewTest, EscapeStoresTheTypedTextLikeReturn)
{
    show(tableOfTexts(threeByThree));
    click({2, 0});
    click({2, 0});
    QTest::keyClicks(grid->cellEditor(), QStringLiteral("!"));
    QTest::keyClick(grid->cellEditor(), Qt::Key_Escape);
    EXPECT_EQ(table.cell(2, 0)->content, QStringLiteral("d!"));
    EXPECT_FALSE(grid->controller()->editingCell());
    EXPECT_TRUE(host.keys.isEmpty());
}

TEST_F(GridViewTest, PastedLineBreaksBecomeBlanks)
{
    show(tableOfTexts(threeByThree));
    click({1, 0});
    click({1, 0});
    QLineEdit *editor = grid->cellEditor();
    editor->selectAll();
    // Both kinds of line break are covered: "\n" gives one blank, and "\r\n" counts as a single
    // break and gives one blank too, not two.
    QApplication::clipboard()->setText(QStringLiteral("one\ntwo\r\nthree"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(table.cell(1, 0)->content, QStringLiteral("one two three"));
}

TEST_F(GridViewTest, FormattingKeysActOnTheEditorOrOnTheSelectedCells)
{
    show(tableOfTexts(threeByThree));
    click({1, 1});
    click({1, 1});
    // With the editor open the shortcut changes the text in the editor and leaves the table alone
    // until the commit, so there is still no report.
    QTest::keyClick(grid->cellEditor(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(grid->cellEditor()->text(), QStringLiteral("**b**"));
    EXPECT_TRUE(reports.isEmpty());
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);

    // Ctrl adds this cell to the selected {1, 1}, so the shortcuts below act on both cells, this
    // time directly in the table.
    click({2, 2}, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_I, Qt::ControlModifier);
    // Italic is switched per cell: "**b**" loses a star at each end and becomes "*b*", while the
    // plain "f" gains them and becomes "*f*". Underline then wraps whatever is there, giving
    // "++*f*++".
    EXPECT_EQ(table.cell(1, 1)->content, QStringLiteral("*b*")) << "italic takes one star off each end";
    EXPECT_EQ(table.cell(2, 2)->content, QStringLiteral("*f*"));
    QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(table.cell(2, 2)->content, QStringLiteral("++*f*++"));
}

TEST_F(GridViewTest, DeleteKeysClearTheSelectionOrGoOnToTheHost)
{
    show(tableOfTexts(threeByThree));
    // Focus without a click leaves the selection empty, which is the case where the grid must pass
    // the key on.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Backspace);
    EXPECT_EQ(host.keys, QList<int>{Qt::Key_Backspace}) << "nothing selected: not the grid's key";
    EXPECT_TRUE(reports.isEmpty());

    click({1, 2});
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(table.cell(1, 2)->content, QString());
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(host.keys, QList<int>{Qt::Key_Backspace});

    // The last selected cell is still selected here. A letter has no effect on it, but the grid
    // must swallow it so that the host does not insert it.
    QTest::keyClick(grid, Qt::Key_X);
    EXPECT_EQ(host.keys, QList<int>{Qt::Key_Backspace}) << "typed text never reaches the document behind the grid";
    EXPECT_FALSE(grid->controller()->editingCell()) << "typing on a selected cell does not open it";
}

struct KeysCase
{
    const char *name;
    /// Whether the second click opens the cell before the keys.
    bool open;
    QString typed; ///< "\t" stands for the Tab key
    QString cellAfter;
    // googletest finds this overload by the argument's type and prints the name on failure;
    // without it the message would show the raw bytes of the struct.
    friend void PrintTo(const KeysCase &c, std::ostream *out) { *out << c.name; }
};

class GridKeys : public GridViewTest, public ::testing::WithParamInterface<KeysCase>
{
};

TEST_P(GridKeys, StayInTheGridAndTabDoesNotMoveBetweenCells)
{
    show(tableOfTexts(threeByThree));
    click({1, 0});
    if (GetParam().open) {
        click({1, 0});
        ASSERT_TRUE(grid->cellEditor()->hasFocus());
    }
    // The two pointer types have no common type of their own, so one is cast to the base class and
    // the conditional converts the other.
    QWidget *target = GetParam().open ? static_cast<QWidget *>(grid->cellEditor()) : grid;
    // Tabs become real key presses between the pieces: "Apples\t12\tred" is typed as Apples, Tab,
    // 12, Tab, red. In the open cell the Tabs add nothing and do not move on, so "a" becomes
    // "aApples12red".
    const QStringList pieces = GetParam().typed.split(u'\t');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::keyClick(target, Qt::Key_Tab);
        QTest::keyClicks(target, pieces.at(i));
    }
    if (GetParam().open)
        QTest::keyClick(grid->cellEditor(), Qt::Key_Return);

    EXPECT_TRUE(host.keys.isEmpty()) << "no key reaches the document behind the grid";
    EXPECT_EQ(table.cell(1, 0)->content, GetParam().cellAfter);
    EXPECT_EQ(table.cell(1, 1)->content, QStringLiteral("b"));
}

// The blank first argument leaves the generated names without a prefix. The case names become test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    , GridKeys,
    ::testing::Values(KeysCase{"typingOnASelectedCell", false, QStringLiteral("Apples"), QStringLiteral("a")},
                      KeysCase{"tabOnASelectedCell", false, QStringLiteral("x\ty"), QStringLiteral("a")},
                      KeysCase{"tabInAnOpenCell", true, QStringLiteral("Apples\t12\tred"),
                               QStringLiteral("aApples12red")}),
    [](const ::testing::TestParamInfo<KeysCase> &info) { return std::string(info.param.name); });

TEST_F(GridViewTest, DraggingAColumnEdgeResizesTheColumn)
{
    show(tableOfTexts(threeByThree));
    QSignalSpy widths(grid->controller(), &TableGridController::columnResize);
    const QRectF first = grid->cellRect({0, 0});
    // Three pixels to the right of the border still count as the edge of column 0, so the zone
    // that can be grabbed reaches into the next column.
    const QPoint edge(qRound(first.right()) + 3, qRound(first.center().y()));
    EXPECT_EQ(grid->columnEdgeAt(edge), 0);

    QMouseEvent hover(QEvent::MouseMove, QPointF(edge), grid->mapToGlobal(QPointF(edge)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(grid, &hover);
    EXPECT_EQ(grid->cursor().shape(), Qt::SizeHorCursor);

    // Only the horizontal part of the drag counts: 30 to the right turns 120 into 150, and the 7
    // downwards change nothing.
    drag(edge, edge + QPoint(30, 7));
    EXPECT_EQ(table.columnWidths, (QList<double>{150, 120, 120}));
    // The signal fires twice for the whole drag, first with a width and then with an empty
    // optional, which tells listeners that no resize is going on any more.
    ASSERT_EQ(widths.size(), 2);
    EXPECT_EQ(widths[0][0].value<std::optional<qreal>>(), std::optional<qreal>(422));
    EXPECT_EQ(widths[1][0].value<std::optional<qreal>>(), std::nullopt);
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(grid->controller()->selectedCells().isEmpty()) << "a drag on an edge selects nothing";
}

TEST_F(GridViewTest, DraggingOverCellsSelectsARectangleAndCommitsAnOpenEditor)
{
    show(tableOfTexts(threeByThree));
    click({0, 0});
    click({0, 0});
    QTest::keyClicks(grid->cellEditor(), QStringLiteral("+"));

    // Starting a drag elsewhere commits the open cell first, so "h0" with the typed "+" is stored.
    // The rectangle spans both end cells: rows 1 to 2 by columns 0 to 1 give four cells.
    drag(centreOf({1, 0}), centreOf({2, 1}));
    EXPECT_EQ(grid->controller()->selectedCells(), (QSet<CellPosition>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    EXPECT_EQ(table.cell(0, 0)->content, QStringLiteral("h0+"));
    EXPECT_FALSE(grid->cellEditor()->isVisible());

    drag(centreOf({2, 2}), centreOf({2, 2}) + QPoint(3, 0));
    EXPECT_EQ(grid->controller()->selectedCells(), (QSet<CellPosition>{{2, 2}})) << "under 5 points it is a click";
}

TEST_F(GridViewTest, ClicksOutsideTheCellsBelongToTheHost)
{
    show(tableOfTexts(threeByThree));
    // This point lies in the margin around the cells. The grid lets the press through to the host
    // there, but keeps the later click on a cell, so the count stays at 1.
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(host.presses, 1);
    EXPECT_TRUE(grid->controller()->selectedCells().isEmpty());
    click({0, 0});
    EXPECT_EQ(host.presses, 1);
}

TEST_F(GridViewTest, TitleLineOnlyForANonEmptyTitle)
{
    // A missing title and an empty one are different values but must give the same layout, with no
    // room kept for a title line.
    for (const std::optional<QString> &title : {std::optional<QString>(), std::optional<QString>(QString())}) {
        show(tableOfTexts(threeByThree, title));
        EXPECT_EQ(grid->gridArea().top(), TableGridView::padding);
        // The next show() builds another grid under the same host, so the old one goes first;
        // show() then replaces the pointer.
        delete grid;
    }
    show(tableOfTexts(threeByThree, QStringLiteral("Sales")));
    EXPECT_GT(grid->gridArea().top(), TableGridView::padding + TableGridView::sectionSpacing);
}

TEST_F(GridViewTest, RowsGrowWithWrappedTextAndClicksFollowThem)
{
    show(tableOfTexts({{"h"}, {"a long text that wraps over several lines in a narrow column"}, {"below"}}));
    const qreal oneLine = grid->cellRect({0, 0}).height();
    EXPECT_GT(grid->cellRect({1, 0}).height(), 2 * oneLine);
    // The click uses the shifted rectangle of the last row. Hit testing that assumed equal row
    // heights would land in the wrapped row above and select {1, 0}.
    click({2, 0});
    EXPECT_EQ(grid->controller()->selectedCells(), (QSet<CellPosition>{{2, 0}}));
}

TEST_F(GridViewTest, ToolbarFollowsTheSelectionAndKeepsTheEditorFocused)
{
    show(tableOfTexts(threeByThree));
    TableGridToolbar *toolbar = grid->toolbar();
    EXPECT_FALSE(toolbar->button(QStringLiteral("Remove Row"))->isEnabled());
    EXPECT_FALSE(toolbar->button(QStringLiteral("Bold"))->isEnabled());
    EXPECT_FALSE(toolbar->button(QStringLiteral("Align Left"))->isVisible());
    EXPECT_GT(toolbar->geometry().top(), grid->gridArea().bottom());

    click({1, 0});
    // Two selected cells bring up the count label and the alignment buttons, which are hidden
    // while nothing is selected.
    click({1, 1}, Qt::ControlModifier);
    EXPECT_TRUE(toolbar->button(QStringLiteral("Remove Row"))->isEnabled());
    EXPECT_TRUE(toolbar->button(QStringLiteral("Align Center"))->isVisible());
    EXPECT_TRUE(toolbar->selectionCountLabel()->isVisible());
    EXPECT_EQ(toolbar->selectionCountLabel()->text(), QStringLiteral("2 cells"));

    toolbar->button(QStringLiteral("Align Right"))->click();
    EXPECT_EQ(table.cell(1, 1)->alignment, CellAlignment::trailing);
    toolbar->button(QStringLiteral("Add Row"))->click();
    EXPECT_EQ(table.rowCount(), 4);

    // The row added above went in below the selected row 1, so {2, 2} is now an empty cell of the
    // new row. Underlining an empty text leaves just the two pairs of marks, "++++".
    click({2, 2});
    click({2, 2});
    // A real mouse click is sent, unlike the click() calls above, because a press could move the
    // focus to the button and so close the editor.
    QTest::mouseClick(toolbar->button(QStringLiteral("Underline")), Qt::LeftButton);
    EXPECT_EQ(grid->cellEditor()->text(), QStringLiteral("++++"));
    EXPECT_TRUE(grid->cellEditor()->hasFocus());
}

} // namespace
