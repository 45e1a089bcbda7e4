#include "app/editor/RestyleRange.h"

#include "app/editor/BlockMarks.h"

#include <algorithm>
#include <functional>

namespace {
using ExtraCheck = std::function<bool(qint64)>;

bool isWhiteSpace(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c.category() == QChar::Separator_Space
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

/// No heading or bullet match runs across the line start: white space after a lone "#" or list marker, or a
/// run of blank lines, is where those patterns reach into the next line. `limit` bounds the characters the
/// answer may rest on (they must not be ones the edit changed).
bool quietForLinePatterns(const QString &text, qint64 lineStart, qint64 limit)
{
    qint64 i = lineStart - 2;
    while (i >= 0 && isWhiteSpace(text[i])) {
        if (isLineBreak(text[i]) || i < limit)
            return false;
        --i;
    }
    if (i < 0)
        return false; // only white space since the text's start, itself a line start
    if (i < limit)
        return false;
    // The line before must not be only "#"s or list markers (and white space): a line with any other
    // character ends its match at its own end.
    for (; i >= 0 && !isLineBreak(text[i]); --i) {
        if (i < limit)
            return false;
        const QChar c = text[i];
        if (c != u'#' && c != u'*' && c != u'+' && c != u'-' && !isWhiteSpace(c))
            return true;
    }
    return false;
}

/// No markdown link crosses the position. A link is "[" text without "]", "](", a target without ")", ")";
/// one that crosses the position has a "[" after the last "]" before it, or has its "](" there with no ")"
/// since.
bool quietForLinks(const QString &text, qint64 position)
{
    bool closedSince = false;
    for (qint64 i = position - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'[')
            return false;
        if (c == u')')
            closedSince = true;
        else if (c == u']')
            return closedSince;
    }
    return true;
}

bool isLineStart(const QString &text, qint64 position)
{
    return position == 0 || position == text.size() || text[position - 1] == u'\n';
}

/// The start of the line before the position's line; 0 on the first line. (A negative start would make
/// lastIndexOf search from the end.)
qint64 lineStartBefore(const QString &text, qint64 position)
{
    return position <= 0 ? 0 : text.lastIndexOf(u'\n', position - 1) + 1;
}

qint64 safeStartAtOrBefore(const QString &text, qint64 position)
{
    qint64 start = lineStartBefore(text, position);
    while (start > 0 && !(quietForLinePatterns(text, start, 0) && quietForLinks(text, start)))
        start = lineStartBefore(text, start - 1);
    return start;
}

qint64 safeEndAtOrAfter(const QString &text, qint64 position, qint64 limit, const ExtraCheck &extra)
{
    qint64 end = isLineStart(text, position) ? position : text.indexOf(u'\n', position) + 1;
    while (end > 0 && end < text.size()) {
        if (quietForLinePatterns(text, end, limit) && quietForLinks(text, end) && extra(end))
            return end;
        end = text.indexOf(u'\n', end) + 1;
    }
    return text.size();
}

/// The first markdown link, "[" text without "]" "](" target without ")" ")", that starts at or after the
/// position; none (an empty range) when there is none.
TextRange nextLink(const QString &text, qint64 from)
{
    for (qint64 open = text.indexOf(u'[', from); open >= 0; open = text.indexOf(u'[', open + 1)) {
        const qint64 labelEnd = text.indexOf(u']', open + 1);
        if (labelEnd < 0)
            return {};
        if (labelEnd == open + 1 || labelEnd + 1 >= text.size() || text[labelEnd + 1] != u'(')
            continue;
        const qint64 close = text.indexOf(u')', labelEnd + 2);
        if (close < 0)
            return {};
        if (close > labelEnd + 2)
            return {open, close + 1 - open};
    }
    return {};
}

/// Widens a seed until it runs between safe line starts and holds every link and block that touches it.
TextRange widened(const QString &text, TextRange seed, qint64 limit, const ExtraCheck &extra,
                  const QList<BlockMark> &marks)
{
    qint64 start = safeStartAtOrBefore(text, seed.location);
    qint64 end = safeEndAtOrAfter(text, seed.end(), limit, extra);
    for (bool grew = true; grew;) {
        grew = false;
        for (TextRange link = nextLink(text, start); link.length > 0 && link.location < end;
             link = nextLink(text, link.end())) {
            if (link.end() > end) {
                end = safeEndAtOrAfter(text, link.end(), limit, extra);
                grew = true;
            }
        }
        for (const BlockMark &mark : marks) {
            if (mark.range.end() <= start || mark.range.location >= end)
                continue;
            if (mark.range.location < start) {
                start = safeStartAtOrBefore(text, mark.range.location);
                grew = true;
            }
            if (mark.range.end() > end) {
                end = safeEndAtOrAfter(text, mark.range.end(), limit, extra);
                grew = true;
            }
        }
    }
    return {start, end - start};
}

/// Where a position of the text before the edit stands after it; positions inside the replaced range go to
/// its start.
qint64 moved(qint64 position, const TextEdit &edit)
{
    if (position < edit.range.location)
        return position;
    if (position >= edit.range.end())
        return position + edit.replacement.size() - edit.range.length;
    return edit.range.location;
}

/// An edit near a "$" or "`" can pair block marks differently anywhere after it; the seed then also covers
/// every block whose pairing changed.
TextRange withRepairedBlocks(TextRange seed, const QString &before, const TextEdit &edit, const QString &after,
                             QList<BlockMark> old, const QList<BlockMark> &now)
{
    constexpr qint64 longestMark = 15; // "```korvex-table"
    const auto nearMark = [](const QString &text, qint64 from, qint64 to) {
        const QStringView near = QStringView(text).mid(std::max<qint64>(0, from - longestMark),
                                                      to - std::max<qint64>(0, from - longestMark) + longestMark);
        return near.contains(u'$') || near.contains(u'`');
    };
    if (!nearMark(before, edit.range.location, edit.range.end()) && !nearMark(after, seed.location, seed.end()))
        return seed;
    for (BlockMark &mark : old) {
        const qint64 start = moved(mark.range.location, edit);
        mark.range = {start, moved(mark.range.end(), edit) - start};
    }
    TextRange result = seed;
    const auto uniteMissing = [&result](const QList<BlockMark> &marks, const QList<BlockMark> &other) {
        for (const BlockMark &mark : marks) {
            if (!other.contains(mark))
                result = RestyleRange::united(result, mark.range);
        }
    };
    uniteMissing(old, now);
    uniteMissing(now, old);
    return result;
}

void shift(StyleAttributes &attributes, qint64 delta)
{
    if (attributes.linkRange)
        attributes.linkRange->location += delta;
}
} // namespace

