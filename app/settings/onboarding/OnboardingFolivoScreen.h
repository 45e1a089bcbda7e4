#pragma once

#include "app/settings/onboarding/OnboardingPage.h"
#include "app/settings/onboarding/TypewriterLabel.h"

#include <QList>

class QLabel;

/// The onboarding page of the three AI features: a typing title, a subtitle and three cards coming in one
/// after another; a card grows a little under the pointer.
class OnboardingFolivoScreen : public OnboardingPage
{
    Q_OBJECT

public:
    explicit OnboardingFolivoScreen(OnboardingOptions options, QWidget *parent = nullptr);

    void appear() override;

    TypewriterLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    QList<QWidget *> cards() const { return m_cards; }
    /// How large a card is drawn now against its size at rest: 1, growing to 1.02 under the pointer.
    qreal cardScale(qsizetype index) const;
    /// How many times the card's icon has bounced.
    int iconBounces(qsizetype index) const;

private:
    TypewriterLabel *m_title;
    QLabel *m_subtitle;
    QList<QWidget *> m_cards;
};
