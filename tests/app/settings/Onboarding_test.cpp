/*
 * Plays the onboarding pages on a manual timeline and checks what is shown at given moments, how
 * the pager moves between pages, and when the two closures are called. Two clocks matter: steps
 * that a page schedules run when a test advances that page's timeline, while transitions such as
 * the dots, the glow and the easing of typed words follow Qt's animation time and need waitUntil,
 * a scaled duration or a ManualAnimationDriver. Each page has a timeline of its own, so a test
 * moves to a page first and then advances it. Tests that change the shared duration scale restore
 * it through a scope guard, also when an assertion ends them early.
 */
#include "app/settings/onboarding/OnboardingFolivoScreen.h"
#include "app/settings/onboarding/OnboardingGetStartedScreen.h"
#include "app/settings/onboarding/OnboardingMarkdownScreen.h"
#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/OnboardingView.h"
#include "app/settings/onboarding/OnboardingWelcomeScreen.h"
#include "app/settings/onboarding/StartWritingButton.h"
#include "app/settings/onboarding/TypewriterLabel.h"
#include "Components/EntranceEffect.h"
#include "Components/KorvexTransition.h"

#include "support/ManualAnimationDriver.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {
/// A pager on a manual timeline, counting the calls of its two closures.
class OnboardingTest : public ::testing::Test
{
protected:
    // The closures write to this fixture's counters, so a pager must not outlive the test. With
    // manualTime the scheduled steps wait for advance(), which lets a test stop one millisecond
    // before a step.
    std::unique_ptr<OnboardingView> makePager(bool reduceMotion = false)
    {
        return std::make_unique<OnboardingView>(OnboardingOptions{.reduceMotion = reduceMotion, .manualTime = true},
                                                [this] { ++completed; }, [this] { ++skipped; });
    }

    /// Sends the key and tells whether the pager consumed it.
    static bool press(OnboardingView &pager, Qt::Key key)
    {
        // A new event counts as accepted until a handler ignores it, as QWidget does by default
        // with keys it has no use for. The flag left after sending therefore tells whether the
        // pager took the key.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&pager, &event);
        return event.isAccepted();
    }

    // Gives the current page as the type the test expects and records a failure when another page
    // is showing. Call it after the pager has moved, since it looks at the page shown at that
    // moment.
    template <typename Page>
    static Page &page(OnboardingView &pager)
    {
        auto *shown = qobject_cast<Page *>(pager.currentPage());
        EXPECT_TRUE(shown);
        return *shown;
    }

    int completed = 0;
    int skipped = 0;
};

class SkipOnEveryPageTest : public OnboardingTest, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_F(OnboardingTest, TheArrowKeysAreConsumedAlsoWhereNothingMoves)
{
    auto pager = makePager();
    EXPECT_TRUE(press(*pager, Qt::Key_Left));
    EXPECT_EQ(pager->currentScreen(), 0);
    EXPECT_FALSE(pager->backButton()->isEnabled());
    EXPECT_FALSE(press(*pager, Qt::Key_A)) << "other keys go on to other handlers";

    // The loop ends on the last screen, index totalScreens - 1. One more Right is still consumed
    // but changes nothing, and Left from there leads to index 2.
    for (int screen = 1; screen < OnboardingView::totalScreens; ++screen) {
        EXPECT_TRUE(press(*pager, Qt::Key_Right));
        EXPECT_EQ(pager->currentScreen(), screen);
    }
    EXPECT_TRUE(press(*pager, Qt::Key_Right));
    EXPECT_EQ(pager->currentScreen(), OnboardingView::totalScreens - 1);
    EXPECT_TRUE(pager->nextButton()->isHidden());
    EXPECT_EQ(completed, 0) << "moving forward never completes the onboarding";

    EXPECT_TRUE(press(*pager, Qt::Key_Left));
    EXPECT_EQ(pager->currentScreen(), 2);
    EXPECT_TRUE(pager->backButton()->isEnabled());
}

