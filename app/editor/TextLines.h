#pragma once

#include "Models/TextRange.h"

#include <QString>

/// Lines of the editor's text as the platform's text system counts them: a line ends after LF, CR, CRLF,
/// NEL (U+0085), LS (U+2028) or PS (U+2029).
namespace TextLines {
/// The whole lines a range touches, each with its line terminator; an empty range touches its line.
TextRange lineRange(const QString &text, TextRange range);
/// Whether a match is on the caret's line: its line range shares a character with the selection, or holds the
/// selection's location, both ends included (so a caret at a line's start also counts for the line above).
bool touchesSelection(const QString &text, TextRange match, TextRange selection);
} // namespace TextLines
