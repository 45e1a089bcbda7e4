#include "platform/Graphemes.h"

#include "platform/UnitSet.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
constexpr qsizetype boundaryContext = 32;

/// Whether a regional indicator (U+1F1E6 to U+1F1FF, half of a flag) begins at the position.
bool isRegionalIndicatorAt(QStringView text, qsizetype at)
{
    return at >= 0 && at + 1 < text.size() && text[at].unicode() == 0xD83C && text[at + 1].unicode() >= 0xDDE6
           && text[at + 1].unicode() <= 0xDDFF;
}

bool isBetweenRegionalIndicators(QStringView text, qsizetype position)
{
    return isRegionalIndicatorAt(text, position - 2) && isRegionalIndicatorAt(text, position);
}

/// Whether the position lies inside a surrogate pair: Qt 6.4 reports a boundary there when the text also holds a
/// script it shapes (Devanagari after an emoji), which would cut the emoji in two.
bool splitsPair(QStringView text, qsizetype position)
{
    return position > 0 && position < text.size() && text[position - 1].isHighSurrogate()
           && text[position].isLowSurrogate();
}

/// Qt's grapheme boundaries with the pairing of regional indicators decided here: Qt 6.4 pairs them
/// wrongly after an emoji ("👧🇩🇪" would give the flag's two halves as clusters of their own).
class ClusterBoundaries
{
public:
    explicit ClusterBoundaries(QStringView text)
        : m_text(text)
        , m_finder(QTextBoundaryFinder::Grapheme, text.data(), text.size())
    {
    }

    bool isBoundary(qsizetype position)
    {
        if (splitsPair(m_text, position))
            return false;
        if (isBetweenRegionalIndicators(m_text, position))
            return endsRegionalIndicatorPair(position);
        m_finder.setPosition(position);
        return m_finder.isAtBoundary();
    }

    /// The first boundary after the position; -1 from the end.
    qsizetype next(qsizetype position) { return step(position, 1); }

    /// The last boundary before the position; -1 from the start.
    qsizetype previous(qsizetype position) { return step(position, -1); }

private:
    /// The nearest boundary in the direction (1 forward, -1 back): Qt's next one, unless a flag pair ends
    /// before it, or passed over when it splits a pair. -1 when the text ends first.
    qsizetype step(qsizetype position, int direction)
    {
        while (direction > 0 ? position < m_text.size() : position > 0) {
            m_finder.setPosition(position);
            const qsizetype candidate = direction > 0 ? m_finder.toNextBoundary() : m_finder.toPreviousBoundary();
            if (splitsPair(m_text, candidate)) {
                position = candidate;
                continue;
            }
            for (qsizetype at = position + direction; (candidate - at) * direction > 0; at += direction) {
                if (isPairEnd(at))
                    return at;
            }
            if (!isBetweenRegionalIndicators(m_text, candidate) || isPairEnd(candidate))
                return candidate;
            position = candidate;
        }
        return -1;
    }

    bool isPairEnd(qsizetype position)
    {
        return isBetweenRegionalIndicators(m_text, position) && endsRegionalIndicatorPair(position);
    }

    /// Within a run of regional indicators a cluster ends after every second one, counted from the start of
    /// the run. The run last walked is remembered, so stepping through a run costs one walk, not one per flag.
    bool endsRegionalIndicatorPair(qsizetype position)
    {
        const qsizetype last = position - 2; // the indicator just before the position
        const bool inKnownRun =
            m_runStart >= 0 && last >= m_runStart && last <= m_runEnd && (last - m_runStart) % 2 == 0;
        if (!inKnownRun) {
            m_runStart = last;
            while (isRegionalIndicatorAt(m_text, m_runStart - 2))
                m_runStart -= 2;
            m_runEnd = last + 2;
        }
        m_runEnd = std::max(m_runEnd, last + 2);
        return ((last - m_runStart) / 2 + 1) % 2 == 0;
    }

    QStringView m_text;
    QTextBoundaryFinder m_finder;
    /// The first indicator of the run last walked (-1 before any), and the position just past the last
    /// indicator of it seen so far.
    qsizetype m_runStart = -1;
    qsizetype m_runEnd = -1;
};

/// A window edge moved off the middle of a surrogate pair.
qsizetype windowStart(QStringView text, qsizetype position)
{
    qsizetype start = std::max<qsizetype>(0, position - boundaryContext);
    if (start > 0 && text[start].isLowSurrogate())
        --start;
    return start;
}

