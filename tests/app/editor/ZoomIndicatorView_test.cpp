#include "app/editor/ZoomIndicatorView.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

namespace {
/// The badge's life in a few milliseconds.
const ZoomIndicatorTiming quick{.growMs = 5, .holdMs = 30, .fadeMs = 10};
/// Long enough for any of the quick timings to run out.
const int patienceMs = 2000;
/// A stage that outlasts the test; it is never waited for.
const int longMs = 60'000;

TEST(ZoomIndicatorView, EveryZoomStepReadsAsAWholePercentage)
{
    // Levels are kept to one decimal between 0.5 and 2.0; some of them lie just below the whole percentage.
    for (int tenths = 5; tenths <= 20; ++tenths)
        EXPECT_EQ(ZoomIndicatorView::percentageOf(tenths / 10.0), tenths * 10) << tenths;
}

TEST(ZoomIndicatorView, ShowsThePercentage)
{
    ZoomIndicatorView view(ZoomIndicatorView::percentageOf(1.1));

    EXPECT_EQ(view.text(), QStringLiteral("110%"));
}

TEST(ZoomIndicatorView, GrowsToFullSizeAndHolds)
{
    ZoomIndicatorView view(110, nullptr, {.growMs = 5, .holdMs = longMs, .fadeMs = 5});
    QSignalSpy dismissed(&view, &ZoomIndicatorView::dismissed);
    EXPECT_DOUBLE_EQ(view.scale(), 0.8);
    EXPECT_DOUBLE_EQ(view.opacity(), 1.0);

    view.show();

    EXPECT_TRUE(QTest::qWaitFor([&] { return view.scale() == 1.0; }, patienceMs));
    EXPECT_DOUBLE_EQ(view.opacity(), 1.0);
    EXPECT_TRUE(dismissed.isEmpty());
}

TEST(ZoomIndicatorView, FadesOutAndIsDismissedOnce)
{
    ZoomIndicatorView view(110, nullptr, quick);
    QSignalSpy dismissed(&view, &ZoomIndicatorView::dismissed);

    view.show();

    ASSERT_TRUE(dismissed.wait(patienceMs));
    EXPECT_DOUBLE_EQ(view.opacity(), 0.0);
    EXPECT_DOUBLE_EQ(view.scale(), 0.9);
    QTest::qWait(quick.holdMs + quick.fadeMs);
    EXPECT_EQ(dismissed.size(), 1);
}

TEST(ZoomIndicatorView, APercentageChangeWhileFadingDoesNotRestartTheTiming)
{
    // A fade slow enough to be caught halfway, whatever the machine's load.
    ZoomIndicatorView view(110, nullptr, {.growMs = 5, .holdMs = 5, .fadeMs = longMs});
    QSignalSpy changed(&view, &ZoomIndicatorView::percentageChanged);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.opacity() < 1.0; }, patienceMs));
    const qreal fadingOpacity = view.opacity();
    const qreal fadingScale = view.scale();

    view.setPercentage(120);
    view.setPercentage(120);

    EXPECT_EQ(view.text(), QStringLiteral("120%"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_DOUBLE_EQ(view.opacity(), fadingOpacity);
    EXPECT_DOUBLE_EQ(view.scale(), fadingScale);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.opacity() < fadingOpacity; }, patienceMs)) << "the fade stopped";
}

TEST(ZoomIndicatorView, NothingRunsBeforeItComesOnScreen)
{
    ZoomIndicatorView view(110, nullptr, quick);
    QSignalSpy dismissed(&view, &ZoomIndicatorView::dismissed);

    QTest::qWait(quick.holdMs + quick.fadeMs);

    EXPECT_TRUE(dismissed.isEmpty());
    EXPECT_DOUBLE_EQ(view.scale(), 0.8);
}

TEST(ZoomIndicatorView, LeavingTheScreenEarlyStillDismissesOnce)
{
    ZoomIndicatorView view(110, nullptr, ZoomIndicatorTiming{});
    QSignalSpy dismissed(&view, &ZoomIndicatorView::dismissed);
    view.show();

    view.hide();
    view.show();
    view.hide();

    EXPECT_EQ(dismissed.size(), 1);
    EXPECT_DOUBLE_EQ(view.opacity(), 0.0);
}
} // namespace
