#pragma once

#include "Tables/TableAttachmentView.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

/// Keeps one live table view per table block of the editor's text, keyed by the table's id. The editor hands it
/// the tables of the current text on every update pass (syncTables) and then places the views itself; the manager
/// creates, updates and removes views and sets their sizes only. Views are children of the container passed in.
/// A view whose column is being dragged is left alone by updates until the drag ends. Main thread only.
class TableAttachmentManager : public QObject
{
    Q_OBJECT

public:
    explicit TableAttachmentManager(QObject *parent = nullptr);

    /// The live table views by table id.
    const QHash<QUuid, QPointer<TableAttachmentView>> &tableViews() const { return m_tableViews; }
    /// The editor's text view, held weakly; the manager's operations work in the container they are given.
    QWidget *textView() const { return m_textView; }
    void setTextView(QWidget *textView) { m_textView = textView; }

    /// Creates the view of one table, wires it, registers it and shows it above every other child of the
    /// container, at the origin with the table's calculated size. A view already registered under the id goes.
    void addTable(const TableAttachmentModel &model, QWidget *container);
    /// Removes the view of the table; an id without a view does nothing.
    void removeTable(const QUuid &id);
    /// Gives the changed table to its view, unless the view is resizing (the table is then dropped).
    void updateTable(const TableAttachmentModel &model);
    /// Deselects every view, selects the one with the id (none for a null id), gives it keyboard focus on the next
    /// turn of the event loop, and reports the id as given.
    void selectTable(const QUuid &id);
    /// Sets the view's size from the table the view holds, keeping its origin.
    void updateTableFrame(const QUuid &id);
    /// The same for every view.
    void updateAllTableFrames();
    /// Brings the views in line with the tables of the current text: removes the views of tables that are gone,
    /// then, in the tables' order, updates each known view (skipping resizing ones, and those that hold an equal
    /// table already, whose grid stays as it is) or adds a view for a new table.
    void syncTables(const QList<TableAttachmentModel> &models, QWidget *container);
    /// The first view, in registry order, whose frame holds the point (in the container's coordinates).
    TableAttachmentView *tableView(const QPoint &point) const;

Q_SIGNALS:
    /// A table was selected, or none (a null id).
    void tableSelected(const QUuid &id);
    /// The grid changed a table's data or column widths.
    void tableChanged(const QUuid &id, const TableAttachmentModel &model);
    /// A table asked to be deleted.
    void tableDeleted(const QUuid &id);

private:
    /// The view registered under the id, if it is still alive.
    TableAttachmentView *viewFor(const QUuid &id) const;

    QHash<QUuid, QPointer<TableAttachmentView>> m_tableViews;
    QPointer<QWidget> m_textView;
};
