/*
 * Draws a table with its title and toolbar, and turns mouse and key events into calls on the
 * controller, which holds the selection and the editing state. The controller's signals lead back
 * to refresh(), which measures the rows, places the single line editor over the open cell,
 * positions the toolbar and asks for a repaint. Row heights are computed here and handed to the
 * controller, whose hit testing depends on them. Painting, edge grabbing and editor placement
 * share the geometry of gridArea() and the effective column widths. Keyboard focus is kept in step
 * in both directions.
 */
#include "Tables/TableGridView.h"

#include "Tables/TableGridToolbar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numeric>

namespace {
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

Qt::Alignment horizontalAlignment(CellAlignment alignment)
{
    switch (alignment) {
    case CellAlignment::leading:
        return Qt::AlignLeading;
    case CellAlignment::center:
        return Qt::AlignHCenter;
    case CellAlignment::trailing:
        return Qt::AlignTrailing;
    }
    // Reached only by a value outside the three enumerators.
    return Qt::AlignLeading;
}

qreal distance(const QPointF &from, const QPointF &to)
{
    return std::hypot(to.x() - from.x(), to.y() - from.y());
}

// A null widget counts as outside. The equality test is needed because isAncestorOf() is false for
// the widget itself.
bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}
} // namespace

// The toolbar is built from m_controller, so the controller has to be initialised before it; the
// declaration order of the members decides that.
TableGridView::TableGridView(TableModelBinding binding, QWidget *parent)
    : QWidget(parent)
    , m_controller(new TableGridController(std::move(binding), this))
    , m_toolbar(new TableGridToolbar(m_controller, this))
    , m_editor(new QLineEdit(this))
{
    // Without tracking, moves arrive only while a button is down, and the resize cursor could not
    // appear on hovering over a column edge.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    m_editor->hide();
    m_editor->setFrame(false);
    m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(editorPalette);
    // Lets eventFilter() see the editor's keys before the line edit acts on them.
    m_editor->installEventFilter(this);
    // textEdited is emitted for the user's changes only, not for setText(), so text coming from
    // the controller does not loop back to it.
    connect(m_editor, &QLineEdit::textEdited, this, &TableGridView::onEditorTextEdited);

    connect(m_controller, &TableGridController::tableModelWritten, this, &TableGridView::refresh);
    connect(m_controller, &TableGridController::selectedCellsChanged, this, &TableGridView::refresh);
    connect(m_controller, &TableGridController::editingCellChanged, this, &TableGridView::refresh);
    connect(m_controller, &TableGridController::resizingColumnChanged, this, &TableGridView::refresh);
    // Equal text is not set again, because setText() would move the caret to the end while the
    // user is typing.
    connect(m_controller, &TableGridController::editTextChanged, this, [this](const QString &text) {
        if (m_editor->text() != text)
            m_editor->setText(text);
    });
    connect(m_controller, &TableGridController::focusedElementChanged, this, &TableGridView::applyFocus);
    // Listens to the whole application because focus can move between the grid, its editor and
    // other widgets; the new focus widget tells whether it has left the grid.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });

    refresh();
}

// Rests on m_rowHeights, so it is right only after layOutRows() has run for the current table. The
// title, when there is one, pushes the area down.
QRectF TableGridView::gridArea() const
{
    const QList<qreal> widths = m_controller->effectiveColumnWidths();
    const qreal width = std::accumulate(widths.cbegin(), widths.cend(), qreal(0));
    const qreal height = std::accumulate(m_rowHeights.cbegin(), m_rowHeights.cend(), qreal(0));
    return QRectF(padding, padding + titleHeight(), width, height);
}

// Adds up the widths and heights before the cell: with columns of 120 each, column 2 starts 240
// right of the area's left edge. An index past the end gives a size of 0, as value() returns a
// default there.
QRectF TableGridView::cellRect(const CellPosition &cell) const
{
    const QList<qreal> widths = m_controller->effectiveColumnWidths();
    const QRectF area = gridArea();
    qreal x = area.left();
    for (int column = 0; column < cell.col && column < widths.size(); ++column)
        x += widths[column];
    qreal y = area.top();
    for (int row = 0; row < cell.row && row < m_rowHeights.size(); ++row)
        y += m_rowHeights[row];
    return QRectF(x, y, widths.value(cell.col), m_rowHeights.value(cell.row));
}

