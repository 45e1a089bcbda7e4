/*
 * Runs the manager against a real container widget and checks how it keeps one view per chart id
 * in step with the charts and tables it is given. A sync creates, updates or removes views and
 * stores the tables that bound charts read from; selection, clicks, edits and deletions come back
 * as signals carrying the chart id. Object identity matters throughout: the tests hold on to views
 * and their inner drawings to see whether they were kept or built anew. Removal and focus finish
 * only in the event loop, so the tests run pending events themselves where the outcome depends on
 * them.
 */
#include "InteractiveCharts/ChartAttachmentManager.h"

#include "InteractiveCharts/ChartAttachmentView.h"
#include "InteractiveCharts/ChartContainerView.h"
#include "InteractiveCharts/ChartCustomizationView.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

ChartAttachmentModel staticChart(const QString &title)
{
    // The tests count on a new id from each sample, as the first and second chart must get a view
    // each.
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    chart.title = title;
    return chart;
}

TableAttachmentModel numbersTable(const QString &header, const QString &value)
{
    // Two rows by two columns: the headers, then "a" and the value. Cell (1, 1) is therefore the
    // single number a bound chart can plot.
    return TableAttachmentModel(
        Uuid::random(), std::nullopt,
        {{TableCell{"Label", CellAlignment::leading}, TableCell{header, CellAlignment::leading}},
         {TableCell{"a", CellAlignment::leading}, TableCell{value, CellAlignment::leading}}},
        true, std::nullopt);
}

ChartAttachmentModel boundChart(const QUuid &tableId)
{
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    // Column 1 supplies the one series, named after that column's header; column 0 holds the
    // labels.
    chart.dataSource = ChartDataSource::tableReference(tableId, 0, {1});
    return chart;
}

class ChartManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.resize(800, 1200);
        // Views are expected to be visible after a sync, which needs a shown parent.
        container.show();
    }

    ChartAttachmentView *viewOf(const ChartAttachmentModel &chart) const
    {
        // Looks up by id alone, so a changed copy of a chart finds the same view. An id without a
        // view gives null.
        return manager.chartViews().value(chart.id);
    }

    QWidget container;
    // Declared after the container and so destroyed before it; the views belong to the container
    // and go with it.
    ChartAttachmentManager manager;
    ChartAttachmentModel first = staticChart("First");
    ChartAttachmentModel second = staticChart("Second");
};

// ---- Synchronising ----

TEST_F(ChartManagerTest, SyncAddsOneSizedTopmostViewPerChartWithoutSelectingOrReporting)
{
    // Exists before the sync, so the new views have something to be stacked above. As a local it
    // is destroyed first and takes itself out of the container.
    QWidget sibling(&container);
    sibling.show();
    QSignalSpy selected(&manager, &ChartAttachmentManager::chartSelected);
    QSignalSpy changed(&manager, &ChartAttachmentManager::chartChanged);

    manager.syncCharts({first, second}, {}, &container);

    ASSERT_EQ(manager.chartViews().size(), 2);
    for (const ChartAttachmentModel &chart : {first, second}) {
        ChartAttachmentView *view = viewOf(chart);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parentWidget(), &container);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), QSize(400, 300)));
        EXPECT_EQ(view->chartModel(), chart);
        EXPECT_FALSE(view->isSelected());
    }
    // Qt keeps child widgets in stacking order with the topmost last.
    EXPECT_EQ(container.children().last(), viewOf(second)) << "the last added view is above every sibling";
    // Both views cover the same rectangle at the origin, so stacking alone decides which one the
    // point finds.
    EXPECT_EQ(container.childAt(10, 10), viewOf(second));
    EXPECT_EQ(selected.size(), 0);
    EXPECT_EQ(changed.size(), 0);
}

TEST_F(ChartManagerTest, ASecondSyncKeepsTheViewsAndUpdatesThemInPlace)
{
    manager.syncCharts({first, second}, {}, &container);
    // A QPointer turns null when its view is deleted, so a new view at the same address could not
    // pass for the old one.
    const QPointer<ChartAttachmentView> firstView = viewOf(first);
    const QPointer<ChartAttachmentView> secondView = viewOf(second);
    firstView->setGeometry(20, 340, 123, 45); // placed and squeezed by someone else
    ChartAttachmentModel retitled = first;
    retitled.title = QStringLiteral("Renamed");
    retitled.chartType = ChartType::pie;

    manager.syncCharts({retitled, second}, {}, &container);

    EXPECT_EQ(viewOf(first), firstView.data());
    EXPECT_EQ(viewOf(second), secondView.data());
    // The position belongs to whoever placed the view and survives the sync; only the size returns
    // to 400 by 300.
    EXPECT_EQ(firstView->geometry(), QRect(QPoint(20, 340), QSize(400, 300)));
    EXPECT_EQ(firstView->chartModel(), retitled);
    EXPECT_EQ(firstView->hostingView()->model().chartType, ChartType::pie) << "the drawing is rebuilt";
}

