/*
 * Shows one chart view inside a parent widget and checks its geometry, selection ring, input
 * handling, context menu and customization panel. The parent records the key and mouse events that
 * reach it, so a test can tell an event the view consumed from one it passed up. The view reports
 * wishes and changes through signals, which the tests count with QSignalSpy. The later tests use
 * plain rectangles instead of widgets: static functions choose the side on which the panel opens,
 * compute its position there and then push it back inside an area.
 */
#include "InteractiveCharts/ChartAttachmentView.h"

#include "InteractiveCharts/ChartContainerView.h"
#include "InteractiveCharts/ChartCustomizationView.h"

#include "platform/DestructiveCommand.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

/// A parent that records the input its child lets through.
class RecordingParent : public QWidget
{
public:
    // Keys in order of arrival. Qt offers a key event to the parent when the child ignores it, so
    // an empty list means that the view kept the key.
    QList<int> keys;
    int mousePresses = 0;
    int mouseMoves = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
    void mousePressEvent(QMouseEvent *) override { ++mousePresses; }
    void mouseMoveEvent(QMouseEvent *) override { ++mouseMoves; }
};

// Several tests dereference asStaticData() without a check, so the sample has to hold static data.
// The panel test also relies on its type being bar.
ChartAttachmentModel barChart()
{
    return ChartAttachmentModel::sample();
}

class ChartViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(900, 900);
        parent.show();
        // The parent owns the view through Qt's child ownership and deletes it when the fixture is
        // destroyed, so the raw pointer needs no delete.
        view = new ChartAttachmentView(barChart(), barChart().dataSource.asStaticData()->series, {}, &parent);
        view->show();
    }

    void TearDown() override
    {
        // Asks for the active popup again after each close, because closing one can make another
        // active. A menu left open, as the right-click test leaves it, would otherwise still be
        // the active popup in the next test.
        for (QWidget *popup = QApplication::activePopupWidget(); popup; popup = QApplication::activePopupWidget())
            popup->close();
    }

    RecordingParent parent;
    ChartAttachmentView *view = nullptr;
};

TEST_F(ChartViewTest, StartsAt400By300WithTheDrawingInsetBy4)
{
    EXPECT_EQ(view->geometry(), QRect(0, 0, 400, 300));
    ASSERT_NE(view->hostingView(), nullptr);
    // A margin of 4 on both sides leaves 400 - 8 = 392 by 300 - 8 = 292 for the drawing.
    EXPECT_EQ(view->hostingView()->geometry(), QRect(4, 4, 392, 292));
    EXPECT_EQ(view->hostingView()->model(), view->chartModel());
    EXPECT_FALSE(view->isSelected());
}

TEST_F(ChartViewTest, UpdateRebuildsTheDrawingKeepingOriginAndSize)
{
    // Uses a size other than the default to show that update() keeps the position (30, 40) but
    // puts the size back to 400 by 300.
    view->setGeometry(30, 40, 120, 80);
    // A QPointer becomes null once its object is destroyed. No event loop runs before the check
    // below, so the old drawing has to be deleted within update() itself, not by a pending
    // deleteLater().
    const QPointer<ChartContainerView> oldDrawing = view->hostingView();
    ChartAttachmentModel pie = barChart();
    pie.chartType = ChartType::pie;
    QSignalSpy reported(view, &ChartAttachmentView::chartModelChanged);

    view->update(pie, pie.dataSource.asStaticData()->series, {});

    EXPECT_EQ(view->geometry(), QRect(30, 40, 400, 300));
    EXPECT_TRUE(oldDrawing.isNull());
    EXPECT_EQ(view->hostingView()->geometry(), QRect(4, 4, 392, 292));
    EXPECT_EQ(view->hostingView()->content(), ChartContainerView::Content::pieChart);
    EXPECT_EQ(view->chartModel(), pie);
    // A model handed in from outside is not reported back; the signal is for changes made in the
    // view's own panel.
    EXPECT_EQ(reported.size(), 0);
}

