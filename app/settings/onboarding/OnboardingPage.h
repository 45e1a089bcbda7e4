#pragma once

#include "Components/EntranceEffect.h"
#include "Components/KorvexTokens.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class OnboardingTimeline;
class QLabel;
class TypewriterLabel;

/// How the onboarding runs: whether motion is reduced (entrances at their end at once, texts whole, no
/// confetti) and whether its pages' timelines are driven by hand (tests).
struct OnboardingOptions
{
    bool reduceMotion = false;
    bool manualTime = false;
};

/// One page of the onboarding: drawn white on black, its entrance run by its own timeline from the moment the
/// pager shows it. Pages are made anew for every visit, so each visit replays the entrance. An element waiting
/// for its entrance is hidden and keeps its place; one coming in draws through an entrance effect, and never
/// inside another element's (Qt cannot draw one effect inside another).
class OnboardingPage : public QWidget
{
    Q_OBJECT

public:
    /// The titles' size: 32 points, bold.
    static constexpr int titlePixels = 32;
    /// The steps of a motion the page draws itself (the badge's ring and fill, the check mark): one a frame.
    static constexpr std::chrono::milliseconds frameStep{16};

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
    /// Where a hidden element will start its entrance from; none once it is revealed.
    std::optional<Entrance> heldEntrance(const QWidget *element) const;

protected:
    /// A label of white text at the opacity, in the style and weight, lines centred and wrapped.
    static QLabel *whiteLabel(const QString &text, KorvexTextStyle style, QFont::Weight weight, qreal opacity);
    /// An empty label for a text typed word by word, white at the opacity, in the style and weight.
    static TypewriterLabel *typedLabel(KorvexTextStyle style, QFont::Weight weight, qreal opacity);
    /// An empty label for a page's title: 32 points, bold, white.
    static TypewriterLabel *titleLabel();
    /// Hides an element until its entrance without taking it out of the layout.
    void conceal(QWidget *element, const Entrance &entrance = Entrance::fade());
    /// As conceal, for an element whose entrance moves also with reduced motion.
    void concealMovingAlways(QWidget *element, const Entrance &entrance);
    /// Brings an element in after the delay along the animation; with reduced motion it is in place at once.
    void reveal(QWidget *element, std::chrono::milliseconds delay,
                const KorvexAnimation &animation = entranceSpring());
    /// Types the text word by word into the label from the start delay on, one word each interval, each word
    /// easing in; at once and whole when motion is reduced. The label keeps its line height while empty.
    void typeWords(TypewriterLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                   std::chrono::milliseconds interval);
    /// Types the text character by character (as the user sees them), then calls done; at once when motion
    /// is reduced.
    void typeCharacters(QLabel *label, const QString &text, std::chrono::milliseconds startDelay,
                        std::chrono::milliseconds interval, std::function<void()> done);
    /// From the delay on, hands `apply` how far the animation has come, frame by frame on the page's timeline,
    /// ending with exactly 1.
    void animate(std::chrono::milliseconds delay, const KorvexAnimation &animation, std::function<void(qreal)> apply);

private:
    /// Plays the element's entrance; elements around it that are still coming in arrive at once.
    void play(QWidget *element, const Entrance &entrance, const KorvexAnimation &animation);

    OnboardingOptions m_options;
    OnboardingTimeline *m_timeline;
    QHash<const QWidget *, Entrance> m_held;
    QSet<const QWidget *> m_movingAlways;
};