// Looks at the right edge of each column, the last one included, but not at the grid's left
// border. Half of edgeGrabWidth counts on either side, and where two such strips overlap the
// column further left wins.
std::optional<int> TableGridView::columnEdgeAt(const QPointF &point) const
{
    const QRectF area = gridArea();
    if (point.y() < area.top() || point.y() > area.bottom())
        return std::nullopt;
    const QList<qreal> widths = m_controller->effectiveColumnWidths();
    qreal edge = area.left();
    for (int column = 0; column < widths.size(); ++column) {
        edge += widths[column];
        if (std::abs(point.x() - edge) <= edgeGrabWidth / 2)
            return column;
    }
    return std::nullopt;
}

QFont TableGridView::baseFont(bool isHeader) const
{
    QFont base = font();
    if (isHeader)
        base.setWeight(QFont::DemiBold);
    return base;
}

StyledCellText TableGridView::cellText(const QString &content, bool isHeader) const
{
    return StyledCellText::forCell(content, baseFont(isHeader));
}

// The controller supplies the cell and the text; the caret and the focus are known only to the
// line edit and are filled in here.
std::optional<OpenCellEdit> TableGridView::openEdit() const
{
    std::optional<OpenCellEdit> edit = m_controller->openEdit();
    if (edit) {
        edit->cursorPosition = m_editor->cursorPosition();
        edit->focused = m_editor->hasFocus();
    }
    return edit;
}

void TableGridView::resumeEdit(const OpenCellEdit &edit)
{
    m_controller->resumeEdit(edit);
    // The caret comes last, since filling the editor with text moves it to the end. Nothing is set
    // when the controller did not open the cell.
    if (m_controller->editingCell())
        m_editor->setCursorPosition(edit.cursorPosition);
}

// The order matters: the rows are measured first because the editor, the grid area and the toolbar
// position derive from their heights. The height signal goes out last, when everything is in
// place. The content height does not depend on the widget's own size, so a listener that resizes
// the grid in response does not set off the signal again.
void TableGridView::refresh()
{
    m_toolbar->refresh();
    const qreal previousHeight = m_contentHeight;
    layOutRows();
    placeEditor();
    // The toolbar sits in the middle of its band, right under the grid.
    const QRectF area = gridArea();
    const int toolbarHeight = m_toolbar->sizeHint().height();
    const qreal bandTop = area.bottom() + sectionSpacing;
    // The width is held at 0 or more for a widget narrower than its two paddings.
    m_toolbar->setGeometry(padding, qRound(bandTop + (toolbarBandHeight() - toolbarHeight) / 2),
                           std::max(width() - 2 * padding, 0), toolbarHeight);
    update();
    if (m_contentHeight != previousHeight)
        Q_EMIT contentHeightChanged(m_contentHeight);
}

void TableGridView::setFillsHeight(bool fills)
{
    if (fills == m_fillsHeight)
        return;
    m_fillsHeight = fills;
    refresh();
}

// The band grows with a toolbar that is taller than the height set aside for it.
qreal TableGridView::toolbarBandHeight() const
{
    return std::max(toolbarAreaHeight, m_toolbar->sizeHint().height());
}

// Includes the gap below the title, so a missing or empty title takes no space at all.
// paintEvent() subtracts the gap again to get the height of the text.
qreal TableGridView::titleHeight() const
{
    const std::optional<QString> title = m_controller->tableModel().title;
    if (!title || title->isEmpty())
        return 0;
    return QFontMetricsF(baseFont(true)).height() + sectionSpacing;
}

// Moves a widget point to the origin that the controller's hit testing expects, the top-left
// corner of the grid area.
QPointF TableGridView::toGrid(const QPointF &point) const
{
    return point - gridArea().topLeft();
}

