#pragma once

#include "app/settings/onboarding/OnboardingPage.h"
#include "app/settings/onboarding/TypewriterLabel.h"

class KorvexTransition;
class QLabel;

/// The first onboarding page: the application's icon with a glow that swells and fades every 2 s (steady at its
/// brightest with reduced motion), its name and claim typing themselves, and a subtitle.
class OnboardingWelcomeScreen : public OnboardingPage
{
    Q_OBJECT

public:
    explicit OnboardingWelcomeScreen(OnboardingOptions options, QWidget *parent = nullptr);

    void appear() override;

    QWidget *icon() const { return m_icon; }
    TypewriterLabel *name() const { return m_name; }
    TypewriterLabel *claim() const { return m_claim; }
    QLabel *subtitle() const { return m_subtitle; }
    /// How bright the icon's glow is now: 0 dim, 1 bright.
    qreal glow() const;
    bool isGlowPulsing() const;

private:
    /// Turns the glow back at each end of a swell, so that it pulses while the page is shown.
    void pulseGlow();

    KorvexTransition *m_glow;
    QWidget *m_icon;
    TypewriterLabel *m_name;
    TypewriterLabel *m_claim;
    QLabel *m_subtitle;
};