TEST_F(ChartManagerTest, SyncRemovesTheViewsOfChartsNoLongerGiven)
{
    manager.syncCharts({first, second}, {}, &container);
    const QPointer<ChartAttachmentView> firstView = viewOf(first);

    manager.syncCharts({second}, {}, &container);

    EXPECT_FALSE(manager.chartViews().contains(first.id));
    // The view leaves the map and its parent at once, but the object lives on until its deferred
    // deletion is handled, so code still running inside it keeps a valid object.
    ASSERT_FALSE(firstView.isNull()) << "deleted only once the event loop runs";
    EXPECT_EQ(firstView->parentWidget(), nullptr);
    // Carries out the pending deletions for all receivers here, without a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstView.isNull());

    // One call drops the last chart and stores a table, so the tables may not depend on there
    // being a chart to use them.
    manager.syncCharts({}, {numbersTable("Units", "1")}, &container);
    EXPECT_TRUE(manager.chartViews().isEmpty());
    EXPECT_EQ(manager.tables().size(), 1) << "the tables are stored even without charts";
}

TEST_F(ChartManagerTest, TwoChartsWithOneIdShareOneViewAndTheLastWins)
{
    // A copy keeps the id, so the list names the same chart twice. The entries are applied in
    // order and the later one stays.
    ChartAttachmentModel again = first;
    again.chartType = ChartType::line;
    manager.syncCharts({first, again}, {}, &container);
    ASSERT_EQ(manager.chartViews().size(), 1);
    EXPECT_EQ(viewOf(first)->chartModel().chartType, ChartType::line);
}

TEST_F(ChartManagerTest, EverySyncReResolvesBoundChartsAndRefreshesTheOfferedTables)
{
    TableAttachmentModel table = numbersTable("Units", "1");
    const ChartAttachmentModel chart = boundChart(table.id);
    manager.syncCharts({chart}, {table}, &container);
    ChartAttachmentView *view = viewOf(chart);
    ASSERT_EQ(view->chartData().size(), 1);
    EXPECT_EQ(view->chartData()[0].dataPoints[0].value, 1);

    // Changes only the local table; the manager sees the new number when the table is passed to
    // the next sync.
    table.setCellContent(1, 1, QStringLiteral("42"));
    const TableAttachmentModel other = numbersTable("Other", "0");
    manager.syncCharts({chart}, {table, other}, &container);
    EXPECT_EQ(view->chartData()[0].dataPoints[0].value, 42);
    EXPECT_EQ(view->availableTables(), (QList<TableAttachmentModel>{table, other}));

    // The bound table is no longer among those given. The view stays, but its data becomes empty
    // and the drawing switches to the empty state.
    manager.syncCharts({chart}, {other}, &container);
    EXPECT_TRUE(view->chartData().isEmpty());
    EXPECT_EQ(view->hostingView()->content(), ChartContainerView::Content::emptyState);
}

/// A second sync after a change (or none): which drawings are built anew.
struct RedrawCase
{
    const char *name;
    /// Changes the charts and tables of the first sync into those of the second.
    std::function<void(ChartAttachmentModel &bound, ChartAttachmentModel &own, TableAttachmentModel &read,
                       TableAttachmentModel &unread)>
        change;
    // Whether the chart reading the first table gets a new drawing.
    bool boundRedrawn;
    // Whether the chart with its own data gets one.
    bool ownRedrawn;
};

void PrintTo(const RedrawCase &row, std::ostream *out)
{
    *out << row.name;
}

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ChartRedraw : public ChartManagerTest, public ::testing::WithParamInterface<RedrawCase>
{
};

