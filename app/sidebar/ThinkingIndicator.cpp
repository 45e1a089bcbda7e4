/*
 * Paints the capsule with its three dots and status word, and animates it by repainting on a
 * timer. The clock is started by the first state that is not idle, and its validity is the flag
 * for pulsing. Each paint computes the phases from the elapsed time, so late or skipped frames do
 * not slow the swing. The timer only asks for repaints and is stopped while the widget is hidden.
 */
#include "app/sidebar/ThinkingIndicator.h"

#include "Components/KorvexAnimation.h"
#include "Components/KorvexTokens.h"
#include "app/sidebar/SidebarStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {
constexpr int frameMilliseconds = 33;
constexpr qreal dotSize = 6;
constexpr qreal dotSpacing = 6;
constexpr qreal horizontalPadding = 16;
constexpr qreal verticalPadding = 10;
constexpr qreal spacing = 8;
} // namespace

ThinkingIndicator::ThinkingIndicator(const AgentWorkingState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_frames(new QTimer(this))
{
    setFont(SidebarStyle::caption());
    m_frames->setInterval(frameMilliseconds);
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    startAnimations();
}

void ThinkingIndicator::setState(const AgentWorkingState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    startAnimations();
    // The size policy is fixed and the size hint depends on the word, so the layout must ask for
    // it again.
    updateGeometry();
    update();
}

WorkingStatus ThinkingIndicator::status() const
{
    return WorkingStatus::of(m_state, palette());
}

bool ThinkingIndicator::isPulsing() const
{
    return m_clock.isValid();
}

void ThinkingIndicator::startAnimations()
{
    // Once started the phases keep swinging, whatever the later states.
    if (m_state.kind == AgentWorkingState::Kind::idle || m_clock.isValid())
        return;
    m_clock.start();
    // In the constructor the widget is not yet visible; showEvent starts the timer then.
    if (isVisible())
        m_frames->start();
}

double ThinkingIndicator::phaseAt(double elapsedSeconds, double durationSeconds, double delaySeconds)
{
    const double running = elapsedSeconds - delaySeconds;
    if (running <= 0)
        return 0;
    const double runs = running / durationSeconds;
    const double whole = std::floor(runs);
    const double within = runs - whole;
    const double progress = KorvexAnimation::easeInOut(durationSeconds).progressAt(within * durationSeconds);
    // Even runs go forward and odd ones back. With duration 0.6, delay 0.2 and 1.1 s elapsed, 0.9
    // / 0.6 = 1.5 runs: the second run is half way through and returns 1 - progress.
    return std::fmod(whole, 2.0) == 0 ? progress : 1 - progress;
}

QSize ThinkingIndicator::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(status().text);
    // The dots alone take 32 + 18 + 12 = 62; a word 40 wide adds 8 + 40, which makes 110.
    const qreal width = horizontalPadding * 2 + dotSize * 3 + dotSpacing * 2 + (textWidth > 0 ? spacing + textWidth : 0);
    const qreal height = verticalPadding * 2 + std::max<qreal>(fontMetrics().height(), dotSize);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ThinkingIndicator::paintEvent(QPaintEvent *)
{
    const WorkingStatus look = status();
    const double elapsed = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
    const double breathing = m_clock.isValid() ? phaseAt(elapsed, breathingSeconds) : 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the glow, whose pen is up to 5 wide and so reaches 2.5 beyond the
    // shape.
    const QRectF capsule = QRectF(rect()).adjusted(4, 4, -4, -4);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, korvexTint(korvexIsDark(palette()), 0.08, 0.04));
    QColor outline = look.outline;
    // A transparent outline must skip this block, since setting the alpha would make it visible.
    if (outline.alpha() > 0) {
        QColor glow = outline;
        glow.setAlphaF(0.15 + 0.1 * breathing);
        painter.setPen(QPen(glow, 3 + 2 * breathing));
        painter.drawPath(shape);
        outline.setAlphaF(0.3 + 0.2 * breathing);
    }
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);

    // The capsule starts 4 inside the widget, so taking 4 off keeps the padding measured from the
    // widget's edge, as in sizeHint.
    qreal x = capsule.left() + horizontalPadding - 4;
    const qreal centreY = capsule.center().y();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const double phase = m_clock.isValid() ? phaseAt(elapsed, dotSeconds, dotDelaySeconds * i) : 0;
        QColor dot = look.dots;
        dot.setAlphaF(0.6 + 0.4 * phase);
        painter.setBrush(dot);
        // The radius goes from 3 to 4.2 around a fixed centre; centres are 12 apart, so swollen
        // dots do not touch.
        const qreal radius = dotSize / 2 * (1 + 0.4 * phase);
        painter.drawEllipse(QPointF(x + dotSize / 2, centreY), radius, radius);
        x += dotSize + dotSpacing;
    }
    if (!look.text.isEmpty()) {
        painter.setPen(SidebarStyle::secondary(*this));
        // After the loop x is one dot gap past the last dot; that gap is replaced by the text
        // spacing, so the word starts at 54.
        painter.drawText(QRectF(x - dotSpacing + spacing, capsule.top(), capsule.right() - x, capsule.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, look.text);
    }
}

void ThinkingIndicator::showEvent(QShowEvent *event)
{
    if (m_clock.isValid())
        m_frames->start();
    QWidget::showEvent(event);
}

void ThinkingIndicator::hideEvent(QHideEvent *event)
{
    // The clock runs on, so the phases are where they would have been when the widget shows again.
    m_frames->stop();
    QWidget::hideEvent(event);
}
