/*
 * Opens the customization panel on a chart model and a list of tables, works its controls and
 * checks the models it sends out. The fixture connects a spy before showing the panel, so writes
 * made while it opens are counted as well. Most tests act through child widgets found by object
 * name or text, and some call the panel's own methods. They then compare the last model written
 * with what the controls show. Controls for columns can be replaced after a change, so their
 * lookups first carry out pending deletions.
 */
#include "InteractiveCharts/ChartCustomizationView.h"

#include "InteractiveCharts/ChartTypeButton.h"

#include "platform/Uuid.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The title is optional, so a table with no title can be told apart from one whose title is an
// empty string; the source picker treats the two differently.
TableAttachmentModel tableOf(std::optional<QString> title, const QList<QStringList> &rows, bool hasHeaderRow)
{
    QList<QList<TableCell>> cells;
    for (const QStringList &row : rows) {
        QList<TableCell> line;
        for (const QString &text : row)
            line.append(TableCell{text, CellAlignment::leading});
        cells.append(line);
    }
    return TableAttachmentModel(Uuid::random(), std::move(title), cells, hasHeaderRow, std::nullopt);
}

// The ids are random in each run but fixed within it, so the tests refer to sales.id and the like
// instead of literal ids. The third header cell is empty to bring out the fallback name "Column
// 3".
const TableAttachmentModel sales =
    tableOf(QStringLiteral("Sales"), {{"Month", "Units", "", "Cost"}, {"Jan", "1", "2", "3"}}, true);
const TableAttachmentModel plain = tableOf(std::nullopt, {{"a", "b"}}, false);
// Has no rows at all although it claims a header row, so there is no first row to take names or
// columns from.
const TableAttachmentModel empty = tableOf(QString(), {}, true);

ChartAttachmentModel staticChart()
{
    return ChartAttachmentModel::sample();
}

// Passes the id and columns on without comparing them with a table, which lets tests bind a chart
// to a missing table or to columns in odd order.
ChartAttachmentModel boundChart(const QUuid &tableId, qint64 x, QList<qint64> y)
{
    ChartAttachmentModel chart = ChartAttachmentModel::sample();
    chart.dataSource = ChartDataSource::tableReference(tableId, x, std::move(y));
    return chart;
}

class PanelTest : public ::testing::Test
{
protected:
    /// Opens the panel on screen, as the popover does, recording every write from the start.
    void open(const ChartAttachmentModel &model, QList<TableAttachmentModel> tables = {sales, plain, empty})
    {
        panel = std::make_unique<ChartCustomizationView>(model, std::move(tables));
        // Must come after construction, because it needs the panel, and before show(), so that the
        // write caused by opening is recorded.
        writes = std::make_unique<QSignalSpy>(panel.get(), &ChartCustomizationView::modelWritten);
        panel->show();
    }

    // Needs at least one recorded write, because last() must not be called on an empty list. Tests
    // that clear the spy have to cause a new write first.
    ChartAttachmentModel lastWrite() const { return writes->last().at(0).value<ChartAttachmentModel>(); }
    /// Lets controls replaced by the last change go.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QComboBox *sourcePicker() const { return panel->findChild<QComboBox *>(QStringLiteral("sourcePicker")); }
    QComboBox *xPicker() const
    {
        // A replaced picker stays a child until its deferred deletion runs, and findChild() could
        // return that old one.
        settle();
        return panel->findChild<QComboBox *>(QStringLiteral("xColumnPicker"));
    }
    QWidget *columnMapping() const { return panel->findChild<QWidget *>(QStringLiteral("columnMapping")); }
    /// The texts of the Y toggles shown, with their check state.
    QStringList yToggles() const
    {
        settle();
        QStringList toggles;
        const QWidget *holder = panel->findChild<QWidget *>(QStringLiteral("yColumnToggles"));
        if (!holder)
            return toggles;
        for (QCheckBox *toggle : holder->findChildren<QCheckBox *>()) {
            // isHidden() is true only for a widget that is itself hidden or not yet shown, while
            // isVisible() would also depend on its ancestors.
            if (!toggle->isHidden())
                toggles.append((toggle->isChecked() ? "[x] " : "[ ] ") + toggle->text());
        }
        return toggles;
    }
    // Finds a column toggle by its text, or returns null. The "column" property, which must be set
    // on the box, keeps a display option with the same text from being taken for a column.
    QCheckBox *yToggle(const QString &text) const
    {
        settle();
        for (QCheckBox *toggle : panel->findChildren<QCheckBox *>()) {
            if (toggle->text() == text && !toggle->isHidden() && toggle->property("column").isValid())
                return toggle;
        }
        return nullptr;
    }
    // Returns the first box with this text, whatever its kind, so the text must not also be the
    // name of a column on show.
    QCheckBox *displayToggle(const QString &text) const
    {
        for (QCheckBox *toggle : panel->findChildren<QCheckBox *>()) {
            if (toggle->text() == text)
                return toggle;
        }
        return nullptr;
    }

    // Declared before the spy, so the spy is destroyed first, while the panel it watches still
    // exists.
    std::unique_ptr<ChartCustomizationView> panel;
    std::unique_ptr<QSignalSpy> writes;
};