TEST_P(ChartRedraw, OnlyAChangedChartOrTheTableItReadsBuildsANewDrawing)
{
    TableAttachmentModel read = numbersTable("Units", "1");
    TableAttachmentModel unread = numbersTable("Other", "2");
    ChartAttachmentModel bound = boundChart(read.id);
    ChartAttachmentModel own = first;
    manager.syncCharts({bound, own}, {read, unread}, &container);
    // If the old drawing has been deleted, the pointer is null and differs from the new one below,
    // even if the new one reuses the address.
    const QPointer<ChartContainerView> boundDrawing = viewOf(bound)->hostingView();
    const QPointer<ChartContainerView> ownDrawing = viewOf(own)->hostingView();
    // Selected before the second sync to show that a rebuilt drawing does not cost the view its
    // selection.
    viewOf(bound)->setSelected(true);

    // Works on the local copies; the sync on the next line is what carries the change to the
    // views.
    GetParam().change(bound, own, read, unread);
    manager.syncCharts({bound, own}, {read, unread}, &container);

    EXPECT_EQ(viewOf(bound)->hostingView() != boundDrawing.data(), GetParam().boundRedrawn);
    EXPECT_EQ(viewOf(own)->hostingView() != ownDrawing.data(), GetParam().ownRedrawn);
    for (const ChartAttachmentModel &chart : {bound, own}) {
        EXPECT_EQ(viewOf(chart)->chartModel(), chart);
        // Holds for a kept drawing too: skipping the rebuild must not leave an outdated model
        // behind.
        EXPECT_EQ(viewOf(chart)->hostingView()->model(), chart);
        // The offered tables are refreshed for both charts, even when the changed table is one
        // that neither of them reads.
        EXPECT_EQ(viewOf(chart)->availableTables(), (QList<TableAttachmentModel>{read, unread}));
    }
    // The expected number is read from the table itself, so it is 42 in the case that edits the
    // cell and 1 in the others.
    EXPECT_EQ(viewOf(bound)->chartData()[0].dataPoints[0].value, read.cell(1, 1)->content.toDouble());
    EXPECT_TRUE(viewOf(bound)->isSelected());
}

// A drawing is rebuilt only if its chart's model or the table it reads has changed. Editing the
// unread table therefore rebuilds neither, although both views are offered the new version of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartRedraw,
    ::testing::Values(
        RedrawCase{"NothingChanged", [](auto &, auto &, auto &, auto &) {}, false, false},
        RedrawCase{"ATableNoChartReads",
                   [](auto &, auto &, auto &, TableAttachmentModel &unread) { unread.setCellContent(1, 1, "9"); },
                   false, false},
        RedrawCase{"TheTableTheChartReads",
                   [](auto &, auto &, TableAttachmentModel &read, auto &) { read.setCellContent(1, 1, "42"); }, true,
                   false},
        RedrawCase{"TheChartsOwnSeries",
                   [](auto &, ChartAttachmentModel &own, auto &, auto &) { own.chartType = ChartType::line; }, false,
                   true},
        RedrawCase{"TheBoundChartsColumns",
                   [](ChartAttachmentModel &bound, auto &, const TableAttachmentModel &read, auto &) {
                       // Moves the label column from 0 to 1 and keeps the series column, so the
                       // plotted value stays 1 while the model differs, and that is enough for a
                       // rebuild.
                       bound.dataSource = ChartDataSource::tableReference(read.id, 1, {1});
                   },
                   true, false}),
    [](const ::testing::TestParamInfo<RedrawCase> &info) { return std::string(info.param.name); });

TEST_F(ChartManagerTest, AModelThePanelWroteIsUndoneBySyncingTheTextsOwn)
{
    manager.syncCharts({first}, {}, &container);
    ChartAttachmentView *view = viewOf(first);
    ChartAttachmentModel written = first;
    written.title = QStringLiteral("Never reached the text");
    view->showCustomization();
    ChartCustomizationView *panel = view->findChild<ChartCustomizationView *>();
    ASSERT_TRUE(panel);
    // Sending the panel's signal directly stands for an edit. The view takes the model over while
    // the chart passed to the syncs stays as it was.
    Q_EMIT panel->modelWritten(written);
    ASSERT_EQ(view->chartModel(), written);

    // The chart given to the sync wins over what the view holds, so it must be compared with the
    // view's current model and not with the one last synced, which is unchanged.
    manager.syncCharts({first}, {}, &container);
    EXPECT_EQ(view->chartModel(), first);
    panel->window()->close();
}

