#pragma once

#include "Components/EntranceEffect.h"
#include "Components/KorvexTokens.h"

#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>

class OnboardingTimeline;
class QLabel;

/// How the onboarding runs: whether motion is reduced (entrances at their end at once, texts whole, no
/// confetti) and whether its pages' timelines are driven by hand (tests).
struct OnboardingOptions
{
    bool reduceMotion = false;
    bool manualTime = false;
};

/// One page of the onboarding: drawn white on black, its entrance run by its own timeline from the moment the
/// pager shows it. Pages are made anew for every visit, so each visit replays the entrance.
class OnboardingPage : public QWidget
{
    Q_OBJECT

public:
    explicit OnboardingPage(OnboardingOptions options, QWidget *parent = nullptr);

    OnboardingTimeline &timeline() const { return *m_timeline; }
    bool reducesMotion() const { return m_options.reduceMotion; }
    /// Starts the entrance; the pager calls it once, when the page is shown.
    virtual void appear() = 0;

    /// The spring most entrances run on: 0.35 s, damping 0.7.
    static KorvexAnimation entranceSpring();
    /// The spring that never overshoots: 0.3 s, damping 1.
    static KorvexAnimation settleSpring();
    /// Whether an element is drawn (opaque) now.
    static bool isShown(const QWidget *element);

protected:
    /// A label of white text at the opacity, in the style and weight, lines centred and wrapped.
    static QLabel *whiteLabel(const QString &text, KorvexTextStyle style, QFont::Weight weight, qreal opacity);
    /// Hides an element at the start of its entrance without taking it out of the layout.
    void conceal(QWidget *element, const Entrance &entrance = Entrance::fade());
    /// As conceal, for an element whose entrance moves also with reduced motion.
    void concealMovingAlways(QWidget *element, const Entrance &entrance);
    /// Brings an element in after the delay along the animation; with reduced motion it is in place at once.
    void reveal(QWidget *element, std::chrono::milliseconds delay,
                const KorvexAnimation &animation = entranceSpring());
    /// Types the text word by word into the label from the start delay on, one word each interval; at once and
    /// whole when motion is reduced. The label keeps its line height while empty.
    void typeWords(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                   std::chrono::milliseconds interval);
    /// Types the text character by character (as the user sees them), then calls done; at once when motion
    /// is reduced.
    void typeCharacters(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                        std::chrono::milliseconds interval, std::function<void()> done);

private:
    OnboardingOptions m_options;
    OnboardingTimeline *m_timeline;
    QSet<const QWidget *> m_movingAlways;
};