// Gives each row the height of its tallest cell, but at least minimumRowHeight. The heights are
// rebuilt from nothing on each call, so spare height shared out earlier does not add up.
void TableGridView::layOutRows()
{
    const TableAttachmentModel model = m_controller->tableModel();
    const QList<qreal> widths = m_controller->effectiveColumnWidths();
    const std::optional<CellPosition> editing = m_controller->editingCell();
    m_rowHeights.clear();
    QHash<int, qreal> heights;
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool isHeader = row == 0 && model.hasHeaderRow;
        qreal tallest = minimumRowHeight;
        for (int column = 0; column < widths.size(); ++column) {
            // A cell being edited keeps the height of its stored text, so that its row (and the block) does not
            // shrink while the one-line editor is open.
            const std::optional<TableCell> cell = model.cell(row, column);
            // Keeps the wrapping width positive for a column narrower than its two paddings.
            const qreal innerWidth = std::max(widths[column] - 2 * cellPaddingX, qreal(1));
            qreal contentHeight = cellText(cell ? cell->content : QString(), isHeader).heightFor(innerWidth);
            if (editing == CellPosition{row, column})
                contentHeight = std::max(contentHeight, QFontMetricsF(baseFont(isHeader)).height());
            tallest = std::max(tallest, contentHeight + 2 * cellPaddingY);
        }
        m_rowHeights.append(tallest);
    }
    const qreal rowsHeight = std::accumulate(m_rowHeights.cbegin(), m_rowHeights.cend(), qreal(0));
    // Taken before the spare height is shared out, so it stays the height the content needs and
    // not the one the widget happens to have.
    m_contentHeight = 2 * padding + titleHeight() + rowsHeight + sectionSpacing + toolbarBandHeight();
    const qreal spare = height() - m_contentHeight;
    // Spare height is split evenly: 30 left over with three rows makes each row 10 taller. With
    // too little height the rows keep their measured size.
    if (m_fillsHeight && spare > 0 && !m_rowHeights.isEmpty()) {
        for (qreal &rowHeight : m_rowHeights)
            rowHeight += spare / m_rowHeights.size();
    }
    for (int row = 0; row < m_rowHeights.size(); ++row)
        heights.insert(row, m_rowHeights[row]);
    // The controller gets the final heights, spare included, so that a point maps to the row that
    // is painted there.
    m_controller->setRowHeights(heights);
}

void TableGridView::placeEditor()
{
    const std::optional<CellPosition> editing = m_controller->editingCell();
    // While a cell is open, a click on the grid must not take focus from the editor. setFocus()
    // below works whatever the policy is.
    setFocusPolicy(editing ? Qt::NoFocus : Qt::ClickFocus);
    if (!editing) {
        // Hand focus to the grid before the editor goes, so that it does not wander off to another widget.
        if (m_editor->hasFocus())
            setFocus(Qt::OtherFocusReason);
        m_editor->hide();
        return;
    }
    const TableAttachmentModel model = m_controller->tableModel();
    const bool isHeader = editing->row == 0 && model.hasHeaderRow;
    const std::optional<TableCell> cell = model.cell(editing->row, editing->col);
    m_editor->setFont(baseFont(isHeader));
    m_editor->setAlignment(horizontalAlignment(cell ? cell->alignment : CellAlignment::leading) | Qt::AlignTop);
    // The same paddings as in paintCells(), so that the text keeps its place when the cell opens.
    m_editor->setTextMargins(cellPaddingX, cellPaddingY, cellPaddingX, 0);
    // The editor covers the whole cell, so that no click on the open cell reaches the grid.
    m_editor->setGeometry(cellRect(*editing).toAlignedRect());
    // This runs on every refresh, and an unneeded setText() would throw the caret to the end.
    if (m_editor->text() != m_controller->editText())
        m_editor->setText(m_controller->editText());
    m_editor->show();
}

// Moves focus only when the focused element and the editor state agree; otherwise focus stays
// where it is. As this slot is connected to focusedElementChanged alone, the editing cell has to
// be set before the element for the editor to receive focus.
void TableGridView::applyFocus()
{
    const std::optional<FocusElement> element = m_controller->focusedElement();
    if (element == FocusElement::editingCell && m_controller->editingCell())
        m_editor->setFocus(Qt::OtherFocusReason);
    else if (element == FocusElement::grid && !m_controller->editingCell())
        setFocus(Qt::OtherFocusReason);
}

// Reports only that focus has left. A move between the grid, its editor and the toolbar counts as
// staying inside, while no focus widget at all counts as leaving.
void TableGridView::onFocusChanged(QWidget *now)
{
    if (!isInside(now, this))
        m_controller->setFocusedElement(std::nullopt);
}

void TableGridView::onEditorTextEdited(const QString &text)
{
    const int cursor = m_editor->cursorPosition();
    m_controller->setEditText(text);
    if (m_editor->text() != m_controller->editText()) {
        m_editor->setText(m_controller->editText());
        m_editor->setCursorPosition(cursor);
    }
}

// The modifiers must be exactly Control, so Control with Shift and B does not match.
bool TableGridView::isFormattingShortcut(const QKeyEvent *event) const
{
    if (event->modifiers() != Qt::ControlModifier)
        return false;
    return event->key() == Qt::Key_B || event->key() == Qt::Key_I || event->key() == Qt::Key_U;
}

