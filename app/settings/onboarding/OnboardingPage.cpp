#include "app/settings/onboarding/OnboardingPage.h"

#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/TypewriterSteps.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

#include <algorithm>

namespace {
constexpr std::chrono::milliseconds fadeDuration{300};

/// A blank keeps an empty typing label one line high.
QString shownOrBlank(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

QGraphicsOpacityEffect *opacityOf(QWidget *element)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(element->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(element);
        element->setGraphicsEffect(effect);
    }
    return effect;
}
} // namespace

OnboardingPage::OnboardingPage(OnboardingOptions options, QWidget *parent)
    : QWidget(parent), m_options(options), m_timeline(new OnboardingTimeline(options.manualTime, this))
{
}

bool OnboardingPage::isShown(const QWidget *element)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(element->graphicsEffect());
    return !effect || effect->opacity() > 0;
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

void OnboardingPage::conceal(QWidget *element)
{
    opacityOf(element)->setOpacity(0);
}

void OnboardingPage::reveal(QWidget *element, std::chrono::milliseconds delay)
{
    QGraphicsOpacityEffect *effect = opacityOf(element);
    if (m_options.reduceMotion) {
        effect->setOpacity(1);
        return;
    }
    m_timeline->schedule(delay, [effect] {
        if (effect->opacity() > 0)
            return;
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(int(fadeDuration.count()));
        fade->setStartValue(0.01);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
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
