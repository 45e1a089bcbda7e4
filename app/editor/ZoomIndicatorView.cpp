/*
 * Paints a rounded badge with a percentage and takes it through one life on screen. The first show
 * event starts the growth and the hold timer together, the hold's timeout starts the fade, and the
 * end of the fade reports the dismissal. The animations paint nothing themselves: they write the
 * shared scale and opacity and ask for a repaint, and paintEvent reads both. Being hidden early
 * jumps to the faded state and reports the same dismissal.
 */
#include "app/editor/ZoomIndicatorView.h"

#include <QGraphicsDropShadowEffect>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace {
/// Room around the badge, which holds its shadow.
const int outerMargin = 30;
const int horizontalPadding = 32;
const int verticalPadding = 20;
const qreal cornerRadius = 16;
const qreal fontPointSize = 48;
const qreal shadowBlurRadius = 20;
// The blur of 20 and this drop of 10 add up to 30, the outer margin, so a change to either belongs
// with a change to the margin.
const QPointF shadowOffset(0, 10);
const qreal shadowOpacity = 0.1;
/// How opaque the window-coloured fill is: a thin veil over the text behind.
const qreal fillOpacity = 0.8;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}
} // namespace

ZoomIndicatorView::ZoomIndicatorView(int percentage, QWidget *parent, ZoomIndicatorTiming timing)
    : QWidget(parent)
    , m_percentage(percentage)
    , m_grow(new QVariantAnimation(this))
    , m_fade(new QVariantAnimation(this))
    , m_hold(new QTimer(this))
{
    // Only a display: clicks go through to the editor below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set on the widget rather than on a painter, so that sizeHint and paintEvent measure the text
    // with the same font.
    QFont font = this->font();
    font.setPointSizeF(fontPointSize);
    font.setWeight(QFont::DemiBold);
    setFont(font);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowBlurRadius);
    shadow->setOffset(shadowOffset);
    shadow->setColor(withAlpha(Qt::black, shadowOpacity));
    setGraphicsEffect(shadow);

    // A slight overshoot, as a spring would give.
    QEasingCurve springy(QEasingCurve::OutBack);
    // The scale passes 1.0 briefly: it peaks near 1.007 at two thirds of the growth, then settles
    // back.
    springy.setOvershoot(1.0);
    m_grow->setEasingCurve(springy);
    m_grow->setDuration(timing.growMs);
    m_grow->setStartValue(startScale);
    m_grow->setEndValue(1.0);
    connect(m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });

    m_hold->setSingleShot(true);
    m_hold->setInterval(timing.holdMs);
    connect(m_hold, &QTimer::timeout, this, &ZoomIndicatorView::startFade);

    // The fade animates a progress from 0 to 1, not the opacity, because startFade derives both
    // opacity and scale from it.
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setDuration(timing.fadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::finished, this, &ZoomIndicatorView::dismiss);
}

int ZoomIndicatorView::percentageOf(qreal zoomLevel)
{
    // Rounds to the nearest whole number: 1.15 * 100 comes out just below 115 in floating point,
    // and a plain cast would give 114.
    return static_cast<int>(std::lround(zoomLevel * 100));
}

void ZoomIndicatorView::setPercentage(int percentage)
{
    if (percentage == m_percentage)
        return;
    m_percentage = percentage;
    // The text's width can change with the number, as from 90% to 110%, so layouts must ask for
    // the size hint again.
    updateGeometry();
    update();
    Q_EMIT percentageChanged(percentage);
}

QSize ZoomIndicatorView::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text()) + 2 * (horizontalPadding + outerMargin),
            metrics.height() + 2 * (verticalPadding + outerMargin)};
}

void ZoomIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies with the fill's own alpha: halfway through the fade the fill is drawn at 0.8 *
    // 0.5 = 0.4.
    painter.setOpacity(m_opacity);
    const QPointF centre = QRectF(rect()).center();
    // Moving the centre to the origin, scaling and moving back keeps the badge centred at every
    // scale; scaling alone would pull it towards the top left corner.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.translate(-centre);

    const QFontMetrics metrics = fontMetrics();
    QRectF badge(0, 0, metrics.horizontalAdvance(text()) + 2 * horizontalPadding,
                 metrics.height() + 2 * verticalPadding);
    badge.moveCenter(centre);
    QPainterPath path;
    path.addRoundedRect(badge, cornerRadius, cornerRadius);
    painter.fillPath(path, withAlpha(palette().color(QPalette::Window), fillOpacity));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(badge, Qt::AlignCenter, text());
}

void ZoomIndicatorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timing runs from the first time the badge comes on screen and is never restarted.
    if (m_started)
        return;
    m_started = true;
    m_grow->start();
    m_hold->start();
}

void ZoomIndicatorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen (not a minimised window) cuts the waits short; the badge is dismissed all the same.
    if (!m_started || m_dismissed || event->spontaneous())
        return;
    m_hold->stop();
    m_grow->stop();
    m_fade->stop();
    // The values the fade would have ended on. A badge shown again stays invisible, since
    // showEvent does not start it a second time.
    m_opacity = 0;
    m_scale = fadedScale;
    // Stopping an animation before its end emits no finished, so the dismissal has to be reported
    // from here.
    dismiss();
}

void ZoomIndicatorView::startFade()
{
    // With a hold shorter than the growth both animations would write the scale. Fading from the
    // scale reached avoids a jump: from 1.0, a progress of 0.5 gives opacity 0.5 and scale 0.95.
    m_grow->stop();
    const qreal fromScale = m_scale;
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this, fromScale](const QVariant &value) {
        const qreal progress = value.toReal();
        m_opacity = 1 - progress;
        m_scale = fromScale + (fadedScale - fromScale) * progress;
        update();
    });
    m_fade->start();
}

void ZoomIndicatorView::dismiss()
{
    if (m_dismissed)
        return;
    // Set before the signal, so that a receiver that hides the badge in response does not cause a
    // second one through hideEvent.
    m_dismissed = true;
    Q_EMIT dismissed();
}

QString ZoomIndicatorView::text() const
{
    return QString::number(m_percentage) + u'%';
}