TEST_F(ChartManagerTest, AViewWhoseContainerWentIsReplacedOnTheNextSync)
{
    auto other = std::make_unique<QWidget>();
    manager.syncCharts({first}, {}, other.get());
    // A widget deletes its children, so the view goes without the manager being called, and its id
    // is still one the manager has seen. The next sync has to build a new view rather than update
    // the dead one.
    other.reset();
    manager.syncCharts({first}, {}, &container);
    ASSERT_NE(viewOf(first), nullptr);
    EXPECT_EQ(viewOf(first)->parentWidget(), &container);
}

// ---- Single operations ----

TEST_F(ChartManagerTest, UpdateRemoveAndFrameIgnoreUnknownIds)
{
    manager.syncCharts({first}, {}, &container);
    // None of the three calls may create a view for an id that was never synced.
    manager.updateChart(second);
    manager.removeChart(second.id);
    manager.updateChartFrame(second.id);
    EXPECT_EQ(manager.chartViews().keys(), QList<QUuid>{first.id});
    EXPECT_FALSE(manager.chartViews().contains(second.id));
}

TEST_F(ChartManagerTest, FramesGoBackTo400By300KeepingTheOrigin)
{
    manager.syncCharts({first, second}, {}, &container);
    // One view is made too small and the other too large, so the reset has to work in both
    // directions.
    viewOf(first)->setGeometry(5, 6, 10, 10);
    viewOf(second)->setGeometry(7, 8, 900, 900);
    manager.updateAllChartFrames();
    EXPECT_EQ(viewOf(first)->geometry(), QRect(5, 6, 400, 300));
    EXPECT_EQ(viewOf(second)->geometry(), QRect(7, 8, 400, 300));
}

TEST_F(ChartManagerTest, RefreshReResolvesEachViewsOwnModelAgainstTheStoredTables)
{
    TableAttachmentModel table = numbersTable("Units", "1");
    const ChartAttachmentModel chart = boundChart(table.id);
    manager.syncCharts({chart, first}, {table}, &container);
    ChartAttachmentView *firstView = viewOf(first);
    const QPointer<ChartContainerView> oldDrawing = firstView->hostingView();

    // Takes no charts or tables: it uses the models the views hold and the tables stored by the
    // last sync.
    manager.refreshTableBoundCharts();

    EXPECT_EQ(viewOf(chart)->chartData()[0].name, QStringLiteral("Units"));
    EXPECT_EQ(firstView->chartData(), first.dataSource.asStaticData()->series);
    // Unlike a sync, a refresh rebuilds without comparing. The old drawing is already gone here,
    // with no event loop turn in between.
    EXPECT_TRUE(oldDrawing.isNull()) << "static charts are redrawn too";
}

TEST_F(ChartManagerTest, HitTestFindsTheViewUnderThePoint)
{
    manager.syncCharts({first, second}, {}, &container);
    viewOf(first)->move(0, 0);
    viewOf(second)->move(0, 500);
    // The last pixel inside a 400 by 300 view at the origin; x = 400 below is the first one
    // outside.
    EXPECT_EQ(manager.chartView(QPoint(399, 299)), viewOf(first));
    EXPECT_EQ(manager.chartView(QPoint(10, 600)), viewOf(second));
    // Lies in the gap between the views, which cover y from 0 to 299 and from 500 to 799.
    EXPECT_EQ(manager.chartView(QPoint(10, 400)), nullptr);
    EXPECT_EQ(manager.chartView(QPoint(400, 10)), nullptr);

    viewOf(second)->move(100, 100);
    ChartAttachmentView *overlapping = manager.chartView(QPoint(150, 150));
    // Which of two overlapping views is found is left open, so callers must not count on the
    // topmost one.
    EXPECT_TRUE(overlapping == viewOf(first) || overlapping == viewOf(second));
}

// ---- Selection ----

