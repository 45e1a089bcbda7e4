/*
 * Turns taps, drags, keys and toolbar actions on a table grid into changes of the selection, the
 * open cell edit and the table. The table itself is not kept here: an operation takes a copy
 * through the binding, changes it and hands it back with write. A completed change is then
 * reported by dataChanged; the steps of a column drag are written one by one but reported once, by
 * endColumnResize. Text being typed stays in m_editText until commitEdit stores it. Row and column
 * operations share their code through a pointer to the CellPosition field they work along.
 */
#include "Tables/TableGridController.h"

#include "platform/Graphemes.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace {
// Stored widths are optional and may not match the column count; callers index them by column only
// after this check.
bool hasOneWidthPerColumn(const TableAttachmentModel &model)
{
    return model.columnWidths && model.columnWidths->size() == model.columnCount();
}

/// The number of rows or of columns, as the axis says.
int countAlong(const TableAttachmentModel &model, int CellPosition::*axis)
{
    return axis == &CellPosition::row ? model.rowCount() : model.columnCount();
}

/// The index of the first entry at which the running sum of the sizes exceeds the value; the last one when none
/// does.
int runningIndex(qreal value, int count, const std::function<qreal(int)> &size)
{
    qreal sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += size(i);
        if (sum > value)
            return i;
    }
    return count - 1;
}
} // namespace

TableGridController::TableGridController(TableModelBinding binding, QObject *parent)
    : QObject(parent)
    , m_binding(std::move(binding))
{
}

void TableGridController::setEditText(const QString &text)
{
    const QString oneLine = TableCell::withoutLineBreaks(text);
    // Compared after the line breaks are taken out, so text that differs only by them causes no
    // signal.
    if (oneLine == m_editText)
        return;
    m_editText = oneLine;
    Q_EMIT editTextChanged(m_editText);
}

void TableGridController::setFocusedElement(std::optional<FocusElement> element)
{
    if (element == m_focusedElement)
        return;
    m_focusedElement = element;
    Q_EMIT focusedElementChanged();
}

QList<qreal> TableGridController::effectiveColumnWidths() const
{
    const TableAttachmentModel model = tableModel();
    if (hasOneWidthPerColumn(model))
        return *model.columnWidths;
    // Stored widths count as a whole or not at all: when their number does not fit, every column
    // gets the default width.
    return QList<qreal>(model.columnCount(), defaultColumnWidth);
}

std::optional<CellPosition> TableGridController::cellPosition(const QPointF &point) const
{
    const TableAttachmentModel model = tableModel();
    if (model.rowCount() == 0 || model.columnCount() == 0)
        return std::nullopt;
    const QList<qreal> widths = effectiveColumnWidths();
    const int column = runningIndex(point.x(), int(widths.size()), [&](int i) { return widths[i]; });
    // A row without a measured height counts with the assumed one. Points beyond the table land in
    // its first or last row and column, so a drag that leaves the grid keeps selecting.
    const int row =
        runningIndex(point.y(), model.rowCount(), [&](int i) { return m_rowHeights.value(i, assumedRowHeight); });
    return CellPosition{std::max(row, 0), std::max(column, 0)};
}

TableToolbarState TableGridController::toolbarState() const
{
    const TableAttachmentModel model = tableModel();
    const bool anySelected = !m_selectedCells.isEmpty();
    TableToolbarState state;
    // Two rows are the least from which one can be removed, as the model keeps the last; the same
    // holds for columns below.
    state.removeRowEnabled = model.rowCount() >= 2 && anySelected;
    state.removeColumnEnabled = model.columnCount() >= 2 && anySelected;
    state.formattingEnabled = m_editingCell.has_value() || anySelected;
    if (m_selectedCells.size() >= 2)
        state.selectionCountText = QStringLiteral("%1 cells").arg(m_selectedCells.size());
    state.alignmentShown = anySelected;
    return state;
}

