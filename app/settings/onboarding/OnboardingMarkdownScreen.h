#pragma once

#include "app/settings/onboarding/OnboardingPage.h"
#include "app/settings/onboarding/TypewriterLabel.h"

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

    TypewriterLabel *title() const { return m_title; }
    QLabel *subtitle() const { return m_subtitle; }
    QLabel *description() const { return m_description; }
    QWidget *card() const { return m_card; }
    /// The line between the column headings and the rows.
    QWidget *divider() const { return m_divider; }
    QList<QLabel *> typed() const { return m_typed; }
    QList<QLabel *> results() const { return m_results; }

private:
    /// Types row `index`, then shows its result and starts the next row.
    void typeRow(qsizetype index, std::chrono::milliseconds startDelay);

    TypewriterLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_description;
    QWidget *m_card;
    QWidget *m_divider = nullptr;
    QList<QLabel *> m_typed;
    QList<QLabel *> m_results;
};
