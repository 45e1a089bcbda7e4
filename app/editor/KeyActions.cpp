#include "app/editor/KeyActions.h"

KeyEquivalentAction KeyActions::forKeyEquivalent(const QString &characters, Qt::KeyboardModifiers modifiers)
{
    if (!modifiers.testFlag(Qt::ControlModifier))
        return KeyEquivalentAction::passOn;
    if (characters == u"k")
        return KeyEquivalentAction::inlineAI;
    // Cmd+Shift+= yields "+" and zooms in too.
    if (characters == u"=" || characters == u"+")
        return KeyEquivalentAction::zoomIn;
    if (characters == u"-")
        return KeyEquivalentAction::zoomOut;
    if (characters == u"0")
        return KeyEquivalentAction::resetZoom;
    if (characters == u"b")
        return KeyEquivalentAction::toggleBold;
    if (characters == u"i")
        return KeyEquivalentAction::toggleItalic;
    if (characters == u"u")
        return KeyEquivalentAction::toggleUnderline;
    return KeyEquivalentAction::passOn;
}

PlainKeyAction KeyActions::forPlainKey(int key, const PlainKeyContext &context)
{
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    // A completion whose label is hidden is not on screen: Tab then inserts a tab instead of text the
    // user never saw.
    if (tab && context.hasGhostText && context.ghostLabelVisible)
        return PlainKeyAction::acceptGhostText;
    if (key == Qt::Key_Escape && context.suggestionCardShown)
        return PlainKeyAction::closeSuggestionCard;
    if (key == Qt::Key_Escape && context.hasGhostText)
        return PlainKeyAction::dismissGhostText;
    return PlainKeyAction::passOn;
}
