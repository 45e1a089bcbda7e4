#pragma once

#include "Tables/CellPosition.h"
#include "Tables/TableModelBinding.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>

#include <optional>

/// What the toolbar below the grid shows, taken from the grid's state.
struct TableToolbarState
{
    /// "Remove Row": the table has two rows or more and a cell is selected.
    bool removeRowEnabled = false;
    /// "Remove Column": the table has two columns or more and a cell is selected.
    bool removeColumnEnabled = false;
    /// Bold, Italic and Underline: a cell editor is open or a cell is selected.
    bool formattingEnabled = false;
    /// "%1 cells" with the number of selected cells, from two selected cells on.
    std::optional<QString> selectionCountText;
    /// The divider and the three alignment buttons: a cell is selected.
    bool alignmentShown = false;

    bool operator==(const TableToolbarState &other) const = default;
};

/// An open cell editor, as a new grid takes it over from the one it replaces.
struct OpenCellEdit
{
    CellPosition cell;
    QString text;
    /// Where the caret stood in the editor.
    int cursorPosition = 0;
    /// Whether the editor held keyboard focus.
    bool focused = false;
};

/// The logic of the table grid editor, without widgets: selection, the cell editor's state, formatting toggles,
/// alignment, row and column operations, column-width drags and hit testing in grid coordinates (origin at the
/// grid area's top-left corner). The table itself lives in the host and is read and written through a binding;
/// every change is written back at once, and then reported with dataChanged.
class TableGridController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editTextChanged)
    Q_PROPERTY(bool isDragSelecting READ isDragSelecting NOTIFY isDragSelectingChanged)