void TableGridController::handleCellTap(int row, int column, Qt::KeyboardModifiers modifiers)
{
    const CellPosition tapped{row, column};
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        if (m_selectedCells.isEmpty())
            setSelectedCells({tapped});
        else
            selectRange(*std::min_element(m_selectedCells.cbegin(), m_selectedCells.cend()), tapped);
    } else if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<CellPosition> cells = m_selectedCells;
        if (!cells.remove(tapped))
            cells.insert(tapped);
        setSelectedCells(cells);
    } else {
        // The first plain tap selects a cell and a second one on it starts editing. The return
        // matters: the end of the method would move focus from the editor back to the grid.
        if (m_selectedCells.size() == 1 && m_selectedCells.contains(tapped)) {
            beginEditing(row, column);
            return;
        }
        // Stores the text of an edit left open in another cell before the selection moves on.
        commitOpenEdit();
        setSelectedCells({tapped});
    }
    setFocusedElement(FocusElement::grid);
}

void TableGridController::handleDragSelection(const QPointF &start, const QPointF &current)
{
    // Runs at the first step of a drag only: an open edit is stored once, and later steps just
    // replace the selection.
    if (!m_isDragSelecting) {
        setDragSelecting(true);
        commitOpenEdit();
        setFocusedElement(FocusElement::grid);
    }
    const std::optional<CellPosition> from = cellPosition(start);
    if (!from)
        return;
    if (const std::optional<CellPosition> to = cellPosition(current))
        selectRange(*from, *to);
}

void TableGridController::endDragSelection()
{
    setDragSelecting(false);
}

void TableGridController::selectRange(const CellPosition &from, const CellPosition &to)
{
    // Built aside and assigned at the end, because from may refer to an element of m_selectedCells
    // itself. Corners (2, 0) and (1, 1) select the four cells of rows 1 to 2 and columns 0 to 1.
    QSet<CellPosition> cells;
    for (int row = std::min(from.row, to.row); row <= std::max(from.row, to.row); ++row) {
        for (int column = std::min(from.col, to.col); column <= std::max(from.col, to.col); ++column)
            cells.insert({row, column});
    }
    setSelectedCells(cells);
}

void TableGridController::beginEditing(int row, int column)
{
    const CellPosition cell{row, column};
    // Starting again on the cell already being edited keeps the typed text and just restores
    // focus; reading the stored content would discard it.
    if (m_editingCell != cell) {
        const std::optional<TableCell> stored = tableModel().cell(row, column);
        // The text is set before the cell, so that whoever hears editingCellChanged finds the new
        // text in place.
        setEditText(stored ? stored->content : QString());
        setEditingCell(cell);
    }
    setFocusedElement(FocusElement::editingCell);
}

// Stores m_editText in the given cell and closes the edit. The report comes last, when no edit is
// open any more, so a grid rebuilt in response has none to take over.
void TableGridController::commitEdit(int row, int column)
{
    TableAttachmentModel model = tableModel();
    model.setCellContent(row, column, m_editText);
    write(model);
    setEditingCell(std::nullopt);
    setFocusedElement(FocusElement::grid);
    Q_EMIT dataChanged(model);
}

void TableGridController::commitOpenEdit()
{
    if (m_editingCell)
        commitEdit(m_editingCell->row, m_editingCell->col);
}

// The result says whether the key was used. It is false while a cell is being edited, where Delete
// belongs to the text, and when nothing is selected.
bool TableGridController::handleDeleteKey()
{
    if (m_editingCell || m_selectedCells.isEmpty())
        return false;
    clearSelectedCells();
    return true;
}

void TableGridController::clearSelectedCells()
{
    TableAttachmentModel model = tableModel();
    if (!m_selectedCells.isEmpty()) {
        for (const CellPosition &cell : m_selectedCells)
            model.setCellContent(cell.row, cell.col, QString());
        write(model);
    }
    // Reported even without a selection; the table is then unchanged and was not written.
    Q_EMIT dataChanged(model);
}

// Works on whole characters as Graphemes splits them. With "**" on both sides "a" becomes "**a**"
// and "**a**" becomes "a" again.
QString TableGridController::toggled(const QString &text, const QString &prefix, const QString &suffix)
{
    const QStringList characters = Graphemes::split(text);
    const QStringList opening = Graphemes::split(prefix);
    const QStringList closing = Graphemes::split(suffix);
    const qsizetype count = characters.size();
    // The count test keeps the two markers from overlapping: "***" starts and ends with "**" but
    // has 3 characters where 4 are needed, so it is wrapped, not stripped.
    const bool wrapped = count >= opening.size() + closing.size() && Graphemes::holdsAt(characters, 0, opening)
                         && Graphemes::holdsAt(characters, count - closing.size(), closing);
    if (!wrapped)
        return prefix + text + suffix;
    return characters.mid(opening.size(), count - opening.size() - closing.size()).join(QString());
}

