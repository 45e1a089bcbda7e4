/*
 * Checks two lookups from key presses to actions: one takes the characters typed and the modifiers
 * held, the other a key code and what the editor is showing. Each lookup has a table of named
 * cases, and one parameterised test compares the action returned with the one in the row. No view
 * is built, so what a caller does with an action is outside these tests. A new rule is added as a
 * row, whose name becomes part of the test's name.
 */
#include "app/editor/KeyActions.h"

#include "support/TestSupport.h"

namespace {
struct EquivalentCase
{
    const char *name;
    QString characters;
    Qt::KeyboardModifiers modifiers;
    KeyEquivalentAction action;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name when a check
    // fails; otherwise it would print the struct's raw bytes.
    friend void PrintTo(const EquivalentCase &c, std::ostream *out) { *out << c.name; }
};

class KeyEquivalentCases : public ::testing::TestWithParam<EquivalentCase>
{
};

TEST_P(KeyEquivalentCases, MapToTheirAction)
{
    EXPECT_EQ(KeyActions::forKeyEquivalent(GetParam().characters, GetParam().modifiers), GetParam().action);
}

// By default Qt maps this modifier to the Command key on macOS and to Control elsewhere.
const Qt::KeyboardModifiers command = Qt::ControlModifier;
const Qt::KeyboardModifiers commandShift = Qt::ControlModifier | Qt::ShiftModifier;

// The character decides rather than the Shift flag: "b" with Control, Alt and Shift still toggles
// bold, while "B" with Control and Shift passes on. Zooming in therefore needs two rows, "=" and
// the "+" that Shift makes of it, but "_" has no action. Names may hold only letters, digits and
// underscores and must differ from one another.
INSTANTIATE_TEST_SUITE_P(
    , KeyEquivalentCases,
    ::testing::Values(
        EquivalentCase{"commandKOpensInlineAI", QStringLiteral("k"), command, KeyEquivalentAction::inlineAI},
        EquivalentCase{"commandEqualsZoomsIn", QStringLiteral("="), command, KeyEquivalentAction::zoomIn},
        EquivalentCase{"commandShiftEqualsYieldsPlusAndZoomsIn", QStringLiteral("+"), commandShift,
                       KeyEquivalentAction::zoomIn},
        EquivalentCase{"commandMinusZoomsOut", QStringLiteral("-"), command, KeyEquivalentAction::zoomOut},
        EquivalentCase{"commandShiftMinusYieldsUnderscoreAndPassesOn", QStringLiteral("_"), commandShift,
                       KeyEquivalentAction::passOn},
        EquivalentCase{"commandZeroResetsZoom", QStringLiteral("0"), command, KeyEquivalentAction::resetZoom},
        EquivalentCase{"commandBTogglesBold", QStringLiteral("b"), command, KeyEquivalentAction::toggleBold},
        EquivalentCase{"commandITogglesItalic", QStringLiteral("i"), command, KeyEquivalentAction::toggleItalic},
        EquivalentCase{"commandUTogglesUnderline", QStringLiteral("u"), command,
                       KeyEquivalentAction::toggleUnderline},
        EquivalentCase{"otherModifiersWithCommandDoNotMatter", QStringLiteral("b"),
                       command | Qt::AltModifier | Qt::ShiftModifier, KeyEquivalentAction::toggleBold},
        EquivalentCase{"commandShiftBIsNoToggle", QStringLiteral("B"), commandShift, KeyEquivalentAction::passOn},
        EquivalentCase{"commandShiftIIsNoToggle", QStringLiteral("I"), commandShift, KeyEquivalentAction::passOn},
        EquivalentCase{"commandShiftUIsNoToggle", QStringLiteral("U"), commandShift, KeyEquivalentAction::passOn},
        EquivalentCase{"withoutCommandNothingIsTheViews", QStringLiteral("b"), Qt::AltModifier,
                       KeyEquivalentAction::passOn},
        EquivalentCase{"noCharactersPassOn", QString(), command, KeyEquivalentAction::passOn},
        EquivalentCase{"otherLettersPassOn", QStringLiteral("c"), command, KeyEquivalentAction::passOn}),
    [](const ::testing::TestParamInfo<EquivalentCase> &info) { return std::string(info.param.name); });

struct PlainCase
{
    const char *name;
    int key;
    PlainKeyContext context;
    PlainKeyAction action;
    friend void PrintTo(const PlainCase &c, std::ostream *out) { *out << c.name; }
};

class PlainKeyCases : public ::testing::TestWithParam<PlainCase>
{
};

TEST_P(PlainKeyCases, MapToTheirAction)
{
    EXPECT_EQ(KeyActions::forPlainKey(GetParam().key, GetParam().context), GetParam().action);
}

const PlainKeyContext nothingShown{};
// Fields that are not named keep their defaults, and the named ones must come in the order the
// struct declares them.
const PlainKeyContext completionShown{.hasGhostText = true, .ghostLabelVisible = true};
// A completion can be held while its label is hidden: Tab then passes on, but Escape still
// dismisses it.
const PlainKeyContext completionHeldButHidden{.hasGhostText = true, .ghostLabelVisible = false};
const PlainKeyContext cardShown{.suggestionCardShown = true};
const PlainKeyContext cardAndCompletionShown{.hasGhostText = true, .ghostLabelVisible = true,
                                             .suggestionCardShown = true};

// Escape has an order: the suggestion card closes first, and the completion is dismissed only when
// no card is shown, so with both shown one press gives closeSuggestionCard. Tab needs a visible
// label, and Return passes on even with both shown.
INSTANTIATE_TEST_SUITE_P(
    , PlainKeyCases,
    ::testing::Values(
        PlainCase{"tabAcceptsAShownCompletion", Qt::Key_Tab, completionShown, PlainKeyAction::acceptGhostText},
        PlainCase{"shiftTabActsLikeTab", Qt::Key_Backtab, completionShown, PlainKeyAction::acceptGhostText},
        PlainCase{"tabWithoutACompletionInsertsATab", Qt::Key_Tab, nothingShown, PlainKeyAction::passOn},
        PlainCase{"tabWithTheCompletionLabelHiddenInsertsATab", Qt::Key_Tab, completionHeldButHidden,
                  PlainKeyAction::passOn},
        PlainCase{"escapeClosesTheCardFirstEvenWithACompletion", Qt::Key_Escape, cardAndCompletionShown,
                  PlainKeyAction::closeSuggestionCard},
        PlainCase{"escapeClosesACardAlone", Qt::Key_Escape, cardShown, PlainKeyAction::closeSuggestionCard},
        PlainCase{"escapeWithoutTheCardDismissesTheCompletion", Qt::Key_Escape, completionShown,
                  PlainKeyAction::dismissGhostText},
        PlainCase{"escapeDismissesAHeldCompletionEvenWhenHidden", Qt::Key_Escape, completionHeldButHidden,
                  PlainKeyAction::dismissGhostText},
        PlainCase{"escapeWithNothingShownPassesOn", Qt::Key_Escape, nothingShown, PlainKeyAction::passOn},
        PlainCase{"otherKeysPassOnWhateverIsShown", Qt::Key_Return, cardAndCompletionShown,
                  PlainKeyAction::passOn}),
    [](const ::testing::TestParamInfo<PlainCase> &info) { return std::string(info.param.name); });
} // namespace
