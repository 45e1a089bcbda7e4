/*
 * Checks the shared widgets at three levels: animation curves and button looks as plain functions
 * of their input, widgets on screen under simulated input, and pictures of painted pages read
 * pixel by pixel. Progress runs from 0 at the start to 1 at the end, though a spring may pass 1 on
 * its way. Tests of a widget's final look set the duration scale to zero and can read the result
 * right after the input, while tests of the motion itself let it run in real time. The scale is
 * shared by the transitions, so it has to be put back after each such test.
 */
#include "Components/CompactKorvexCard.h"
#include "Components/EntranceEffect.h"
#include "Components/KorvexButton.h"
#include "Components/KorvexCard.h"
#include "Components/KorvexTextField.h"
#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "Components/LeavingPicture.h"
#include "support/RunTask.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
// Sets just the window and its text colour; the other roles keep the default palette's values. The
// button looks below differ between light and dark through these palettes alone.
QPalette paletteWithWindow(const QColor &window, const QColor &text) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  return palette;
}

const QPalette light =
    paletteWithWindow(QColor(0xf2, 0xf2, 0xf4), QColor(0x1d, 0x1d, 0x1f));
const QPalette dark =
    paletteWithWindow(QColor(0x2b, 0x2b, 0x2e), QColor(0xe8, 0xe8, 0xea));

QColor white(qreal alpha) {
  QColor color(Qt::white);
  color.setAlphaF(alpha);
  return color;
}

QColor black(qreal alpha) {
  QColor color(Qt::black);
  color.setAlphaF(alpha);
  return color;
}

/// Makes every transition land at once for the test's duration.
class InstantMotion : public ::testing::Test {
protected:
  void SetUp() override { KorvexTransition::setDurationScale(0); }
  // The scale outlives the test, so without this reset later tests that watch a running transition
  // would find it already finished.
  void TearDown() override { KorvexTransition::setDurationScale(1); }
};

/// The largest progress of the animation over its settling time, sampled every
/// millisecond.
double highestProgress(const KorvexAnimation &animation) {
  double highest = 0;
  for (double t = 0; t <= animation.settleSeconds(); t += 0.001)
    highest = std::max(highest, animation.progressAt(t));
  return highest;
}

