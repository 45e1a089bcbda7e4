/*
 * Draws one picture block and turns mouse, keyboard and menu input on it into signals. A change of
 * the picture's size goes through setFrame, which derives the widget's rectangle, the spinner's
 * place and the mask from one rectangle; pictureRect and imageFrame give that rectangle back in
 * widget and parent coordinates. A press on a handle stores a start point and a start frame, moves
 * compute new frames from them, and the release clears m_activeHandle. Selecting and deleting are
 * only requested: the selection changes when the receiver calls setSelected.
 */
#include "Images/ImageAttachmentView.h"

#include "Images/LoadingSpinner.h"
#include "platform/DestructiveCommand.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
/// Picture views are images to assistive technology, labelled with the block's description.
QAccessibleInterface *accessibleImage(const QString &className, QObject *object)
{
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String("ImageAttachmentView") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Graphic);
    return nullptr;
}

void installAccessibleImage()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleImage);
        return true;
    }();
    Q_UNUSED(installed);
}

/// The rectangle of the image's size scaled to fit into the bounds, centred there.
QRectF fitted(const QRectF &bounds, const QSizeF &imageSize)
{
    // A 400 x 200 image in a 100 x 100 rectangle becomes 100 x 50 and starts 25 below the top
    // edge; a small image is scaled up in the same way.
    const QSizeF size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}
} // namespace

ImageAttachmentView::ImageAttachmentView(const ImageAttachmentModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_frameSize(model.size)
    , m_loadingIndicator(new LoadingSpinner(this))
{
    installAccessibleImage();
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // setFrame moves the spinner, so m_loadingIndicator has to exist before this call.
    setFrame(QRectF(QPointF(0, 0), model.size));
    updateAppearance();
    updateHitArea();
}

void ImageAttachmentView::setImageModel(const ImageAttachmentModel &model)
{
    m_model = model;
    updateAppearance();
    setFrame(QRectF(imageFrame().topLeft(), model.size));
}

void ImageAttachmentView::setSelected(bool selected)
{
    // An unchanged value emits nothing, so a receiver that answers selectRequested with
    // setSelected(true) on a selected view causes no further signal.
    if (m_selected == selected)
        return;
    m_selected = selected;
    setFocusPolicy(selected ? Qt::ClickFocus : Qt::NoFocus);
    // Changing the policy does not take away focus the view already has.
    if (!selected && hasFocus())
        clearFocus();
    if (!selected)
        unsetCursor();
    updateHitArea();
    update();
    Q_EMIT selectedChanged(selected);
}

void ImageAttachmentView::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading)
        m_loadingIndicator->start();
    else
        m_loadingIndicator->stop();
    update();
    Q_EMIT loadingChanged(loading);
}

void ImageAttachmentView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

QRectF ImageAttachmentView::imageFrame() const
{
    return QRectF(QPointF(pos()) + QPointF(margin, margin), m_frameSize);
}

void ImageAttachmentView::moveImageTo(const QPointF &origin)
{
    move(origin.toPoint() - QPoint(margin, margin));
}

std::optional<ResizeHandle> ImageAttachmentView::handleAt(const QPointF &point) const
{
    if (!m_selected)
        return std::nullopt;
    return ImageResize::handleAt(pictureRect(), point);
}

QMenu *ImageAttachmentView::buildContextMenu()
{
    auto *menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Image Settings...")), &QAction::triggered, this,
            &ImageAttachmentView::showImageSettings);
    menu->addSeparator();
    QAction *deleteAction = menu->addAction(QStringLiteral("Delete Image"));
    DestructiveCommand::mark(deleteAction);
    connect(deleteAction, &QAction::triggered, this, &ImageAttachmentView::deleteImage);
    return menu;
}

void ImageAttachmentView::showImageSettings()
{
    Q_EMIT customizationRequested(m_model);
}

void ImageAttachmentView::deleteImage()
{
    Q_EMIT deleteRequested();
}

QRectF ImageAttachmentView::pictureRect() const
{
    return QRectF(QPointF(margin, margin), m_frameSize);
}

void ImageAttachmentView::setFrame(const QRectF &frame)
{
    m_frameSize = frame.size();
    const QPoint origin = frame.topLeft().toPoint() - QPoint(margin, margin);
    // The size is rounded up so that a fractional picture is not cut off: a width of 120.3 gives
    // 121 plus a margin on each side, while m_frameSize keeps the exact 120.3.
    const QSize size(qCeil(frame.width()) + 2 * margin, qCeil(frame.height()) + 2 * margin);
    setGeometry(QRect(origin, size));
    const QPointF spinnerOrigin = pictureRect().center() - QPointF(LoadingSpinner::side, LoadingSpinner::side) / 2;
    m_loadingIndicator->move(spinnerOrigin.toPoint());
    updateHitArea();
    update();
}