TEST_F(ChartViewTest, TheSelectionRingIsDrawnExactlyWhileSelected)
{
    const QColor highlight = view->palette().color(QPalette::Highlight);
    const QColor base = view->palette().color(QPalette::Base);
    // Ends on true again so that both the switch off and the switch back on are drawn.
    for (bool selected : {true, false, true}) {
        SCOPED_TRACE(selected);
        view->setSelected(selected);
        const QImage image = view->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // Converts widget coordinates to image pixels, since a grab on a high-density screen is
        // larger than the widget. With a ratio of 2, (397, 150) is read at (794, 300).
        const auto pixel = [&](int x, int y) { return image.pixelColor(QPoint(x, y) * ratio); };
        // The ring covers the 4-point margin around the drawing, along every edge.
        for (const QPoint &point : {QPoint(2, 150), QPoint(397, 150), QPoint(200, 2), QPoint(200, 297)})
            EXPECT_EQ(pixel(point.x(), point.y()), selected ? highlight : base) << point.x() << "," << point.y();
    }
}

TEST_F(ChartViewTest, DeselectingTakesTheFocusAway)
{
    view->setSelected(true);
    view->setFocus();
    // Asks the parent for its focus widget instead of asking the application, so the check holds
    // even if the window system has not activated the window.
    ASSERT_EQ(parent.focusWidget(), view);
    view->setSelected(false);
    EXPECT_EQ(parent.focusWidget(), nullptr);
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
}

struct KeyRow
{
    const char *name;
    bool selected;
    Qt::Key key;
    bool deletes;
};

// GoogleTest finds this overload by argument type and prints the row's name in a failure message
// instead of its raw bytes.
void PrintTo(const KeyRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartViewKeys : public ChartViewTest, public ::testing::WithParamInterface<KeyRow>
{
};

TEST_P(ChartViewKeys, DeleteKeysDeleteASelectedChartAndOtherKeysGoUp)
{
    const KeyRow &row = GetParam();
    view->setSelected(row.selected);
    QSignalSpy deleted(view, &ChartAttachmentView::deleteRequested);
    // The event goes straight to the view, so the unselected rows reach it without needing the
    // focus.
    QTest::keyClick(view, row.key);
    EXPECT_EQ(deleted.size(), row.deletes ? 1 : 0);
    // The two outcomes exclude each other: a key that deletes must not reach the parent, and a key
    // that does not delete must reach it exactly once.
    EXPECT_EQ(parent.keys, row.deletes ? QList<int>{} : QList<int>{row.key});
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(ChartAttachmentView, ChartViewKeys,
                         ::testing::Values(KeyRow{"selectedBackspace", true, Qt::Key_Backspace, true},
                                           KeyRow{"selectedForwardDelete", true, Qt::Key_Delete, true},
                                           KeyRow{"selectedOtherKey", true, Qt::Key_A, false},
                                           KeyRow{"unselectedBackspace", false, Qt::Key_Backspace, false},
                                           KeyRow{"unselectedForwardDelete", false, Qt::Key_Delete, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChartViewTest, ALeftClickAsksForSelectionAndKeepsTheMouseFromTheTextBelow)
{
    QSignalSpy select(view, &ChartAttachmentView::selectRequested);
    // Over the drawing as well as over the margin.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(200, 150));
    // Moves by (50, 30) with the button down; the position check below shows that such a drag does
    // not move the chart.
    QTest::mouseMove(view, QPoint(250, 180));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(250, 180));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(1, 1));
    // One request for the press over the drawing and one for the click at (1, 1) in the margin.
    // The drag and the releases add none.
    EXPECT_EQ(select.size(), 2);
    EXPECT_EQ(parent.mousePresses, 0);
    EXPECT_EQ(view->pos(), QPoint(0, 0));
    EXPECT_FALSE(view->isSelected()) << "only the manager selects";
}

TEST_F(ChartViewTest, ARightClickShowsTheMenuWithoutSelecting)
{
    QSignalSpy select(view, &ChartAttachmentView::selectRequested);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), view->mapToGlobal(QPoint(100, 100)));
    // sendEvent() returns only after the view has handled the event, so the menu must open without
    // blocking; a menu run with exec() would hold the test here.
    QApplication::sendEvent(view, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(select.size(), 0);
    EXPECT_FALSE(view->isSelected());
}

TEST_F(ChartViewTest, TheContextMenuOffersCustomizeAndDelete)
{
    // The caller owns the menu that is returned, so the test deletes it through the unique_ptr.
    std::unique_ptr<QMenu> menu(view->buildContextMenu());
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Customize Chart..."));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete Chart"));
    EXPECT_TRUE(actions[0]->shortcut().isEmpty());
    EXPECT_TRUE(actions[2]->shortcut().isEmpty());
    EXPECT_TRUE(DestructiveCommand::isMarked(actions[2])) << "drawn as a destructive command";
    EXPECT_FALSE(DestructiveCommand::isMarked(actions[0]));

    QSignalSpy deleted(view, &ChartAttachmentView::deleteRequested);
    actions[2]->trigger();
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(view->parentWidget(), &parent) << "the view removes nothing itself";

    // The panel has to exist as soon as trigger() returns, because no events are processed before
    // the lookup.
    actions[0]->trigger();
    EXPECT_NE(view->findChild<ChartCustomizationView *>(), nullptr);
}

