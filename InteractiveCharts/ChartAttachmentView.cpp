/*
 * Draws a chart card, turns mouse and key input on it into signals, and hosts the panel that edits
 * its model. The model, series and tables are held as copies, from which buildDrawing() makes a
 * fresh ChartContainerView. Edits from the panel go into m_chartModel and out through
 * chartModelChanged, while the drawing waits until update() is called. Selecting and deleting are
 * requests too: the ring changes when setSelected() is called. The panel's popup is placed in
 * three steps: an edge is chosen, the position at that edge is taken, and the result is pulled
 * into the visible area.
 */
#include "InteractiveCharts/ChartAttachmentView.h"

#include "InteractiveCharts/ChartContainerView.h"
#include "InteractiveCharts/ChartCustomizationView.h"
#include "platform/DestructiveCommand.h"

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr qreal shadowBlurRadius = 12;
constexpr QPointF shadowOffset(0, 2);
constexpr qreal shadowOpacity = 0.1;
} // namespace

ChartAttachmentView::ChartAttachmentView(ChartAttachmentModel chartModel, QList<ChartSeries> chartData,
                                         QList<TableAttachmentModel> availableTables, QWidget *parent)
    : QWidget(parent)
    , m_chartModel(std::move(chartModel))
    , m_chartData(std::move(chartData))
    , m_availableTables(std::move(availableTables))
{
    // The size comes before buildDrawing(), which reads rect(): 400 by 300 less 4 on each side
    // gives a drawing of 392 by 292 at (4, 4).
    setGeometry(QRect(QPoint(0, 0), viewSize));
    setFocusPolicy(Qt::NoFocus);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowBlurRadius);
    shadow->setOffset(shadowOffset);
    QColor shadowColor(Qt::black);
    shadowColor.setAlphaF(shadowOpacity);
    shadow->setColor(shadowColor);
    setGraphicsEffect(shadow);
    buildDrawing();
}

void ChartAttachmentView::setSelected(bool selected)
{
    const bool changed = m_selected != selected;
    m_selected = selected;
    setFocusPolicy(selected ? Qt::ClickFocus : Qt::NoFocus);
    update();
    // A NoFocus policy does not take away focus already held, hence clearFocus(). Asking the
    // window for its focus widget also finds the view while that window is inactive, when
    // hasFocus() would be false.
    if (!selected && window()->focusWidget() == this)
        clearFocus();
    if (changed)
        Q_EMIT selectedChanged(selected);
}

void ChartAttachmentView::update(const ChartAttachmentModel &chartModel, const QList<ChartSeries> &chartData,
                                 const QList<TableAttachmentModel> &availableTables)
{
    m_chartModel = chartModel;
    m_chartData = chartData;
    m_availableTables = availableTables;
    buildDrawing();
    resize(viewSize);
    // buildDrawing() measured the card before resize(), and a hidden widget gets its resize event
    // only when it is shown, so the drawing is fitted again here.
    m_hostingView->setGeometry(drawingRect());
}

void ChartAttachmentView::buildDrawing()
{
    delete m_hostingView;
    m_hostingView = new ChartContainerView(m_chartModel, m_chartData, this);
    // The drawing takes no input: clicks, menus and the wheel are the card's.
    m_hostingView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hostingView->setGeometry(drawingRect());
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_hostingView->show();
}

QRect ChartAttachmentView::drawingRect() const
{
    return rect().adjusted(borderInset, borderInset, -borderInset, -borderInset);
}

// ---- Menu and panel ----

QMenu *ChartAttachmentView::buildContextMenu()
{
    auto *menu = new QMenu(this);
    menu->addAction(customizeItem, this, &ChartAttachmentView::showCustomization);
    menu->addSeparator();
    DestructiveCommand::mark(menu->addAction(deleteItem, this, &ChartAttachmentView::deleteChart));
    return menu;
}

