#include "InteractiveCharts/ChartAttachmentManager.h"

#include "InteractiveCharts/ChartAttachmentView.h"

#include "Tables/TableAttachmentManager.h"

#include "platform/Uuid.h"

#include <QSet>

#include <algorithm>
#include <clocale>
#include <cstdlib>

namespace {
/// The table a bound chart reads among the tables, as resolveChartData finds it; none for a chart with its own
/// series or when the table is not there.
std::optional<TableAttachmentModel> boundTable(const QList<TableAttachmentModel> &tables,
                                               const ChartAttachmentModel &chart)
{
    const std::optional<QUuid> id = chart.boundTableId();
    if (!id)
        return std::nullopt;
    const auto found = std::find_if(tables.cbegin(), tables.cend(),
                                    [&](const TableAttachmentModel &table) { return table.id == *id; });
    return found == tables.cend() ? std::nullopt : std::optional<TableAttachmentModel>(*found);
}
} // namespace

ChartAttachmentManager::ChartAttachmentManager(QObject *parent) : QObject(parent)
{
}

TableAttachmentManager *ChartAttachmentManager::tableManager() const
{
    return m_tableManager;
}

void ChartAttachmentManager::setTableManager(TableAttachmentManager *tableManager)
{
    m_tableManager = tableManager;
}

// ---- Views ----

void ChartAttachmentManager::addChart(const ChartAttachmentModel &chart, QWidget *container)
{
    auto *view = new ChartAttachmentView(chart, resolveChartData(chart), m_tables, container);
    wire(view, chart.id);
    m_chartViews.insert(chart.id, view);
    view->show();
    view->raise();
    updateChartFrame(chart.id);
}

void ChartAttachmentManager::wire(ChartAttachmentView *view, const QUuid &id)
{
    // The manager is the context of every connection, so they end with it.
    connect(view, &ChartAttachmentView::selectRequested, this, [this, id] { selectChart(id); });
    connect(view, &ChartAttachmentView::deleteRequested, this, [this, id] { Q_EMIT chartDeleted(id); });
    connect(view, &ChartAttachmentView::chartModelChanged, this,
            [this, id](const ChartAttachmentModel &model) { Q_EMIT chartChanged(id, model); });
}

void ChartAttachmentManager::removeChart(const QUuid &id)
{
    const QPointer<ChartAttachmentView> view = m_chartViews.take(id);
    if (!view)
        return;
    view->hide();
    view->setParent(nullptr);
    // Deleted once control returns to the event loop: the view may be the one reporting right now.
    view->deleteLater();
}

void ChartAttachmentManager::updateChart(const ChartAttachmentModel &chart)
{
    if (ChartAttachmentView *view = m_chartViews.value(chart.id))
        refresh(view, chart);
}

void ChartAttachmentManager::refresh(ChartAttachmentView *view, const ChartAttachmentModel &chart)
{
    view->update(chart, resolveChartData(chart), m_tables);
    updateChartFrame(chart.id);
}