TEST_P(SkipOnEveryPageTest, SkipCallsOnSkipAndNeverOnComplete)
{
    auto pager = makePager();
    // The parameter is the number of moves forward, so 0 skips from the first page and
    // totalScreens - 1 from the last.
    for (int screen = 0; screen < GetParam(); ++screen)
        pager->goToNextScreen();
    pager->skipButton()->click();
    // Ten seconds let steps scheduled on the page come due, so a completion that was merely
    // delayed would be counted too.
    pager->currentPage()->timeline().advance(10s);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(completed, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, SkipOnEveryPageTest, ::testing::Range(0, OnboardingView::totalScreens));

TEST_F(OnboardingTest, SkipFadesInAfterASecondOrAtOnceWithReducedMotion)
{
    auto pager = makePager();
    pager->show();
    EXPECT_FALSE(pager->isSkipVisible());
    // 999 ms and then 1 ms pin the moment to exactly one second: too early fails the first check,
    // too late the second.
    pager->timeline().advance(999ms);
    EXPECT_FALSE(pager->isSkipVisible());
    pager->timeline().advance(1ms);
    EXPECT_TRUE(pager->isSkipVisible());

    auto reduced = makePager(true);
    reduced->show();
    EXPECT_TRUE(reduced->isSkipVisible());
}

// No timeline is advanced before the pages are read, so their texts, icons and cards must be in
// their final state as soon as each page is made.
TEST_F(OnboardingTest, WithReducedMotionEveryPageIsAtItsEndAtOnce)
{
    auto pager = makePager(true);
    auto &welcome = page<OnboardingWelcomeScreen>(*pager);
    EXPECT_TRUE(OnboardingPage::isShown(welcome.icon()));
    EXPECT_EQ(welcome.name()->text(), QStringLiteral("Folivo"));
    EXPECT_EQ(welcome.claim()->text(), QStringLiteral("The word processor, reimagined"));
    EXPECT_TRUE(OnboardingPage::isShown(welcome.subtitle()));

    pager->goToNextScreen();
    auto &features = page<OnboardingFolivoScreen>(*pager);
    EXPECT_EQ(features.title()->text(), QStringLiteral("AI that works with you"));
    for (QWidget *card : features.cards())
        EXPECT_TRUE(OnboardingPage::isShown(card));

    pager->goToNextScreen();
    auto &markdown = page<OnboardingMarkdownScreen>(*pager);
    EXPECT_EQ(markdown.typed().last()->text(), QStringLiteral("- list item"));
    for (QLabel *result : markdown.results())
        EXPECT_TRUE(OnboardingPage::isShown(result));

    pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    EXPECT_TRUE(last.showsCircle());
    EXPECT_EQ(last.checkmarkProgress(), 1.0);
    EXPECT_EQ(last.fillOpacity(), 0.1);
    EXPECT_FALSE(last.confettiFired());
    EXPECT_EQ(last.title()->text(), QStringLiteral("Ready to write"));
    EXPECT_TRUE(OnboardingPage::isShown(last.description()));
    EXPECT_TRUE(OnboardingPage::isShown(last.startButton()));
    // The confetti check is repeated after five seconds, because it would also pass at the start
    // if the confetti were only waiting for its time.
    last.timeline().advance(5s);
    EXPECT_FALSE(last.confettiFired()) << "no confetti with reduced motion";
}

// The advances add up from the moment the page appears: the circle comes at 0.2 s, the checkmark
// is partly drawn at 0.7 s and done at 1.1 s, when the confetti fires and the fill starts, and the
// button shows at 2.0 s. Changing one step shifts the moments of those after it.
TEST_F(OnboardingTest, TheLastPageBuildsItsBadgeOnItsTimelineAndStartWritingCompletes)
{
    auto pager = makePager();
    for (int screen = 0; screen < 3; ++screen)
        pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    OnboardingTimeline &time = last.timeline();

    time.advance(199ms);
    EXPECT_FALSE(last.showsCircle());
    time.advance(1ms);
    EXPECT_TRUE(last.showsCircle());
    time.advance(500ms); // 0.7 s
    EXPECT_GT(last.checkmarkProgress(), 0.0);
    EXPECT_LT(last.checkmarkProgress(), 1.0);
    EXPECT_FALSE(last.confettiFired());
    time.advance(400ms); // 1.1 s
    EXPECT_EQ(last.checkmarkProgress(), 1.0);
    EXPECT_EQ(last.fillOpacity(), 0.0) << "the fill starts along its spring";
    EXPECT_TRUE(last.confettiFired());
    EXPECT_EQ(last.title()->text(), QStringLiteral(" ")) << "an empty title keeps its line";
    time.advance(200ms); // 1.3 s
    EXPECT_EQ(last.title()->text(), QStringLiteral("Ready"));
    // The fill starts at 1.1 s, so 0.2 s have passed here. Its value changes in frames of 16 ms:
    // twelve make 0.192 s, and a thirteenth would fall at 0.208 s, which is still to come. Hence
    // the progress at 0.192, times the final opacity of 0.1.
    EXPECT_NEAR(last.fillOpacity(), 0.1 * OnboardingGetStartedScreen::fillSpring().progressAt(0.192), 1e-9)
        << "the last frame before 1.3 s";
    EXPECT_LT(last.fillOpacity(), 0.1);
    time.advance(699ms);
    EXPECT_EQ(last.fillOpacity(), 0.1);
    EXPECT_FALSE(OnboardingPage::isShown(last.startButton()));
    time.advance(1ms); // 2.0 s
    EXPECT_TRUE(OnboardingPage::isShown(last.startButton()));
    EXPECT_EQ(last.title()->text(), QStringLiteral("Ready to write"));

    // Two presses at the same timeline moment schedule two calls. Neither replaces the other, so
    // both come due together 150 ms later and the count goes from 0 to 2.
    last.startButton()->click();
    last.startButton()->click();
    time.advance(149ms);
    EXPECT_EQ(completed, 0);
    time.advance(1ms);
    EXPECT_EQ(completed, 2) << "each press calls once, 0.15 s after it";
    EXPECT_EQ(skipped, 0);
}

// Row one gets its first character at 1.0 s and one more each 50 ms: "# Heading" has nine, so the
// last comes after eight gaps, at 1.0 + 8 × 0.05 = 1.4 s, together with its result. Row two begins
// at 1.6 s, which is 400 + 199 + 1 ms after row one did.
TEST_F(OnboardingTest, MarkdownRowsTypeOneAfterAnother)
{
    auto pager = makePager();
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &markdown = page<OnboardingMarkdownScreen>(*pager);
    OnboardingTimeline &time = markdown.timeline();
    time.advance(999ms);
    // A row that has not begun holds a single space, not an empty text.
    EXPECT_EQ(markdown.typed()[0]->text(), QStringLiteral(" "));
    time.advance(1ms);
    EXPECT_EQ(markdown.typed()[0]->text(), QStringLiteral("#"));
    time.advance(400ms); // the ninth character at 1.4 s
    EXPECT_EQ(markdown.typed()[0]->text(), QStringLiteral("# Heading"));
    EXPECT_TRUE(OnboardingPage::isShown(markdown.results()[0]));
    EXPECT_FALSE(OnboardingPage::isShown(markdown.results()[1]));
    time.advance(199ms);
    EXPECT_EQ(markdown.typed()[1]->text(), QStringLiteral(" "));
    time.advance(1ms);
    EXPECT_EQ(markdown.typed()[1]->text(), QStringLiteral("*"));
    time.advance(10s);
    EXPECT_EQ(markdown.typed()[3]->text(), QStringLiteral("- list item"));
    EXPECT_TRUE(OnboardingPage::isShown(markdown.results()[3]));
}

TEST_F(OnboardingTest, APageShownAgainStartsFromItsBeginning)
{
    auto pager = makePager();
    pager->goToNextScreen();
    // Brings the page to its end first; without that, the hidden card and blank title after coming
    // back would prove nothing.
    pager->currentPage()->timeline().advance(5s);
    EXPECT_TRUE(OnboardingPage::isShown(page<OnboardingFolivoScreen>(*pager).cards().last()));

    pager->goToNextScreen();
    pager->goToPreviousScreen();
    // The page is looked up anew after the round trip, and its timeline counts from zero again:
    // 150 ms are enough for the first word.
    auto &again = page<OnboardingFolivoScreen>(*pager);
    EXPECT_FALSE(OnboardingPage::isShown(again.cards().first()));
    EXPECT_EQ(again.title()->text(), QStringLiteral(" "));
    again.timeline().advance(150ms);
    EXPECT_EQ(again.title()->text(), QStringLiteral("AI"));
}

TEST(OnboardingTimeline, StepsDueTogetherRunInTheOrderTheyWereScheduled)
{
    OnboardingTimeline timeline(true);
    QStringList ran;
    timeline.schedule(20ms, [&] { ran.append(QStringLiteral("b")); });
    // This step runs at 10 ms and schedules "c" 10 ms later, so due at 20 ms like "b". The delay
    // counts from the step's own time, not from the 19 ms being advanced to, which would give 29.
    // "b" was scheduled earlier and therefore runs first.
    timeline.schedule(10ms, [&] {
        ran.append(QStringLiteral("a"));
        timeline.schedule(10ms, [&] { ran.append(QStringLiteral("c")); });
    });
    timeline.advance(19ms);
    EXPECT_EQ(ran, QStringList{QStringLiteral("a")});
    timeline.advance(1ms);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(timeline.now(), 20ms);
}

namespace {
/// Where an element of the page starts its entrance: how far below its place, how large, or none when it is not
/// waiting for one.
std::optional<std::pair<qreal, qreal>> heldStart(const OnboardingPage &page, const QWidget *element)
{
    const std::optional<Entrance> held = page.heldEntrance(element);
    if (!held)
        return std::nullopt;
    // Reduces the entrance to its downward shift and its scale; a sideways shift does not show
    // here. {20, 0.95} reads as 20 below its place at 95 percent of its size, and {0, 1} would be
    // in place already.
    return std::pair{held->shift.y(), held->scale};
}

/// The animation an element is coming in along now; none when it is not on its way.
std::optional<KorvexAnimation> entranceAnimation(const QWidget *element)
{
    // Reads the animation off the widget's graphics effect. Without an effect, or with one of
    // another kind, the cast gives null and the result is empty.
    const auto *effect = qobject_cast<const EntranceEffect *>(element->graphicsEffect());
    return effect ? std::optional(effect->animation()) : std::nullopt;
}
} // namespace

// The pages are read without advancing their timelines, while the elements are still held at their
// start. After the first entrance steps had run, heldStart would no longer answer for them.
TEST_F(OnboardingTest, ElementsRiseAndGrowIntoPlace)
{
    auto pager = makePager();
    auto &welcome = page<OnboardingWelcomeScreen>(*pager);
    EXPECT_EQ(heldStart(welcome, welcome.icon()), (std::pair<qreal, qreal>{0, 0.5}))
        << "the icon grows from half its size";
    EXPECT_EQ(heldStart(welcome, welcome.subtitle()), (std::pair<qreal, qreal>{20, 1}));
    pager->goToNextScreen();
    auto &features = page<OnboardingFolivoScreen>(*pager);
    EXPECT_EQ(heldStart(features, features.cards().first()), (std::pair<qreal, qreal>{20, 0.95}));
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    EXPECT_EQ(heldStart(last, last.description()), (std::pair<qreal, qreal>{16, 1}));
    EXPECT_EQ(heldStart(last, last.startButton()), (std::pair<qreal, qreal>{0, 0.8}));

    auto reduced = makePager(true);
    auto &reducedWelcome = page<OnboardingWelcomeScreen>(*reduced);
    EXPECT_EQ(heldStart(reducedWelcome, reducedWelcome.icon()), std::nullopt) << "in place at once";
}

TEST_F(OnboardingTest, EachElementComesInAlongItsOwnSpring)
{
    auto pager = makePager();
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &markdown = page<OnboardingMarkdownScreen>(*pager);
    // The advances add up to 0.45, 0.6, 0.9 and 1.4 s, and each stop looks at the element that has
    // just started to come in. The subtitle uses entranceSpring; the description, the card and the
    // row's result use settleSpring.
    markdown.timeline().advance(450ms);
    EXPECT_EQ(entranceAnimation(markdown.subtitle()), OnboardingPage::entranceSpring());
    EXPECT_FALSE(OnboardingPage::isShown(markdown.description())) << "the description waits until 0.6 s";
    markdown.timeline().advance(150ms);
    EXPECT_EQ(entranceAnimation(markdown.description()), OnboardingPage::settleSpring());
    markdown.timeline().advance(300ms);
    EXPECT_EQ(entranceAnimation(markdown.card()), OnboardingPage::settleSpring());
    markdown.timeline().advance(500ms); // row 1 typed at 1.4 s
    EXPECT_EQ(entranceAnimation(markdown.results().first()), OnboardingPage::settleSpring());
    EXPECT_FALSE(markdown.card()->graphicsEffect()) << "no effect is drawn inside another: the card has arrived";
}

TEST_F(OnboardingTest, TheFeatureIconsBounceOneAfterAnother)
{
    auto pager = makePager();
    pager->goToNextScreen();
    auto &features = page<OnboardingFolivoScreen>(*pager);
    // The first icon bounces at 1.05 s. By 1.35 s the second and third have bounced as well, each
    // counted once.
    features.timeline().advance(1049ms);
    EXPECT_EQ(features.iconBounces(0), 0);
    features.timeline().advance(1ms);
    EXPECT_EQ(features.iconBounces(0), 1);
    EXPECT_EQ(features.iconBounces(1), 0);
    features.timeline().advance(300ms);
    EXPECT_EQ(features.iconBounces(1), 1);
    EXPECT_EQ(features.iconBounces(2), 1);

    auto reduced = makePager(true);
    reduced->goToNextScreen();
    page<OnboardingFolivoScreen>(*reduced).timeline().advance(5s);
    EXPECT_EQ(page<OnboardingFolivoScreen>(*reduced).iconBounces(0), 0) << "no bounce with reduced motion";
}

TEST_F(OnboardingTest, TheDotsMoveAlongTheirSpringAlsoWithReducedMotion)
{
    // A tenth of the motion's time keeps the test short.
    KorvexTransition::setDurationScale(0.1);
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    // The current page's dot is 24 wide and the others 8. Right after the move the new dot must
    // still be 8, which shows that the width travels rather than jumps, with reduced motion too.
    for (const bool reduced : {false, true}) {
        auto pager = makePager(reduced);
        EXPECT_EQ(pager->dotWidth(0), 24);
        pager->goToNextScreen();
        EXPECT_EQ(pager->dotWidth(1), 8) << "the long dot starts where it was";
        EXPECT_TRUE(waitUntil([&] { return pager->dotWidth(1) == 24 && pager->dotWidth(0) == 8; }));
    }
}

TEST_F(OnboardingTest, EachDotsWidthAndWhiteFollowTheSpringFrameByFrame)
{
    const KorvexAnimation spring = KorvexAnimation::spring(0.35, 0.7);
    for (const bool reduced : {false, true}) {
        // The driver takes over the time of Qt's animations, so frames come only from advanceBy.
        // It is made before the pager and so outlives it, and each round of the loop gets a fresh
        // one.
        ManualAnimationDriver clock;
        auto pager = makePager(reduced);
        EXPECT_EQ(pager->dotOpacity(0), 1);
        EXPECT_EQ(pager->dotOpacity(1), 0.3);
        pager->goToNextScreen();
        bool passedTheEnd = false;
        // Thirty frames of 16 ms cover 0.48 s, long enough for the spring of 0.35 s to pass its
        // end, which the flag below confirms.
        for (int frame = 1; frame <= 30; ++frame) {
            clock.advanceBy(16);
            const double p = spring.progressAt(frame * 0.016);
            SCOPED_TRACE(frame);
            // Within a few milliseconds of the frame's time: Qt starts a transition a little before the frame.
            EXPECT_NEAR(pager->dotOpacity(0), 1 - 0.4 * p, 0.02) << "the page left dims to the passed white";
            // The spring goes past 1, but an opacity cannot: 0.3 + 0.7p is cut at 1.
            EXPECT_NEAR(pager->dotOpacity(1), std::min(1.0, 0.3 + 0.7 * p), 0.02) << "the new page brightens";
            // Past the end the width turns back instead of growing on. At p = 1.05 the factor is 2
            // - 1.05 = 0.95, so the dot is 8 + 16 × 0.95 = 23.2 wide and stays within 24.
            EXPECT_NEAR(pager->dotWidth(1), 8 + 16 * std::min(p, 2 - p), 0.4);
            EXPECT_EQ(pager->dotOpacity(2), 0.3) << "a page still to come stays as it was";
            passedTheEnd = passedTheEnd || p > 1;
        }
        EXPECT_TRUE(passedTheEnd) << "the spring swings past its end within the frames read";
        // A further second lets the spring settle, so the end values can be compared exactly. 0.6
        // is the opacity of a page already passed, 0.3 that of one still to come.
        clock.advanceBy(1000);
        EXPECT_EQ(pager->dotOpacity(0), 0.6);
        EXPECT_EQ(pager->dotOpacity(1), 1);
    }
}

TEST_F(OnboardingTest, TheConfettiFliesOutEasingOutAndFadesEasingInFromAThirdOfASecond)
{
    auto pager = makePager();
    for (int screen = 0; screen < 3; ++screen)
        pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    OnboardingTimeline &time = last.timeline();
    EXPECT_EQ(OnboardingGetStartedScreen::confettiFlight(), KorvexAnimation::easeOut(0.8));
    EXPECT_EQ(OnboardingGetStartedScreen::confettiFade(), KorvexAnimation::easeIn(1.5));
    time.advance(1100ms);
    EXPECT_TRUE(last.confettiFired());
    // Read frame by frame: the flight moves on every frame, and the fade waits 0.3 s, then creeps before it runs.
    qreal flight = 0;
    // `at` counts from 1.1 s, when the confetti fires, and goes up by one frame at a time, so each
    // value can be compared with the curve at exactly that time.
    for (std::chrono::milliseconds at = OnboardingPage::frameStep; at <= 1800ms; at += OnboardingPage::frameStep) {
        time.advance(OnboardingPage::frameStep);
        const double seconds = std::chrono::duration<double>(at).count();
        SCOPED_TRACE(at.count());
        // The flight lasts 0.8 s. 784 ms is 49 frames of 16 ms, the last one before the end; after
        // it the progress reaches 1 and can no longer be greater than on the frame before.
        if (at <= 784ms) {
            EXPECT_GT(last.confettiFlightProgress(), flight) << "the particles move on each frame";
            EXPECT_NEAR(last.confettiFlightProgress(), KorvexAnimation::easeOut(0.8).progressAt(seconds), 1e-9);
        }
        flight = last.confettiFlightProgress();
        if (at < 300ms)
            EXPECT_EQ(last.confettiFadeProgress(), 0);
        else if (at < 1780ms) {
            // The fade's frames count from its own start.
            const auto fading = (at - 300ms) / OnboardingPage::frameStep * OnboardingPage::frameStep;
            EXPECT_NEAR(last.confettiFadeProgress(),
                        KorvexAnimation::easeIn(1.5).progressAt(std::chrono::duration<double>(fading).count()), 1e-9);
        }
    }
    // The loop stops at its last frame within 1.8 s, which is the fade's 0.3 s wait plus its 1.5
    // s. One more frame takes it past the end, where both values must be exactly 1.
    time.advance(OnboardingPage::frameStep);
    EXPECT_EQ(last.confettiFlightProgress(), 1);
    EXPECT_EQ(last.confettiFadeProgress(), 1) << "gone after 1.8 s";
    EXPECT_LT(KorvexAnimation::easeIn(1.5).progressAt(0.75), 0.4) << "half way through, less than half faded";
}

/// Pixels lit in the first picture that are dark in the second.
static int litOnlyInFirst(const QImage &first, const QImage &second)
{
    int count = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            // The comparison goes one way: pixels lit only in the second picture are the words
            // typed later and do not count. The gap between 60 and 200 leaves out the half-lit
            // pixels at the edges of letters, so small drawing differences do not fail the test.
            if (qGray(first.pixel(x, y)) > 200 && qGray(second.pixel(x, y)) < 60)
                ++count;
        }
    }
    return count;
}

