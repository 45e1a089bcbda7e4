/*
 * Builds a strip from a drawn eye and a caption, both sized from one scaled-down font. The eye is
 * rendered once, in the constructor, at the pixel ratio the widget has then; painting only fills
 * the background, over which the child labels draw themselves.
 */
#include "app/window/ReadOnlyBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
const int horizontalPadding = 12;
const int verticalPadding = 8;
/// The caption font's size relative to the body font's.
const qreal captionScale = 10.0 / 13.0;

/// An open eye drawn in white, as tall as the caption text.
QPixmap eyeImage(int height, qreal pixelRatio)
{
    const QSizeF size(height * 1.5, height);
    QPixmap pixmap((size * pixelRatio).toSize());
    // Set before painting, so the drawing below works in logical units: a height of 16 at ratio 2
    // gives 48 by 32 pixels, drawn on as 24 by 16.
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.2));
    const QRectF bounds = QRectF(QPointF(), size).adjusted(1, 2, -1, -2);
    QPainterPath outline;
    outline.moveTo(bounds.left(), bounds.center().y());
    // A quadratic curve reaches halfway to its control point, so a control point half a height
    // above the top makes the lid just touch the top. The lower lid mirrors it.
    outline.quadTo(bounds.center().x(), bounds.top() - bounds.height() / 2, bounds.right(), bounds.center().y());
    outline.quadTo(bounds.center().x(), bounds.bottom() + bounds.height() / 2, bounds.left(), bounds.center().y());
    painter.drawPath(outline);
    painter.setBrush(Qt::white);
    const qreal pupil = bounds.height() * 0.3;
    painter.drawEllipse(bounds.center(), pupil, pupil);
    return pixmap;
}
} // namespace

ReadOnlyBanner::ReadOnlyBanner(QWidget *parent) : QWidget(parent)
{
    // Clicks pass through the strip and its labels to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    QFont caption = font();
    // A body font of 13 points gives a caption of 10.
    caption.setPointSizeF(caption.pointSizeF() * captionScale);
    caption.setWeight(QFont::Medium);

    auto *label = new QLabel(text, this);
    label->setFont(caption);
    QPalette white = label->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(white);

    auto *eye = new QLabel(this);
    eye->setPixmap(eyeImage(QFontMetrics(caption).height(), devicePixelRatioF()));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    row->addWidget(eye);
    row->addWidget(label);
    row->addStretch();
}

void ReadOnlyBanner::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), background);
}