void ChartAttachmentView::showContextMenu(const QPoint &globalPosition)
{
    QMenu *menu = buildContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void ChartAttachmentView::deleteChart()
{
    Q_EMIT deleteRequested();
}

void ChartAttachmentView::showCustomization()
{
    // A popup closes by itself when the user clicks anywhere else.
    auto *popover = new QWidget(this, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto *panel = new ChartCustomizationView(m_chartModel, m_availableTables, popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    popover->setFixedSize(popoverSize);
    // The model is stored before the signal goes out, so a listener that reads chartModel() gets
    // the new one. The connection is made before show() because the panel can write a model on its
    // first show event.
    connect(panel, &ChartCustomizationView::modelWritten, this, [this](const ChartAttachmentModel &model) {
        m_chartModel = model;
        Q_EMIT chartModelChanged(model);
    });
    connect(panel, &ChartCustomizationView::dismissRequested, popover, &QWidget::close);

    // The panel stays inside the window (and the part of it on the screen), so that none of it is cut off.
    QRect visibleArea(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    if (QScreen *screen = window()->screen() ? window()->screen() : QGuiApplication::primaryScreen())
        visibleArea = visibleArea.intersected(screen->availableGeometry());
    const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
    const QPoint beside = popoverPosition(preferredPopoverEdge(visibleArea, onScreen), onScreen);
    popover->move(keptInside(beside, visibleArea));
    popover->show();
}

ChartAttachmentView::PopoverEdge
ChartAttachmentView::preferredPopoverEdge(const std::optional<QRect> &visibleScreenArea, const QRect &viewOnScreen)
{
    if (!visibleScreenArea)
        return PopoverEdge::above;
    const QRect &visible = *visibleScreenArea;
    // Edges as coordinates past the last pixel, so that widths subtract exactly.
    const int roomRight = (visible.x() + visible.width()) - (viewOnScreen.x() + viewOnScreen.width());
    const int roomLeft = viewOnScreen.x() - visible.x();
    const int roomBelow = (visible.y() + visible.height()) - (viewOnScreen.y() + viewOnScreen.height());
    // With a visible area from x = 0 to 1200 and a card 400 wide at x = 500, the room is 1200 -
    // 900 = 300, just enough for the panel. At x = 501 it is 299 and the left side is tried.
    if (roomRight >= popoverSize.width())
        return PopoverEdge::right;
    if (roomLeft >= popoverSize.width())
        return PopoverEdge::left;
    if (roomBelow >= popoverSize.height())
        return PopoverEdge::below;
    return PopoverEdge::above;
}

QPoint ChartAttachmentView::popoverPosition(PopoverEdge edge, const QRect &viewOnScreen)
{
    // The panel is taller than the card, so (300 - 450) / 2 = -75 puts its top 75 above the
    // card's. Across, (400 - 300) / 2 = 50 moves it in from the card's left.
    const int centredTop = viewOnScreen.y() + (viewOnScreen.height() - popoverSize.height()) / 2;
    const int centredLeft = viewOnScreen.x() + (viewOnScreen.width() - popoverSize.width()) / 2;
    switch (edge) {
    case PopoverEdge::right:
        return QPoint(viewOnScreen.x() + viewOnScreen.width(), centredTop);
    case PopoverEdge::left:
        return QPoint(viewOnScreen.x() - popoverSize.width(), centredTop);
    case PopoverEdge::below:
        return QPoint(centredLeft, viewOnScreen.y() + viewOnScreen.height());
    case PopoverEdge::above:
        return QPoint(centredLeft, viewOnScreen.y() - popoverSize.height());
    }
    return viewOnScreen.topLeft();
}

QPoint ChartAttachmentView::keptInside(const QPoint &position, const QRect &area)
{
    const int right = area.x() + area.width() - popoverSize.width();
    const int bottom = area.y() + area.height() - popoverSize.height();
    // min runs before max so that the left and top edges win: for an area 200 wide at x = 100,
    // right is 0, and a position of 150 becomes 0, then 100. std::clamp would not do, as its
    // bounds must not cross.
    return QPoint(std::max(area.x(), std::min(position.x(), right)), std::max(area.y(), std::min(position.y(), bottom)));
}

// ---- Events ----

void ChartAttachmentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
    if (!m_selected)
        return;
    painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(ringInset, ringInset, -ringInset, -ringInset), cornerRadius,
                            cornerRadius);
}

void ChartAttachmentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the drawing, so it is fitted by hand.
    if (m_hostingView)
        m_hostingView->setGeometry(drawingRect());
}

void ChartAttachmentView::mousePressEvent(QMouseEvent *event)
{
    // The click stays here: the text below neither sees it nor starts a drag.
    event->accept();
    if (event->button() == Qt::LeftButton)
        Q_EMIT selectRequested();
}

void ChartAttachmentView::mouseMoveEvent(QMouseEvent *event)
{
    // An ignored mouse event would travel on to the parent widget.
    event->accept();
}

void ChartAttachmentView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void ChartAttachmentView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    showContextMenu(event->globalPos());
}

void ChartAttachmentView::keyPressEvent(QKeyEvent *event)
{
    if (m_selected && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        event->accept();
        Q_EMIT deleteRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