static QImage picture(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    // DrawWindowBackground is left out of the flags, so the widget's own background is not painted
    // and its text stands on the black filled in above.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(OnboardingTest, TypedWordsStandWhereTheWholeTextWillHaveThem)
{
    // With no time for transitions, a word is fully drawn the moment it is typed. A word still
    // easing in would be too faint for litOnlyInFirst to count, and the test would pass without
    // checking anything.
    KorvexTransition::setDurationScale(0);
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    auto pager = makePager();
    pager->resize(400, 640); // narrow enough that the second page's title takes two lines
    pager->show();
    auto &welcome = page<OnboardingWelcomeScreen>(*pager);
    welcome.timeline().advance(850ms);
    const QImage firstWord = picture(welcome.claim());
    welcome.timeline().advance(2s);
    EXPECT_EQ(welcome.claim()->text(), QStringLiteral("The word processor, reimagined"));
    EXPECT_EQ(litOnlyInFirst(firstWord, picture(welcome.claim())), 0) << "the first word does not move";

    pager->goToNextScreen();
    auto &folivo = page<OnboardingFolivoScreen>(*pager);
    folivo.timeline().advance(150ms);
    // Layout changes are posted as events, so they are handled before the title's height and
    // picture are taken.
    QCoreApplication::processEvents();
    const int height = folivo.title()->height();
    const QImage firstTitleWord = picture(folivo.title());
    folivo.timeline().advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(folivo.title()->height(), height) << "the title holds its lines from the start";
    // Makes sure the title really has two lines at this width, with 4 pixels of tolerance; on one
    // line an unchanged height would say nothing about wrapping.
    EXPECT_GT(folivo.title()->height(), 2 * QFontMetrics(folivo.title()->font()).height() - 4);
    EXPECT_EQ(litOnlyInFirst(firstTitleWord, picture(folivo.title())), 0);
}

TEST_F(OnboardingTest, StartWritingGlowsAndStaysShrunkOnceClicked)
{
    // A tenth of the motion's time keeps the test short.
    KorvexTransition::setDurationScale(0.1);
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    auto pager = makePager();
    for (int screen = 0; screen < 3; ++screen)
        pager->goToNextScreen();
    pager->show();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    last.timeline().advance(2s);
    StartWritingButton *start = last.startButton();
    EXPECT_TRUE(waitUntil([&] { return start->glow() > 0.05; })) << "the glow swells";
    EXPECT_EQ(start->pressAnimation(), KorvexAnimation::spring(0.25, 0.85));
    QTest::mousePress(start, Qt::LeftButton);
    // At a tenth of its time the press spring's 0.25 s comes to 25 ms, so 60 ms would show a
    // shrink that began on the press. It begins on the release, which makes the click.
    QTest::qWait(60);
    EXPECT_EQ(start->pressScale(), 1) << "held down, it has not been clicked yet";
    QTest::mouseRelease(start, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return std::abs(start->pressScale() - 0.95) < 0.001; }));
    // Waits again after the scale has reached 0.95, because a button that springs back would pass
    // the check above on its way.
    QTest::qWait(100);
    EXPECT_NEAR(start->pressScale(), 0.95, 0.001) << "it stays shrunk: the click ends the introduction";
}

