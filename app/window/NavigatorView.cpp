#include "app/window/NavigatorView.h"

#include "app/window/NavigatorModel.h"
#include "app/window/NavigatorRowDelegate.h"

#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

namespace {
using Kind = NavigatorRow::Kind;

bool hasProgressRow(const NavigatorModel &model)
{
    return std::any_of(model.rows().begin(), model.rows().end(),
                       [](const NavigatorRow &row) { return row.kind == Kind::searchProgress; });
}
} // namespace

NavigatorView::NavigatorView(NavigatorModel &model, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
    , m_delegate(new NavigatorRowDelegate(this))
    , m_spinner(new QTimer(this))
{
    setModel(&model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per item: scrolling per pixel would measure every row of a large library on each layout.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setMouseTracking(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // A drop anywhere on a folder row goes into that folder, never between two rows.
    setDragDropOverwriteMode(true);
    setDropIndicatorShown(false);
    header()->setStretchLastSection(true);

    m_spinner->setInterval(spinnerIntervalMs);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_delegate->advanceSpinner();
        viewport()->update();
    });
    connect(&model, &QAbstractItemModel::modelReset, this, &NavigatorView::updateSpinner);
    connect(&model, &QAbstractItemModel::dataChanged, this, &NavigatorView::updateSpinner);
}

void NavigatorView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (topLeft.row() == bottomRight.row()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The tree view would measure every changed row at once, and find each one's place to repaint it: about
    // 300 ms for 10,000 search results, each keystroke. A layout measures only the rows it shows (the others
    // as they come into view) and repaints them; with one pending, the base view leaves the repaint to it.
    scheduleDelayedItemsLayout();
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void NavigatorView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && handlePress(index, event->position().toPoint())) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void NavigatorView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click toggles again, as a second press of a button would.
    mousePressEvent(event);
}

bool NavigatorView::handlePress(const QModelIndex &index, const QPoint &position)
{
    const NavigatorRow &row = m_model.row(index.row());
    switch (row.kind) {
    case Kind::folder:
        if (!NavigatorRowDelegate::chevronRect(visualRect(index), row.depth).contains(position))
            return true;
        Q_EMIT toggleRequested(index.row());
        return true;
    case Kind::sharedGroup:
    case Kind::sharedByMeGroup:
    case Kind::sharedWithMeGroup:
        Q_EMIT toggleRequested(index.row());
        return true;
    case Kind::sharedEntry:
    case Kind::invitations:
        Q_EMIT rowActivated(index.row());
        return true;
    case Kind::document:
        if (!m_model.isEditMode())
            return false;
        Q_EMIT tickRequested(index.row());
        return true;
    default:
        return true;
    }
}

void NavigatorView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    Q_EMIT menuRequested(index.isValid() ? index.row() : -1, event->globalPos());
    event->accept();
}

void NavigatorView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeView::dragMoveEvent(event);
    if (event->isAccepted())
        return;
    // Without a drop indicator the tree accepts a drag only over a list that takes drops as a whole, which
    // this one never does: the row under the pointer decides, so that the drop on a folder row arrives.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && model()->canDropMimeData(event->mimeData(), event->dropAction(), -1, -1, index))
        event->accept();
}

QItemSelectionModel::SelectionFlags NavigatorView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (m_model.isEditMode())
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

void NavigatorView::updateSpinner()
{
    const bool spinning = hasProgressRow(m_model);
    if (spinning && !m_spinner->isActive())
        m_spinner->start();
    else if (!spinning)
        m_spinner->stop();
}