TEST(KorvexAnimationTest, OnlyTheDampedSpringsOvershootAndAllSettleAtTheirEnd) {
  const struct {
    const char *name;
    KorvexAnimation animation;
    bool overshoots;
  } cases[] = {
      {"smooth", korvexSmoothSpring(), false},
      {"spring", korvexSpring(), true},
      {"snappy", korvexSnappySpring(), true},
      {"quick ease", korvexQuickEase(), false},
      {"slow ease", korvexSlowEase(), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The small margin above 1 keeps rounding from counting as an overshoot.
    EXPECT_EQ(highestProgress(c.animation) > 1.0001, c.overshoots);
    // A spring only approaches its end, so a remainder of a thousandth is allowed at the settling
    // time.
    EXPECT_NEAR(c.animation.progressAt(c.animation.settleSeconds()), 1.0,
                0.001);
    EXPECT_EQ(c.animation.progressAt(0), 0);
  }
}

TEST(KorvexAnimationTest,
     TimedCurvesTakeTheirDurationAndThePulseGoesBackAndForth) {
  EXPECT_DOUBLE_EQ(korvexQuickEase().settleSeconds(), 0.15);
  EXPECT_EQ(korvexQuickEase().progressAt(0.15), 1.0);
  // An ease-out covers more than half of its way in the first half of its time.
  EXPECT_GT(korvexQuickEase().progressAt(0.075), 0.5);
  EXPECT_NEAR(korvexSlowEase().progressAt(0.3), 0.5, 0.001);

  // One way takes 2 seconds, so a full round takes 4: up to 1 at second 2, half way back at 3, at
  // 0 at 4, and half way up again at 5.
  const KorvexAnimation pulse = korvexPulse();
  EXPECT_NEAR(pulse.progressAt(2.0), 1.0, 0.001);
  EXPECT_NEAR(pulse.progressAt(3.0), 0.5, 0.001);
  EXPECT_NEAR(pulse.progressAt(4.0), 0.0, 0.001);
  EXPECT_NEAR(pulse.progressAt(5.0), 0.5, 0.001);
}

TEST(KorvexAnimationTest, TheAdaptiveSpringIsAShortEaseWhenMotionIsReduced) {
  // Reduced motion gets a plain ease, which does not overshoot, in place of the springy curve.
  EXPECT_EQ(korvexAdaptiveSpring(true), KorvexAnimation::easeInOut(0.2));
  EXPECT_EQ(korvexAdaptiveSpring(false), KorvexAnimation::spring(0.35, 0.7));
}

TEST(KorvexScaledFontTest, KeepsTheSizesUnitAndAtLeastOnePixel) {
  QFont points;
  points.setPointSizeF(10);
  const QFont caption = korvexScaledFont(points, 0.85, QFont::DemiBold);
  // The scale applies to whichever unit the font was sized in: 10 points * 0.85 = 8.5 here, and 20
  // pixels * 0.85 = 17 below.
  EXPECT_DOUBLE_EQ(caption.pointSizeF(), 8.5);
  EXPECT_EQ(caption.weight(), QFont::DemiBold);
  QFont pixels;
  pixels.setPixelSize(20);
  const QFont smaller = korvexScaledFont(pixels, 0.85);
  EXPECT_EQ(smaller.pixelSize(), 17);
  // Qt reports -1 as the point size of a font whose size was set in pixels.
  EXPECT_EQ(smaller.pointSizeF(), -1) << "a font sized in pixels stays so";
  // 20 * 0.01 is 0.2, which would round to 0, and Qt does not accept a pixel size below 1.
  EXPECT_EQ(korvexScaledFont(pixels, 0.01).pixelSize(), 1);
}

TEST(KorvexButtonStyleTest, TheStylesFollowTheAppearance) {
  // The expected looks name no opacity or scale, so these take the struct's defaults and are
  // compared as well. An empty border is an invalid colour, meaning none is expected.
  const struct {
    const char *name;
    KorvexButtonVariant variant;
    QPalette palette;
    KorvexButtonLook look;
  } cases[] = {
      {"primary light",
       KorvexButtonVariant::primary,
       light,
       {.label = Qt::white, .fill = Qt::black, .border = {}}},
      {"primary dark",
       KorvexButtonVariant::primary,
       dark,
       {.label = Qt::black, .fill = Qt::white, .border = {}}},
      {"secondary light",
       KorvexButtonVariant::secondary,
       light,
       {.label = light.color(QPalette::WindowText),
        .fill = black(0.03),
        .border = black(0.1)}},
      {"secondary dark",
       KorvexButtonVariant::secondary,
       dark,
       {.label = dark.color(QPalette::WindowText),
        .fill = white(0.08),
        .border = white(0.2)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(korvexButtonLook(c.variant, c.palette, true, 0), c.look);
  }
}

TEST(KorvexButtonStyleTest, PressingFadesAndShrinksOnlyEnabledButtons) {
  // When disabled, the opacity is 0.5 whatever the press, so the two fades do not multiply. The
  // scale follows the pressed value in both states: 1 gives 0.98.
  const struct {
    KorvexButtonVariant variant;
    bool enabled;
    qreal pressed;
    qreal opacity;
    qreal scale;
  } cases[] = {
      {KorvexButtonVariant::primary, true, 0, 1.0, 1.0},
      {KorvexButtonVariant::primary, true, 1, 0.8, 0.98},
      {KorvexButtonVariant::secondary, true, 1, 0.7, 0.98},
      {KorvexButtonVariant::primary, false, 0, 0.5, 1.0},
      {KorvexButtonVariant::primary, false, 1, 0.5, 0.98},
      {KorvexButtonVariant::secondary, false, 1, 0.5, 0.98},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "enabled " << c.enabled << " pressed " << c.pressed);
    const KorvexButtonLook look =
        korvexButtonLook(c.variant, light, c.enabled, c.pressed);
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    EXPECT_DOUBLE_EQ(look.scale, c.scale);
  }
}

class KorvexButtonTest : public InstantMotion {
protected:
  /// A button in a 300-wide container, on screen so that it can be clicked.
  KorvexButton *button(const QString &title, bool loading) {
    auto *made = new KorvexButton(title, KorvexButtonVariant::primary, loading,
                                  [this] { ++actions; });
    // A widget takes one layout, so call this helper once per test. Adding the button makes the
    // container its parent and owner.
    auto *layout = new QVBoxLayout(&container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(made);
    // The stretch takes the height left over, so the button keeps its own 44 of the 200.
    layout->addStretch();
    container.resize(300, 200);
    container.show();
    return made;
  }

  QWidget container;
  int actions = 0;
};

TEST_F(KorvexButtonTest,
       ALoadingButtonShowsProgressBeforeItsTitleIsFadedAndIgnoresClicks) {
  KorvexButton *loading = button(QStringLiteral("Save"), true);

  EXPECT_EQ(loading->size(), QSize(300, 44));
  EXPECT_FALSE(loading->isEnabled());
  EXPECT_EQ(loading->look().opacity, 0.5);
  const KorvexStyledButton::LabelLayout parts = loading->labelLayout();
  EXPECT_FALSE(parts.progress.isEmpty());
  // The progress ends at least one label spacing before the text begins; the small allowance
  // covers rounding of fractional positions.
  EXPECT_LE(parts.progress.right() + KorvexStyledButton::labelSpacing,
            parts.text.left() + 0.001);
  QTest::mouseClick(loading, Qt::LeftButton);
  EXPECT_EQ(actions, 0);

  // Loading was all that disabled the button, so ending it makes the same click count.
  loading->setLoading(false);
  EXPECT_TRUE(loading->labelLayout().progress.isEmpty());
  QTest::mouseClick(loading, Qt::LeftButton);
  EXPECT_EQ(actions, 1);
}

TEST_F(KorvexButtonTest, AnEmptyTitleKeepsTheFullRow) {
  EXPECT_EQ(button(QString(), false)->size(), QSize(300, 44));
}

TEST_F(KorvexButtonTest, ADisabledContainerFadesItsButtonWhetherPressedOrNot) {
  KorvexButton *inside = button(QStringLiteral("Save"), false);
  // Qt disables children together with their parent, so the button fades without being told
  // itself.
  container.setEnabled(false);

  EXPECT_EQ(inside->look().opacity, 0.5);
  QTest::mousePress(inside, Qt::LeftButton);
  EXPECT_EQ(inside->look().opacity, 0.5);
  QTest::mouseRelease(inside, Qt::LeftButton);
  EXPECT_EQ(actions, 0);
}

TEST_F(KorvexButtonTest, APressedButtonIsFadedUntilItIsLetGo) {
  KorvexButton *pressed = button(QStringLiteral("Save"), false);

  QTest::mousePress(pressed, Qt::LeftButton);
  // Can be read right after the press, because the fixture makes the transition land at once.
  EXPECT_DOUBLE_EQ(pressed->look().opacity, 0.8);
  EXPECT_DOUBLE_EQ(pressed->look().scale, 0.98);
  QTest::mouseRelease(pressed, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(pressed->look().opacity, 1.0);
  // The action belongs to the release, so a press alone has not run it.
  EXPECT_EQ(actions, 1);
}

class KorvexTextFieldTest : public InstantMotion {};

TEST_F(KorvexTextFieldTest,
       FocusThickensAndDarkensTheBorderAndLeavingReversesIt) {
  QWidget window;
  window.setPalette(light);
  auto *layout = new QVBoxLayout(&window);
  auto *field = new KorvexTextField(QStringLiteral("Email"), false);
  auto *other = new QLineEdit;
  layout->addWidget(field);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  other->setFocus();
  // Focus takes effect only in the active window, so the checks below would fail for the wrong
  // reason before this point.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(field->borderWidth(), 1.0);
  EXPECT_EQ(field->borderColor(), black(0.1));

  // Sent to the field itself near its corner, not to the line edit inside, so the field has to
  // pass the focus on.
  QTest::mouseClick(field, Qt::LeftButton, {}, {4, 4});
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->borderWidth(), 1.5);
  EXPECT_EQ(field->borderColor(), black(0.2));

  other->setFocus();
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(field->borderWidth(), 1.0);
  EXPECT_EQ(field->fillColor(), black(0.03));
}

TEST(KorvexTextFieldMotionTest, TheFocusBorderGrowsWithoutOvershoot) {
  KorvexTransition border(korvexSmoothSpring(), 1.0);
  border.setTarget(1.5);
  // If the transition were not running, the loop below would be skipped and the check for
  // overshoot would pass without a sample.
  ASSERT_TRUE(border.isRunning());
  qreal widest = border.value();
  while (border.isRunning()) {
    // Waiting handles events, which moves the transition on; a plain sleep would leave it where it
    // is and the loop would not end.
    QTest::qWait(5);
    widest = std::max(widest, border.value());
  }
  EXPECT_LE(widest, 1.5);
  EXPECT_EQ(border.value(), 1.5);
}

TEST(KorvexTextFieldInputTest, ASecureFieldMasksAndAPlainOneNeverPredicts) {
  KorvexTextField secure(QStringLiteral("Password"), true);
  KorvexTextField plain(QStringLiteral("Email"), false);

  EXPECT_EQ(secure.input()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(plain.input()->echoMode(), QLineEdit::Normal);
  EXPECT_TRUE(plain.input()->inputMethodHints() & Qt::ImhNoPredictiveText);
  EXPECT_EQ(plain.placeholder(), QStringLiteral("Email"));

  QTest::keyClicks(plain.input(), QStringLiteral("ada"));
  EXPECT_EQ(plain.text(), QStringLiteral("ada"));
}

TEST(KorvexCardTest, CardsStackTheirContentFromTheLeadingEdge) {
  auto *first = new QLabel(QStringLiteral("One"));
  auto *second = new QLabel(QStringLiteral("A longer second line"));
  KorvexCard card(20, {first, second});
  card.resize(400, 200);
  card.show();

  EXPECT_EQ(first->x(), 16);
  EXPECT_EQ(second->x(), 16);
  EXPECT_EQ(first->y(), 16);
  // QRect::bottom() is the last row inside, y + height - 1, so 1 is added to reach the edge and
  // then 12 for the gap.
  EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 12);
  EXPECT_FALSE(card.isInteractive());
  EXPECT_TRUE(ElevatedKorvexCard(20, {}).isInteractive());
}

TEST(KorvexCardTest, TheCompactCardKeepsItsRadiusWhateverItsSize) {
  auto *content = new QLabel(QStringLiteral("Note"));
  CompactKorvexCard card(content);
  card.resize(500, 300);
  card.show();

  // A margin of 8 on each side leaves 500 - 16 = 484 by 300 - 16 = 284.
  EXPECT_EQ(content->geometry(), QRect(8, 8, 484, 284));
  EXPECT_EQ(card.cornerRadius(), 8);
}

/// A white page with a red part laid at its place, drawn through an entrance effect.
class EntranceEffectTest : public ::testing::Test
{
protected:
    EntranceEffect *partWith(const Entrance &entrance, const QRect &place, const QSize &pageSize)
    {
        page.setAutoFillBackground(true);
        page.setPalette(QPalette(Qt::white));
        page.resize(pageSize);
        // A child widget does not fill its background by default, so without this the part would
        // leave no red to find.
        part.setAutoFillBackground(true);
        part.setPalette(QPalette(Qt::red));
        part.setGeometry(place);
        auto *effect = new EntranceEffect(entrance);
        // The part takes ownership of the effect, so the returned pointer is valid only as long as
        // the part keeps it.
        part.setGraphicsEffect(effect);
        return effect;
    }

    // grab() paints the page with its child and the effect, even when the page is not shown.
    // Picture and widget coordinates agree at a device pixel ratio of 1.
    QColor at(int x, int y) { return page.grab().toImage().pixelColor(x, y); }

    QWidget page;
    // Declared after its parent, so it is destroyed first and leaves the page's child list; in the
    // other order the page would try to delete a member.
    QWidget part{&page};
};

TEST_F(EntranceEffectTest, DrawsThePartShiftedAndFadedByHowFarItHasCome)
{
    EntranceEffect *effect = partWith(Entrance::fromTop(), QRect(0, 20, 100, 20), QSize(100, 40));
    // At its place the part covers rows 20 to 39. Half way it stands 10 higher, over rows 10 to
    // 29, so row 12 is tinted and row 35 is still white.
    effect->setProgress(0.5);
    EXPECT_NE(at(50, 12), QColor(Qt::white)) << "half a height above its place";
    EXPECT_EQ(at(50, 35), QColor(Qt::white));
    // Pure red has no green and white has 255, so an even mix has about 127.
    EXPECT_GT(at(50, 12).green(), 100) << "half faded";
    effect->setProgress(0);
    EXPECT_FALSE(EntranceEffect::isSeen(&part));
    effect->setProgress(1);
    EXPECT_EQ(at(50, 12), QColor(Qt::white));
    EXPECT_EQ(at(50, 35), QColor(Qt::red));
}

TEST_F(EntranceEffectTest, ARiseStartsItsPointsBelow)
{
    EntranceEffect *effect = partWith(Entrance::rising(20), QRect(0, 10, 100, 20), QSize(100, 60));
    // 0.2 points are left of the 20, so the part nearly covers its rows 10 to 29 and row 15 lies
    // within. At 0.5 it covers rows 20 to 39 instead.
    effect->setProgress(0.99);
    EXPECT_NE(at(50, 15), QColor(Qt::white)) << "nearly in place";
    effect->setProgress(0.5);
    EXPECT_EQ(at(50, 15), QColor(Qt::white)) << "10 points below at half way";
    EXPECT_NE(at(50, 35), QColor(Qt::white));
}

} // namespace

namespace {
TEST(LeavingPictureTest, APartLeavesAsItsPictureWhereItWasAndTheCopyGoesWhenItHasFaded)
{
    QWidget page;
    page.resize(200, 100);
    auto *part = new QWidget(&page);
    part->setAutoFillBackground(true);
    part->setPalette(QPalette(Qt::red));
    part->setGeometry(20, 30, 60, 20);
    // The page has not been shown yet, so the part is not visible and there is no picture to play.
    EXPECT_EQ(LeavingPicture::play(part, Exit::fade(), KorvexAnimation::spring(0.3, 1.0)), nullptr)
        << "a part not on screen leaves nothing to see";

    page.show();
    const KorvexAnimation spring = KorvexAnimation::spring(0.3, 1.0);
    // A QPointer, because the picture deletes itself at the end and the pointer then becomes null,
    // which the last check waits for.
    QPointer<LeavingPicture> leaving = LeavingPicture::play(part, Exit::shifted({-10, 0}), spring);
    ASSERT_TRUE(leaving);
    // Hidden only after the picture was taken, since a part that is not visible gives none. What
    // is seen from here on is the copy.
    part->hide();
    // The shift of 10 widens the picture on both sides: x is 20 - 10 = 10 and the width is 60 + 2
    // * 10 = 80. There is no vertical shift, so y and height stay.
    EXPECT_EQ(leaving->geometry(), QRect(10, 30, 80, 20)) << "room for the way out";
    EXPECT_EQ(leaving->animation(), spring);
    // The copy lies over the page while it fades, and clicks have to reach what is beneath it.
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(leaving->opacity(), 1);
    EXPECT_EQ(page.grab().toImage().pixelColor(50, 40), QColor(Qt::red)) << "drawn where the part was";
    EXPECT_TRUE(waitUntil([&] { return !leaving; }));
}
} // namespace
