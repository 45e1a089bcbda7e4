/*
 * Builds the edit that turns an inline marker on or off around a selection, without touching the
 * text itself. The checks run in a fixed order: markers inside the selection are stripped first,
 * then markers just outside it, and otherwise the selection is wrapped. Each result carries the
 * replacement, the selection to set afterwards and its direction.
 */
#include "app/editor/FormattingToggle.h"

namespace {
bool isAsterisk(const QString &text, qint64 position)
{
    return position >= 0 && position < text.size() && text[position] == u'*';
}

bool enclosedBy(const QString &text, const TextRange &selection, const QString &marker)
{
    const qint64 size = marker.size();
    // The bounds are tested first, so a selection near either end of the text counts as not
    // enclosed.
    return selection.location >= size && selection.end() + size <= text.size()
           && QStringView(text).mid(selection.location - size, size) == marker
           && QStringView(text).mid(selection.end(), size) == marker;
}

/// Single asterisks right inside a bold pair ("**x**" with x selected) belong to the bold markers: taking
/// them away would break the bold span, so italic wraps instead.
bool asterisksBelongToBold(const QString &text, const TextRange &selection, const QString &marker)
{
    return marker == FormattingToggle::italic
           && (isAsterisk(text, selection.location - 2) || isAsterisk(text, selection.end() + 1));
}

FormattingToggle removal(const TextRange &range, const QString &kept)
{
    return {{range, kept}, {range.location, kept.size()}, true};
}

FormattingToggle wrapping(const TextRange &selection, const QString &selected, const QString &marker)
{
    const QString wrapped = marker + selected + marker;
    // The new selection takes in the markers, so a second toggle finds them inside it: "x" at 5
    // becomes "**x**" with 5 to 10 selected. An empty selection leaves the caret between the
    // markers, at 7.
    const TextRange after = selection.length > 0 ? TextRange{selection.location, wrapped.size()}
                                                 : TextRange{selection.location + marker.size(), 0};
    return {{selection, wrapped}, after, false};
}
} // namespace

FormattingToggle FormattingToggle::of(const QString &text, const TextRange &selection, const QString &marker)
{
    const qint64 size = marker.size();
    const QString selected = text.mid(selection.location, selection.length);
    // The length test keeps one marker from counting as both opening and closing: "***" is shorter
    // than the 4 characters bold needs.
    if (selected.size() >= 2 * size && selected.startsWith(marker) && selected.endsWith(marker))
        return removal(selection, selected.mid(size, selected.size() - 2 * size));
    if (enclosedBy(text, selection, marker) && !asterisksBelongToBold(text, selection, marker))
        return removal({selection.location - size, selection.length + 2 * size}, selected);
    return wrapping(selection, selected, marker);
}
