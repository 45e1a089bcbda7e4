/*
 * Runs the settings window and the onboarding pager through the same three motion settings: full
 * motion, reduced motion, and transitions that take no time. Both fixtures set the shared duration
 * scale before they build their widgets and put it back to 1 afterwards. The tests make a change
 * and read the state at once, so a running transition shows as a value short of its end. Where an
 * end must be seen under full durations, waitUntil lets real time pass, while the pager's own
 * timeline is advanced by hand.
 */
#include "Components/KorvexTransition.h"
#include "Components/LeavingPicture.h"
#include "app/settings/AiTab.h"
#include "app/settings/CapsuleButton.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/TranscriptContextCard.h"
#include "app/settings/RowButton.h"
#include "app/settings/onboarding/OnboardingFolivoScreen.h"
#include "app/settings/onboarding/OnboardingTimeline.h"
#include "app/settings/onboarding/OnboardingView.h"
#include "app/settings/onboarding/OnboardingWelcomeScreen.h"
#include "app/transcripts/TranscriptPreferences.h"

#include "app/state/support/AppStateFixture.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {
/// Whether motion is reduced and how long transitions take against their own time (0: they land at once).
struct MotionCase
{
    const char *name;
    bool reduceMotion;
    qreal durationScale;
    /// Whether a change is still under way right after it was made.
    bool moving;
};

// The last field is the expected result, false when motion is reduced or the scale is 0. Some
// effects still run with reduced motion; the tests for those look at durationScale instead.
const auto motionCases = ::testing::Values(MotionCase{"moving_fullDurations", false, 1, true},
                                           MotionCase{"reduced_fullDurations", true, 1, false},
                                           MotionCase{"landing_zeroDurations", false, 0, false});

std::string motionCaseName(const ::testing::TestParamInfo<MotionCase> &info)
{
    return info.param.name;
}

class SettingsMotionTest : public AppStateFixture, public ::testing::WithParamInterface<MotionCase>
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        adoptUser();
        // The scale and the stored preference come before the window is built, so whatever it
        // starts when shown already runs under this case's settings.
        KorvexTransition::setDurationScale(GetParam().durationScale);
        defaults->setValue(QStringLiteral("reduceMotion"), GetParam().reduceMotion);
        transcripts = std::make_unique<TranscriptPreferences>(*defaults);
        window = new SettingsWindow(*state, *defaults, *transcripts);
        window->show();
    }

    void TearDown() override
    {
        // The window has no parent to delete it. It goes before the preferences and the fixture's
        // state it was built from; the QPointer turns null if it was deleted earlier, and deleting
        // null does nothing.
        delete window.data();
        transcripts.reset();
        KorvexTransition::setDurationScale(1);
        AppStateFixture::TearDown();
    }

    std::unique_ptr<TranscriptPreferences> transcripts;
    QPointer<SettingsWindow> window;
};

class OnboardingMotionTest : public ::testing::TestWithParam<MotionCase>
{
protected:
    // The scale is set before the pager is made: its first page appears as soon as it is.
    OnboardingMotionTest()
    {
        KorvexTransition::setDurationScale(GetParam().durationScale);
        pager = std::make_unique<OnboardingView>(
            OnboardingOptions{.reduceMotion = GetParam().reduceMotion, .manualTime = true}, [] {}, [] {});
    }

    ~OnboardingMotionTest() override { KorvexTransition::setDurationScale(1); }

    std::unique_ptr<OnboardingView> pager;
};

// Sends the enter or leave event straight to the card, so hovering needs neither a real pointer
// nor an event loop and its effect can be read as soon as this returns.
void hover(QWidget &card, bool onto)
{
    if (onto) {
        QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QCoreApplication::sendEvent(&card, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&card, &event);
    }
}
} // namespace

TEST_P(SettingsMotionTest, ATabChangeFadesInTheCardsAndMovesTheSelectionUnlessMotionIsReduced)
{
    window->selectTab(SettingsWindow::Tab::ai);
    EXPECT_EQ(window->selectedTab(), SettingsWindow::Tab::ai);
    EXPECT_EQ(window->isTabMoving(), GetParam().moving);
    CapsuleButton &ai = *window->tabButtons()[1];
    EXPECT_TRUE(ai.isSelected());
    EXPECT_FALSE(window->tabButtons()[0]->isSelected());
    EXPECT_EQ(ai.isMoving(), GetParam().moving);
    // While the change is under way only its direction can be told. The exact end values below
    // hold where it landed at once.
    if (GetParam().moving) {
        EXPECT_LT(window->tabOpacity(), 1);
        EXPECT_LT(ai.selectedLook(), 1);
        return;
    }
    EXPECT_EQ(window->tabOpacity(), 1);
    EXPECT_EQ(ai.selectedLook(), 1);
    EXPECT_EQ(window->tabButtons()[0]->selectedLook(), 0);
}

TEST_P(SettingsMotionTest, ACardUnfoldsItsChipsAndAChipMovesToItsSelectionUnlessMotionIsReduced)
{
    window->selectTab(SettingsWindow::Tab::ai);
    TranscriptContextCard &meeting = *window->aiTab()->transcriptCards()[0];
    meeting.header()->click();
    EXPECT_TRUE(meeting.isExpanded());
    EXPECT_EQ(meeting.isMoving(), GetParam().moving);
    CapsuleButton &email = *meeting.chips()[2];
    email.click();
    EXPECT_TRUE(email.isSelected());
    EXPECT_EQ(email.isMoving(), GetParam().moving);
    if (GetParam().moving) {
        EXPECT_LT(meeting.chipsShown(), 1);
        return;
    }
    EXPECT_EQ(meeting.chipsShown(), 1);
    EXPECT_EQ(email.selectedLook(), 1);
    meeting.header()->click();
    EXPECT_FALSE(meeting.isExpanded());
    EXPECT_EQ(meeting.chipsShown(), 0);
    EXPECT_FALSE(meeting.chips()[0]->isVisible()) << "a folded card hides its chips";
}

