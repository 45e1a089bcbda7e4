/*
 * Runs FormattingToggle::of on a text, a selection and a marker, then applies the edit it returns
 * and compares the resulting text, new selection and undo name. No view is involved: the toggle is
 * worked out from plain values. Cases write the selection as « and », which MarkedText strips out
 * before the toggle sees the text.
 */
#include "app/editor/FormattingToggle.h"

#include "MarkedText.h"
#include "support/TestSupport.h"

namespace {
struct ToggleCase
{
    const char *name;
    /// The text with the selection between « and ».
    QString before;
    QString marker;
    /// The text after the toggle with the new selection between « and ».
    QString after;
    // Whether markers are taken away and not added; it decides the expected undo name.
    bool removes;
    friend void PrintTo(const ToggleCase &c, std::ostream *out) { *out << c.name; }
};

class FormattingToggleCases : public ::testing::TestWithParam<ToggleCase>
{
};

TEST_P(FormattingToggleCases, EditsAndSelectsAsExpected)
{
    const MarkedText before = MarkedText::of(GetParam().before);
    const MarkedText after = MarkedText::of(GetParam().after);

    const FormattingToggle toggle = FormattingToggle::of(before.text, before.selection, GetParam().marker);

    // The edit's range counts in the text before the toggle, while the selection compared next
    // counts in the text after it.
    EXPECT_EQ(toggle.edit.appliedTo(before.text), after.text);
    EXPECT_EQ(toggle.selection, after.selection);
    EXPECT_EQ(toggle.undoName(), GetParam().removes ? QStringLiteral("Remove Formatting")
                                                    : QStringLiteral("Add Formatting"));
}

const QString bold = FormattingToggle::bold;
const QString italic = FormattingToggle::italic;
const QString underline = FormattingToggle::underline;

// Asterisks around a selection and inside it are judged differently: italic on **«x»** adds its
// own, while on «**word**» it takes one from each side. A lone selected asterisk cannot be both
// opening and closing marker, so it is wrapped into three. An emoji takes two units: in the last
// case the selection goes from {4, 2} to {2, 2} as the two asterisks before it vanish.
INSTANTIATE_TEST_SUITE_P(
    , FormattingToggleCases,
    ::testing::Values(
        ToggleCase{"boldWrapsAWordAndSelectsItWithItsMarkers", QStringLiteral("a «word» b"), bold,
                   QStringLiteral("a «**word**» b"), false},
        ToggleCase{"boldOnAnEmptySelectionPutsTheCaretBetweenTheMarkers", QStringLiteral("ab«»cd"), bold,
                   QStringLiteral("ab**«»**cd"), false},
        ToggleCase{"boldAgainAtThatCaretRemovesAllFourAsterisks", QStringLiteral("ab**«»**cd"), bold,
                   QStringLiteral("ab«»cd"), true},
        ToggleCase{"boldRemovesMarkersAroundTheSelection", QStringLiteral("**«x»**"), bold,
                   QStringLiteral("«x»"), true},
        ToggleCase{"italicOnABoldWordSelectedWithItsMarkersTakesOneAsteriskEachSide",
                   QStringLiteral("«**word**»"), italic, QStringLiteral("«*word*»"), true},
        ToggleCase{"italicInsideABoldSpanWraps", QStringLiteral("**«x»**"), italic, QStringLiteral("**«*x*»**"),
                   false},
        ToggleCase{"italicNextToBoldOnOneSideOnlyWraps", QStringLiteral("*«x»**"), italic,
                   QStringLiteral("*«*x*»**"), false},
        ToggleCase{"italicRemovesSingleAsterisksAroundTheSelection", QStringLiteral("a *«x»* b"), italic,
                   QStringLiteral("a «x» b"), true},
        ToggleCase{"aLoneAsteriskIsTooShortToCarryBothMarkersAndIsWrapped", QStringLiteral("a«*»b"), italic,
                   QStringLiteral("a«***»b"), false},
        ToggleCase{"underlineWraps", QStringLiteral("«x»"), underline, QStringLiteral("«++x++»"), false},
        ToggleCase{"underlineRemovesMarkersInsideTheSelection", QStringLiteral("«++x++»"), underline,
                   QStringLiteral("«x»"), true},
        ToggleCase{"markersAtTheVeryStartAndEndOfTheTextAreFound", QStringLiteral("++«x»++"), underline,
                   QStringLiteral("«x»"), true},
        ToggleCase{"aMarkerOnOneSideOnlyIsNotRemoved", QStringLiteral("**«x» y"), bold,
                   QStringLiteral("**«**x**» y"), false},
        ToggleCase{"anEmojiIsSelectedByItsTwoUnits", QStringLiteral("😀 «😀» 😀"), bold,
                   QStringLiteral("😀 «**😀**» 😀"), false},
        ToggleCase{"removingAroundAnEmojiKeepsBothOfItsUnitsSelected", QStringLiteral("😀**«😀»**"), bold,
                   QStringLiteral("😀«😀»"), true}),
    [](const ::testing::TestParamInfo<ToggleCase> &info) { return std::string(info.param.name); });
} // namespace
