/*
 * Hides a page's elements until their turn, brings them in through entrance effects and types
 * texts step by step, queuing the delayed work on the page's own timeline. An element passes
 * through two calls: concealing records its entrance in m_held, and revealing takes that record
 * out, shows the element and plays the entrance. A reveal without a record does nothing. Reduced
 * motion bypasses the timeline for reveals and typing, which then finish inside the call, whereas
 * animate() runs frame by frame under either setting.
 */
#include "app/settings/onboarding/OnboardingPage.h"

#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/TypewriterLabel.h"
#include "app/settings/onboarding/TypewriterSteps.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {
/// A blank keeps an empty typing label one line high.
QString shownOrBlank(const QString &text)
{
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

// The opacity goes into the alpha of the text colour, which leaves the widget's single graphics
// effect free for its entrance.
void setWhite(QWidget *widget, qreal opacity)
{
    QColor white(Qt::white);
    white.setAlphaF(float(opacity));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, white);
    widget->setPalette(palette);
}

void keepPlaceWhileHidden(QWidget *element)
{
    // sizePolicy() returns a copy, so the change counts only once it is set back.
    QSizePolicy policy = element->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    element->setSizePolicy(policy);
}

/// Lets an element still coming in arrive at once.
void arrive(QWidget *element)
{
    // Only an entrance effect is removed; an effect of another kind stays. Qt deletes the effect
    // it takes off, and the widget then draws plainly in its final place.
    if (qobject_cast<EntranceEffect *>(element->graphicsEffect()))
        element->setGraphicsEffect(nullptr);
}
} // namespace

OnboardingPage::OnboardingPage(OnboardingOptions options, QWidget *parent)
    : QWidget(parent), m_options(options), m_timeline(new OnboardingTimeline(options.manualTime, this))
{
}

bool OnboardingPage::isShown(const QWidget *element)
{
    // isHidden() asks about the element itself, so one inside a window not yet on screen can still
    // count as shown.
    return !element->isHidden() && EntranceEffect::isSeen(element);
}