TEST_F(OnboardingTest, MarkdownResultsSlideInFromTheRightAlsoWithReducedMotion)
{
    for (const bool reduced : {false, true}) {
        auto pager = makePager(reduced);
        pager->goToNextScreen();
        pager->goToNextScreen();
        auto &markdown = page<OnboardingMarkdownScreen>(*pager);
        // With reduced motion the page is at its end at once, so only the other case has to be
        // played: to 0.9 s for the card, then on until the last row has its result.
        if (!reduced) {
            EXPECT_FALSE(OnboardingPage::isShown(markdown.card()));
            markdown.timeline().advance(900ms);
            EXPECT_TRUE(OnboardingPage::isShown(markdown.card())) << "the card fades in at 0.9 s";
            markdown.timeline().advance(10s);
        }
        const auto *effect = qobject_cast<const EntranceEffect *>(markdown.results().last()->graphicsEffect());
        // The shift is read from the effect itself, so the effect has to be there. ASSERT ends the
        // test here instead of going on with a null pointer.
        ASSERT_TRUE(effect) << reduced;
        EXPECT_EQ(effect->entrance().shift, QPointF(12, 0));
        EXPECT_TRUE(OnboardingPage::isShown(markdown.results().last()));
    }
}

namespace {
/// Collects Qt's painter warnings while it lives (the offscreen platform's own notes are left out).
class QtWarnings
{
public:
    // Replaces Qt's message handler for the whole process and keeps the one it found, which the
    // destructor puts back. Messages sent in between do not reach the old handler.
    QtWarnings() : m_previous(qInstallMessageHandler(&QtWarnings::collect)) {}
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    // Qt takes a plain function as its handler, with no object attached, so the lines are kept in
    // a static list. It outlives the object, which is why the test clears it before use.
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (message.startsWith(QLatin1String("QPainter")))
            lines().append(message);
    }
    QtMessageHandler m_previous;
};
} // namespace