INSTANTIATE_TEST_SUITE_P(Motion, SettingsMotionTest, motionCases, motionCaseName);

TEST_P(OnboardingMotionTest, ANewPageSlidesInFromTheSideItComesFromOrOnlyFadesWithReducedMotion)
{
    EXPECT_FALSE(pager->isPageMoving()) << "the first page is in place at once";
    EXPECT_EQ(pager->pageOpacity(), 1);

    pager->goToNextScreen();
    EXPECT_EQ(pager->currentScreen(), 1);
    // Reduced motion takes away the slide but keeps the fade, so fading depends on the scale
    // alone: the reduced case has `moving` false and still expects a page opacity below 1.
    const bool fading = GetParam().durationScale > 0;
    EXPECT_EQ(pager->isPageMoving(), fading);
    if (GetParam().moving)
        EXPECT_GT(pager->pageOffset(), 0) << "forward: in from the trailing edge";
    else
        EXPECT_EQ(pager->pageOffset(), 0);
    EXPECT_EQ(pager->pageOpacity() < 1, fading);

    // With full motion the first slide has not ended yet, so this also checks that turning back
    // midway gives the offset the other sign.
    pager->goToPreviousScreen();
    if (GetParam().moving)
        EXPECT_LT(pager->pageOffset(), 0) << "back: in from the leading edge";
    else
        EXPECT_EQ(pager->pageOffset(), 0);
}

TEST_P(OnboardingMotionTest, TheWelcomeGlowPulsesOrIsSteadyAtItsBrightEnd)
{
    auto &welcome = *qobject_cast<OnboardingWelcomeScreen *>(pager->currentPage());
    EXPECT_EQ(welcome.isGlowPulsing(), GetParam().moving);
    if (GetParam().moving)
        EXPECT_LT(welcome.glow(), 1);
    else
        EXPECT_EQ(welcome.glow(), 1);
}

TEST_P(OnboardingMotionTest, AFeatureCardGrowsUnderThePointerWhateverTheMotionChoice)
{
    pager->goToNextScreen();
    auto &features = *qobject_cast<OnboardingFolivoScreen *>(pager->currentPage());
    QWidget &first = *features.cards()[0];
    hover(first, true);
    // The scale decides here, not `moving`: the card also grows gradually with reduced motion, so
    // 1.02 can be read at once only when transitions take no time.
    if (GetParam().durationScale > 0) {
        EXPECT_LT(features.cardScale(0), 1.02) << "the growth follows the spring";
        return;
    }
    EXPECT_DOUBLE_EQ(features.cardScale(0), 1.02);
    EXPECT_DOUBLE_EQ(features.cardScale(1), 1.0);
    hover(first, false);
    EXPECT_DOUBLE_EQ(features.cardScale(0), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Motion, OnboardingMotionTest, motionCases, motionCaseName);

TEST_P(OnboardingMotionTest, TheOldPageLeavesTowardsTheOtherSideAlongThePageSpring)
{
    pager->resize(900, 700);
    pager->show();
    const bool reduced = GetParam().reduceMotion;
    EXPECT_EQ(pager->pageAnimation(), reduced ? KorvexAnimation::spring(0.3, 1.0) : KorvexAnimation::spring(0.35, 0.7));
    pager->goToNextScreen();
    // The QPointer turns null when the picture is deleted, which is how the test sees it go.
    QPointer<LeavingPicture> leaving = pager->leavingPage();
    if (GetParam().durationScale == 0) {
        // Deferred deletions wait for an event loop, which this branch does not run, so they are
        // handed out explicitly before the pointer is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(leaving) << "gone at once when motion takes no time";
        return;
    }
    ASSERT_TRUE(leaving);
    EXPECT_EQ(leaving->animation(), pager->pageAnimation());
    EXPECT_EQ(leaving->exit().shift, reduced ? QPointF() : QPointF(-40, 0)) << "forward: out to the leading edge";
    EXPECT_GT(leaving->opacity(), 0);
    EXPECT_TRUE(waitUntil([&] { return !leaving; })) << "it goes once it has faded";

    pager->goToPreviousScreen();
    ASSERT_TRUE(pager->leavingPage());
    EXPECT_EQ(pager->leavingPage()->exit().shift, reduced ? QPointF() : QPointF(40, 0)) << "back: out to the trailing edge";
}

TEST_P(OnboardingMotionTest, SkipFadesInAlongItsSpring)
{
    pager->show();
    EXPECT_EQ(pager->skipOpacity(), GetParam().reduceMotion ? 1 : 0);
    EXPECT_EQ(pager->skipAnimation(), KorvexAnimation::spring(0.3, 1.0));
    // Advancing the timeline makes Skip due, but its fade runs in real time: the opacity is still
    // below 1 right after this and needs waitUntil to get there. With reduced motion it is at 1
    // from the start.
    pager->timeline().advance(OnboardingView::skipRevealDelay);
    EXPECT_TRUE(pager->isSkipVisible());
    EXPECT_EQ(pager->skipOpacity() < 1, GetParam().moving) << "it fades in, not at once";
    EXPECT_TRUE(waitUntil([&] { return pager->skipOpacity() == 1; }));
}
