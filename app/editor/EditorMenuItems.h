#pragma once

#include "Models/TextRange.h"
#include "app/import-export/CitationFormat.h"
#include "app/suggestions/Suggestion.h"

#include <QList>
#include <QString>

#include <optional>

/// A link in the text: its URL and the range of the whole link (for a markdown link, brackets and
/// parentheses included).
struct LinkMenuInfo
{
    QString url;
    TextRange range;

    friend bool operator==(const LinkMenuInfo &, const LinkMenuInfo &) = default;
};

/// What choosing an item of the editor's context menu does.
enum class EditorMenuAction {
    /// A separator, or an item that only opens its submenu.
    none,
    takeNotesOnLink,
    citeLink,
    acceptSuggestion,
    declineSuggestion,
    insertTable,
    insertChart,
    insertImage,
    insertEquation,
    analyzeWriting,
    toggleSuggestions,
};

/// One item the editor puts at the top of its context menu.
struct EditorMenuItem
{
    /// Empty for a separator.
    QString title;
    EditorMenuAction action = EditorMenuAction::none;
    /// The citation style of a "Cite Link" item.
    std::optional<CitationFormat> format;
    /// A name from the icon theme; empty for none.
    QString iconName;
    QList<EditorMenuItem> submenu;
    /// Shown but not choosable while the action cannot run now.
    bool enabled = true;
    /// Says why a disabled item cannot be chosen; empty for none.
    QString toolTip;

    bool isSeparator() const { return title.isEmpty(); }
    friend bool operator==(const EditorMenuItem &, const EditorMenuItem &) = default;
};

/// Whether the link items can be chosen now.
struct LinkItemsState
{
    /// A notes or citation request runs: the link items wait for it to end.
    bool isProcessingLink = false;
    /// Why "Take Notes on Link" cannot run (no backend, no language model); empty when it can.
    QString notesUnavailable;
    /// Why "Cite Link" cannot run (no backend); empty when it can.
    QString citeUnavailable;

    friend bool operator==(const LinkItemsState &, const LinkItemsState &) = default;
};

/// What lies under the pointer and how suggestions are switched, as far as the menu looks at it.
struct EditorMenuContext
{
    std::optional<LinkMenuInfo> link;
    std::optional<Suggestion> suggestion;
    /// Suggestions are off for this document.
    bool suggestionsDisabled = false;
    /// Suggestions are on in the user's settings.
    bool globalSuggestionsEnabled = true;
    LinkItemsState linkItems;
};

/// The editor's own context menu items, which go before the standard editing items. A link under the
/// pointer gives the link items, else a suggestion gives accept and decline, else the editor items appear.
namespace EditorMenuItems {
/// The tooltip of both link items while a request runs.
inline const QString processingLinkToolTip = QStringLiteral("Another link is being processed.");

QList<EditorMenuItem> of(const EditorMenuContext &context);
} // namespace EditorMenuItems
