#include "app/settings/onboarding/OnboardingPage.h"

#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/TypewriterSteps.h"

#include <QLabel>

#include <algorithm>

namespace {
/// A blank keeps an empty typing label one line high.
QString shownOrBlank(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

} // namespace

OnboardingPage::OnboardingPage(OnboardingOptions options, QWidget *parent)
    : QWidget(parent), m_options(options), m_timeline(new OnboardingTimeline(options.manualTime, this))
{
}

bool OnboardingPage::isShown(const QWidget *element)
{
    return EntranceEffect::isSeen(element);
}

KorvexAnimation OnboardingPage::entranceSpring()
{
    return KorvexAnimation::spring(0.35, 0.7);
}

KorvexAnimation OnboardingPage::settleSpring()
{
    return KorvexAnimation::spring(0.3, 1.0);
}

QLabel *OnboardingPage::whiteLabel(const QString &text, KorvexTextStyle style, QFont::Weight weight, qreal opacity)
{
    auto *label = new QLabel(shownOrBlank(text));
    label->setTextFormat(Qt::PlainText);
    label->setFont(korvexFont(style, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QColor white(Qt::white);
    white.setAlphaF(opacity);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, white);
    label->setPalette(palette);
    return label;
}

void OnboardingPage::conceal(QWidget *element, const Entrance &entrance)
{
    // With reduced motion nothing moves or grows: the element only waits unseen for its reveal.
    EntranceEffect::hold(element, m_options.reduceMotion ? Entrance::fade() : entrance);
}

void OnboardingPage::concealMovingAlways(QWidget *element, const Entrance &entrance)
{
    m_movingAlways.insert(element);
    EntranceEffect::hold(element, entrance);
}

void OnboardingPage::reveal(QWidget *element, std::chrono::milliseconds delay, const KorvexAnimation &animation)
{
    const auto play = [element, animation] {
        const auto *held = qobject_cast<const EntranceEffect *>(element->graphicsEffect());
        if (held && held->progress() == 0)
            EntranceEffect::play(element, held->entrance(), animation);
    };
    if (!m_options.reduceMotion) {
        m_timeline->schedule(delay, play);
        return;
    }
    // With reduced motion an element is in place at once; one that moves whatever the setting starts moving now.
    if (m_movingAlways.contains(element))
        play();
    else
        element->setGraphicsEffect(nullptr);
}

void OnboardingPage::typeWords(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                               std::chrono::milliseconds interval)
{
    if (m_options.reduceMotion) {
        label->setText(shownOrBlank(text));
        return;
    }
    label->setText(shownOrBlank({}));
    const QStringList steps = TypewriterSteps::wordSteps(text);
    for (qsizetype index = 0; index < steps.size(); ++index)
        m_timeline->schedule(startDelay + index * interval, [label, shown = steps[index]] { label->setText(shown); });
}

void OnboardingPage::typeCharacters(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                                    std::chrono::milliseconds interval, std::function<void()> done)
{
    if (m_options.reduceMotion) {
        label->setText(shownOrBlank(text));
        done();
        return;
    }
    label->setText(shownOrBlank({}));
    const QStringList steps = TypewriterSteps::characterSteps(text);
    for (qsizetype index = 0; index < steps.size(); ++index)
        m_timeline->schedule(startDelay + index * interval, [label, shown = steps[index]] { label->setText(shown); });
    const std::chrono::milliseconds last = startDelay + std::max<qsizetype>(steps.size() - 1, 0) * interval;
    m_timeline->schedule(last, std::move(done));
}
