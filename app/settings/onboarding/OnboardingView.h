#pragma once

#include "app/settings/onboarding/OnboardingPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class KorvexTransition;
class LeavingPicture;
class OnboardingTimeline;
class QPushButton;
class QSpacerItem;
class QToolButton;
class UserDefaults;

/// The onboarding pager: four pages on black, one at a time, with progress dots, a back button, "Next" and
/// "Skip". It holds the keyboard focus while shown: the left and right arrows go back and forward and are
/// consumed even when nothing moves. It stores nothing and decides nothing: "Skip" calls onSkip, the last page's
/// "Start Writing" calls onComplete, and whoever shows the pager hides it in answer. A new page fades in while it
/// slides in from the side it comes from, and the old one fades out while it slides away to the other side, both
/// along the page spring; with reduced motion they only fade, along a spring that never overshoots. The new page
/// fades in from the black behind it under a veil, so that the page's own entrance effects are never drawn inside
/// another effect.
class OnboardingView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int totalScreens = 4;
    /// How long "Skip" stays transparent after the pager comes on screen (at once with reduced motion).
    static constexpr std::chrono::milliseconds skipRevealDelay{1000};

    OnboardingView(OnboardingOptions options, std::function<void()> onComplete, std::function<void()> onSkip,
                   QWidget *parent = nullptr);

    /// Reduced motion: the setting "reduceMotion" or FOLIVO_REDUCE_MOTION=1 (Qt has no such setting to read).
    static bool reduceMotionWanted(const UserDefaults &defaults);

    int currentScreen() const { return m_currentScreen; }
    OnboardingPage *currentPage() const { return m_page; }
    void goToNextScreen();
    void goToPreviousScreen();
    /// The pager's own timeline (the reveal of "Skip").
    OnboardingTimeline &timeline() const { return *m_timeline; }
    bool isSkipVisible() const { return m_skipVisible; }
    /// How opaque "Skip" is drawn now; it fades in along a spring of 0.3 s that never overshoots.
    qreal skipOpacity() const;
    const KorvexAnimation &skipAnimation() const;
    /// The picture of the page left last while it leaves; none once it has gone.
    LeavingPicture *leavingPage() const;
    /// The spring of a page change.
    const KorvexAnimation &pageAnimation() const;
    /// How opaque the current page is now (1 once a page change has come to its end).
    qreal pageOpacity() const;
    /// How wide the progress dot of a page is drawn now: 24 for the current page, 8 for the others.
    qreal dotWidth(int index) const;
    /// How strong the progress dot of a page is drawn now: 1 for the current page, 0.6 passed, 0.3 to come.
    qreal dotOpacity(int index) const;
    /// How far the current page is now from its place, in pixels: positive towards the trailing edge.
    int pageOffset() const;
    bool isPageMoving() const;
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *nextButton() const { return m_next; }
    QToolButton *backButton() const { return m_back; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class PageVeil;
    class ProgressDots;

    OnboardingPage *makePage(int index);
    /// Shows the page; direction 1 coming from the trailing edge, -1 from the leading edge, 0 in place at once.
    void showScreen(int index, int direction);
    void showPageMotion();
    void setSkipVisible(bool visible);

    OnboardingOptions m_options;
    std::function<void()> m_onComplete;
    std::function<void()> m_onSkip;
    OnboardingTimeline *m_timeline;
    QWidget *m_pageArea;
    OnboardingPage *m_page = nullptr;
    ProgressDots *m_dots;
    QToolButton *m_back;
    QPushButton *m_next;
    QPushButton *m_skip;
    KorvexTransition *m_pageMotion;
    KorvexTransition *m_skipReveal;
    PageVeil *m_veil = nullptr;
    QPointer<LeavingPicture> m_leavingPage;
    QSpacerItem *m_leadingSpace = nullptr;
    QSpacerItem *m_trailingSpace = nullptr;
    int m_direction = 0;
    int m_currentScreen = 0;
    bool m_skipVisible = false;
    bool m_revealStarted = false;
};