// ---- Opening ----

TEST_F(PanelTest, OpeningOnAStaticChartWritesNothing)
{
    open(staticChart());
    EXPECT_EQ(writes->size(), 0);
    EXPECT_EQ(panel->selectedTableId(), std::nullopt);
    EXPECT_EQ(sourcePicker()->currentText(), QStringLiteral("Static Data"));
    EXPECT_TRUE(columnMapping()->isHidden());
}

TEST_F(PanelTest, OpeningOnABoundChartLoadsTheMappingAndWritesItBackOnce)
{
    // The Y columns are given unsorted and with 2 twice; the panel tidies them to {1, 2} and
    // writes that back once on opening.
    open(boundChart(sales.id, 3, {2, 1, 2}));
    ASSERT_EQ(writes->size(), 1);
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(sales.id, 3, {1, 2}))
        << "sorted, without duplicates";
    EXPECT_EQ(sourcePicker()->currentText(), QStringLiteral("Sales"));
    EXPECT_FALSE(columnMapping()->isHidden());
    EXPECT_EQ(xPicker()->currentText(), QStringLiteral("Cost"));
    // Column 3, "Cost", is the X column and so has no toggle. The toggles that remain are columns
    // 0, 1 and 2, the last one named by its position because its header is empty.
    EXPECT_EQ(yToggles(), (QStringList{"[ ] Month", "[x] Units", "[x] Column 3"}));
}

TEST_F(PanelTest, AReferenceToAMissingTableShowsNoItemAndNoMappingButIsWrittenBack)
{
    const QUuid gone = Uuid::random();
    open(boundChart(gone, 0, {1}));
    // QComboBox uses -1 for no current item. The choice is left blank instead of falling back to
    // "Static Data", which would misreport the chart's source.
    EXPECT_EQ(sourcePicker()->currentIndex(), -1);
    EXPECT_TRUE(columnMapping()->isHidden());
    ASSERT_EQ(writes->size(), 1);
    // The unknown id is kept, so merely opening the panel does not lose the reference.
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(gone, 0, {1}));
}

TEST_F(PanelTest, ThePickerListsStaticDataThenTheTablesByTitleOrId)
{
    open(staticChart());
    QStringList items;
    for (int i = 0; i < sourcePicker()->count(); ++i)
        items.append(sourcePicker()->itemText(i));
    EXPECT_EQ(items, (QStringList{"Static Data", "Sales", "Table " + Uuid::text(plain.id).left(8), ""}));
}

// ---- Data source ----

TEST_F(PanelTest, ChoosingATableForAStaticChartUsesTheInitialColumns)
{
    open(staticChart());
    sourcePicker()->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which QComboBox reserves for a choice by the
    // user, so the test emits it by hand. Index 1 is "Sales", after "Static Data" at 0.
    Q_EMIT sourcePicker()->activated(1);
    ASSERT_EQ(writes->size(), 1);
    // A chart that had no mapping starts with column 0 for X and column 1 for Y.
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(sales.id, 0, {1}));
    EXPECT_EQ(yToggles(), (QStringList{"[x] Units", "[ ] Column 3", "[ ] Cost"}));
}

TEST_F(PanelTest, ChoosingStaticDataOnABoundChartDropsTheReferenceForNoSeries)
{
    open(boundChart(sales.id, 0, {1}));
    panel->chooseSource(std::nullopt);
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::staticData({}));
    EXPECT_TRUE(columnMapping()->isHidden());
}

TEST_F(PanelTest, ChoosingAnotherTableKeepsTheColumns)
{
    open(boundChart(sales.id, 3, {2}));
    panel->chooseSource(plain.id);
    // Columns 3 and 2 are carried over although this table has only columns 0 and 1; the model
    // keeps numbers that the controls cannot show.
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(plain.id, 3, {2}));
    EXPECT_EQ(xPicker()->currentIndex(), -1) << "column 3 is not in a table of 2 columns";
}

TEST_F(PanelTest, ATableWithoutRowsOffersNoColumnsButIsStillReferenced)
{
    open(staticChart());
    panel->chooseSource(empty.id);
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(empty.id, 0, {1}));
    // The mapping section depends on the table being found, not on its having columns, so it is
    // shown with an empty picker and no toggles.
    EXPECT_FALSE(columnMapping()->isHidden());
    EXPECT_EQ(xPicker()->count(), 0);
    EXPECT_TRUE(yToggles().isEmpty());
}

TEST_F(PanelTest, MovingTheXColumnOntoAYColumnHidesItsToggleButKeepsIt)
{
    open(boundChart(sales.id, 0, {1, 3}));
    writes->clear();
    xPicker()->setCurrentIndex(1);
    Q_EMIT xPicker()->activated(1);
    ASSERT_EQ(writes->size(), 1);
    // Column 1 is now both X and Y in the model. Its toggle "Units" disappears, and "Month"
    // appears unchecked because column 0 was not among the Y columns.
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(sales.id, 1, {1, 3}));
    EXPECT_EQ(yToggles(), (QStringList{"[ ] Month", "[ ] Column 3", "[x] Cost"}));

    panel->chooseXColumn(1);
    EXPECT_EQ(writes->size(), 1) << "choosing the same column again is no change";
}