TEST_F(ChartManagerTest, SelectingDeselectsTheOthersAndReportsTheIdAsGiven)
{
    manager.syncCharts({first, second}, {}, &container);
    QSignalSpy selected(&manager, &ChartAttachmentManager::chartSelected);
    const QUuid unknown = Uuid::random();

    // The steps run on one manager, so each starts from the selection the previous one left. An id
    // without a view and the null id both clear the selection, and both are still reported
    // unchanged.
    const struct
    {
        const char *name;
        QUuid id;
        bool firstSelected;
        bool secondSelected;
    } steps[] = {
        {"first", first.id, true, false},
        {"second", second.id, false, true},
        {"an id without a view", unknown, false, false},
        {"second again", second.id, false, true},
        {"none", QUuid(), false, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        manager.selectChart(step.id);
        EXPECT_EQ(viewOf(first)->isSelected(), step.firstSelected);
        EXPECT_EQ(viewOf(second)->isSelected(), step.secondSelected);
        ASSERT_FALSE(selected.isEmpty());
        // Takes the report off the list, so it cannot satisfy the check for a new one in the next
        // step.
        EXPECT_EQ(selected.takeLast().at(0).toUuid(), step.id);
    }
}

TEST_F(ChartManagerTest, TheSelectedViewTakesTheFocusOnlyOnTheNextTurnOfTheEventLoop)
{
    manager.syncCharts({first, second}, {}, &container);
    ChartAttachmentView *firstView = viewOf(first);
    ChartAttachmentView *secondView = viewOf(second);

    manager.selectChart(first.id);
    // focusWidget of the container names the child that was last given focus, which works even if
    // the test's window is not the active one.
    EXPECT_NE(container.focusWidget(), firstView) << "not within the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(container.focusWidget(), firstView);

    manager.selectChart(second.id);
    // Deselecting works within the call while focusing waits, so for one turn of the event loop no
    // view has the focus.
    EXPECT_EQ(container.focusWidget(), nullptr) << "the deselected view gives the focus up at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(container.focusWidget(), secondView);
}

TEST_F(ChartManagerTest, AViewDeselectedBeforeTheDeferredStepDoesNotTakeTheFocus)
{
    manager.syncCharts({first}, {}, &container);
    manager.selectChart(first.id);
    // The focus step queued by the first selection is still pending here. It has to check, when it
    // runs, that its view is still selected, or it would take the focus after the selection was
    // cleared.
    manager.selectChart(QUuid());
    QCoreApplication::processEvents();
    EXPECT_EQ(container.focusWidget(), nullptr);
}

TEST_F(ChartManagerTest, AClickOnAViewSelectsIt)
{
    manager.syncCharts({first, second}, {}, &container);
    viewOf(second)->move(0, 400);
    QSignalSpy selected(&manager, &ChartAttachmentManager::chartSelected);
    // The point is in the view's own coordinates, so the click lands inside the view wherever it
    // was moved to.
    QTest::mouseClick(viewOf(second), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(viewOf(second)->isSelected());
    EXPECT_FALSE(viewOf(first)->isSelected());
    // A click must give exactly one report, although it passes through both the view and the
    // manager.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.at(0).at(0).toUuid(), second.id);
}

// ---- Reports ----

TEST_F(ChartManagerTest, ViewReportsArePassedOnWithTheChartId)
{
    manager.syncCharts({first, second}, {}, &container);
    QSignalSpy deleted(&manager, &ChartAttachmentManager::chartDeleted);
    QSignalSpy changed(&manager, &ChartAttachmentManager::chartChanged);

    // The view reports the deletion without naming a chart to the test; the manager is what adds
    // the id.
    viewOf(second)->deleteChart();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toUuid(), second.id);

    viewOf(first)->showCustomization();
    // The panel is a child of the view and is there once the customization has been shown.
    auto *panel = viewOf(first)->findChild<ChartCustomizationView *>();
    ASSERT_NE(panel, nullptr);
    // The choice travels from the panel to the view, which takes on the new model, and from there
    // to the manager, which passes it on with the id.
    panel->chooseChartType(ChartType::area);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUuid(), first.id);
    // Only the type may differ; title, data and id must arrive as they were.
    ChartAttachmentModel expected = first;
    expected.chartType = ChartType::area;
    EXPECT_EQ(changed.at(0).at(1).value<ChartAttachmentModel>(), expected);
    panel->window()->close();
}

TEST_F(ChartManagerTest, ReportsAfterTheManagerIsGoneChangeNothing)
{
    auto owned = std::make_unique<ChartAttachmentManager>();
    owned->syncCharts({first}, {}, &container);
    const QPointer<ChartAttachmentView> view = owned->chartViews().value(first.id);
    // The container owns the view, so it outlives the manager and can still be clicked. Its
    // signals now have no manager to reach.
    owned.reset();
    ASSERT_FALSE(view.isNull()) << "the container keeps its views";
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    view->deleteChart();
    // Selecting is the manager's work: a click only asks for it, so without a manager the view
    // stays unselected.
    EXPECT_FALSE(view->isSelected());
}

} // namespace