void TableGridController::toggleFormatting(const QString &prefix, const QString &suffix)
{
    if (m_editingCell) {
        // During an edit just the typed text changes; the table receives it with commitEdit.
        setEditText(toggled(m_editText, prefix, suffix));
        return;
    }
    if (m_selectedCells.isEmpty())
        return;
    TableAttachmentModel model = tableModel();
    for (const CellPosition &position : m_selectedCells) {
        const std::optional<TableCell> cell = model.cell(position.row, position.col);
        // Each cell toggles by its own content, so a mixed selection swaps: "a" and "**b**" become
        // "**a**" and "b". Empty cells are passed over, as they would end up holding bare markers.
        if (cell && !cell->content.isEmpty())
            model.setCellContent(position.row, position.col, toggled(cell->content, prefix, suffix));
    }
    write(model);
    Q_EMIT dataChanged(model);
}

void TableGridController::setAlignment(CellAlignment alignment)
{
    TableAttachmentModel model = tableModel();
    for (const CellPosition &cell : m_selectedCells)
        model.setCellAlignment(cell.row, cell.col, alignment);
    write(model);
    Q_EMIT dataChanged(model);
}

void TableGridController::addRow()
{
    insertAfterSelected(&CellPosition::row);
}

void TableGridController::addColumn()
{
    insertAfterSelected(&CellPosition::col);
}

// Inserts behind the furthest selected row or column, or at the end without a selection. The
// selected cells all lie before that index, so their positions stay valid and the selection needs
// no shift.
void TableGridController::insertAfterSelected(int CellPosition::*axis)
{
    const bool rows = axis == &CellPosition::row;
    TableAttachmentModel model = tableModel();
    const int countBefore = countAlong(model, axis);
    int index = countBefore;
    if (!m_selectedCells.isEmpty()) {
        const auto last =
            std::max_element(m_selectedCells.cbegin(), m_selectedCells.cend(),
                             [axis](const CellPosition &a, const CellPosition &b) { return a.*axis < b.*axis; });
        index = (*last).*axis + 1;
    }
    if (rows)
        model.insertRow(index);
    else
        model.insertColumn(index);
    // The count shows whether the model really inserted; if it did not, the edited cell must keep
    // its position. The move comes before write, so the edit already matches the table when the
    // grid is told of it.
    if (countAlong(model, axis) != countBefore)
        followInsertion(axis, index);
    write(model);
    Q_EMIT dataChanged(model);
}

void TableGridController::removeSelectedRows()
{
    removeSelected(&CellPosition::row);
}

void TableGridController::removeSelectedColumns()
{
    removeSelected(&CellPosition::col);
}

void TableGridController::removeSelected(int CellPosition::*axis)
{
    const bool rows = axis == &CellPosition::row;
    // Several selected cells can share a row or column, which must be removed just once.
    QList<int> indexes;
    for (const CellPosition &cell : m_selectedCells) {
        if (!indexes.contains(cell.*axis))
            indexes.append(cell.*axis);
    }
    // From the highest down, so that a removal does not shift the indexes still to come: with 1
    // and 3 selected, 3 goes first and 1 still means the same row.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());

    TableAttachmentModel model = tableModel();
    // The model keeps the last row and the last column, so removal stops there.
    for (int index : indexes) {
        const int count = countAlong(model, axis);
        if (rows)
            model.deleteRow(index);
        else
            model.deleteColumn(index);
        if (countAlong(model, axis) != count)
            followRemoval(axis, index);
    }
    write(model);
    // The old positions may now name other cells or none, so the selection is emptied before the
    // change is reported.
    setSelectedCells({});
    Q_EMIT dataChanged(model);
}

// Keeps an open edit on its cell: after an insertion at 2, an edit in row 2 moves to row 3 and one
// in row 1 stays. The typed text is untouched.
void TableGridController::followInsertion(int CellPosition::*axis, int index)
{
    if (!m_editingCell || m_editingCell.value().*axis < index)
        return;
    CellPosition moved = *m_editingCell;
    ++(moved.*axis);
    setEditingCell(moved);
}

