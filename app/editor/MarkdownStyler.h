#pragma once

#include "app/editor/BlockMarks.h"
#include "app/editor/StyleSpan.h"

#include "Models/InlineDiff.h"
#include "app/suggestions/Suggestion.h"

#include <QUuid>

/// A writing suggestion to highlight: every case-insensitive occurrence of its original text.
struct SuggestionMark
{
    QUuid id;
    QString originalText;
    /// The colour of the suggestion's kind.
    StyleColor color = StyleColor::gray;

    /// The mark of a suggestion, in its type's colour; a suggestion without original text marks nothing.
    static SuggestionMark of(const Suggestion &suggestion);
};

/// What the styling reads besides the text.
struct StyleContext
{
    /// The selection; the markers of every line it touches stay visible.
    TextRange selection;
    /// The editor's zoom level; body and heading sizes scale with it.
    qreal zoom = 1.0;
    QList<SuggestionMark> suggestions;
    QList<InlineDiff> inlineDiffs;
    /// The heights the table views took, by table id: their blocks reserve these heights.
    QHash<QUuid, qreal> tableHeights;
};

/// The editor's live markdown styling as a pure function of the text and its context: the markers stay in the
/// text, and the spans say how each character looks.
class MarkdownStyler
{
public:
    /// The spans of the whole text.
    static StyledText style(const QString &text, const StyleContext &context);
    /// The spans of one stretch of the text, equal to those of the whole text there when no match of a pattern
    /// crosses the stretch's edges (RestyleRange chooses such stretches).
    static StyledText styleRange(const QString &text, const StyleContext &context, TextRange range);
    /// The same, given the text's block marks (a BlockMarkIndex keeps them) instead of searching the whole text
    /// for them.
    static StyledText styleRange(const QString &text, const StyleContext &context, TextRange range,
                                 const QList<BlockMark> &marks);
};