qsizetype windowEnd(QStringView text, qsizetype position)
{
    qsizetype end = std::min(text.size(), position + boundaryContext);
    if (end < text.size() && text[end].isLowSurrogate())
        ++end;
    return end;
}

/// Whether a cluster always ends between two such characters, whatever stands around them: letters that
/// neither extend, join, prepend nor pair. Below U+0300 (where the combining marks begin) other than CR; Greek
/// and Cyrillic letters (up to U+0482, before the Cyrillic combining marks); kana without the combining sound
/// marks; the CJK unified ideographs; and the Hangul syllables, which join only the conjoining jamo.
bool isPlain(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x300)
        return u != u'\r';
    return (u >= 0x370 && u <= 0x482) || (u >= 0x3041 && u <= 0x3096) || (u >= 0x30A1 && u <= 0x30FA)
           || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7A3);
}

/// The code point of the surrogate pair at the position; 0 when none stands there.
char32_t pairAt(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size() || !text[at].isHighSurrogate() || !text[at + 1].isLowSurrogate())
        return 0;
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
}

/// A code point of the emoji blocks after the regional indicators (U+1F300 to U+1FAFF) other than the
/// skin-tone modifiers, which extend the one before: nothing before it joins it unless a ZWJ does.
bool isPictograph(char32_t c)
{
    return c >= 0x1F300 && c <= 0x1FAFF && !(c >= 0x1F3FB && c <= 0x1F3FF);
}

/// The pictographs after which a ZWJ joins the next pictograph (Extended_Pictographic ones): faces, people,
/// animals, objects, transport and the supplemental symbols, without the ornaments and geometric shapes.
bool joinsByZwj(char32_t c)
{
    return (c >= 0x1F300 && c <= 0x1F3FA) || (c >= 0x1F400 && c <= 0x1F53D) || (c >= 0x1F546 && c <= 0x1F64F)
           || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x1F90C && c <= 0x1F93A) || (c >= 0x1F93C && c <= 0x1F945)
           || (c >= 0x1F947 && c <= 0x1FAFF);
}

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

/// The length of the cluster that begins at the position when it is one of the usual emoji and the character
/// before it is plain or ends a cluster of these: a pictograph, pictographs joined by ZWJs, a flag (two regional
/// indicators) or a lone regional indicator, the run's indicators paired from its start. It ends there when the
/// character after it is plain too. 0 for anything else.
qsizetype emojiAt(QStringView text, qsizetype at)
{
    const char32_t first = pairAt(text, at);
    if (isRegionalIndicator(first))
        return isRegionalIndicator(pairAt(text, at + 2)) ? 4 : 2;
    if (!isPictograph(first))
        return 0;
    qsizetype end = at + 2;
    for (char32_t last = first; end < text.size() && text[end] == u'\u200D' && joinsByZwj(last);) {
        const char32_t next = pairAt(text, end + 1);
        if (!joinsByZwj(next))
            break;
        last = next;
        end += 3;
    }
    return end - at;
}

/// A combining diacritical mark (U+0300 to U+036F): it extends the cluster before it.
bool isCombiningMark(QChar c)
{
    return c.unicode() >= 0x300 && c.unicode() <= 0x36F;
}

/// A plain character that nothing extends: the controls below U+0300 (the line feed, the C0 and C1 controls, the
/// soft hyphen), after which a cluster always ends.
bool isPlainControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xAD;
}

/// The stretch from a character that is not plain, the one before it plain (or none), when it is made of the
/// usual emoji and of combining marks after plain letters, and a plain character (or the end) follows it: its
/// clusters and its end. The end is -1 when it holds anything else, which the boundary rules must decide.
std::pair<qsizetype, qsizetype> usualClustersAt(QStringView text, qsizetype at, const UnitSet &plainUnits)
{
    qsizetype clusters = 0;
    qsizetype end = at;
    while (end < text.size() && !plainUnits.contains(text[end])) {
        if (isCombiningMark(text[end])) {
            const QChar before = end > 0 ? text[end - 1] : QChar(u'\n');
            const bool extendsLetter = plainUnits.contains(before) && !isPlainControl(before);
            if (!extendsLetter && !isCombiningMark(before))
                return {0, -1};
            ++end;
            continue;
        }
        const qsizetype length = emojiAt(text, end);
        if (length == 0)
            return {0, -1};
        ++clusters;
        end += length;
    }
    return {clusters, end};
}
} // namespace