TextRange RestyleRange::united(TextRange a, TextRange b)
{
    const qint64 start = std::min(a.location, b.location);
    return {start, std::max(a.end(), b.end()) - start};
}

TextRange RestyleRange::afterEdit(const QString &before, const TextEdit &edit, const QString &after)
{
    return afterEdit(before, edit, after, blockMarks(before), blockMarks(after));
}

TextRange RestyleRange::afterEdit(const QString &before, const TextEdit &edit, const QString &after,
                                  const QList<BlockMark> &marksBefore, const QList<BlockMark> &marksAfter)
{
    const qint64 editEnd = edit.range.location + edit.replacement.size();
    const qint64 delta = edit.replacement.size() - edit.range.length;
    // A caret at the edit that stood at a line's start showed the markers of the line above; the caller may
    // report it moved past the insertion, so the seed starts one character earlier.
    const qint64 seedStart = std::max<qint64>(0, edit.range.location - 1);
    TextRange seed{seedStart, editEnd - seedStart};
    seed = withRepairedBlocks(seed, before, edit, after, marksBefore, marksAfter);
    // Past the edit the stretch must also end where the text before it was quiet, or the old spans kept after
    // the stretch could belong to a link that the edit closed or opened.
    const ExtraCheck quietBefore = [&before, delta](qint64 end) { return quietForLinks(before, end - delta); };
    return widened(after, seed, editEnd, quietBefore, marksAfter);
}

TextRange RestyleRange::afterSelectionChange(const QString &text, TextRange from, TextRange to)
{
    return afterSelectionChange(text, from, to, blockMarks(text));
}

TextRange RestyleRange::afterSelectionChange(const QString &text, TextRange from, TextRange to,
                                             const QList<BlockMark> &marks)
{
    const ExtraCheck none = [](qint64) { return true; };
    // A caret at a line's start also shows the markers of the line above, so the seed starts one character
    // earlier; and it shows those of its own line, so a caret's seed holds the character after it.
    const auto seed = [&text](TextRange selection) {
        const qint64 start = std::max<qint64>(0, selection.location - 1);
        const qint64 end = selection.length > 0 ? selection.end() : std::min<qint64>(text.size(), selection.end() + 1);
        return TextRange{start, end - start};
    };
    return united(widened(text, seed(from), 0, none, marks), widened(text, seed(to), 0, none, marks));
}

StyledText RestyleRange::spliced(const StyledText &before, const TextEdit &edit, TextRange stretch,
                                 const StyledText &restyled)
{
    const qint64 delta = edit.replacement.size() - edit.range.length;
    StyledText result;
    // The stretch starts at or before the edit, so what lies before it kept its positions.
    for (const StyleSpan &span : before.spans) {
        if (span.range.location >= stretch.location)
            break;
        const qint64 end = std::min(span.range.end(), stretch.location);
        result.spans.append({{span.range.location, end - span.range.location}, span.attributes});
    }
    for (const InlineMath &math : before.inlineMath) {
        if (math.fullRange.end() <= stretch.location)
            result.inlineMath.append(math);
    }
    result.spans.append(restyled.spans);
    result.inlineMath.append(restyled.inlineMath);
    for (const StyleSpan &span : before.spans) {
        const qint64 start = moved(span.range.location, edit), end = moved(span.range.end(), edit);
        if (end <= stretch.end())
            continue;
        StyleSpan kept{{std::max(start, stretch.end()), 0}, span.attributes};
        kept.range.length = end - kept.range.location;
        shift(kept.attributes, delta);
        result.spans.append(kept);
    }
    for (InlineMath math : before.inlineMath) {
        if (math.fullRange.location < edit.range.end() || moved(math.fullRange.location, edit) < stretch.end())
            continue;
        math.fullRange.location += delta;
        math.latexRange.location += delta;
        math.key = QStringLiteral("%1_%2").arg(math.fullRange.location).arg(math.fullRange.length);
        result.inlineMath.append(math);
    }
    // Neighbours that now carry the same attributes are one span, as a styling of the whole text gives them.
    QList<StyleSpan> merged;
    for (const StyleSpan &span : std::as_const(result.spans)) {
        if (!merged.isEmpty() && merged.last().attributes == span.attributes)
            merged.last().range.length += span.range.length;
        else
            merged.append(span);
    }
    result.spans = merged;
    return result;
}