void TableGridView::applyFormattingShortcut(const QKeyEvent *event)
{
    const QString marker = event->key() == Qt::Key_B   ? TableGridController::boldMarker
                           : event->key() == Qt::Key_I ? TableGridController::italicMarker
                                                       : TableGridController::underlineMarker;
    m_controller->toggleFormatting(marker, marker);
}

// Tab counts with or without modifiers, so it is tested first. Other keys combined with Control,
// Meta or Alt are left to the surrounding widgets.
bool TableGridView::isTypingKey(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return true;
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
        return false;
    const QString text = event->text();
    // Return carries a carriage return as its text and so counts as typing; arrow keys carry no
    // text and do not.
    return !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == u'\t' || text.at(0) == u'\r');
}

bool TableGridView::event(QEvent *event)
{
    // The formatting keys belong to the grid while it holds focus, before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && isFormattingShortcut(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the keys as an ordinary key press, which
        // keyPressEvent() then handles, instead of triggering a shortcut.
        event->accept();
        return true;
    }
    // Tab neither moves between cells nor leaves the grid.
    if (event->type() == QEvent::KeyPress) {
        // Has to be caught here, because QWidget::event() uses Tab to move the focus before
        // keyPressEvent() would see it.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return QWidget::event(event);
}

// Returning true keeps an event from the editor, and false lets the line edit handle it as usual.
bool TableGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_editor)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride && isFormattingShortcut(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (isFormattingShortcut(key)) {
        applyFormattingShortcut(key);
        return true;
    }
    // Escape stores the typed text exactly as Return does: an edit cannot be abandoned. Neither key goes on to
    // the widgets around the grid.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
        m_controller->commitOpenEdit();
        return true;
    }
    // There is no moving between cells with Tab; it would otherwise leave the cell or reach the document.
    return key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
}

void TableGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolbar's width and the spare height shared among the rows both depend on the new size.
    refresh();
}

// Only records what was pressed. Whether it becomes a tap or a drag is settled by the later moves
// and the release, so the controller hears nothing yet.
void TableGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    m_pressPoint = point;
    m_dragging = false;
    // Edges are tested before cells because the grab strip lies over the cells on both sides of it
    // and, at the last column, reaches beyond the grid.
    if (const std::optional<int> column = columnEdgeAt(point)) {
        m_pressTarget = PressTarget::columnEdge;
        m_pressedColumn = *column;
    } else if (gridArea().contains(point)) {
        m_pressTarget = PressTarget::cell;
    } else {
        // Outside the cells the click belongs to the block around the grid (it selects the block).
        m_pressTarget = PressTarget::none;
        event->ignore();
    }
}

void TableGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    switch (m_pressTarget) {
    case PressTarget::none:
        // With tracking on, this branch also serves plain hovering, when no button is down.
        if (columnEdgeAt(point))
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        event->ignore();
        return;
    case PressTarget::columnEdge:
        // Once the threshold is passed m_dragging stays set, so moving back close to the press
        // point still updates the width.
        if (m_dragging || distance(m_pressPoint, point) >= columnDragDistance) {
            m_dragging = true;
            // The movement is counted from the press point, not from the previous event: pressed
            // at x 200 and now at 230 gives 30, which turns a starting width of 120 into 150.
            m_controller->updateColumnResize(m_pressedColumn, point.x() - m_pressPoint.x());
        }
        return;
    case PressTarget::cell:
        if (m_dragging || distance(m_pressPoint, point) >= dragSelectionDistance) {
            m_dragging = true;
            m_controller->handleDragSelection(toGrid(m_pressPoint), toGrid(point));
        }
        return;
    }
}

void TableGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const PressTarget target = m_pressTarget;
    // Cleared before the controller is called, so that later moves are treated as hovering again.
    m_pressTarget = PressTarget::none;
    if (target == PressTarget::none) {
        event->ignore();
        return;
    }
    if (target == PressTarget::columnEdge) {
        // A click on an edge that never became a drag changes nothing, so there is no resize to
        // end.
        if (m_dragging)
            m_controller->endColumnResize();
    } else if (m_dragging) {
        // The tap goes to the cell under the press point, so a small movement below the drag
        // threshold cannot shift it to a neighbour.
        m_controller->endDragSelection();
    } else if (const std::optional<CellPosition> cell = m_controller->cellPosition(toGrid(m_pressPoint))) {
        m_controller->handleCellTap(cell->row, cell->col, event->modifiers());
    }
    m_dragging = false;
}

