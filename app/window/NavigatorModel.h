#pragma once

#include "app/window/NavigatorTree.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>

/// The navigator's rows as a list model for its view. Document rows can be dragged (outside edit mode),
/// carrying the document's id as text; folder rows take such drops and hand them to the drop handler.
class NavigatorModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /// The mime type of a dragged document: its id in upper-case text.
    static inline const QString textMimeType = QStringLiteral("text/plain");

    /// Takes the dropped texts and the folder they were dropped on; returns whether the drop was taken.
    using DropHandler = std::function<bool(const QStringList &texts, Folder *folder)>;

    explicit NavigatorModel(QObject *parent = nullptr);

    /// How setRows brought the rows in.
    enum class Change {
        /// The same rows as shown: nothing to draw anew.
        unchanged,
        /// The same things in the same order, some drawn otherwise (a new title, a count): redrawn.
        redrawn,
        /// One row moved, the others kept their order: moved with the row signals.
        moved,
        /// Anything else: the model was reset.
        reset,
    };

    /// Replaces the rows. When they stand for the same things in the same order, or only one of them moved, the
    /// view keeps its scroll position, selection and current row; otherwise the model is reset.
    Change setRows(const QList<NavigatorRow> &rows);
    const QList<NavigatorRow> &rows() const { return m_rows; }
    const NavigatorRow &row(int index) const { return m_rows.at(index); }
    /// The first row of the document; -1 when it is not listed.
    int rowOf(const Document *document) const;

    /// Whether document rows show ticks instead of being selectable and draggable.
    bool isEditMode() const { return m_editMode; }
    void setEditMode(bool editMode);
    /// The ticked documents.
    const QSet<QUuid> &tickedIds() const { return m_tickedIds; }
    void setTickedIds(const QSet<QUuid> &ids);
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    void redrawAll();
    void moveRow(int from, int to, const QList<NavigatorRow> &rows);
    /// Enters the documents of rows first to last in the table of first rows.
    void indexDocuments(int first, int last);
    /// The row a drop lands on, when it is a folder row.
    Folder *dropFolder(int row, const QModelIndex &parent) const;

    QList<NavigatorRow> m_rows;
    QHash<const Document *, int> m_rowOfDocument;
    bool m_editMode = false;
    QSet<QUuid> m_tickedIds;
    DropHandler m_dropHandler;
};
