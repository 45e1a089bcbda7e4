/*
 * Draws a table block as a rounded card and keeps its size, its grid and its copy of the table in
 * step. The grid reads and writes that copy through a binding: a write comes back through
 * setTableModel under m_isInternalUpdate and keeps the grid, while a table from elsewhere makes
 * setupHostingView build another. Size changes lead through layOutGrid to fitHeight, which can
 * make the card taller and announce it. While m_isResizing is set, height fitting, moves and grid
 * rebuilds wait until handleColumnResize is called without a width.
 */
#include "Tables/TableAttachmentView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

TableAttachmentView::TableAttachmentView(const TableAttachmentModel &tableModel, QWidget *parent)
    : QWidget(parent)
    , m_tableModel(tableModel)
{
    // Clicks and Tab do not bring focus here; setFocus called from code still does.
    setFocusPolicy(Qt::NoFocus);
    setGeometry(QRect(QPoint(0, 0), calculatedSize().toSize()));
    setupHostingView();
}

void TableAttachmentView::setTableModel(const TableAttachmentModel &tableModel)
{
    // Stored first, because both calculatedSize and the grid's binding read m_tableModel.
    m_tableModel = tableModel;
    if (!m_isResizing) {
        resize(calculatedSize().toSize());
        layOutGrid();
    }
    // A write from the grid or a running drag must not replace the grid under the user's hands, so
    // the existing one just reads the table again.
    if (!m_isInternalUpdate && !m_isResizing)
        setupHostingView();
    else if (m_grid)
        m_grid->refresh();
}

void TableAttachmentView::setSelected(bool selected)
{
    update();
    // Checked before the early return, so that a view already deselected gives up focus too.
    if (!selected && hasFocus())
        clearFocus();
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    Q_EMIT selectedChanged(selected);
}

void TableAttachmentView::setFrame(const QRect &frame)
{
    if (m_isResizing && m_resizeAnchorOrigin)
        setGeometry(QRect(*m_resizeAnchorOrigin, frame.size()));
    else
        setGeometry(frame);
    // Qt sends no resize event when the size is unchanged, so the grid is laid out explicitly.
    layOutGrid();
}

void TableAttachmentView::setFrameOrigin(const QPoint &origin)
{
    if (!m_isResizing)
        move(origin);
}

void TableAttachmentView::handleColumnResize(std::optional<qreal> width)
{
    if (width) {
        // Taken at the first step and kept for the whole drag; setFrame then puts every step at
        // this origin.
        if (!m_isResizing)
            m_resizeAnchorOrigin = pos();
        setResizing(true);
        setFrame(QRect(pos(), QSize(qRound(*width), qRound(calculatedSize().height()))));
    } else {
        // The flag must drop before setFrame, or fitHeight would still return without fitting the
        // height.
        setResizing(false);
        m_resizeAnchorOrigin.reset();
        setFrame(QRect(pos(), calculatedSize().toSize()));
    }
    layOutGrid();
}

void TableAttachmentView::setupHostingView()
{
    QPointer<TableAttachmentView> self(this);
    // The binding holds the view weakly: with the view gone, reads give a substitute table and
    // writes do nothing.
    const TableModelBinding binding{[self] { return self ? self->m_tableModel : TableAttachmentModel::withSize(3, 3); },
                                    [self](const TableAttachmentModel &written) {
                                        if (!self)
                                            return;
                                        // Raised just for this synchronous call, so that
                                        // setTableModel can tell the grid's own write from a table
                                        // set from outside.
                                        self->m_isInternalUpdate = true;
                                        self->setTableModel(written);
                                        self->m_isInternalUpdate = false;
                                    }};
    QPointer<TableGridView> previous = m_grid;
    m_grid = new TableGridView(binding, this);
    m_grid->setFillsHeight(true);
    connect(m_grid, &TableGridView::contentHeightChanged, this, &TableAttachmentView::fitHeight);
    layOutGrid();
    connect(m_grid->controller(), &TableGridController::dataChanged, this, &TableAttachmentView::tableDataChanged);
    connect(m_grid->controller(), &TableGridController::columnResize, this, &TableAttachmentView::handleColumnResize);
    connect(this, &TableAttachmentView::deleteCellsRequested, m_grid->controller(),
            &TableGridController::clearSelectedCells);
    m_grid->show();
    if (!previous)
        return;

    // The new grid starts over, except that a cell edit in progress carries on in it: the text typed so far is
    // kept, not dropped with the old grid. Focus moves across before the old grid goes, so that it does not
    // wander off to another widget.
    disconnect(previous->controller(), nullptr, this, nullptr);
    // Without this, deleteCellsRequested would reach the old controller as well until the old grid
    // is destroyed.
    disconnect(this, nullptr, previous->controller(), nullptr);
    if (const std::optional<OpenCellEdit> edit = previous->openEdit())
        m_grid->resumeEdit(*edit);
    else if (previous->hasFocus())
        m_grid->setFocus(Qt::OtherFocusReason);
    previous->hide();
    // Later, not now: the old grid may be the one whose report led here.
    previous->deleteLater();
}

void TableAttachmentView::setResizing(bool resizing)
{
    if (resizing == m_isResizing)
        return;
    m_isResizing = resizing;
    Q_EMIT resizingChanged(resizing);
}

int TableAttachmentView::fittedHeight() const
{
    const int calculated = qRound(calculatedSize().height());
    if (!m_grid)
        return calculated;
    // Rounded up so that no fraction of a line is lost: a content height of 90.2 needs 91 + 2 * 4
    // = 99, which wins over a calculated 80 but not over 120.
    return std::max(calculated, int(std::ceil(m_grid->contentHeight())) + 2 * borderInset);
}

void TableAttachmentView::fitHeight()
{
    // During a column drag the height stays as it was when the drag began.
    const int fitted = fittedHeight();
    if (m_isResizing)
        return;
    // On a visible view the resize comes back here through resizeEvent and layOutGrid; it settles
    // once the height equals the fitted one. The m_fittedHeight test below then keeps the outer
    // call from reporting the same height twice.
    if (fitted != height())
        resize(width(), fitted);
    if (fitted == m_fittedHeight)
        return;
    m_fittedHeight = fitted;
    Q_EMIT fittedHeightChanged(fitted);
}

QRect TableAttachmentView::gridGeometry() const
{
    return rect().adjusted(borderInset, borderInset, -borderInset, -borderInset);
}

void TableAttachmentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, palette().color(QPalette::Base));
    if (!m_isSelected)
        return;
    // A pen is centred on its path. Moved in by 2, the 4 wide ring covers exactly the margin
    // around the grid instead of being half clipped at the edge.
    const qreal inset = selectionRingWidth / 2;
    painter.setPen(QPen(palette().color(QPalette::Highlight), selectionRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}

void TableAttachmentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutGrid();
}

void TableAttachmentView::layOutGrid()
{
    if (!m_grid)
        return;
    m_grid->setGeometry(gridGeometry());
    // A hidden widget gets its resize events only when shown: lay the grid out now, so that the height fits at once.
    if (!isVisible())
        m_grid->refresh();
    fitHeight();
}

void TableAttachmentView::mousePressEvent(QMouseEvent *)
{
    // The base class is not called, since it would ignore the press and pass it on to the parent
    // widget.
    Q_EMIT selectRequested();
}

void TableAttachmentView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        Q_EMIT deleteCellsRequested();
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}
