/*
 * Paints a capsule button by hand and animates it with two transitions: the glow swings between
 * its two ends, while the press runs once towards 1 after a click. Showing the button starts the
 * glow, and each change of either value schedules a repaint. paintEvent reads both values afresh,
 * so the transitions are the only animation state there is.
 */
#include "app/settings/onboarding/StartWritingButton.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "app/settings/SettingsMotion.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal pressedScale = 0.95;
constexpr qreal brightGlowOpacity = 0.2;
constexpr int glowRings = 5;

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}
} // namespace

StartWritingButton::StartWritingButton(const QString &title, bool reduceMotion, QWidget *parent)
    : QAbstractButton(parent)
    , m_reduceMotion(reduceMotion)
    , m_press(new KorvexTransition(KorvexAnimation::spring(0.25, 0.85), 0, this))
    , m_glow(new KorvexTransition(SettingsMotion::glowSwell(), 0, this))
{
    setText(title);
    setAccessibleName(title);
    setFont(korvexFont(KorvexTextStyle::title3, QFont::DemiBold));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // The press target is not set back to 0, so a second click changes nothing and the capsule
    // stays small.
    connect(this, &QAbstractButton::clicked, m_press, [this] { m_press->setTarget(1); });
    connect(m_press, &KorvexTransition::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_glow, &KorvexTransition::valueChanged, this, &StartWritingButton::pulse);
}

qreal StartWritingButton::pressScale() const
{
    // At a press value of 0.5 this gives 1 - 0.05 * 0.5 = 0.975. The value is not clamped here, so
    // a spring passing 1 draws slightly below 0.95.
    return 1 - (1 - pressedScale) * m_press->value();
}

const KorvexAnimation &StartWritingButton::pressAnimation() const
{
    return m_press->animation();
}

qreal StartWritingButton::glow() const
{
    return m_glow->value();
}

QSize StartWritingButton::sizeHint() const
{
    // 200 by 56 with 15 on each side makes 230 by 86, which leaves the bright glow room inside the
    // widget.
    return capsuleSize + QSize(2 * glowReach, 2 * glowReach);
}

void StartWritingButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    if (m_reduceMotion)
        m_glow->jumpTo(1);
    else
        m_glow->setTarget(1);
}

void StartWritingButton::pulse()
{
    update();
    // Transitions that land at once (tests) would turn forever: the glow then rests at its bright end.
    if (m_reduceMotion || KorvexTransition::durationScale() <= 0)
        return;
    // A swing is over when value and target are equal; 1 - target then turns 1 into 0 and 0 into
    // 1.
    if (m_glow->value() == m_glow->target())
        m_glow->setTarget(1 - m_glow->target());
}

void StartWritingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Scaling works about the origin, so the centre is moved there and back to make the capsule
    // shrink in place.
    painter.translate(centre);
    painter.scale(pressScale(), pressScale());
    painter.translate(-centre);
    QRectF shape{QPointF(), QSizeF(capsuleSize)};
    shape.moveCenter(centre);
    const qreal bright = qBound(0.0, m_glow->value(), 1.0);
    // Rings laid over one another: the glow is brightest next to the capsule, half as far when dim.
    const qreal reach = glowReach * (0.5 + 0.5 * bright);
    for (int ring = 1; ring <= glowRings; ++ring) {
        QColor glow(Qt::white);
        // At full brightness each ring has alpha 0.2 / 5 * 2 = 0.08; all five overlap next to the
        // capsule and add up to about 0.34.
        glow.setAlphaF(float(brightGlowOpacity * bright / glowRings * 2));
        const qreal grow = reach * ring / glowRings;
        painter.fillPath(capsule(shape.adjusted(-grow, -grow, grow, grow)), glow);
    }
    painter.fillPath(capsule(shape), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter, text());
}