void ChartAttachmentManager::selectChart(const QUuid &id)
{
    for (ChartAttachmentView *view : std::as_const(m_chartViews)) {
        if (view)
            view->setSelected(false);
    }
    if (!id.isNull()) {
        if (const QPointer<ChartAttachmentView> view = m_chartViews.value(id)) {
            view->setSelected(true);
            QMetaObject::invokeMethod(
                view.data(),
                [view] {
                    // A view deselected in the meantime does not take the focus.
                    if (view->isSelected())
                        view->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
        }
    }
    Q_EMIT chartSelected(id);
}

void ChartAttachmentManager::updateChartFrame(const QUuid &id)
{
    if (ChartAttachmentView *view = m_chartViews.value(id))
        view->resize(chartSize);
}

void ChartAttachmentManager::updateAllChartFrames()
{
    for (const QUuid &id : m_chartViews.keys())
        updateChartFrame(id);
}

void ChartAttachmentManager::refreshTableBoundCharts()
{
    for (ChartAttachmentView *view : std::as_const(m_chartViews)) {
        if (view)
            refresh(view, view->chartModel());
    }
}

void ChartAttachmentManager::syncCharts(const QList<ChartAttachmentModel> &charts,
                                        const QList<TableAttachmentModel> &tables, QWidget *container)
{
    m_tables = tables;
    QSet<QUuid> kept;
    for (const ChartAttachmentModel &chart : charts)
        kept.insert(chart.id);
    for (const QUuid &id : m_chartViews.keys()) {
        // A view that went with its container counts as gone too.
        if (!kept.contains(id) || !m_chartViews.value(id))
            removeChart(id);
    }
    for (const ChartAttachmentModel &chart : charts) {
        ChartAttachmentView *view = m_chartViews.value(chart.id);
        if (!view) {
            addChart(chart, container);
        } else if (showsAlready(view, chart)) {
            // The drawing stays; only the tables offered by the customization panel are brought up to date.
            view->setAvailableTables(m_tables);
            updateChartFrame(chart.id);
        } else {
            refresh(view, chart);
        }
    }
}

bool ChartAttachmentManager::showsAlready(const ChartAttachmentView *view, const ChartAttachmentModel &chart) const
{
    // The view's own model runs ahead of its drawing while the customization panel writes to it, so both count.
    return view->chartModel() == chart && view->hostingView() && view->hostingView()->model() == chart
           && boundTable(view->availableTables(), chart) == boundTable(m_tables, chart);
}

ChartAttachmentView *ChartAttachmentManager::chartView(const QPoint &point) const
{
    for (ChartAttachmentView *view : m_chartViews) {
        if (view && view->geometry().contains(point))
            return view;
    }
    return nullptr;
}

// ---- Data ----

QList<ChartSeries> ChartAttachmentManager::resolveChartData(const ChartAttachmentModel &chart) const
{
    if (const ChartDataSource::StaticData *data = chart.dataSource.asStaticData())
        return data->series;
    const std::optional<TableAttachmentModel> table = boundTable(m_tables, chart);
    if (!table)
        return {};
    const ChartDataSource::TableReference *reference = chart.dataSource.asTableReference();
    return seriesFromTable(*table, reference->xColumn, reference->yColumns);
}

namespace {
/// The cell at a position given with a 64-bit column; none outside the table.
std::optional<TableCell> cellAt(const TableAttachmentModel &table, int row, qint64 column)
{
    if (column < 0 || column >= table.columnCount())
        return std::nullopt;
    return table.cell(row, int(column));
}
} // namespace

QList<ChartSeries> ChartAttachmentManager::seriesFromTable(const TableAttachmentModel &table, qint64 xColumn,
                                                           const QList<qint64> &yColumns)
{
    QList<ChartSeries> result;
    const int firstRow = table.hasHeaderRow ? 1 : 0;
    for (qint64 y : yColumns) {
        if (y < 0 || y >= table.columnCount())
            continue;
        const std::optional<TableCell> header = table.hasHeaderRow ? cellAt(table, 0, y) : std::nullopt;
        const QString name =
            header && !header->content.isEmpty() ? header->content : QStringLiteral("Series ") + QString::number(y + 1);
        QList<ChartDataPoint> points;
        for (int row = firstRow; row < table.rowCount(); ++row) {
            const std::optional<TableCell> label = cellAt(table, row, xColumn);
            const std::optional<TableCell> value = cellAt(table, row, y);
            if (label && value)
                points.append(ChartDataPoint{Uuid::random(), label->content, cellValue(value->content)});
        }
        result.append(ChartSeries{Uuid::random(), name, points, std::nullopt});
    }
    return result;
}

double ChartAttachmentManager::cellValue(const QString &text)
{
    // The C library skips leading white space on its own; here it makes the text no number.
    static const QByteArray leadingSpaces(" \t\n\v\f\r");
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || leadingSpaces.contains(bytes.front()))
        return 0;
    // The application's own locale may use a decimal comma; cells are always read in the C locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    return end == bytes.constData() + bytes.size() ? value : 0;
}