TEST_F(PanelTest, YTogglesWriteTheSortedSetDownToAnEmptyList)
{
    open(boundChart(sales.id, 0, {1}));
    writes->clear();
    // The set goes from {1} to {1, 3}, then {3}, then empty, with one write for each click. Every
    // toggle is looked up anew because a click may replace them.
    yToggle(QStringLiteral("Cost"))->click();
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(sales.id, 0, {1, 3}));
    yToggle(QStringLiteral("Units"))->click();
    yToggle(QStringLiteral("Cost"))->click();
    EXPECT_EQ(writes->size(), 3);
    EXPECT_EQ(lastWrite().dataSource, ChartDataSource::tableReference(sales.id, 0, {}));
}

TEST(ChartColumnNames, NameColumnsByHeaderOrPosition)
{
    // A name comes from the header only if the table has a header row, the column lies inside it
    // and the cell is not empty. Otherwise it is the index plus one, so index 9 gives "Column 10".
    const struct
    {
        const char *name;
        TableAttachmentModel table;
        qint64 index;
        QString expected;
    } rows[] = {
        {"header cell", sales, 1, "Units"},
        {"empty header cell", sales, 2, "Column 3"},
        {"no header row", plain, 0, "Column 1"},
        {"outside the table", sales, 9, "Column 10"},
        {"table without rows", empty, 0, "Column 1"},
        {"header of spaces is kept", tableOf(std::nullopt, {{" "}}, true), 0, " "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChartCustomizationView::columnName(row.index, row.table), row.expected);
    }
}

// ---- Type, title and display options ----

TEST_F(PanelTest, TypeButtonsFollowTheModelAndWriteEvenTheSameType)
{
    open(staticChart());
    QList<ChartTypeButton *> buttons = panel->findChildren<ChartTypeButton *>();
    ASSERT_EQ(buttons.size(), 5);
    QStringList names;
    for (ChartTypeButton *button : buttons)
        names.append(button->text());
    EXPECT_EQ(names, (QStringList{"Bar", "Line", "Pie", "Scatter", "Area"}));
    EXPECT_TRUE(buttons[0]->isCurrent());

    // Bar is already the current type, yet the click still writes. Choosing the same X column
    // again, by contrast, writes nothing.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_EQ(writes->size(), 1);
    EXPECT_EQ(lastWrite().chartType, ChartType::bar);

    QTest::mouseClick(buttons[3], Qt::LeftButton);
    EXPECT_EQ(lastWrite().chartType, ChartType::scatter);
    EXPECT_FALSE(buttons[0]->isCurrent());
    EXPECT_TRUE(buttons[3]->isCurrent());
}

TEST_F(PanelTest, TitleEditsStoreTheTextAndOnlyTheEmptyTextClearsIt)
{
    ChartAttachmentModel untitled = staticChart();
    untitled.title.reset();
    open(untitled);
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("titleField"));
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Chart title"));

    // Two spaces are stored as they are, without trimming. The first Backspace leaves one space,
    // and only the second empties the field and turns the title into no title.
    QTest::keyClicks(field, QStringLiteral("  "));
    EXPECT_EQ(lastWrite().title, QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(lastWrite().title, std::nullopt);
}

TEST_F(PanelTest, DisplayTogglesWriteTheirFlagAndNothingElse)
{
    const ChartAttachmentModel chart = staticChart();
    open(chart);
    const struct
    {
        const char *text;
        // A pointer to member lets one loop read a different flag of the style for each box.
        bool ChartStyle::*flag;
    } toggles[] = {{"Show Legend", &ChartStyle::showLegend},
                   {"Show Grid", &ChartStyle::showGrid},
                   {"Show Axis Labels", &ChartStyle::showAxisLabels}};
    for (const auto &toggle : toggles) {
        SCOPED_TRACE(toggle.text);
        QCheckBox *box = displayToggle(QString::fromLatin1(toggle.text));
        ASSERT_NE(box, nullptr);
        // The sample must have all three options on, so that each click switches one off.
        EXPECT_TRUE(box->isChecked());
        box->click();
        ChartAttachmentModel expected = panel->model();
        EXPECT_FALSE(lastWrite().style.*toggle.flag);
        EXPECT_EQ(lastWrite(), expected);
    }
    // After three writes the id, the palette and the data source still match the chart that was
    // opened.
    EXPECT_EQ(lastWrite().id, chart.id);
    EXPECT_EQ(lastWrite().style.colorPalette, chart.style.colorPalette);
    EXPECT_EQ(lastWrite().dataSource, chart.dataSource);
}

TEST_F(PanelTest, TheCloseButtonAsksToBeDismissed)
{
    open(staticChart());
    QSignalSpy dismissed(panel.get(), &ChartCustomizationView::dismissRequested);
    QTest::mouseClick(panel->findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
    // The panel only asks to be closed; whoever listens to the signal does the closing.
    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_EQ(writes->size(), 0);
}

} // namespace