TEST_F(ChartViewTest, PanelChangesReachTheModelAtOnceButNotTheDrawing)
{
    view->showCustomization();
    auto *panel = view->findChild<ChartCustomizationView *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
    // The same 300 by 450 is the panel size on which the placement tests further down base their
    // numbers.
    EXPECT_EQ(panel->window()->size(), QSize(300, 450));
    EXPECT_EQ(panel->model(), view->chartModel());
    // Starts counting after the panel is open, so the single report expected below belongs to the
    // change of type.
    QSignalSpy reported(view, &ChartAttachmentView::chartModelChanged);

    panel->chooseChartType(ChartType::line);

    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(view->chartModel().chartType, ChartType::line);
    EXPECT_EQ(reported.at(0).at(0).value<ChartAttachmentModel>(), view->chartModel());
    EXPECT_EQ(view->hostingView()->model().chartType, ChartType::bar) << "redrawn only by the next update";
}

TEST_F(ChartViewTest, TheCloseButtonClosesThePanelWithoutChangingTheModel)
{
    const ChartAttachmentModel before = view->chartModel();
    view->showCustomization();
    auto *panel = view->findChild<ChartCustomizationView *>();
    ASSERT_NE(panel, nullptr);
    // Closing may destroy the window, so it is held by a QPointer, and the check below accepts
    // either a deleted window or a hidden one.
    const QPointer<QWidget> popover = panel->window();
    QSignalSpy reported(view, &ChartAttachmentView::chartModelChanged);

    panel->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();

    EXPECT_FALSE(popover && popover->isVisible());
    EXPECT_EQ(reported.size(), 0);
    EXPECT_EQ(view->chartModel(), before);
}

TEST_F(ChartViewTest, EachOpeningWorksOnACopyOfTheModelAtThatMoment)
{
    view->showCustomization();
    auto *panel = view->findChild<ChartCustomizationView *>();
    panel->editTitle(QStringLiteral("Edited"));
    panel->window()->close();
    // Carries out pending deleteLater() calls, which wait for an event loop that does not run
    // here. Otherwise findChild() below could still return the panel that was closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    view->showCustomization();
    auto *reopened = view->findChild<ChartCustomizationView *>();
    ASSERT_NE(reopened, nullptr);
    // The edit outlived the first panel, so it was stored in the view's model and the second panel
    // started from there.
    EXPECT_EQ(reopened->model().title, QStringLiteral("Edited"));
}

// ---- Where the panel opens ----

struct EdgeRow
{
    const char *name;
    // Empty when there is no screen to measure against; the expected side is then above.
    std::optional<QRect> visible;
    QRect view;
    ChartAttachmentView::PopoverEdge edge;
};

void PrintTo(const EdgeRow &row, std::ostream *out)
{
    *out << row.name;
}

class PopoverEdges : public ::testing::TestWithParam<EdgeRow>
{
};

// The order is right, left, below, then above. The first three need room for the panel, 300 across
// or 450 down, while above is the fallback and is not measured: "noRoomAnywhere" has only 300
// above the view and still gets it.
TEST_P(PopoverEdges, TakesTheFirstSideWithRoom)
{
    const EdgeRow &row = GetParam();
    EXPECT_EQ(ChartAttachmentView::preferredPopoverEdge(row.visible, row.view), row.edge);
}

