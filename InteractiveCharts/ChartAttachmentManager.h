#pragma once

#include "Models/ChartAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUuid>
#include <QWidget>

class ChartAttachmentView;
class TableAttachmentManager;

/// Keeps one live ChartAttachmentView per chart block of the editor's text, keyed by the block's id, and decides
/// what each chart shows: its own series, or series read from the columns of a table block of the same text. The
/// editor calls syncCharts with the charts and tables of each parse and then places the views; the manager sets
/// their size only (always 400 by 300). Main thread only.
class ChartAttachmentManager : public QObject
{
    Q_OBJECT

public:
    /// The size of every chart view.
    static constexpr QSize chartSize{400, 300};

    explicit ChartAttachmentManager(QObject *parent = nullptr);

    /// The live views by chart id; the editor reads it to place them.
    const QHash<QUuid, QPointer<ChartAttachmentView>> &chartViews() const { return m_chartViews; }
    /// The editor's text view, held weakly; no operation here reads it.
    QWidget *textView() const { return m_textView; }
    void setTextView(QWidget *textView) { m_textView = textView; }
    /// The table manager of the same editor, held weakly; no operation here reads it: bound charts are resolved
    /// against the tables handed to syncCharts.
    TableAttachmentManager *tableManager() const;
    void setTableManager(TableAttachmentManager *tableManager);
    /// The tables of the last syncCharts; empty before the first.
    const QList<TableAttachmentModel> &tables() const { return m_tables; }

    /// Creates the view of a chart with its resolved series, wires it, registers it and shows it in the
    /// container above every sibling, at (0, 0) with the chart size. Selects nothing and reports nothing.
    void addChart(const ChartAttachmentModel &chart, QWidget *container);
    /// Takes the chart's view out of its container and drops it; an id without a view does nothing.
    void removeChart(const QUuid &id);
    /// Re-resolves the chart and hands model, series and tables to the view registered under its id; an id
    /// without a view does nothing.
    void updateChart(const ChartAttachmentModel &chart);
    /// Deselects every chart view, selects the one with the id (none for a null id) and gives it the keyboard
    /// focus on the next turn of the event loop, then reports the id as given.
    void selectChart(const QUuid &id);
    /// The series a chart shows: its own series unchanged, or those of the table it refers to among tables(),
    /// none when that table is not there.
    QList<ChartSeries> resolveChartData(const ChartAttachmentModel &chart) const;
    /// Series from a table's columns: one per listed y column within the table, in the listed order, named by
    /// its header cell (when the table has a header row and that cell is not empty) or "Series " and its
    /// position counted from 1; one point per row below the header, labelled by the x column's cell and valued
    /// by cellValue of the y column's cell, for the rows that have both cells. Every series and point gets a new
    /// id and no colour.
    static QList<ChartSeries> seriesFromTable(const TableAttachmentModel &table, qint64 xColumn,
                                              const QList<qint64> &yColumns);
    /// The number a table cell holds: the whole text must be one floating-point number as the C library reads it
    /// in the C locale (decimal or hexadecimal, infinity, NaN), without any space before or after; else 0.
    static double cellValue(const QString &text);
    /// Gives the view with the id the chart size, keeping its position.
    void updateChartFrame(const QUuid &id);
    /// The same for every registered view.
    void updateAllChartFrames();
    /// Re-resolves every view's own model against tables() and updates the view.
    void refreshTableBoundCharts();
    /// Stores the tables, removes the views of charts no longer given, then updates the view of each known chart
    /// and adds one for each new chart, in the given order. A view that draws the same chart from the same table
    /// already keeps its drawing and only takes the tables.
    void syncCharts(const QList<ChartAttachmentModel> &charts, const QList<TableAttachmentModel> &tables,
                    QWidget *container);
    /// The first registered view whose frame holds the point, in the container's coordinates; null when none.
    ChartAttachmentView *chartView(const QPoint &point) const;

Q_SIGNALS:
    /// A chart was selected, or none (a null id).
    void chartSelected(const QUuid &id);
    /// The customization panel changed a chart's model.
    void chartChanged(const QUuid &id, const ChartAttachmentModel &model);
    /// A chart asked to be deleted.
    void chartDeleted(const QUuid &id);

private:
    void wire(ChartAttachmentView *view, const QUuid &id);
    /// Whether the view holds and draws the chart already, from the same table as the stored tables hold.
    bool showsAlready(const ChartAttachmentView *view, const ChartAttachmentModel &chart) const;
    /// Pushes a model with freshly resolved series and the current tables into a view, then sizes it.
    void refresh(ChartAttachmentView *view, const ChartAttachmentModel &chart);

    QHash<QUuid, QPointer<ChartAttachmentView>> m_chartViews;
    QPointer<QWidget> m_textView;
    QPointer<TableAttachmentManager> m_tableManager;
    QList<TableAttachmentModel> m_tables;
};