TEST_F(OnboardingTest, ReplayingTheIntroductionDrawsWithoutPainterWarnings)
{
    // A third of the motion's time keeps the test short; every part is drawn while it is on its way.
    KorvexTransition::setDurationScale(0.3);
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    auto pager = makePager();
    pager->resize(900, 700);
    pager->show();
    QtWarnings warnings;
    QtWarnings::lines().clear();
    // Sixty steps of 50 ms play three seconds of the page's timeline. repaint() draws at once,
    // where update() might merge several requests into one, and the short wait lets running
    // transitions move on between the pictures.
    const auto play = [&] {
        for (int step = 0; step < 60; ++step) {
            pager->currentPage()->timeline().advance(50ms);
            pager->repaint();
            QTest::qWait(2);
        }
    };
    // On the last round there is no further page to go to. The step back afterwards then plays the
    // page before the last one a second time, coming from the other side.
    for (int screen = 0; screen < OnboardingView::totalScreens; ++screen) {
        play();
        pager->goToNextScreen();
    }
    pager->goToPreviousScreen();
    play();
    EXPECT_EQ(QtWarnings::lines(), QStringList()) << QtWarnings::lines().size() << " warnings";
}

TEST_F(OnboardingTest, TheRingGrowsAlongItsSpringAndTheFillAlongItsOwn)
{
    auto pager = makePager();
    for (int screen = 0; screen < 3; ++screen)
        pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    OnboardingTimeline &time = last.timeline();
    EXPECT_EQ(OnboardingGetStartedScreen::ringSpring(), KorvexAnimation::spring(0.35, 0.7));
    EXPECT_EQ(OnboardingGetStartedScreen::fillSpring(), KorvexAnimation::spring(0.3, 1.0));
    // The ring starts at exactly 0.2 s and its scale is still 0 there, so the frames counted below
    // start with the ring itself.
    time.advance(200ms);
    EXPECT_TRUE(last.showsCircle());
    EXPECT_EQ(last.ringScale(), 0) << "the ring starts from nothing";
    qreal largest = 0;
    for (int frame = 1; frame * OnboardingPage::frameStep < 500ms; ++frame) {
        time.advance(OnboardingPage::frameStep);
        const double elapsed = std::chrono::duration<double>(frame * OnboardingPage::frameStep).count();
        EXPECT_NEAR(last.ringScale(), OnboardingGetStartedScreen::ringSpring().progressAt(elapsed), 1e-9) << frame;
        // Keeps the largest scale seen, since the overshoot may fall on any of the frames. A
        // spring without one would stay at or below 1 and fail the check after the loop.
        largest = std::max(largest, last.ringScale());
    }
    EXPECT_GT(largest, 1.0) << "the spring passes the full size before it settles";
    time.advance(1s);
    EXPECT_EQ(last.ringScale(), 1.0);
}