qsizetype Graphemes::count(QStringView text)
{
    // Between two plain characters a cluster always ends, and nothing before that point affects what follows:
    // no character there extends, joins or prepends. Plain runs are counted by length, the usual emoji between
    // plain characters as one each and combining marks after a plain letter as none; only the stretches around
    // other characters go through the boundary rules.
    static const UnitSet plainUnits(isPlain);
    const auto plain = [&](qsizetype at) { return plainUnits.contains(text[at]); };
    qsizetype clusters = 0;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (plain(at))
            continue;
        // The character before is plain (every stretch below ends on two plain characters), so a stretch of the
        // usual emoji and combining marks with a plain one after it is counted here.
        if (const auto [usual, usualEnd] = usualClustersAt(text, at, plainUnits); usualEnd != -1) {
            clusters += at - runStart + usual;
            runStart = usualEnd;
            at = usualEnd - 1;
            continue;
        }
        const qsizetype start = std::max(runStart, at - 1); // the character before may combine with it
        qsizetype end = at + 1;
        while (end < text.size() && !(plain(end - 1) && plain(end)))
            ++end;
        clusters += start - runStart;
        ClusterBoundaries boundaries(text.sliced(start, end - start));
        for (qsizetype next = boundaries.next(0); next != -1; next = boundaries.next(next))
            ++clusters;
        runStart = end;
        at = end - 1;
    }
    return clusters + (text.size() - runStart);
}

qsizetype Graphemes::advance(QStringView text, qsizetype from, qsizetype steps)
{
    // Boundaries after a boundary do not depend on what precedes it, so a window starting at `from` is
    // exact; it grows until the answer lies inside it rather than on its cut-off end.
    from = std::clamp<qsizetype>(from, 0, text.size());
    qsizetype window = std::max<qsizetype>(16, std::min(steps, text.size())) * 4;
    while (true) {
        const qsizetype end = std::min(text.size(), from + window);
        ClusterBoundaries boundaries(text.sliced(from, end - from));
        qsizetype reached = 0;
        qsizetype taken = 0;
        for (qsizetype next = 0; taken < steps && (next = boundaries.next(reached)) != -1; ++taken)
            reached = next;
        if (end == text.size() || (taken == steps && from + reached < end))
            return from + reached;
        window *= 2;
    }
}

qsizetype Graphemes::retreat(QStringView text, qsizetype from, qsizetype steps)
{
    // Boundaries before `from` do not depend on what follows it.
    ClusterBoundaries boundaries(text.first(std::clamp<qsizetype>(from, 0, text.size())));
    qsizetype reached = from;
    for (qsizetype taken = 0; taken < steps && reached > 0; ++taken)
        reached = boundaries.previous(reached);
    return std::max<qsizetype>(reached, 0);
}

bool Graphemes::isBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const QChar before = text[position - 1];
    const QChar after = text[position];
    if (before.unicode() < 0x80 && after.unicode() < 0x80)
        return !(before == u'\r' && after == u'\n');
    const qsizetype start = windowStart(text, position);
    const qsizetype end = windowEnd(text, position);
    return ClusterBoundaries(text.sliced(start, end - start)).isBoundary(position - start);
}

qsizetype Graphemes::indexOf(QStringView haystack, QStringView needle, qsizetype from)
{
    for (qsizetype at = haystack.indexOf(needle, from); at != -1; at = haystack.indexOf(needle, at + 1)) {
        if (isBoundary(haystack, at) && isBoundary(haystack, at + needle.size()))
            return at;
    }
    return -1;
}

QStringList Graphemes::split(QStringView text)
{
    QStringList characters;
    ClusterBoundaries boundaries(text);
    for (qsizetype start = 0, end = 0; (end = boundaries.next(start)) != -1; start = end)
        characters.append(text.sliced(start, end - start).toString());
    return characters;
}

bool Graphemes::holdsAt(const QStringList &characters, qsizetype at, const QStringList &marker)
{
    if (at < 0 || at + marker.size() > characters.size())
        return false;
    return std::equal(marker.cbegin(), marker.cend(), characters.cbegin() + at);
}
