#pragma once

#include "Tables/TableGridView.h"

#include "Models/TableAttachmentModel.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

/// The block that stands for one table over the editor's text: a card holding the table grid 4 points inside its
/// bounds, with a selection ring in that margin while selected. Its width follows the table's calculated size; while
/// a column of the grid is dragged it follows the drag's width instead and keeps its origin where the drag began.
/// Its height is the calculated one, grown to what the grid paints when a title or wrapped cell text needs more;
/// the rows share out any height the calculated one leaves over, so the toolbar always ends at the card's bottom.
/// A table set from outside builds a fresh grid; a table the grid writes back keeps the grid.
class TableAttachmentView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isSelected READ isSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool isResizing READ isResizing NOTIFY resizingChanged)

public:
    /// The margin between the view's bounds and the grid.
    static constexpr int borderInset = 4;
    static constexpr qreal cornerRadius = 6;
    /// Width of the selection ring, drawn on the bounds inset by half of it.
    static constexpr qreal selectionRingWidth = 4;

    explicit TableAttachmentView(const TableAttachmentModel &tableModel, QWidget *parent = nullptr);

    const TableAttachmentModel &tableModel() const { return m_tableModel; }
    /// Takes the table. Unless a column is being dragged the view takes the table's calculated size, keeping its
    /// origin; a table that does not come from the grid (and no drag under way) also builds a fresh grid, which
    /// takes over an open cell editor when its cell is still in the table.
    void setTableModel(const TableAttachmentModel &tableModel);
    /// The size the table asks for (Models' calculated size of the table the view holds).
    QSizeF calculatedSize() const { return m_tableModel.calculatedSize(); }
    /// The height the view takes at its width: the calculated height, or what the grid paints when that is more.
    int fittedHeight() const;

    bool isSelected() const { return m_isSelected; }
    /// Redraws the ring; deselecting gives up keyboard focus when the view holds it.
    void setSelected(bool selected);
    /// A column of the grid is being dragged: the manager and the editor leave the view alone meanwhile.
    bool isResizing() const { return m_isResizing; }
    /// The view takes keyboard focus only while selected.
    bool acceptsFirstResponder() const { return m_isSelected; }

    /// Places the view. During a column drag the origin stays where the drag began and only the size is taken.
    void setFrame(const QRect &frame);
    /// Moves the view; does nothing during a column drag.
    void setFrameOrigin(const QPoint &origin);
    /// Follows a column drag of the grid: a width for each step, none when the drag ends (the view then takes the
    /// table's calculated size again).
    void handleColumnResize(std::optional<qreal> width);

    /// The grid inside the view.
    TableGridView *gridView() const { return m_grid; }

Q_SIGNALS:
    /// A mouse press on the block outside the grid's cells: the block asks to be selected.
    void selectRequested();
    /// The block asks to be deleted, for its owner to remove it from the document.
    void deleteRequested();
    /// The grid changed the table.
    void tableDataChanged(const TableAttachmentModel &tableModel);
    /// Delete or Forward Delete reached the view: the grid clears its selected cells.
    void deleteCellsRequested();
    /// The view took another height; the editor reserves the block's lines to match.
    void fittedHeightChanged(int height);
    void selectedChanged(bool selected);
    void resizingChanged(bool resizing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    /// Replaces the grid with a fresh one over the view's table.
    void setupHostingView();
    void setResizing(bool resizing);
    QRect gridGeometry() const;
    /// Gives the grid the view's bounds inside the margin and fits the height to it.
    void layOutGrid();
    /// Takes the fitted height, keeping the width and origin; not during a column drag.
    void fitHeight();

    bool m_isInternalUpdate = false;
    bool m_isResizing = false;
    std::optional<QPoint> m_resizeAnchorOrigin;
    TableAttachmentModel m_tableModel;
    bool m_isSelected = false;
    /// The height last reported by fittedHeightChanged.
    int m_fittedHeight = 0;
    QPointer<TableGridView> m_grid;
};
