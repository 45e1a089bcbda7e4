/*
 * Checks the widgets that show who else is in a document: the bar of badges, a single badge with
 * its colour and tooltip, and the typing animation. Made-up people with numbered ids go in, and
 * the tests read back widget state, a rendered pixel or animation values. The bar and colour tests
 * are tables of rows, while the badge and pulse tests build their widgets directly.
 */
#include "app/collaboration/views/PresenceIndicator.h"
#include "app/collaboration/views/PresenceIndicatorsBar.h"
#include "app/collaboration/views/TypingPulse.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QSignalSpy>
#include <QVariantAnimation>

namespace {
// `typing` has three states: absent, false and true. The default leaves it absent.
CollaboratorPresence person(int n, std::optional<bool> typing = std::nullopt)
{
    return {QStringLiteral("u%1").arg(n), QStringLiteral("Person %1").arg(n), QStringLiteral("#4A90E2"), {}, {}, {},
            typing};
}

QList<CollaboratorPresence> people(int count)
{
    QList<CollaboratorPresence> list;
    for (int i = 0; i < count; ++i)
        list.append(person(i));
    return list;
}

struct BarCase
{
    int people;
    QString overflow;
};

class PresenceBarTest : public ::testing::TestWithParam<BarCase>
{
};

// The first five people get badges in list order and the rest become a number: 12 people give u0
// to u4 and "+7". With five or fewer the overflow text is empty.
TEST_P(PresenceBarTest, ShowsFiveBadgesAndCountsTheRest)
{
    const PresenceIndicatorsBar bar(people(GetParam().people));
    ASSERT_EQ(bar.badges().size(), qMin(GetParam().people, 5));
    for (int i = 0; i < bar.badges().size(); ++i)
        EXPECT_EQ(bar.badges()[i]->presence().id, QStringLiteral("u%1").arg(i));
    EXPECT_EQ(bar.overflowText(), GetParam().overflow);
    // Five badges and one more widget for the overflow at most, so a large list can't add a hidden
    // child per person.
    EXPECT_LE(bar.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, PresenceBarTest,
                         ::testing::Values(BarCase{0, {}}, BarCase{5, {}}, BarCase{6, QStringLiteral("+1")},
                                           BarCase{12, QStringLiteral("+7")}),
                         [](const ::testing::TestParamInfo<BarCase> &info) {
                             // Test names are built from the count alone, so two rows with the
                             // same number of people would clash.
                             return std::to_string(info.param.people) + "_people";
                         });

struct ColorCase
{
    const char *name;
    QString text;
    QRgb argb;
};

class ColorFromHexTest : public ::testing::TestWithParam<ColorCase>
{
};

// The number of characters left after trimming picks the format, even if reading stops early.
// "AZ0" counts as three: reading ends at Z with the value A, taken as 00A, and doubling each digit
// gives 0000AA. "0F0G00" counts as six and reads 0F0, which gives 0000F0. Counts other than three,
// six or eight give opaque black in these rows.
TEST_P(ColorFromHexTest, ReadsTheDigitsByTheirCount)
{
    // rgba() keeps the opacity, which rgb() would replace with 0xFF, so the eight-digit row
    // depends on it.
    EXPECT_EQ(PresenceIndicator::colorFromHex(GetParam().text).rgba(), GetParam().argb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorFromHexTest,
    ::testing::Values(ColorCase{"six_digits_with_hash", QStringLiteral("#FF0000"), 0xFFFF0000},
                      ColorCase{"six_digits", QStringLiteral("FF0000"), 0xFFFF0000},
                      ColorCase{"three_digits_each_repeated", QStringLiteral("#F00"), 0xFFFF0000},
                      ColorCase{"three_digits_mixed", QStringLiteral("1a9"), 0xFF11AA99},
                      ColorCase{"eight_digits_opacity_first", QStringLiteral("#80FF0000"), 0x80FF0000},
                      ColorCase{"lower_case", QStringLiteral("#4a90e2"), 0xFF4A90E2},
                      ColorCase{"trimmed_at_both_ends", QStringLiteral("  (#00FF00); "), 0xFF00FF00},
                      ColorCase{"five_digits_black", QStringLiteral("#12345"), 0xFF000000},
                      ColorCase{"empty_black", QString(), 0xFF000000},
                      ColorCase{"name_red_reads_nothing", QStringLiteral("red"), 0xFF000000},
                      ColorCase{"reading_stops_at_a_non_digit", QStringLiteral("AZ0"), 0xFF0000AA},
                      ColorCase{"six_characters_read_up_to_a_non_digit", QStringLiteral("0F0G00"), 0xFF0000F0},
                      ColorCase{"seven_digits_black", QStringLiteral("#1234567"), 0xFF000000}),
    [](const ::testing::TestParamInfo<ColorCase> &info) { return std::string(info.param.name); });
} // namespace

// An absent typing state has to look just like false: no pulse object and no suffix.
TEST(PresenceIndicator, TypingAddsThePulseAndTheTooltipSuffix)
{
    const PresenceIndicator absent(person(1));
    const PresenceIndicator idle(person(1, false));
    const PresenceIndicator typing(person(1, true));

    EXPECT_EQ(absent.pulse(), nullptr);
    EXPECT_EQ(idle.pulse(), nullptr);
    EXPECT_NE(typing.pulse(), nullptr);
    EXPECT_EQ(absent.toolTipText(), QStringLiteral("Person 1"));
    EXPECT_EQ(idle.toolTipText(), QStringLiteral("Person 1"));
    EXPECT_EQ(typing.toolTipText(), QStringLiteral("Person 1 (typing...)"));
}

TEST(PresenceIndicator, NamesAreShownAsPlainTextInTheTooltip)
{
    CollaboratorPresence someone = person(1);
    someone.displayName = QStringLiteral("<b>Ann</b> & co");
    const PresenceIndicator badge(someone);
    EXPECT_EQ(badge.toolTipText(), QStringLiteral("<b>Ann</b> & co"));
    // Qt renders a tooltip that looks like rich text as markup, so the name has to be escaped
    // there, while toolTipText() keeps it raw.
    EXPECT_TRUE(badge.toolTip().contains(QStringLiteral("&lt;b&gt;Ann&lt;/b&gt; &amp; co")));
}

// With no initials drawn, the centre pixel shows the bare fill. Initials there could cover it and
// make the colour check meaningless.
TEST(PresenceIndicator, EmptyNameDrawsABadgeOfTheColourAlone)
{
    CollaboratorPresence someone = person(1);
    someone.displayName.clear();
    someone.color = QStringLiteral("#00FF00");
    PresenceIndicator badge(someone);
    EXPECT_TRUE(badge.presence().initials().isEmpty());
    const QImage image = badge.grab().toImage();
    EXPECT_EQ(image.pixelColor(image.rect().center()), QColor(0, 255, 0));
}

TEST(TypingPulse, StartsWhenShownAndPulsesOnceASecond)
{
    TypingPulse pulse(24);
    QSignalSpy started(&pulse, &TypingPulse::isAnimatingChanged);
    EXPECT_FALSE(pulse.isAnimating());
    EXPECT_EQ(pulse.ringScale(), 1.0);
    EXPECT_EQ(pulse.ringOpacity(), 1.0);

    pulse.show();
    EXPECT_TRUE(pulse.isAnimating());
    EXPECT_EQ(started.count(), 1);
    pulse.hide();
    pulse.show();
    // Hiding and showing again leaves the count at one, so the second show doesn't announce
    // another start.
    EXPECT_EQ(started.count(), 1);

    auto *animation = pulse.findChild<QVariantAnimation *>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 1000);
    // In Qt a loop count of -1 repeats until the animation is stopped.
    EXPECT_EQ(animation->loopCount(), -1);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
    // With 1000 ms a loop, 1999 is 999 ms into the second one, where the curve is almost at its
    // end. Using the second loop also shows that the values start over instead of growing on.
    animation->setCurrentTime(1999); // the end of the second pulse
    EXPECT_NEAR(pulse.ringScale(), 1.4, 0.01);
    EXPECT_NEAR(pulse.ringOpacity(), 0.0, 0.01);
    animation->setCurrentTime(2000); // a new pulse starts at the badge's edge
    EXPECT_NEAR(pulse.ringScale(), 1.0, 0.01);
}
