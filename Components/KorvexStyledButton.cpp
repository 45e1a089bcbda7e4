/*
 * Draws a button whose label is a centred row of progress indicator, icon and text, and animates
 * its press and its indicator. The base class tracks clicks and the down state; after input events
 * that state becomes the target of the press transition, whose value feeds the look used in
 * painting. A timer turns the indicator, but only while it is shown on a visible button. Layout
 * and size hint share one label width, so a part added to one has to be added to the other.
 */
#include "Components/KorvexStyledButton.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"

#include <QEvent>
#include <QInputEvent>
#include <QPainter>
#include <QTimer>

namespace {
/// Room at the ends of the label when the button is laid out at its own size.
constexpr int horizontalPadding = 16;
// Milliseconds between ticks: 12 steps of 30 degrees make a full turn in 600 ms.
constexpr int spinInterval = 50;
/// The progress indicator turns this many degrees every tick and shows an arc
/// this many degrees long.
constexpr int spinStep = 30;
constexpr int progressArc = 90;
constexpr qreal progressLineWidth = 2;
} // namespace

KorvexStyledButton::KorvexStyledButton(const QString &text, KorvexButtonVariant variant, int labelHeight,
                                       QWidget *parent)
    : QAbstractButton(parent)
    , m_variant(variant)
    , m_labelHeight(labelHeight)
    , m_press(new KorvexTransition(korvexSnappySpring(), 0, this))
    , m_spin(new QTimer(this))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spin->setInterval(spinInterval);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // The remainder keeps the angle in 0 to 359, however long the indicator runs.
        m_progressAngle = (m_progressAngle + spinStep) % 360;
        update();
    });
    connect(m_press, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
}

void KorvexStyledButton::setShowsProgress(bool shows)
{
    if (shows == m_showsProgress)
        return;
    // The flag is set before the calls below because they read it: the timer depends on it, and
    // the size hint grows by 20 * 0.8 + 8 = 24 when progress is shown. Listeners are told last,
    // when the state is complete.
    m_showsProgress = shows;
    updateSpinning();
    updateGeometry();
    update();
    Q_EMIT showsProgressChanged();
}

KorvexButtonLook KorvexStyledButton::look() const
{
    return korvexButtonLook(m_variant, palette(), isEnabled(), m_press->value());
}

KorvexStyledButton::LabelLayout KorvexStyledButton::labelLayout() const
{
    LabelLayout layout;
    const QRectF bounds = rect();
    // The row starts half its width left of the centre, and each part shown moves x on by its
    // width and the spacing. In a button 300 wide with a 60-wide text and progress, the label is
    // 84 wide: x starts at 108, the indicator ends at 124 and the text runs from 132 to 192. A
    // label wider than the button starts left of its edge.
    qreal x = bounds.center().x() - labelWidth() / 2;
    const qreal middle = bounds.center().y();
    if (m_showsProgress) {
        const qreal size = progressSize * progressScale;
        layout.progress = QRectF(x, middle - size / 2, size, size);
        x += size + labelSpacing;
    }
    if (!icon().isNull()) {
        layout.icon = QRectF(QPointF(x, middle - iconSize().height() / 2.0), iconSize());
        x += iconSize().width() + labelSpacing;
    }
    const QFontMetricsF metrics(font());
    layout.text = QRectF(x, middle - metrics.height() / 2, metrics.horizontalAdvance(text()), metrics.height());
    return layout;
}

QSize KorvexStyledButton::sizeHint() const
{
    // Rounding up keeps a fractional text width from losing its last pixel.
    return {static_cast<int>(std::ceil(labelWidth())) + 2 * horizontalPadding, m_labelHeight};
}

QSize KorvexStyledButton::minimumSizeHint() const
{
    // The zero width lets a layout squeeze the button below the width of its label.
    return {0, m_labelHeight};
}

qreal KorvexStyledButton::labelWidth() const
{
    qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    if (m_showsProgress)
        width += progressSize * progressScale + labelSpacing;
    if (!icon().isNull())
        width += iconSize().width() + labelSpacing;
    return width;
}

void KorvexStyledButton::paintEvent(QPaintEvent *)
{
    const KorvexButtonLook look = this->look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that capsule, indicator, icon and text all fade together.
    painter.setOpacity(look.opacity);
    const QPointF centre = QRectF(rect()).center();
    // Scaling works about the origin, so the centre is moved there and back; otherwise the button
    // would shrink towards its top left corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);

    paintKorvexCapsule(painter, rect(), look);
    const LabelLayout layout = labelLayout();
    if (m_showsProgress)
        paintProgress(painter, layout.progress, look.label);
    if (!icon().isNull())
        icon().paint(&painter, layout.icon.toRect());
    painter.setPen(look.label);
    painter.setFont(font());
    painter.drawText(layout.text, Qt::AlignCenter, text());
}

void KorvexStyledButton::paintProgress(QPainter &painter, const QRectF &rect, const QColor &color) const
{
    QColor faint = color;
    faint.setAlphaF(0.25);
    // The inset leaves room for the stroke: a 16-wide rectangle gives a ring 12 across, and its
    // line reaches 1 further out on each side.
    const QRectF ring = rect.adjusted(progressLineWidth, progressLineWidth, -progressLineWidth, -progressLineWidth);
    painter.setPen(QPen(faint, progressLineWidth));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, progressLineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated angle
    // makes the arc turn clockwise as it grows.
    painter.drawArc(ring, -m_progressAngle * 16, progressArc * 16);
}

bool KorvexStyledButton::event(QEvent *event)
{
    // The base class runs first because it updates the down state that is read below.
    const bool handled = QAbstractButton::event(event);
    // Mouse and keyboard both press the button, and a drag off it lets it up; the
    // press follows the button's down state after each of their events.
    if (dynamic_cast<QInputEvent *>(event) || event->type() == QEvent::FocusOut)
        m_press->setTarget(isDown() ? 1 : 0);
    return handled;
}

void KorvexStyledButton::changeEvent(QEvent *event)
{
    // Colours and fading need only a repaint, while a new font changes the text width and with it
    // the size hint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
    else if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void KorvexStyledButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    updateSpinning();
}

void KorvexStyledButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    updateSpinning();
}

void KorvexStyledButton::updateSpinning()
{
    // Both conditions matter: a hidden button would otherwise keep waking up for nothing. Whatever
    // changes either of them has to call this, as setShowsProgress and the show and hide handlers
    // do. The angle is kept, so the indicator resumes where it stopped.
    if (m_showsProgress && isVisible())
        m_spin->start();
    else
        m_spin->stop();
}