void TableGridView::keyPressEvent(QKeyEvent *event)
{
    if (isFormattingShortcut(event)) {
        applyFormattingShortcut(event);
        return;
    }
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    // When the controller does not handle the key, it falls through to the checks below.
    if (deleteKey && m_controller->handleDeleteKey())
        return;
    // Typing on a selected cell does not open it, and the text goes nowhere else: the document behind the grid
    // would otherwise take it at its own caret.
    if (isTypingKey(event))
        return;
    // Not the grid's: the key goes on to the block around it.
    event->ignore();
}

void TableGridView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TableAttachmentModel model = m_controller->tableModel();

    if (model.title && !model.title->isEmpty()) {
        painter.setFont(baseFont(true));
        painter.setPen(palette().color(QPalette::Text));
        const QRectF titleRect(padding, padding, width() - 2 * padding, titleHeight() - sectionSpacing);
        const QString elided =
            QFontMetricsF(painter.font()).elidedText(*model.title, Qt::ElideRight, titleRect.width());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    }

    const QRectF area = gridArea();
    QPainterPath outline;
    outline.addRoundedRect(area, gridCornerRadius, gridCornerRadius);
    painter.save();
    // The clip cuts the cell fills off at the rounded corners. It is lifted before the outline is
    // drawn, since half of that line lies outside the path.
    painter.setClipPath(outline);
    painter.fillRect(area, palette().color(QPalette::Base));
    paintCells(painter, model);
    painter.restore();
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    // Comes after the outline, so that a highlighted bar at the last column is neither clipped nor
    // painted over.
    paintColumnEdges(painter);
}

// Works in two passes: fills, separators and texts first, with the rectangles of selected and
// edited cells collected on the way, then the outlines of those rectangles.
void TableGridView::paintCells(QPainter &painter, const TableAttachmentModel &model) const
{
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor separator = palette().color(QPalette::Mid);
    const QColor controlBackground = palette().color(QPalette::Base);
    const std::optional<CellPosition> editing = m_controller->editingCell();
    const int columns = int(m_controller->effectiveColumnWidths().size());
    QList<QRectF> highlighted;

    for (int row = 0; row < model.rowCount(); ++row) {
        const bool isHeader = row == 0 && model.hasHeaderRow;
        for (int column = 0; column < columns; ++column) {
            const CellPosition position{row, column};
            const QRectF rect = cellRect(position);
            const bool selected = m_controller->selectedCells().contains(position);
            if (selected || editing == position) {
                painter.fillRect(rect, withAlpha(accent, 0.1));
                highlighted.append(rect);
            } else {
                if (isHeader)
                    painter.fillRect(rect, withAlpha(controlBackground, 0.5));
                // Each plain cell draws only its bottom and right line; the top and left ones come
                // from its neighbours or the grid's outline.
                painter.setPen(QPen(separator, 0.5));
                painter.drawLine(rect.bottomLeft(), rect.bottomRight());
                painter.drawLine(rect.topRight(), rect.bottomRight());
            }
            // The editor has a transparent background, so the stored text would show through the
            // typed one.
            if (editing == position)
                continue;
            const std::optional<TableCell> cell = model.cell(row, column);
            const CellAlignment alignment = cell ? cell->alignment : CellAlignment::leading;
            painter.setPen(palette().color(QPalette::Text));
            cellText(cell ? cell->content : QString(), isHeader)
                .paint(&painter, rect.adjusted(cellPaddingX, cellPaddingY, -cellPaddingX, -cellPaddingY),
                       horizontalAlignment(alignment));
        }
    }
    // Selection outlines go over every cell's fill, so that no neighbour covers half of one.
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    for (const QRectF &rect : highlighted)
        painter.drawRect(rect);
}

// Sums the widths as columnEdgeAt() does, so each bar lies in the middle of the strip that can be
// grabbed.
void TableGridView::paintColumnEdges(QPainter &painter) const
{
    const QRectF area = gridArea();
    const QList<qreal> widths = m_controller->effectiveColumnWidths();
    const std::optional<int> resizing = m_controller->resizingColumn();
    painter.setPen(Qt::NoPen);
    qreal edge = area.left();
    for (int column = 0; column < widths.size(); ++column) {
        edge += widths[column];
        const bool active = resizing == column;
        // The bar is centred on the edge: at 3 wide it reaches 1.5 to either side. With no drag
        // running, the empty optional equals no column and every bar stays thin.
        const qreal barWidth = active ? 3 : 1;
        painter.setBrush(palette().color(active ? QPalette::Highlight : QPalette::Mid));
        painter.drawRoundedRect(QRectF(edge - barWidth / 2, area.top(), barWidth, area.height()), 1, 1);
    }
}
