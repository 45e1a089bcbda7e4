/*
 * Turns a snapshot of what lies under the pointer into the items the editor puts in its context
 * menu. The entry point picks one of three builders, a link before a suggestion before the plain
 * editor items, and returns that builder's list. The builders share no changing state. An item
 * that cannot run stays in the list, greyed out, and a link item then carries its reason as
 * tooltip.
 */
#include "app/editor/EditorMenuItems.h"

namespace {
EditorMenuItem item(const QString &title, EditorMenuAction action, const QString &iconName = {})
{
    return {title, action, std::nullopt, iconName, {}};
}

const EditorMenuItem separator{};

/// The item, greyed out with the reason when it cannot run now.
EditorMenuItem available(EditorMenuItem item, bool processing, const QString &unavailable)
{
    // A running request wins over the other reason. The item is enabled exactly when no reason is
    // left, so an empty string in "unavailable" means that it can run.
    item.toolTip = processing ? EditorMenuItems::processingLinkToolTip : unavailable;
    item.enabled = item.toolTip.isEmpty();
    return item;
}

QList<EditorMenuItem> linkItems(const LinkItemsState &state)
{
    EditorMenuItem cite =
        item(QStringLiteral("Cite Link"), EditorMenuAction::none, QStringLiteral("format-text-blockquote"));
    // The format travels in the submenu item, because the styles share the one citeLink action and
    // could not be told apart by it.
    for (const CitationFormat format : CitationFormats::all()) {
        EditorMenuItem style = item(CitationFormats::rawValue(format), EditorMenuAction::citeLink);
        style.format = format;
        cite.submenu.append(style);
    }
    // Disabling "Cite Link" greys out the parent item alone; the style items in its submenu keep
    // their own enabled flag.
    return {available(item(QStringLiteral("Take Notes on Link"), EditorMenuAction::takeNotesOnLink,
                           QStringLiteral("document-edit")),
                      state.isProcessingLink, state.notesUnavailable),
            available(cite, state.isProcessingLink, state.citeUnavailable), separator};
}

QList<EditorMenuItem> suggestionItems()
{
    return {item(QStringLiteral("Accept Suggestion"), EditorMenuAction::acceptSuggestion),
            item(QStringLiteral("Decline Suggestion"), EditorMenuAction::declineSuggestion), separator};
}

QList<EditorMenuItem> editorItems(const EditorMenuContext &context)
{
    EditorMenuItem insert = item(QStringLiteral("Insert"), EditorMenuAction::none);
    insert.submenu = {
        item(QStringLiteral("Table"), EditorMenuAction::insertTable, QStringLiteral("insert-table")),
        item(QStringLiteral("Chart"), EditorMenuAction::insertChart, QStringLiteral("office-chart-bar")),
        item(QStringLiteral("Image..."), EditorMenuAction::insertImage, QStringLiteral("insert-image")),
        item(QStringLiteral("Equation"), EditorMenuAction::insertEquation, QStringLiteral("insert-math-expression"))};
    QList<EditorMenuItem> items{insert, separator};
    // With suggestions off in the user's settings the list ends here, whatever the document's own
    // switch says.
    if (!context.globalSuggestionsEnabled)
        return items;
    const bool disabled = context.suggestionsDisabled;
    EditorMenuItem analyze =
        item(QStringLiteral("Analyze Writing"), EditorMenuAction::analyzeWriting, QStringLiteral("tools-check-spelling"));
    // A document with suggestions off is not analysed: the screen ignores the request then.
    analyze.enabled = !disabled;
    items << analyze
          << item(disabled ? QStringLiteral("Enable Suggestions") : QStringLiteral("Disable Suggestions"),
                  EditorMenuAction::toggleSuggestions,
                  disabled ? QStringLiteral("dialog-information") : QStringLiteral("dialog-cancel"))
          << separator;
    return items;
}
} // namespace

QList<EditorMenuItem> EditorMenuItems::of(const EditorMenuContext &context)
{
    if (context.link)
        return linkItems(context.linkItems);
    if (context.suggestion)
        return suggestionItems();
    return editorItems(context);
}