// Called once for each removal, against the positions valid at that moment. With an edit in row 2,
// removing row 3 changes nothing, and removing row 1 after it moves the edit to row 1.
void TableGridController::followRemoval(int CellPosition::*axis, int index)
{
    if (!m_editingCell || m_editingCell.value().*axis < index)
        return;
    if (m_editingCell.value().*axis == index) {
        // The cell went with its row or column: there is nothing left to store the text in.
        setEditingCell(std::nullopt);
        setFocusedElement(FocusElement::grid);
        return;
    }
    CellPosition moved = *m_editingCell;
    --(moved.*axis);
    setEditingCell(moved);
}

void TableGridController::updateColumnResize(int column, qreal translation)
{
    if (!m_resizingColumn) {
        // The translation counts from the start of the drag, so the widths of that moment are
        // kept. From 100, translations of 10 and then 20 give 110 and 120; adding to the width
        // just written would give 130.
        m_dragStartWidths = effectiveColumnWidths();
        setResizingColumn(column);
    }
    if (column < 0 || column >= m_dragStartWidths.size())
        return;
    const qreal width = std::max(m_dragStartWidths[column] + translation, minimumColumnWidth);

    TableAttachmentModel model = tableModel();
    // A table without a fitting list of widths gets a full one here, taken from the start of the
    // drag, with just the dragged column changed.
    QList<qreal> widths = hasOneWidthPerColumn(model) ? *model.columnWidths : m_dragStartWidths;
    widths[column] = width;
    const qreal sum = std::accumulate(widths.cbegin(), widths.cend(), qreal(0));
    // Sent before write: it puts the view into its resizing state, so that the table written next
    // does not make the view take its calculated size in the middle of the drag.
    Q_EMIT columnResize(std::max(sum + blockWidthPadding, minimumBlockWidth));

    model.columnWidths = std::move(widths);
    write(model);
}

void TableGridController::endColumnResize()
{
    setResizingColumn(std::nullopt);
    m_dragStartWidths.clear();
    // The drag is ended before the table is reported, because the manager drops updates for a view
    // that is still resizing.
    Q_EMIT columnResize(std::nullopt);
    Q_EMIT dataChanged(tableModel());
}

std::optional<OpenCellEdit> TableGridController::openEdit() const
{
    if (!m_editingCell)
        return std::nullopt;
    return OpenCellEdit{*m_editingCell, m_editText};
}

void TableGridController::resumeEdit(const OpenCellEdit &edit)
{
    // The table may have lost the cell in the meantime; the carried text is then dropped.
    if (!tableModel().cell(edit.cell.row, edit.cell.col))
        return;
    setSelectedCells({edit.cell});
    // As in beginEditing, the text is in place before editingCellChanged announces the cell.
    setEditText(edit.text);
    setEditingCell(edit.cell);
    if (edit.focused)
        setFocusedElement(FocusElement::editingCell);
}

void TableGridController::write(const TableAttachmentModel &model)
{
    // The signal follows the binding, so listeners that read the table on it get the written one.
    // Emitting dataChanged is left to the callers.
    m_binding.set(model);
    Q_EMIT tableModelWritten();
}

void TableGridController::setSelectedCells(const QSet<CellPosition> &cells)
{
    // These setters signal real changes only, so callers may set the same state again without
    // causing redraws or loops.
    if (cells == m_selectedCells)
        return;
    m_selectedCells = cells;
    Q_EMIT selectedCellsChanged();
}

void TableGridController::setEditingCell(std::optional<CellPosition> cell)
{
    if (cell == m_editingCell)
        return;
    m_editingCell = cell;
    Q_EMIT editingCellChanged();
}

void TableGridController::setResizingColumn(std::optional<int> column)
{
    if (column == m_resizingColumn)
        return;
    m_resizingColumn = column;
    Q_EMIT resizingColumnChanged();
}

void TableGridController::setDragSelecting(bool dragging)
{
    if (dragging == m_isDragSelecting)
        return;
    m_isDragSelecting = dragging;
    Q_EMIT isDragSelectingChanged(dragging);
}
