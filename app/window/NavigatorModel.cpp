#include "app/window/NavigatorModel.h"

#include "Models/Document.h"
#include "platform/Uuid.h"

#include <QMimeData>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
/// Whether two rows stand for the same thing at the same place.
bool sameThing(const NavigatorRow &a, const NavigatorRow &b)
{
    const QString aShared = a.shared ? a.shared->documentId : QString();
    const QString bShared = b.shared ? b.shared->documentId : QString();
    return a.kind == b.kind && a.depth == b.depth && a.folder == b.folder && a.document == b.document
           && aShared == bShared;
}

bool sameThings(const QList<NavigatorRow> &a, const QList<NavigatorRow> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameThing);
}

/// Whether two rows of the same thing are drawn alike.
bool sameLook(const NavigatorRow &a, const NavigatorRow &b)
{
    return a.text == b.text && a.count == b.count && a.expanded == b.expanded && a.matchType == b.matchType
           && a.shared == b.shared && a.isOwner == b.isOwner;
}

/// Whether the rows, with the one at `from` moved to `to`, are drawn as `rows`.
bool sameLookAfterMove(const QList<NavigatorRow> &old, const QList<NavigatorRow> &rows, int from, int to)
{
    for (int i = 0; i < rows.size(); ++i) {
        int was = i;
        if (i == to)
            was = from;
        else if (from < to && i >= from && i < to)
            was = i + 1;
        else if (to < from && i > to && i <= from)
            was = i - 1;
        if (!sameLook(old[was], rows[i]))
            return false;
    }
    return true;
}

/// The one row that moved from one place to another to turn the old rows into the new, the others keeping their
/// order; none when the rows differ in any other way.
std::optional<std::pair<int, int>> singleMove(const QList<NavigatorRow> &old, const QList<NavigatorRow> &rows)
{
    if (old.size() != rows.size())
        return std::nullopt;
    int first = 0;
    while (first < rows.size() && sameThing(old[first], rows[first]))
        ++first;
    int last = int(rows.size()) - 1;
    while (last > first && sameThing(old[last], rows[last]))
        --last;
    if (first >= last)
        return std::nullopt;
    const auto same = [](auto from, auto to, auto other) { return std::equal(from, to, other, sameThing); };
    if (sameThing(old[last], rows[first]) && same(old.begin() + first, old.begin() + last, rows.begin() + first + 1))
        return std::pair{last, first};
    if (sameThing(old[first], rows[last])
        && same(old.begin() + first + 1, old.begin() + last + 1, rows.begin() + first))
        return std::pair{first, last};
    return std::nullopt;
}
} // namespace

NavigatorModel::NavigatorModel(QObject *parent) : QAbstractListModel(parent)
{
}

NavigatorModel::Change NavigatorModel::setRows(const QList<NavigatorRow> &rows)
{
    if (sameThings(rows, m_rows)) {
        const bool looksKept = std::equal(rows.begin(), rows.end(), m_rows.begin(), sameLook);
        m_rows = rows;
        if (looksKept)
            return Change::unchanged;
        redrawAll();
        return Change::redrawn;
    }
    if (const auto move = singleMove(m_rows, rows)) {
        moveRow(move->first, move->second, rows);
        return Change::moved;
    }
    beginResetModel();
    m_rows = rows;
    m_rowOfDocument.clear();
    indexDocuments(0, int(m_rows.size()) - 1);
    endResetModel();
    return Change::reset;
}

void NavigatorModel::moveRow(int from, int to, const QList<NavigatorRow> &rows)
{
    // Moving down, the destination is the row the moved one goes before, counted before the move.
    const bool looksKept = sameLookAfterMove(m_rows, rows, from, to);
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows = rows;
    indexDocuments(std::min(from, to), std::max(from, to));
    endMoveRows();
    if (!looksKept)
        redrawAll();
}

void NavigatorModel::indexDocuments(int first, int last)
{
    for (int i = last; i >= first; --i) {
        const Document *document = m_rows[i].document;
        // A document listed before these rows keeps that first row.
        if (document && m_rowOfDocument.value(document, first) >= first)
            m_rowOfDocument.insert(document, i);
    }
}

int NavigatorModel::rowOf(const Document *document) const
{
    return m_rowOfDocument.value(document, -1);
}

void NavigatorModel::setEditMode(bool editMode)
{
    if (editMode == m_editMode)
        return;
    m_editMode = editMode;
    redrawAll();
}

void NavigatorModel::setTickedIds(const QSet<QUuid> &ids)
{
    if (ids == m_tickedIds)
        return;
    m_tickedIds = ids;
    redrawAll();
}

int NavigatorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NavigatorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const NavigatorRow &row = m_rows[index.row()];
    // The search's status is drawn on one line, cut short when long: the whole text shows on hover.
    if (role == Qt::ToolTipRole && row.kind == NavigatorRow::Kind::searchStatus)
        return row.text;
    if (role != Qt::DisplayRole)
        return {};
    return row.document ? row.document->title() : row.text;
}

Qt::ItemFlags NavigatorModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return Qt::NoItemFlags; // the list as a whole takes no drop
    const NavigatorRow &row = m_rows[index.row()];
    switch (row.kind) {
    case NavigatorRow::Kind::document:
        return m_editMode ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    case NavigatorRow::Kind::folder:
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    default:
        return Qt::ItemIsEnabled;
    }
}

QStringList NavigatorModel::mimeTypes() const
{
    return {textMimeType};
}

QMimeData *NavigatorModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList ids;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && m_rows[index.row()].document)
            ids.append(Uuid::text(m_rows[index.row()].document->id()));
    }
    if (ids.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(ids.join(u'\n'));
    return data;
}

bool NavigatorModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                     const QModelIndex &parent) const
{
    return data && data->hasText() && dropFolder(row, parent);
}

bool NavigatorModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                  const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_dropHandler)
        return false;
    // Several dragged items arrive as one text, a line each.
    return m_dropHandler(data->text().split(u'\n', Qt::SkipEmptyParts), dropFolder(row, parent));
}

Qt::DropActions NavigatorModel::supportedDragActions() const
{
    // A copy: the view must never remove the dragged row itself, the move happens in the store.
    return Qt::CopyAction;
}

Qt::DropActions NavigatorModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

void NavigatorModel::redrawAll()
{
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

Folder *NavigatorModel::dropFolder(int row, const QModelIndex &parent) const
{
    // A drop on a row arrives as that row's index with no row number; a drop between rows as a row number.
    if (row != -1 || !parent.isValid() || parent.row() >= m_rows.size())
        return nullptr;
    const NavigatorRow &target = m_rows[parent.row()];
    return target.kind == NavigatorRow::Kind::folder ? target.folder : nullptr;
}