// Typing and easing run on different clocks. The timeline brings "The" by 850 ms and "word" 60 ms
// later, while waitUntil lets each word's easing of 0.15 s finish without the timeline moving, so
// no further word comes in between.
TEST_F(OnboardingTest, EachTypedWordEasesInUnlessMotionIsReduced)
{
    for (const bool reduced : {false, true}) {
        auto pager = makePager(reduced);
        auto &welcome = page<OnboardingWelcomeScreen>(*pager);
        welcome.timeline().advance(850ms);
        TypewriterLabel *claim = welcome.claim();
        EXPECT_EQ(claim->text(), reduced ? QStringLiteral("The word processor, reimagined") : QStringLiteral("The"));
        EXPECT_EQ(claim->stepAnimation(), KorvexAnimation::easeOut(0.15));
        if (reduced) {
            EXPECT_EQ(claim->stepProgress(), 1) << "whole at once";
            continue;
        }
        EXPECT_LT(claim->stepProgress(), 1) << "the word has just come";
        EXPECT_TRUE(waitUntil([&] { return claim->stepProgress() == 1; }));
        welcome.timeline().advance(60ms);
        EXPECT_EQ(claim->text(), QStringLiteral("The word"));
        EXPECT_LT(claim->stepProgress(), 1);
    }
}