void ImageAttachmentView::updateAppearance()
{
    setAccessibleName(m_model.altText.isEmpty() ? QStringLiteral("Image") : m_model.altText);
    update();
}

// Has to run whenever the selection or the frame changes, since the mask depends on both. Qt
// neither paints the widget outside its mask nor sends it mouse events from there.
void ImageAttachmentView::updateHitArea()
{
    // A selected view answers up to handleHitSize around the picture so that its handles can be grabbed.
    if (m_selected)
        clearMask();
    else
        setMask(QRegion(pictureRect().toAlignedRect()));
}

void ImageAttachmentView::updateCursor(const QPointF &point)
{
    setCursor(handleAt(point) ? Qt::CrossCursor : Qt::ArrowCursor);
}

void ImageAttachmentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (!m_image.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(pictureRect(), m_model.cornerRadius, m_model.cornerRadius);
        // The clip and the opacity must end with the picture; otherwise they would cut the handles
        // to the rounded rectangle and fade the ring while loading.
        painter.save();
        painter.setClipPath(clip);
        painter.setOpacity(m_loading ? 0.5 : 1.0);
        painter.drawImage(fitted(pictureRect(), m_image.size()), m_image);
        painter.restore();
    }
    if (m_selected)
        paintSelection(painter);
}

void ImageAttachmentView::paintSelection(QPainter &painter) const
{
    const QColor accent = palette().color(QPalette::Highlight);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accent, 2));
    // A pen 2 wide is centred on its line, so moving the line in by 1 keeps the ring within the
    // picture's edge.
    painter.drawRect(pictureRect().adjusted(1, 1, -1, -1));
    const QPointF half(ImageResize::handleSize / 2, ImageResize::handleSize / 2);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::white);
    for (const ResizeHandle handle : ImageResize::handles) {
        const QPointF corner = ImageResize::corner(pictureRect(), handle);
        painter.drawEllipse(QRectF(corner - half, corner + half));
    }
}

void ImageAttachmentView::mousePressEvent(QMouseEvent *event)
{
    handlePress(event, 1);
}

void ImageAttachmentView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends this in place of the second press. On an unselected view the first press only
    // requests selection, so this one asks for the settings only if the view was selected in
    // between.
    handlePress(event, 2);
}

void ImageAttachmentView::handlePress(QMouseEvent *event, int clickCount)
{
    // Presses stay with the view: the text below must not move its caret or selection.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return; // the context menu answers the right button
    if (!m_selected) {
        Q_EMIT selectRequested();
        return;
    }
    // Handles are tested before the click count, so a double click on a handle starts a resize and
    // does not ask for the settings.
    if (const std::optional<ResizeHandle> handle = handleAt(event->position())) {
        m_activeHandle = handle;
        m_resizeStartPoint = event->scenePosition();
        // Each move is computed from this fixed frame, so the rounding of the widget's position
        // does not add up over a drag.
        m_resizeStartFrame = imageFrame();
        Q_EMIT resizeStarted();
        return;
    }
    if (clickCount == 2)
        Q_EMIT customizationRequested(m_model);
    else
        Q_EMIT selectRequested();
}

void ImageAttachmentView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_activeHandle) {
        updateCursor(event->position());
        return;
    }
    // Measured in the window: the widget itself moves while a left or top handle is dragged.
    const QPointF delta = event->scenePosition() - m_resizeStartPoint;
    const QRectF frame = ImageResize::resizedFrame(*m_activeHandle, m_resizeStartFrame, delta, m_model.originalSize);
    setFrame(frame);
    // m_model.size stays as it was during the drag: the new size is only reported here, and a
    // later setImageModel applies whatever size its model carries.
    Q_EMIT sizeChanged(frame.size());
}

void ImageAttachmentView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // Read before the reset, so that the release after a plain press does not emit resizeEnded.
    // isResizing is already false when the signal goes out.
    const bool wasResizing = m_activeHandle.has_value();
    m_activeHandle.reset();
    if (wasResizing)
        Q_EMIT resizeEnded();
}

void ImageAttachmentView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    Q_EMIT selectRequested();
    QMenu *menu = buildContextMenu();
    // popup returns at once, so the menu has to outlive this method; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ImageAttachmentView::keyPressEvent(QKeyEvent *event)
{
    if (m_selected && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        event->accept();
        Q_EMIT deleteRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageAttachmentView::focusInEvent(QFocusEvent *event)
{
    // setFocus works whatever the focus policy, so NoFocus alone would not keep the keyboard away
    // from an unselected view.
    if (!m_selected) {
        clearFocus(); // only a selected view takes the keyboard
        return;
    }
    QWidget::focusInEvent(event);
    update();
}

void ImageAttachmentView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
