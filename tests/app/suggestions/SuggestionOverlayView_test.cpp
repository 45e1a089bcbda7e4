/*
 * Drives the card that presents one suggestion and judges it from outside: by the texts of its
 * labels, its buttons, the signals they emit and the pixels it draws. A test usually starts from
 * suggestion(), changes the fields it is about and then builds the card, since the card gets its
 * suggestion through the constructor. labelTexts and buttonTitled are the probes that read the
 * finished widget. The tables of cases hold the limits on both sides, so moving a limit in the
 * view means changing a row here.
 */
#include "app/suggestions/SuggestionOverlayView.h"

#include "support/TestSupport.h"
#include "support/ButtonNamed.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {
// Both optional texts are filled in, so a test that wants a section to be missing has to reset or
// empty the field itself. Confidence and sources keep their defaults, which the test for the
// missing badge builds on.
Suggestion suggestion(const QString &content = QStringLiteral("Reads better."))
{
    Suggestion made;
    made.id = QUuid::createUuid();
    made.type = SuggestionType::grammar;
    made.content = content;
    made.originalText = QStringLiteral("teh");
    made.replacementText = QStringLiteral("the");
    made.createdAt = QDateTime::currentDateTimeUtc();
    return made;
}

// findChildren descends through nested widgets, so labels inside inner containers are found too.
// QLabel::text() returns the string as it was set, markup included, which lets the source tests
// look for anchor tags.
QStringList labelTexts(const QWidget &card)
{
    QStringList texts;
    for (const QLabel *label : card.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Searches by the caption on the button, whereas the tests for accept, decline and dismiss go by
// accessible name. A null result means that no button has exactly this caption, and the expansion
// test uses that as its answer.
QAbstractButton *buttonTitled(const QWidget &card, const QString &text)
{
    for (QAbstractButton *button : card.findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

struct ButtonCase
{
    const char *name;
    QString accessibleName;
    // A pointer to the member signal, so one test body can spy on whichever signal the case
    // expects.
    void (SuggestionOverlayView::*signal)();
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name in
    // failure messages instead of the raw bytes of the struct.
    friend void PrintTo(const ButtonCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionCardButtons : public ::testing::TestWithParam<ButtonCase>
{
};

TEST_P(SuggestionCardButtons, EachReportsItsOwnChoiceOnce)
{
    SuggestionOverlayView card(suggestion());
    QSignalSpy accepted(&card, &SuggestionOverlayView::acceptRequested);
    QSignalSpy declined(&card, &SuggestionOverlayView::declineRequested);
    QSignalSpy dismissed(&card, &SuggestionOverlayView::dismissRequested);
    // Watches the same signal as one of the three spies above, so a correct click is recorded by
    // two spies.
    QSignalSpy chosen(&card, GetParam().signal);

    QAbstractButton *button = buttonNamed(card, GetParam().accessibleName);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(chosen.size(), 1);
    // The expected signal fired once, so a sum of one over all three proves that the other two
    // stayed silent.
    EXPECT_EQ(accepted.size() + declined.size() + dismissed.size(), 1);
}

// The last argument builds the test name from the case name. GoogleTest accepts only letters,
// digits and underscores there and needs the names to be unique, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(
    , SuggestionCardButtons,
    ::testing::Values(ButtonCase{"accept", QStringLiteral("Accept suggestion"),
                                 &SuggestionOverlayView::acceptRequested},
                      ButtonCase{"decline", QStringLiteral("Decline suggestion"),
                                 &SuggestionOverlayView::declineRequested},
                      ButtonCase{"dismiss", QStringLiteral("Dismiss suggestion"),
                                 &SuggestionOverlayView::dismissRequested}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SuggestionCard, WithoutPassageOrReplacementShowsOnlyTheReason)
{
    Suggestion bare = suggestion();
    // Leaves the optional without a value, unlike the empty string in the next test, which is a
    // value.
    bare.originalText.reset();
    bare.replacementText.reset();
    SuggestionOverlayView card(bare);

    const QStringList texts = labelTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("Grammar")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Why")));
    EXPECT_TRUE(texts.contains(bare.content));
    EXPECT_FALSE(texts.contains(QStringLiteral("Original")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Replace with")));
    // A suggestion with nothing to replace can still be accepted or declined.
    EXPECT_NE(buttonNamed(card, QStringLiteral("Accept suggestion")), nullptr);
    EXPECT_NE(buttonNamed(card, QStringLiteral("Decline suggestion")), nullptr);
}

TEST(SuggestionCard, AnEmptyPassageHasNoOriginalSection)
{
    Suggestion empty = suggestion();
    // The optional now holds a value that is an empty string, so has_value() alone is not enough
    // to decide whether the section is shown. The replacement is still set and keeps its section.
    empty.originalText = QString();
    SuggestionOverlayView card(empty);

    const QStringList texts = labelTexts(card);
    EXPECT_FALSE(texts.contains(QStringLiteral("Original")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Replace with")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Why")));
}

struct ExpandCase
{
    const char *name;
    // Both lengths are turned into runs of one plain letter, so here the number of characters
    // equals the number of code units.
    qsizetype originalLength;
    qsizetype contentLength;
    bool offered;
    friend void PrintTo(const ExpandCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionCardExpansion : public ::testing::TestWithParam<ExpandCase>
{
};

TEST_P(SuggestionCardExpansion, IsOfferedOnlyForLongTexts)
{
    Suggestion made = suggestion(QString(GetParam().contentLength, u'r'));
    made.originalText = QString(GetParam().originalLength, u'o');
    SuggestionOverlayView card(made);

    // The button is either created or absent; a card with short texts has no button captioned
    // "Show more" at all.
    EXPECT_EQ(buttonTitled(card, QStringLiteral("Show more")) != nullptr, GetParam().offered);
}

// The reason may have 100 characters and the passage 80 before expansion is offered; 101 or 81
// tips it. Every row keeps the other text short, 3 or 10 characters, so that just one of the two
// limits can decide the result.
INSTANTIATE_TEST_SUITE_P(, SuggestionCardExpansion,
                         ::testing::Values(ExpandCase{"reasonOf100", 3, 100, false},
                                           ExpandCase{"reasonOf101", 3, 101, true},
                                           ExpandCase{"passageOf80", 80, 10, false},
                                           ExpandCase{"passageOf81", 81, 10, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SuggestionCard, CharactersAreCountedAsTheReaderSeesThem)
{
    // 90 family emoji are 90 characters but far more UTF-16 units.
    Suggestion made = suggestion(QString());
    // One family is three emoji of two UTF-16 units each and two joiners of one unit, eight units
    // in all. Ninety of them make 720 units, far over the limit of 100 for a reason, yet 90
    // visible characters stay under it.
    for (int i = 0; i < 90; ++i)
        made.content += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_FALSE(SuggestionOverlayView::offersExpansion(made));
}

TEST(SuggestionCard, ShowMoreLiftsTheLineLimitsAndShowLessRestoresThem)
{
    // Forty words of four letters with 39 spaces make 199 characters, and the ending brings it to
    // 203, well past the 100 at which expansion starts.
    const QString reason = QStringList(40, QStringLiteral("word")).join(u' ') + QStringLiteral(" end");
    SuggestionOverlayView card(suggestion(reason));
    // QStringList::contains compares whole strings, so a label holding a shortened reason does not
    // count as a match.
    ASSERT_FALSE(labelTexts(card).contains(reason));

    QAbstractButton *more = buttonTitled(card, QStringLiteral("Show more"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);

    EXPECT_TRUE(card.isExpanded());
    // The same button object changes its caption, so the pointer found under "Show more" also
    // serves for the click that collapses the card.
    EXPECT_EQ(more->text(), QStringLiteral("Show less"));
    EXPECT_TRUE(labelTexts(card).contains(reason));
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_FALSE(labelTexts(card).contains(reason));
}

TEST(SuggestionCard, ListsTheFirstThreeSourcesByHostOrText)
{
    Suggestion made = suggestion();
    // Four sources, one more than the card lists; the second is a plain citation and has no host
    // to show.
    made.sources = QStringList{QStringLiteral("https://www.example.org/page"), QStringLiteral("Smith 2020, p. 4"),
                               QStringLiteral("https://third.net"), QStringLiteral("https://fourth.net")};
    SuggestionOverlayView card(made);

    const QString all = labelTexts(card).join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral(">www.example.org<")));
    EXPECT_FALSE(all.contains(QStringLiteral("/page<")));
    EXPECT_TRUE(all.contains(QStringLiteral("Smith 2020, p. 4")));
    EXPECT_TRUE(all.contains(QStringLiteral("third.net")));
    EXPECT_FALSE(all.contains(QStringLiteral("fourth.net")));
}

struct SourceLinkCase
{
    const char *name;
    QString source;
    bool linked;
    friend void PrintTo(const SourceLinkCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionCardSourceLinks : public ::testing::TestWithParam<SourceLinkCase>
{
};

// The rendered label and the static sourceLink must agree on what counts as a link, so both are
// checked for the same source.
TEST_P(SuggestionCardSourceLinks, OnlyAbsoluteWebAddressesBecomeLinks)
{
    Suggestion made = suggestion();
    made.sources = QStringList{GetParam().source};
    SuggestionOverlayView card(made);

    const QString all = labelTexts(card).join(u'\n');
    EXPECT_EQ(all.contains(QStringLiteral("<a href=")), GetParam().linked);
    EXPECT_EQ(SuggestionOverlayView::sourceLink(GetParam().source).has_value(), GetParam().linked);
    if (!GetParam().linked) {
        // A source that is refused as a link is still shown, unchanged and as the whole text of a
        // label.
        EXPECT_TRUE(labelTexts(card).contains(GetParam().source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , SuggestionCardSourceLinks,
    ::testing::Values(SourceLinkCase{"https", QStringLiteral("https://en.example.org/wiki/Tower"), true},
                      SourceLinkCase{"httpUpperCaseScheme", QStringLiteral("HTTP://example.org/a"), true},
                      SourceLinkCase{"file", QStringLiteral("file:///etc/passwd"), false},
                      SourceLinkCase{"fileWithHost", QStringLiteral("file://server/share/doc.pdf"), false},
                      SourceLinkCase{"customScheme", QStringLiteral("javascript:alert(1)"), false},
                      SourceLinkCase{"relative", QStringLiteral("wiki/Tower"), false},
                      SourceLinkCase{"httpWithoutHost", QStringLiteral("http:tower"), false},
                      SourceLinkCase{"citation", QStringLiteral("Smith 2020, p. 4"), false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ConfidenceCase
{
    const char *name;
    double confidence;
    QString text;
    friend void PrintTo(const ConfidenceCase &c, std::ostream *out) { *out << c.name; }
};

class SuggestionCardConfidence : public ::testing::TestWithParam<ConfidenceCase>
{
};

// A level starts at its bound: 0.8 is already high and 0.5 already moderate, while 0.49 falls to
// "Verify". NaN compares false with every bound, so it has to end in the lowest level and not in a
// higher one.
TEST_P(SuggestionCardConfidence, HasItsLevelsLowerBoundIncluded)
{
    Suggestion made = suggestion();
    made.confidence = GetParam().confidence;
    SuggestionOverlayView card(made);
    EXPECT_TRUE(labelTexts(card).join(u'\n').contains(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    , SuggestionCardConfidence,
    ::testing::Values(ConfidenceCase{"high", 0.8, QStringLiteral("High confidence")},
                      ConfidenceCase{"moderate", 0.5, QStringLiteral("Moderate")},
                      ConfidenceCase{"verify", 0.49, QStringLiteral("Verify")},
                      ConfidenceCase{"notANumber", std::nan(""), QStringLiteral("Verify")}),
    [](const auto &info) { return std::string(info.param.name); });

// The search is for substrings over all labels, so the texts of suggestion() must not contain a
// level name themselves.
TEST(SuggestionCard, WithoutConfidenceHasNoBadge)
{
    SuggestionOverlayView card(suggestion());
    const QString all = labelTexts(card).join(u'\n');
    const QStringList levels{QStringLiteral("High confidence"), QStringLiteral("Moderate"), QStringLiteral("Verify")};
    for (const QString &level : levels)
        EXPECT_FALSE(all.contains(level));
}

TEST(SuggestionCard, IsNamedByItsTypeForAccessibility)
{
    Suggestion clarity = suggestion();
    clarity.type = SuggestionType::clarity;
    SuggestionOverlayView card(clarity);

    EXPECT_EQ(card.accessibleName(), QStringLiteral("Suggestion: Clarity"));
    EXPECT_TRUE(labelTexts(card).contains(QStringLiteral("Clarity")));
}
} // namespace

TEST(SuggestionCard, AsAnOpaqueWindowItsCornersAreCutByAMaskAndAsATranslucentOneTheyAreClear)
{
    // Both window kinds run through the same steps; the value streamed after the first check tells
    // which of them failed.
    for (const bool translucent : {true, false}) {
        SuggestionOverlayView card(suggestion());
        card.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        card.setAttribute(Qt::WA_TranslucentBackground, translucent);
        card.adjustSize();
        // grab() renders the card into a pixmap without showing it on screen. The mask is read
        // after this, once the card has its final size.
        const QImage drawn = card.grab().toImage();
        // An empty region means that no mask is set, which is right for the translucent window,
        // where the alpha channel shapes the corners.
        EXPECT_EQ(card.mask().isEmpty(), translucent) << translucent;
        if (translucent) {
            EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "clear where the compositor shows what lies behind";
        } else {
            EXPECT_FALSE(card.mask().contains(QPoint(0, 0))) << "no black square behind the corner";
            // The centre must remain inside, otherwise a mask that cuts away the whole card would
            // pass the corner check.
            EXPECT_TRUE(card.mask().contains(QPoint(card.width() / 2, card.height() / 2)));
        }
    }
}