using Edge = ChartAttachmentView::PopoverEdge;
const QRect screen(0, 0, 1400, 1000);

// The limits are inclusive. A view at x 700 ends at 1100 and leaves exactly 300 of 1400, so right
// is chosen; at 701 it leaves 299 and left is chosen. In "screenNotAtTheOrigin" the room on the
// left is 2500 - 1400 = 1100, so distances count from the screen's own edge.
INSTANTIATE_TEST_SUITE_P(
    ChartAttachmentView, PopoverEdges,
    ::testing::Values(
        EdgeRow{"roomOnTheRight", screen, QRect(100, 100, 400, 300), Edge::right},
        EdgeRow{"exactly300OnTheRight", screen, QRect(700, 100, 400, 300), Edge::right},
        EdgeRow{"299OnTheRightGoesLeft", screen, QRect(701, 100, 400, 300), Edge::left},
        EdgeRow{"narrowScreenWithRoomBelow", QRect(0, 0, 900, 1000), QRect(250, 100, 400, 300), Edge::below},
        EdgeRow{"exactly450Below", QRect(0, 0, 900, 1000), QRect(250, 250, 400, 300), Edge::below},
        EdgeRow{"noRoomAnywhere", QRect(0, 0, 900, 700), QRect(250, 300, 400, 300), Edge::above},
        EdgeRow{"noScreen", std::nullopt, QRect(0, 0, 400, 300), Edge::above},
        EdgeRow{"screenNotAtTheOrigin", QRect(1400, 0, 1400, 1000), QRect(2500, 100, 250, 300), Edge::left}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PopoverPosition, PutsThePanelBesideTheViewCentredOnIt)
{
    // The view's centre is (700, 550). Beside it, y is 550 - 225 = 325; below or above it, x is
    // 700 - 150 = 550. The right side starts at 500 + 400 = 900, one more than QRect::right()
    // returns. Above gives 400 - 450 = -50, since this function does not limit the result to the
    // screen.
    const QRect view(500, 400, 400, 300);
    EXPECT_EQ(ChartAttachmentView::popoverPosition(Edge::right, view), QPoint(900, 325));
    EXPECT_EQ(ChartAttachmentView::popoverPosition(Edge::left, view), QPoint(200, 325));
    EXPECT_EQ(ChartAttachmentView::popoverPosition(Edge::below, view), QPoint(550, 700));
    EXPECT_EQ(ChartAttachmentView::popoverPosition(Edge::above, view), QPoint(550, -50));
}

struct KeptInsideRow
{
    const char *name;
    QPoint position;
    QRect area;
    QPoint kept;
};

class PopoverKeptInside : public ::testing::TestWithParam<KeptInsideRow>
{
};

// The largest position allowed is the area's far edge minus the panel size: 720 - 450 = 270 down
// and 1100 - 300 = 800 across. For an area that starts at (1400, 200) this becomes (2200, 470). If
// the area is smaller than the panel, the top left limit wins over the bottom right one, which
// keeps the panel's upper left corner in view.
TEST_P(PopoverKeptInside, MovesThePanelAsLittleAsItTakes)
{
    EXPECT_EQ(ChartAttachmentView::keptInside(GetParam().position, GetParam().area), GetParam().kept);
}

// The panel is 300 × 450.
INSTANTIATE_TEST_SUITE_P(
    , PopoverKeptInside,
    ::testing::Values(KeptInsideRow{"alreadyInside", {100, 100}, QRect(0, 0, 1100, 720), {100, 100}},
                      KeptInsideRow{"pastTheBottom", {200, 500}, QRect(0, 0, 1100, 720), {200, 270}},
                      KeptInsideRow{"aboveTheTop", {550, -50}, QRect(0, 0, 1100, 720), {550, 0}},
                      KeptInsideRow{"pastTheRight", {900, 100}, QRect(0, 0, 1100, 720), {800, 100}},
                      KeptInsideRow{"windowAwayFromTheOrigin", {2500, 900}, QRect(1400, 200, 1100, 720), {2200, 470}},
                      KeptInsideRow{"areaTooSmallKeepsTheTopLeft", {50, 50}, QRect(0, 0, 200, 300), {0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
