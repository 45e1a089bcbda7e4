#include "app/settings/onboarding/OnboardingFolivoScreen.h"
#include "app/settings/onboarding/OnboardingGetStartedScreen.h"
#include "app/settings/onboarding/OnboardingMarkdownScreen.h"
#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/OnboardingView.h"
#include "app/settings/onboarding/OnboardingWelcomeScreen.h"
#include "app/settings/onboarding/StartWritingButton.h"
#include "Components/EntranceEffect.h"
#include "Components/KorvexTransition.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {
/// A pager on a manual timeline, counting the calls of its two closures.
class OnboardingTest : public ::testing::Test
{
protected:
    std::unique_ptr<OnboardingView> makePager(bool reduceMotion = false)
    {
        return std::make_unique<OnboardingView>(OnboardingOptions{.reduceMotion = reduceMotion, .manualTime = true},
                                                [this] { ++completed; }, [this] { ++skipped; });
    }

    /// Sends the key and tells whether the pager consumed it.
    static bool press(OnboardingView &pager, Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&pager, &event);
        return event.isAccepted();
    }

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
    for (int screen = 0; screen < GetParam(); ++screen)
        pager->goToNextScreen();
    pager->skipButton()->click();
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
    pager->timeline().advance(999ms);
    EXPECT_FALSE(pager->isSkipVisible());
    pager->timeline().advance(1ms);
    EXPECT_TRUE(pager->isSkipVisible());

    auto reduced = makePager(true);
    reduced->show();
    EXPECT_TRUE(reduced->isSkipVisible());
}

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
    last.timeline().advance(5s);
    EXPECT_FALSE(last.confettiFired()) << "no confetti with reduced motion";
}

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
    EXPECT_EQ(last.fillOpacity(), 0.1);
    EXPECT_TRUE(last.confettiFired());
    EXPECT_EQ(last.title()->text(), QStringLiteral(" ")) << "an empty title keeps its line";
    time.advance(200ms); // 1.3 s
    EXPECT_EQ(last.title()->text(), QStringLiteral("Ready"));
    time.advance(699ms);
    EXPECT_FALSE(OnboardingPage::isShown(last.startButton()));
    time.advance(1ms); // 2.0 s
    EXPECT_TRUE(OnboardingPage::isShown(last.startButton()));
    EXPECT_EQ(last.title()->text(), QStringLiteral("Ready to write"));

    last.startButton()->click();
    last.startButton()->click();
    time.advance(149ms);
    EXPECT_EQ(completed, 0);
    time.advance(1ms);
    EXPECT_EQ(completed, 2) << "each press calls once, 0.15 s after it";
    EXPECT_EQ(skipped, 0);
}

TEST_F(OnboardingTest, MarkdownRowsTypeOneAfterAnother)
{
    auto pager = makePager();
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &markdown = page<OnboardingMarkdownScreen>(*pager);
    OnboardingTimeline &time = markdown.timeline();
    time.advance(999ms);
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
    pager->currentPage()->timeline().advance(5s);
    EXPECT_TRUE(OnboardingPage::isShown(page<OnboardingFolivoScreen>(*pager).cards().last()));

    pager->goToNextScreen();
    pager->goToPreviousScreen();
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
/// Where an element starts its entrance: how far below its place, how large, or none when it is not held.
std::optional<std::pair<qreal, qreal>> heldStart(const QWidget *element)
{
    const auto *effect = qobject_cast<const EntranceEffect *>(element->graphicsEffect());
    if (!effect)
        return std::nullopt;
    return std::pair{effect->entrance().shift.y(), effect->entrance().scale};
}
} // namespace

TEST_F(OnboardingTest, ElementsRiseAndGrowIntoPlace)
{
    auto pager = makePager();
    auto &welcome = page<OnboardingWelcomeScreen>(*pager);
    EXPECT_EQ(heldStart(welcome.icon()), (std::pair<qreal, qreal>{0, 0.5})) << "the icon grows from half its size";
    EXPECT_EQ(heldStart(welcome.subtitle()), (std::pair<qreal, qreal>{20, 1}));
    pager->goToNextScreen();
    auto &features = page<OnboardingFolivoScreen>(*pager);
    EXPECT_EQ(heldStart(features.cards().first()), (std::pair<qreal, qreal>{20, 0.95}));
    pager->goToNextScreen();
    pager->goToNextScreen();
    auto &last = page<OnboardingGetStartedScreen>(*pager);
    EXPECT_EQ(heldStart(last.description()), (std::pair<qreal, qreal>{16, 1}));
    EXPECT_EQ(heldStart(last.startButton()), (std::pair<qreal, qreal>{0, 0.8}));

    auto reduced = makePager(true);
    EXPECT_EQ(heldStart(page<OnboardingWelcomeScreen>(*reduced).icon()), std::nullopt) << "in place at once";
}

TEST_F(OnboardingTest, TheFeatureIconsBounceOneAfterAnother)
{
    auto pager = makePager();
    pager->goToNextScreen();
    auto &features = page<OnboardingFolivoScreen>(*pager);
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
    for (const bool reduced : {false, true}) {
        auto pager = makePager(reduced);
        EXPECT_EQ(pager->dotWidth(0), 24);
        pager->goToNextScreen();
        EXPECT_EQ(pager->dotWidth(1), 8) << "the long dot starts where it was";
        EXPECT_TRUE(waitUntil([&] { return pager->dotWidth(1) == 24 && pager->dotWidth(0) == 8; }));
    }
}

TEST_F(OnboardingTest, StartWritingGlowsAndShrinksWhilePressed)
{
    // A tenth of the motion's time keeps the test short.
    KorvexTransition::setDurationScale(0.1);
    const auto restore = qScopeGuard([] { KorvexTransition::setDurationScale(1); });
    auto pager = makePager();
    for (int screen = 0; screen < 3; ++screen)
        pager->goToNextScreen();
    pager->show();
    StartWritingButton *start = page<OnboardingGetStartedScreen>(*pager).startButton();
    EXPECT_TRUE(waitUntil([&] { return start->glow() > 0.05; })) << "the glow swells";
    start->setDown(true);
    Q_EMIT start->pressed();
    EXPECT_TRUE(waitUntil([&] { return std::abs(start->pressScale() - 0.95) < 0.005; }));
    start->setDown(false);
    Q_EMIT start->released();
    EXPECT_TRUE(waitUntil([&] { return std::abs(start->pressScale() - 1) < 0.005; }));
}

TEST_F(OnboardingTest, MarkdownResultsSlideInFromTheRightAlsoWithReducedMotion)
{
    for (const bool reduced : {false, true}) {
        auto pager = makePager(reduced);
        pager->goToNextScreen();
        pager->goToNextScreen();
        auto &markdown = page<OnboardingMarkdownScreen>(*pager);
        if (!reduced) {
            EXPECT_FALSE(OnboardingPage::isShown(markdown.card()));
            markdown.timeline().advance(900ms);
            EXPECT_TRUE(OnboardingPage::isShown(markdown.card())) << "the card fades in at 0.9 s";
            markdown.timeline().advance(10s);
        }
        const auto *effect = qobject_cast<const EntranceEffect *>(markdown.results().last()->graphicsEffect());
        ASSERT_TRUE(effect) << reduced;
        EXPECT_EQ(effect->entrance().shift, QPointF(12, 0));
        EXPECT_TRUE(OnboardingPage::isShown(markdown.results().last()));
    }
}