public:
    static constexpr qreal defaultColumnWidth = 120;
    /// The narrowest a column can be dragged to.
    static constexpr qreal minimumColumnWidth = 50;
    /// The height hit testing assumes for a row that has not been laid out yet.
    static constexpr qreal assumedRowHeight = 32;
    /// Added to the sum of the column widths when reporting the live block width during a column drag.
    static constexpr qreal blockWidthPadding = 32;
    /// The live block width is never reported below this.
    static constexpr qreal minimumBlockWidth = 200;
    static inline const QString boldMarker = QStringLiteral("**");
    static inline const QString italicMarker = QStringLiteral("*");
    static inline const QString underlineMarker = QStringLiteral("++");

    explicit TableGridController(TableModelBinding binding, QObject *parent = nullptr);

    /// The table, as the host holds it now.
    TableAttachmentModel tableModel() const { return m_binding.get(); }
    const QSet<CellPosition> &selectedCells() const { return m_selectedCells; }
    /// The cell whose text is open in the cell editor; none while the editor is closed.
    std::optional<CellPosition> editingCell() const { return m_editingCell; }
    /// The text in the open cell editor.
    QString editText() const { return m_editText; }
    /// Sets the editor's text. A cell is one line in the document, so line breaks (typed or pasted) become
    /// blanks, a CR LF pair one blank.
    void setEditText(const QString &text);
    std::optional<FocusElement> focusedElement() const { return m_focusedElement; }
    /// Also set by the widget when keyboard focus leaves the grid editor altogether.
    void setFocusedElement(std::optional<FocusElement> element);
    /// The column whose edge is being dragged.
    std::optional<int> resizingColumn() const { return m_resizingColumn; }
    /// The column widths when the current column drag began; empty outside a drag.
    const QList<qreal> &dragStartWidths() const { return m_dragStartWidths; }
    bool isDragSelecting() const { return m_isDragSelecting; }
    /// The laid-out height of each row by row index, for hit testing.
    const QHash<int, qreal> &rowHeights() const { return m_rowHeights; }
    void setRowHeights(const QHash<int, qreal> &heights) { m_rowHeights = heights; }

    /// The stored column widths when there is exactly one per column, otherwise 120 for every column.
    QList<qreal> effectiveColumnWidths() const;
    /// The cell under a point in grid coordinates: past the last column or row gives the last one, left of or
    /// above the grid the first one. None when the table has no rows or no columns.
    std::optional<CellPosition> cellPosition(const QPointF &point) const;
    TableToolbarState toolbarState() const;

    /// A click on a cell, with the modifiers of the click (Command is Qt's Control): Shift selects the rectangle
    /// from the smallest selected cell, Command adds or removes the cell, a plain click selects the cell alone or,
    /// on the only selected cell, opens it for editing. A plain click elsewhere commits an open editor first.
    void handleCellTap(int row, int column, Qt::KeyboardModifiers modifiers);
    /// One step of a drag that began on a cell (both points in grid coordinates). The first step commits an open
    /// editor; every step selects the rectangle from the start cell to the current one.
    void handleDragSelection(const QPointF &start, const QPointF &current);
    /// The drag selection ended; the selection stays.
    void endDragSelection();
    /// Selects every cell between the two corners, bounds included, in place of the selection.
    void selectRange(const CellPosition &from, const CellPosition &to);
    /// Opens the cell editor on the cell with its stored text, markers included. On the cell already being
    /// edited it keeps the text typed so far.
    void beginEditing(int row, int column);
    /// Stores the editor's text in the cell, closes the editor and reports the table.
    void commitEdit(int row, int column);
    /// Commits the open editor, if any (Return and Escape in the editor).
    void commitOpenEdit();
    /// Delete and Forward Delete while the grid holds focus: clears the selected cells when no editor is open
    /// and a cell is selected. Returns whether the key was handled.
    bool handleDeleteKey();
    /// Empties every selected cell (alignments stay, so does the selection) and reports the table, even when no
    /// cell is selected.
    void clearSelectedCells();
    /// Adds the markers around a text or takes them away when the text already starts and ends with them. With
    /// an editor open only its text changes; otherwise every selected cell that is not empty, reported once.
    void toggleFormatting(const QString &prefix, const QString &suffix);
    void setAlignment(CellAlignment alignment);
    /// Inserts an empty row below the lowest selected row, or at the end with nothing selected.
    void addRow();
    /// Inserts an empty column right of the rightmost selected column, or at the end with nothing selected.
    void addColumn();
    /// Removes the rows of the selected cells, keeping at least one row; empties the selection.
    void removeSelectedRows();
    /// Removes the columns of the selected cells, keeping at least one column; empties the selection.
    void removeSelectedColumns();
    /// One step of a drag on the right edge of a column, moved horizontally by `translation` since the drag
    /// began: the column takes its starting width plus the movement (at least 50), the live block width is
    /// reported, and the widths are written back.
    void updateColumnResize(int column, qreal translation);
    /// The column drag ended: reports the end of the live width, then the table.
    void endColumnResize();

    /// The open cell editor (its caret and focus left for the widget to fill in); none when closed.
    std::optional<OpenCellEdit> openEdit() const;
    /// Opens the editor of an earlier grid again, with its text, when that cell exists in the table.
    void resumeEdit(const OpenCellEdit &edit);

    /// The text with the markers added around it or, when it starts and ends with them and is at least as long
    /// as both (in user-perceived characters), taken away.
    static QString toggled(const QString &text, const QString &prefix, const QString &suffix);

Q_SIGNALS:
    /// The table changed; the host passes it on towards the document.
    void dataChanged(const TableAttachmentModel &model);
    /// The live block width during a column drag; none when the drag ends.
    void columnResize(std::optional<qreal> width);
    /// A changed table was written back through the binding.
    void tableModelWritten();
    void selectedCellsChanged();
    void editingCellChanged();
    void editTextChanged(const QString &text);
    void focusedElementChanged();
    void resizingColumnChanged();
    void isDragSelectingChanged(bool dragging);

private:
    void write(const TableAttachmentModel &model);
    void setSelectedCells(const QSet<CellPosition> &cells);
    void setEditingCell(std::optional<CellPosition> cell);
    void setResizingColumn(std::optional<int> column);
    void setDragSelecting(bool dragging);
    /// Keeps the open editor on its cell when rows or columns move under it (removed: the editor closes).
    void followInsertion(int CellPosition::*axis, int index);
    void followRemoval(int CellPosition::*axis, int index);
    void insertAfterSelected(int CellPosition::*axis);
    void removeSelected(int CellPosition::*axis);

    TableModelBinding m_binding;
    QSet<CellPosition> m_selectedCells;
    std::optional<CellPosition> m_editingCell;
    QString m_editText;
    std::optional<FocusElement> m_focusedElement;
    QList<qreal> m_dragStartWidths;
    std::optional<int> m_resizingColumn;
    bool m_isDragSelecting = false;
    QHash<int, qreal> m_rowHeights;
};
