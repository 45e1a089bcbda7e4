/*
 * Finds whole lines by scanning outwards from a range to the nearest terminators, and uses them to
 * decide whether a match lies on the selection's lines.
 */
#include "app/editor/TextLines.h"

#include <algorithm>

namespace {
bool isTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

qint64 lineStart(const QString &text, qint64 position)
{
    while (position > 0 && !isTerminator(text[position - 1]))
        --position;
    return position;
}

/// The end, after its terminator, of the line that holds the character at the position.
qint64 lineEnd(const QString &text, qint64 position)
{
    const qint64 length = text.size();
    while (position < length && !isTerminator(text[position]))
        ++position;
    if (position == length)
        return length;
    const bool crlf = text[position] == u'\r' && position + 1 < length && text[position + 1] == u'\n';
    return position + (crlf ? 2 : 1);
}
} // namespace

TextRange TextLines::lineRange(const QString &text, TextRange range)
{
    const qint64 start = lineStart(text, range.location);
    // Scans from the last character inside the range, so a range ending right after a terminator
    // does not take in the next line: in "ab\ncd", {0, 3} scans from 2 and gives {0, 3}.
    const qint64 end = lineEnd(text, range.length > 0 ? range.end() - 1 : range.location);
    return {start, end - start};
}

bool TextLines::touchesSelection(const QString &text, TextRange match, TextRange selection)
{
    const TextRange lines = lineRange(text, match);
    // Catches a selection that starts before these lines and reaches into them; an empty one never
    // passes this strict comparison.
    const bool shared = std::max(lines.location, selection.location) < std::min(lines.end(), selection.end());
    return shared || (lines.location <= selection.location && selection.location <= lines.end());
}
