#pragma once

#include "app/settings/onboarding/OnboardingPage.h"

#include <QList>

class QLabel;

/// The onboarding page of markdown: a card of four rows, each typing its syntax ("# Heading", "**bold**",
/// "*italic*", "- list item") and then showing the result beside it; each row starts when the one above is done.
class OnboardingMarkdownScreen : public OnboardingPage
{
    Q_OBJECT

public:
    explicit OnboardingMarkdownScreen(OnboardingOptions options, QWidget *parent = nullptr);

    void appear() override;

    QLabel *title() const { return m_title; }
    QWidget *card() const { return m_card; }
    QList<QLabel *> typed() const { return m_typed; }
    QList<QLabel *> results() const { return m_results; }

private:
    /// Types row `index`, then shows its result and starts the next row.
    void typeRow(qsizetype index, std::chrono::milliseconds startDelay);

    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_description;
    QWidget *m_card;
    QList<QLabel *> m_typed;
    QList<QLabel *> m_results;
};
