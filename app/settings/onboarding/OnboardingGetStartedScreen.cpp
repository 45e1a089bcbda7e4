/*
 * Runs the closing page as timed steps that write into one small state object, which a single
 * paint routine turns into the picture. The constructor lays the widgets out and conceals the
 * description and the button; appear() then either sets the end state at once, when motion is
 * reduced, or starts the steps with their own delays. Each animation step stores its progress in
 * the badge and asks for a repaint, so painting itself advances nothing. The getters read the same
 * badge fields.
 */
#include "app/settings/onboarding/OnboardingGetStartedScreen.h"

#include "app/settings/onboarding/StartWritingButton.h"

#include "app/settings/onboarding/CheckmarkPath.h"
#include "app/settings/onboarding/OnboardingTimeline.h"

#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

namespace {
constexpr int confettiCount = 25;
// The burst flag and the flight both start here and the fade's delay is counted from it, so
// changing it shifts the whole burst. The disc's fill has its own 1100 ms in appear().
constexpr std::chrono::milliseconds confettiStart{1100};
/// The fade starts this long after the flight.
constexpr std::chrono::milliseconds confettiFadeDelay{300};

struct ConfettiParticle
{
    // In radians, as std::cos and std::sin expect, while rotation is in degrees for
    // QPainter::rotate.
    qreal angle;
    qreal distance;
    qreal size;
    qreal opacity;
    bool isCircle;
    qreal rotation;

    static ConfettiParticle random()
    {
        // bounded() leaves out its upper limit: distance runs from 60 to just under 140, size from
        // 3 to just under 6 and opacity from 0.3 to just under 0.8.
        QRandomGenerator &random = *QRandomGenerator::global();
        const qreal angle = random.bounded(2 * std::numbers::pi);
        const qreal distance = 60 + random.bounded(80.0);
        const qreal size = 3 + random.bounded(3.0);
        const qreal opacity = 0.3 + random.bounded(0.5);
        const bool circle = random.bounded(2) == 0;
        return {angle, distance, size, opacity, circle, random.bounded(360.0)};
    }
};
} // namespace

/// The badge: ring, fill, check mark and confetti, drawn from the page's state.
class OnboardingGetStartedScreen::Badge : public QWidget
{
public:
    Badge()
    {
        setFixedSize(300, 200);
        // Drawn once here rather than while painting, so every repaint shows the same particles
        // moving on.
        for (int index = 0; index < confettiCount; ++index)
            particles.append(ConfettiParticle::random());
    }

    bool circle = false;
    qreal circleScale = 0;
    qreal checkmark = 0;
    bool checkmarkShown = false;
    qreal fill = 0;
    bool drawsConfetti = true;
    bool confettiFired = false;
    /// How far the particles have flown out (and shrunk): 0 resting at the centre, 1 at the flight's end.
    qreal flight = 0;
    /// How far the particles have faded: 0 at their own opacities, 1 gone.
    qreal fade = 0;
    QList<ConfettiParticle> particles;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const QRectF disc(centre - QPointF(50, 50), QSizeF(100, 100));
        if (circle) {
            // A spring progress above 1 takes the ring past the disc's radius of 50 for a moment:
            // 1.04 gives 52.
            const qreal radius = 50 * circleScale;
            painter.setPen(QPen(QColor(255, 255, 255, int(0.8 * 255)), 2.5));
            painter.drawEllipse(centre, radius, radius);
        }
        painter.setPen(Qt::NoPen);
        // Cut to a whole alpha step: the settled fill of 0.1 gives 25, and 0 leaves the disc
        // invisible.
        painter.setBrush(QColor(255, 255, 255, int(fill * 255)));
        painter.drawEllipse(disc);
        if (checkmarkShown) {
            // The brush is cleared because QPainter would otherwise fill the area between the open
            // strokes.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The path is built in a box whose corner is (0, 0), so it is moved to the disc's
            // corner; at size 100 it starts 25 right of and 52 below that corner.
            painter.drawPath(checkmarkPath(checkmark, disc.size()).translated(disc.topLeft()));
        }
        if (drawsConfetti)
            paintConfetti(painter, centre);
    }

private:
    void paintConfetti(QPainter &painter, const QPointF &centre)
    {
        // Each particle flies out along its angle while it shrinks to 30 % about the centre, which shrinks its
        // way out as well.
        const qreal scale = 1 - 0.7 * flight;
        painter.setPen(Qt::NoPen);
        for (const ConfettiParticle &particle : particles) {
            const QPointF offset(std::cos(particle.angle) * particle.distance, std::sin(particle.angle) * particle.distance);
            // With a distance of 100 a particle is 32.5 out at half flight (100 * 0.5 * 0.65) and
            // 30 at the end (100 * 1 * 0.3), so it draws back slightly towards the centre.
            const QPointF at = centre + offset * flight * scale;
            painter.save();
            painter.translate(at);
            painter.scale(scale, scale);
            painter.setBrush(QColor(255, 255, 255, int(particle.opacity * (1 - fade) * 255)));
            if (particle.isCircle) {
                painter.drawEllipse(QPointF(0, 0), particle.size / 2, particle.size / 2);
            } else {
                painter.rotate(particle.rotation);
                painter.drawRoundedRect(QRectF(-particle.size / 2, -particle.size * 0.3, particle.size,
                                               particle.size * 0.6),
                                        1, 1);
            }
            painter.restore();
        }
    }
};

