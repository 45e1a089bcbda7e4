#include "Tables/TableAttachmentManager.h"

#include <QSet>
#include <QTimer>

TableAttachmentManager::TableAttachmentManager(QObject *parent) : QObject(parent)
{
}

void TableAttachmentManager::addTable(const TableAttachmentModel &model, QWidget *container)
{
    // One view per id: a view already registered under it makes way for the new one.
    removeTable(model.id);
    auto *view = new TableAttachmentView(model, container);
    const QUuid id = model.id;
    // The manager is the context of every connection: they drop when it goes, and carry the id captured now.
    connect(view, &TableAttachmentView::selectRequested, this, [this, id] { selectTable(id); });
    connect(view, &TableAttachmentView::deleteRequested, this, [this, id] { Q_EMIT tableDeleted(id); });
    connect(view, &TableAttachmentView::tableDataChanged, this,
            [this, id](const TableAttachmentModel &changed) { Q_EMIT tableChanged(id, changed); });
    m_tableViews.insert(id, view);
    view->show();
    view->raise();
    updateTableFrame(id);
}

void TableAttachmentManager::removeTable(const QUuid &id)
{
    const auto found = m_tableViews.find(id);
    if (found == m_tableViews.end())
        return;
    if (TableAttachmentView *view = found.value()) {
        // Off the container at once; destroyed later, since the removal may come from the view's own report.
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
    m_tableViews.erase(found);
}

void TableAttachmentManager::updateTable(const TableAttachmentModel &model)
{
    TableAttachmentView *view = viewFor(model.id);
    if (!view || view->isResizing())
        return;
    view->setTableModel(model);
    updateTableFrame(model.id);
}

void TableAttachmentManager::selectTable(const QUuid &id)
{
    // Deselecting also takes keyboard focus from a view that holds it, at once.
    for (const QPointer<TableAttachmentView> &view : std::as_const(m_tableViews)) {
        if (view)
            view->setSelected(false);
    }
    if (TableAttachmentView *selected = id.isNull() ? nullptr : viewFor(id)) {
        selected->setSelected(true);
        // Focus follows on the next turn of the event loop, and only if the view is still selected by then.
        QTimer::singleShot(0, selected, [selected] {
            if (selected->acceptsFirstResponder())
                selected->setFocus(Qt::OtherFocusReason);
        });
    }
    Q_EMIT tableSelected(id);
}

void TableAttachmentManager::updateTableFrame(const QUuid &id)
{
    if (TableAttachmentView *view = viewFor(id))
        view->setFrame(QRect(view->pos(), view->calculatedSize().toSize()));
}

void TableAttachmentManager::updateAllTableFrames()
{
    for (auto it = m_tableViews.cbegin(); it != m_tableViews.cend(); ++it)
        updateTableFrame(it.key());
}

void TableAttachmentManager::syncTables(const QList<TableAttachmentModel> &models, QWidget *container)
{
    QSet<QUuid> modelIds;
    for (const TableAttachmentModel &model : models)
        modelIds.insert(model.id);
    const QList<QUuid> registered = m_tableViews.keys();
    for (const QUuid &id : registered) {
        if (!modelIds.contains(id))
            removeTable(id);
    }
    for (const TableAttachmentModel &model : models) {
        TableAttachmentView *view = viewFor(model.id);
        if (!view) {
            // Also for a view that went with an earlier container: its dead entry is replaced.
            addTable(model, container);
        } else if (view->tableModel() != model) {
            // An unchanged table keeps its grid, and with it the selection and an edit under way.
            updateTable(model);
        }
    }
}

TableAttachmentView *TableAttachmentManager::tableView(const QPoint &point) const
{
    for (const QPointer<TableAttachmentView> &view : m_tableViews) {
        if (view && view->geometry().contains(point))
            return view;
    }
    return nullptr;
}

TableAttachmentView *TableAttachmentManager::viewFor(const QUuid &id) const
{
    return m_tableViews.value(id);
}
