#pragma once

#include "Models/TextRange.h"

#include <QString>

#include <optional>

/// The text rules of the editor screen: which title a document's text gives, which part of a new document's
/// first line is selected for renaming, and what a selection covers. Positions are UTF-16 offsets.
namespace EditRoad {
/// The title the text names: the first line that holds more than spaces and tabs, when it begins with "# "
/// (a level-one heading), without that "# " and trimmed of spaces and tabs. None when the text names no
/// title: no such line, another kind of line first, or a heading with nothing after its "# ".
std::optional<QString> titleFromText(const QString &text);

/// The part of a new document's first line that typing should replace: everything after "# " when the text
/// begins with "# Untitled" ("Untitled" and its number); none for any other text.
std::optional<TextRange> untitledTitleRange(const QString &text);

/// The text with every line ending made a line feed, the form in which the editor holds a text.
QString withLineFeeds(QString text);

/// The text the range covers, cut at the end of the text; empty without a range, for an empty range and
/// for a range whose location lies outside the text.
QString selectedText(const QString &text, const std::optional<TextRange> &range);
} // namespace EditRoad
