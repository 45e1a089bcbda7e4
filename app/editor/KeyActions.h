#pragma once

#include <QString>
#include <Qt>

/// What the text view does with a key equivalent (a key pressed with Command).
enum class KeyEquivalentAction {
    /// Not the view's: the key goes on to the standard handling.
    passOn,
    inlineAI,
    zoomIn,
    zoomOut,
    resetZoom,
    toggleBold,
    toggleItalic,
    toggleUnderline,
};

/// What the text view does with a plain key.
enum class PlainKeyAction {
    /// The standard handling: Tab without a completion inserts a tab.
    passOn,
    acceptGhostText,
    closeSuggestionCard,
    dismissGhostText,
};

/// What the text view shows around the caret when a plain key arrives.
struct PlainKeyContext
{
    /// A completion is held for the caret.
    bool hasGhostText = false;
    /// The label showing that completion is on screen.
    bool ghostLabelVisible = false;
    /// The card of a writing suggestion is open.
    bool suggestionCardShown = false;
};

namespace KeyActions {
/// The action of a key with the given characters (ignoring modifiers, compared case-sensitively, so
/// Cmd+Shift+B is no toggle). Only Command is looked at among the modifiers; Qt reports it as Ctrl.
KeyEquivalentAction forKeyEquivalent(const QString &characters, Qt::KeyboardModifiers modifiers);
/// The action of a plain key (a Qt key code); modifiers do not matter, so Shift+Tab acts like Tab.
PlainKeyAction forPlainKey(int key, const PlainKeyContext &context);
} // namespace KeyActions