std::optional<Entrance> OnboardingPage::heldEntrance(const QWidget *element) const
{
    const auto held = m_held.constFind(element);
    return held == m_held.cend() ? std::nullopt : std::optional(*held);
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
    // Made without a parent: whoever places the label in a layout or widget gives it its owner.
    // Plain text keeps characters such as < from being read as rich text.
    auto *label = new QLabel(shownOrBlank(text));
    label->setTextFormat(Qt::PlainText);
    label->setFont(korvexFont(style, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setWhite(label, opacity);
    return label;
}

TypewriterLabel *OnboardingPage::typedLabel(KorvexTextStyle style, QFont::Weight weight, qreal opacity)
{
    auto *label = new TypewriterLabel;
    label->setText(shownOrBlank({}));
    label->setFont(korvexFont(style, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    setWhite(label, opacity);
    return label;
}

TypewriterLabel *OnboardingPage::titleLabel()
{
    TypewriterLabel *title = typedLabel(KorvexTextStyle::largeTitle, QFont::Bold, 1.0);
    QFont font = title->font();
    font.setPixelSize(titlePixels);
    title->setFont(font);
    return title;
}

void OnboardingPage::conceal(QWidget *element, const Entrance &entrance)
{
    // With reduced motion nothing moves or grows: the element only waits unseen for its reveal.
    m_held.insert(element, m_options.reduceMotion ? Entrance::fade() : entrance);
    keepPlaceWhileHidden(element);
    element->hide();
}

void OnboardingPage::concealMovingAlways(QWidget *element, const Entrance &entrance)
{
    // The mark outlives this call because reveal() looks it up later, when it decides whether to
    // play the entrance under reduced motion.
    m_movingAlways.insert(element);
    m_held.insert(element, entrance);
    keepPlaceWhileHidden(element);
    element->hide();
}

void OnboardingPage::reveal(QWidget *element, std::chrono::milliseconds delay, const KorvexAnimation &animation)
{
    // The animation is captured by value, since the step may run long after the caller's reference
    // has gone.
    const auto show = [this, element, animation] {
        const auto held = m_held.constFind(element);
        // The record is used up by the first reveal to run, so a second one for the same element
        // ends here and cannot replay the entrance.
        if (held == m_held.cend())
            return;
        // Copied before the erase, which invalidates the iterator it is read through.
        const Entrance entrance = *held;
        m_held.erase(held);
        element->show();
        // With reduced motion an element is in place at once; one that moves whatever the setting moves now.
        if (!m_options.reduceMotion || m_movingAlways.contains(element))
            play(element, entrance, animation);
    };
    if (m_options.reduceMotion)
        show();
    else
        m_timeline->schedule(delay, show);
}

void OnboardingPage::play(QWidget *element, const Entrance &entrance, const KorvexAnimation &animation)
{
    // Clears the way in both directions: a card still fading in when a row inside it starts jumps
    // to its end, and so do parts still coming in when their container starts. The page itself is
    // left out of the walk.
    for (QWidget *above = element->parentWidget(); above && above != this; above = above->parentWidget())
        arrive(above);
    for (QWidget *inside : element->findChildren<QWidget *>())
        arrive(inside);
    EntranceEffect::play(element, entrance, animation);
}

void OnboardingPage::typeWords(TypewriterLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                               std::chrono::milliseconds interval)
{
    if (m_options.reduceMotion) {
        label->showTyped(shownOrBlank(text), false);
        return;
    }
    label->showTyped(shownOrBlank({}), false);
    const QStringList steps = TypewriterSteps::wordSteps(text);
    // last() needs a non-empty list, and a text may give no steps.
    if (!steps.isEmpty())
        label->reserve(steps.last());
    for (qsizetype index = 0; index < steps.size(); ++index) {
        // Step k runs at startDelay + k * interval: from 200 ms at 50 ms apart, three steps run at
        // 200, 250 and 300. Each holds its own copy of the string but a bare pointer to the label,
        // which must therefore outlive the waiting steps.
        m_timeline->schedule(startDelay + index * interval,
                             [label, shown = steps[index]] { label->showTyped(shown, true); });
    }
}

void OnboardingPage::typeCharacters(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                                    std::chrono::milliseconds interval, std::function<void()> done)
{
    if (m_options.reduceMotion) {
        label->setText(shownOrBlank(text));
        // Here done runs before this method returns, so callers must have everything it touches
        // ready beforehand. It is called unchecked and must not be empty.
        done();
        return;
    }
    label->setText(shownOrBlank({}));
    const QStringList steps = TypewriterSteps::characterSteps(text);
    for (qsizetype index = 0; index < steps.size(); ++index)
        m_timeline->schedule(startDelay + index * interval, [label, shown = steps[index]] { label->setText(shown); });
    // Six steps from 100 ms at 50 ms apart end at 100 + 5 * 50 = 350. Without steps the maximum
    // gives 0, and done still runs, at the start delay.
    const std::chrono::milliseconds last = startDelay + std::max<qsizetype>(steps.size() - 1, 0) * interval;
    // Due together with the last character and queued after it, relying on the timeline to keep
    // that order.
    m_timeline->schedule(last, std::move(done));
}

void OnboardingPage::animate(std::chrono::milliseconds delay, const KorvexAnimation &animation,
                             std::function<void(qreal)> apply)
{
    const auto settle = std::chrono::milliseconds(std::lround(animation.settleSeconds() * 1000));
    // All frames are queued at once, with their progress worked out now. For a motion settling in
    // 50 ms they fall at 0, 16, 32 and 48, and the closing step at 50 hands over exactly 1.
    for (std::chrono::milliseconds at{0}; at < settle; at += frameStep) {
        const qreal progress = animation.progressAt(std::chrono::duration<double>(at).count());
        m_timeline->schedule(delay + at, [apply, progress] { apply(progress); });
    }
    m_timeline->schedule(delay + settle, [apply] { apply(1); });
}