OnboardingGetStartedScreen::OnboardingGetStartedScreen(OnboardingOptions options,
                                                       std::function<void()> onStartWriting, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_onStartWriting(std::move(onStartWriting))
    , m_badge(new Badge)
    , m_title(titleLabel())
    , m_description(whiteLabel(tr("Create your first document and start writing.\nThe AI features will be there "
                                  "when you need them."),
                               KorvexTextStyle::title3, QFont::Normal, 0.6))
    , m_start(new StartWritingButton(tr("Start Writing"), options.reduceMotion))
{
    // appear() starts no burst with reduced motion, and without this the particles would be
    // painted resting at the centre.
    m_badge->drawsConfetti = !options.reduceMotion;
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(32);
    layout->addStretch(1);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(32, 0, 32, 0);
    texts->setSpacing(16);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    layout->addLayout(texts);
    layout->addWidget(m_start, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    // Both start concealed, so each branch of appear() has to reveal them.
    conceal(m_description, Entrance::rising(16));
    conceal(m_start, Entrance::growing(0.8));
    connect(m_start, &QAbstractButton::clicked, this, &OnboardingGetStartedScreen::press);
}

bool OnboardingGetStartedScreen::showsCircle() const
{
    return m_badge->circle;
}

qreal OnboardingGetStartedScreen::checkmarkProgress() const
{
    return m_badge->checkmarkShown ? m_badge->checkmark : 0;
}

qreal OnboardingGetStartedScreen::fillOpacity() const
{
    return m_badge->fill;
}

bool OnboardingGetStartedScreen::confettiFired() const
{
    return m_badge->drawsConfetti && m_badge->confettiFired;
}

qreal OnboardingGetStartedScreen::confettiFlightProgress() const
{
    return m_badge->flight;
}

qreal OnboardingGetStartedScreen::confettiFadeProgress() const
{
    return m_badge->fade;
}

void OnboardingGetStartedScreen::appear()
{
    // The steps below keep this reference, so the badge has to live as long as they can still run.
    Badge &badge = *m_badge;
    if (reducesMotion()) {
        // These are the values the animations settle at, written directly; one update() is enough
        // for all of them.
        badge.circle = true;
        badge.circleScale = 1;
        badge.checkmarkShown = true;
        badge.checkmark = 1;
        badge.fill = 0.1;
        badge.update();
        typeWords(m_title, QStringLiteral("Ready to write"), 0ms, 0ms);
        reveal(m_description, 0ms);
        reveal(m_start, 0ms);
        return;
    }
    OnboardingTimeline &time = timeline();
    // The ring grows from nothing along its spring; it passes its full size a little before it settles.
    time.schedule(200ms, [&badge] { badge.circle = true; });
    animate(200ms, ringSpring(), [&badge](qreal progress) {
        badge.circleScale = progress;
        badge.update();
    });
    time.schedule(500ms, [&badge] { badge.checkmarkShown = true; });
    animate(500ms, checkmarkEase(), [&badge](qreal progress) {
        badge.checkmark = progress;
        badge.update();
    });
    animate(1100ms, fillSpring(), [&badge](qreal progress) {
        badge.fill = 0.1 * progress;
        badge.update();
    });
    burstConfetti();
    typeWords(m_title, QStringLiteral("Ready to write"), 1300ms, 80ms);
    reveal(m_description, 1700ms);
    reveal(m_start, 2000ms);
}

// The flight runs from 1.1 to 1.9 s and the fade from 1.4 to 2.9 s, so they overlap for half a
// second and the particles go on fading where they came to rest.
void OnboardingGetStartedScreen::burstConfetti()
{
    Badge &badge = *m_badge;
    timeline().schedule(confettiStart, [&badge] { badge.confettiFired = true; });
    animate(confettiStart, confettiFlight(), [&badge](qreal progress) {
        badge.flight = progress;
        badge.update();
    });
    animate(confettiStart + confettiFadeDelay, confettiFade(), [&badge](qreal progress) {
        badge.fade = progress;
        badge.update();
    });
}

KorvexAnimation OnboardingGetStartedScreen::confettiFlight()
{
    return KorvexAnimation::easeOut(0.8);
}

KorvexAnimation OnboardingGetStartedScreen::confettiFade()
{
    return KorvexAnimation::easeIn(1.5);
}

KorvexAnimation OnboardingGetStartedScreen::ringSpring()
{
    return KorvexAnimation::spring(0.35, 0.7);
}

KorvexAnimation OnboardingGetStartedScreen::checkmarkEase()
{
    return KorvexAnimation::easeInOut(0.6);
}

KorvexAnimation OnboardingGetStartedScreen::fillSpring()
{
    return KorvexAnimation::spring(0.3, 1.0);
}

qreal OnboardingGetStartedScreen::ringScale() const
{
    return m_badge->circle ? m_badge->circleScale : 0;
}

void OnboardingGetStartedScreen::press()
{
    // Each press schedules its own call.
    timeline().schedule(150ms, [this] {
        // An empty std::function throws when called, so a page made without an action ignores the
        // press.
        if (m_onStartWriting)
            m_onStartWriting();
    });
}
