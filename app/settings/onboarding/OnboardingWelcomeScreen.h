#pragma once

#include "app/settings/onboarding/OnboardingPage.h"

class QLabel;

/// The first onboarding page: the application's icon, its name and claim typing themselves, and a subtitle.
class OnboardingWelcomeScreen : public OnboardingPage
{
    Q_OBJECT

public:
    explicit OnboardingWelcomeScreen(OnboardingOptions options, QWidget *parent = nullptr);

    void appear() override;

    QWidget *icon() const { return m_icon; }
    QLabel *name() const { return m_name; }
    QLabel *claim() const { return m_claim; }
    QLabel *subtitle() const { return m_subtitle; }

private:
    QWidget *m_icon;
    QLabel *m_name;
    QLabel *m_claim;
    QLabel *m_subtitle;
};