TEST_F(OnboardingTest, EveryPageTitleIsThirtyTwoPointsBold)
{
    auto pager = makePager(true);
    // The title is looked up on the page now showing, so this may be called only when the pager is
    // on `screen`. The loop asks for 1 to 3; the first page has no such title, and its name is
    // checked apart, at 48 pixels.
    const auto titleOf = [&](int screen) -> QLabel * {
        switch (screen) {
        case 1:
            return page<OnboardingFolivoScreen>(*pager).title();
        case 2:
            return page<OnboardingMarkdownScreen>(*pager).title();
        case 3:
            return page<OnboardingGetStartedScreen>(*pager).title();
        default:
            return nullptr;
        }
    };
    EXPECT_EQ(page<OnboardingWelcomeScreen>(*pager).name()->font().pixelSize(), 48);
    for (int screen = 1; screen < OnboardingView::totalScreens; ++screen) {
        pager->goToNextScreen();
        const QFont font = titleOf(screen)->font();
        EXPECT_EQ(font.pixelSize(), 32) << screen;
        EXPECT_EQ(font.weight(), QFont::Bold) << screen;
    }
}

TEST_F(OnboardingTest, TheWelcomeGlowFadesOutInsideItsWidget)
{
    auto pager = makePager(true); // the glow steady at its bright end
    auto &welcome = page<OnboardingWelcomeScreen>(*pager);
    QWidget *icon = welcome.icon();
    const QImage drawn = icon->grab().toImage();
    const int middle = drawn.height() / 2;
    // The icon is taken as 160 wide and centred in a wider widget, so the space left over is
    // halved to find its left side. Five pixels further left lies in the glow alone.
    const int iconLeft = (icon->width() - 160) / 2;
    // White light on the pager's black.
    EXPECT_GT(qRed(drawn.pixel(iconLeft - 5, middle)), 0) << "the glow beside the icon";
    // One pixel each in the middle of the left, right and top edges must be fully black; a glow
    // cut off by the widget would leave light there. Red alone is enough to read, as white light
    // has equal parts of each colour.
    for (const QPoint edge : {QPoint(0, middle), QPoint(drawn.width() - 1, middle), QPoint(drawn.width() / 2, 0)})
        EXPECT_EQ(qRed(drawn.pixel(edge)), 0) << "the glow ends before the widget does";
}

TEST_F(OnboardingTest, TheMarkdownCardDividesItsHeadingsFromItsRows)
{
    auto pager = makePager(true);
    pager->resize(900, 700);
    pager->show();
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &markdown = page<OnboardingMarkdownScreen>(*pager);
    QWidget *divider = markdown.divider();
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->height(), 1);
    EXPECT_EQ(divider->width(), markdown.card()->width()) << "across the whole card";
    EXPECT_EQ(divider->palette().color(QPalette::Window), QColor(255, 255, 255, 25));
    // The first row's position is mapped to the card, so that its y can be compared with the
    // divider's. The divider must lie above that row and below the card's top edge, which leaves
    // room for the headings.
    const int firstRow = markdown.typed().first()->mapTo(markdown.card(), QPoint()).y();
    EXPECT_LT(divider->y(), firstRow);
    EXPECT_GT(divider->y(), 0);
}
