#include "Tables/TableAttachmentView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TableAttachmentView::TableAttachmentView(const TableAttachmentModel &tableModel, QWidget *parent)
    : QWidget(parent)
    , m_tableModel(tableModel)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(QRect(QPoint(0, 0), calculatedSize().toSize()));
    setupHostingView();
}

void TableAttachmentView::setTableModel(const TableAttachmentModel &tableModel)
{
    m_tableModel = tableModel;
    if (!m_isResizing)
        resize(calculatedSize().toSize());
    if (!m_isInternalUpdate && !m_isResizing)
        setupHostingView();
    else if (m_grid)
        m_grid->refresh();
}

void TableAttachmentView::setSelected(bool selected)
{
    update();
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
}

void TableAttachmentView::setFrameOrigin(const QPoint &origin)
{
    if (!m_isResizing)
        move(origin);
}

void TableAttachmentView::handleColumnResize(std::optional<qreal> width)
{
    if (width) {
        if (!m_isResizing)
            m_resizeAnchorOrigin = pos();
        setResizing(true);
        setFrame(QRect(pos(), QSize(qRound(*width), qRound(calculatedSize().height()))));
    } else {
        setResizing(false);
        m_resizeAnchorOrigin.reset();
        setFrame(QRect(pos(), calculatedSize().toSize()));
    }
    if (m_grid)
        m_grid->setGeometry(gridGeometry());
}

void TableAttachmentView::setupHostingView()
{
    QPointer<TableAttachmentView> self(this);
    const TableModelBinding binding{[self] { return self ? self->m_tableModel : TableAttachmentModel::withSize(3, 3); },
                                    [self](const TableAttachmentModel &written) {
                                        if (!self)
                                            return;
                                        self->m_isInternalUpdate = true;
                                        self->setTableModel(written);
                                        self->m_isInternalUpdate = false;
                                    }};
    QPointer<TableGridView> previous = m_grid;
    m_grid = new TableGridView(binding, this);
    m_grid->setGeometry(gridGeometry());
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
    const qreal inset = selectionRingWidth / 2;
    painter.setPen(QPen(palette().color(QPalette::Highlight), selectionRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
}

void TableAttachmentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_grid)
        m_grid->setGeometry(gridGeometry());
}

void TableAttachmentView::mousePressEvent(QMouseEvent *)
{
    Q_EMIT selectRequested();
}

void TableAttachmentView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        Q_EMIT deleteCellsRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
