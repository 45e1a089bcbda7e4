#include "app/settings/onboarding/OnboardingWelcomeScreen.h"

#include "Components/KorvexTransition.h"
#include "app/settings/SettingsMotion.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
/// The glow's white at its bright end, and its reach at the bright end in pixels (half of it when dim).
constexpr qreal brightGlowOpacity = 0.25;
constexpr qreal brightGlowReach = 30;
constexpr int glowRings = 6;
/// The icon's size, and the room around it into which the glow reaches whole.
constexpr int iconSide = 160;
constexpr int glowRoom = int(brightGlowReach) + 2;

/// The application's icon in a rounded square, with a soft white glow behind it as bright as the transition says.
/// The widget holds the glow's whole reach around the icon, so that the glow fades out before its edge.
class WelcomeIcon : public QWidget
{
public:
    explicit WelcomeIcon(const KorvexTransition &glow)
        : m_glow(glow), m_renderer(QStringLiteral(":/onboarding/folivo.svg"))
    {
        setFixedSize(iconSide + 2 * glowRoom, iconSide + 2 * glowRoom);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(glowRoom, glowRoom, iconSide, iconSide);
        const qreal bright = qBound(0.0, m_glow.value(), 1.0);
        const qreal reach = brightGlowReach * (0.5 + 0.5 * bright);
        for (int ring = 0; ring < glowRings; ++ring) {
            // Rings laid over one another: the glow is brightest next to the icon.
            QColor glow(Qt::white);
            glow.setAlphaF(float(brightGlowOpacity * bright / glowRings * 2));
            QPainterPath halo;
            const qreal grow = reach * (ring + 1) / glowRings;
            halo.addRoundedRect(square.adjusted(-grow, -grow, grow, grow), 36 + grow, 36 + grow);
            painter.fillPath(halo, glow);
        }
        QPainterPath clip;
        clip.addRoundedRect(square, 36, 36);
        painter.setClipPath(clip);
        painter.fillPath(clip, QColor(0x1C, 0x1C, 0x1E));
        if (m_renderer.isValid())
            m_renderer.render(&painter, square);
    }

private:
    const KorvexTransition &m_glow;
    QSvgRenderer m_renderer;
};
} // namespace

OnboardingWelcomeScreen::OnboardingWelcomeScreen(OnboardingOptions options, QWidget *parent)
    : OnboardingPage(options, parent)
    , m_glow(new KorvexTransition(SettingsMotion::glowSwell(), 0, this))
    , m_icon(new WelcomeIcon(*m_glow))
    , m_name(titleLabel())
    , m_claim(typedLabel(KorvexTextStyle::title2, QFont::Medium, 0.7))
    , m_subtitle(whiteLabel(tr("Built for how we actually work now"), KorvexTextStyle::title3, QFont::Normal, 0.5))
{
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(48);
    m_name->setFont(nameFont);
    // 32 points between the parts; the glow's room below the icon stands in for that space to the heading.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addSpacing(32 - glowRoom);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(16);
    heading->addWidget(m_name);
    heading->addWidget(m_claim);
    layout->addLayout(heading);
    layout->addSpacing(32);
    m_subtitle->setContentsMargins(32, 0, 32, 0);
    layout->addWidget(m_subtitle);
    layout->addStretch(2);
    conceal(m_icon, Entrance::growing(0.5));
    conceal(m_subtitle, Entrance::rising(20));
    connect(m_glow, &KorvexTransition::valueChanged, m_icon, qOverload<>(&QWidget::update));
    connect(m_glow, &KorvexTransition::valueChanged, this, &OnboardingWelcomeScreen::pulseGlow);
}

void OnboardingWelcomeScreen::appear()
{
    if (reducesMotion())
        m_glow->jumpTo(1);
    else
        m_glow->setTarget(1);
    reveal(m_icon, 300ms);
    typeWords(m_name, QStringLiteral("Folivo"), 600ms, 0ms);
    typeWords(m_claim, QStringLiteral("The word processor, reimagined"), 850ms, 60ms);
    reveal(m_subtitle, 1400ms);
}

void OnboardingWelcomeScreen::pulseGlow()
{
    // Transitions that land at once (tests) would turn forever: the glow then rests at its bright end.
    if (reducesMotion() || KorvexTransition::durationScale() <= 0)
        return;
    if (m_glow->value() == m_glow->target())
        m_glow->setTarget(1 - m_glow->target());
}

qreal OnboardingWelcomeScreen::glow() const
{
    return m_glow->value();
}

bool OnboardingWelcomeScreen::isGlowPulsing() const
{
    return m_glow->isRunning();
}
