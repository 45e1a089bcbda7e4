#include "app/collaboration/TextMerge.h"

#include "platform/Graphemes.h"

#include <dtl/dtl.hpp>

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
using Pieces = std::vector<QString>;

/// One change of the base: the base's UTF-16 range [begin, end) replaced by the replacement.
struct Hunk
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QString replacement;
};

/// The length of the text both share at their start, ending on a character boundary of each.
qsizetype commonPrefix(QStringView a, QStringView b)
{
    qsizetype n = 0;
    const qsizetype limit = std::min(a.size(), b.size());
    while (n < limit && a[n] == b[n])
        ++n;
    while (n > 0 && !(Graphemes::isBoundary(a, n) && Graphemes::isBoundary(b, n)))
        --n;
    return n;
}

/// The length of the text both share at their end, beginning on a character boundary of each.
qsizetype commonSuffix(QStringView a, QStringView b)
{
    qsizetype n = 0;
    const qsizetype limit = std::min(a.size(), b.size());
    while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    while (n > 0 && !(Graphemes::isBoundary(a, a.size() - n) && Graphemes::isBoundary(b, b.size() - n)))
        --n;
    return n;
}

Pieces charactersOf(QStringView text)
{
    const QStringList split = Graphemes::split(text);
    return Pieces(split.begin(), split.end());
}

/// The text's lines, each with its line feed (a line feed is a character of its own, so a line ends on a boundary).
Pieces linesOf(QStringView text)
{
    Pieces lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed + 1;
        lines.push_back(text.sliced(start, end - start).toString());
        start = end;
    }
    return lines;
}

/// The changes that turn one sequence of pieces into the other, the first piece at `at` of the base.
std::vector<Hunk> diffHunks(const Pieces &from, const Pieces &to, qsizetype at)
{
    dtl::Diff<QString, Pieces> diff(from, to);
    diff.compose();
    std::vector<Hunk> hunks;
    std::optional<Hunk> open;
    for (const auto &[piece, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON) {
            if (open)
                hunks.push_back(std::move(*open));
            open.reset();
            at += piece.size();
            continue;
        }
        if (!open)
            open = Hunk{at, at, {}};
        if (info.type == dtl::SES_DELETE) {
            at += piece.size();
            open->end = at;
        } else {
            open->replacement += piece;
        }
    }
    if (open)
        hunks.push_back(std::move(*open));
    return hunks;
}

/// The changes within one changed block (the base's block at `at`), by user-perceived characters.
std::vector<Hunk> characterHunks(QStringView from, QStringView to, qsizetype at)
{
    const qsizetype prefix = commonPrefix(from, to);
    const qsizetype suffix = commonSuffix(from.sliced(prefix), to.sliced(prefix));
    return diffHunks(charactersOf(from.sliced(prefix, from.size() - prefix - suffix)),
                     charactersOf(to.sliced(prefix, to.size() - prefix - suffix)), at + prefix);
}

/// The changes that turn base into changed, in the order of the base; none past the budget. Only the part between
/// the common start and end is compared, first by lines and then, in each changed block small enough, by
/// user-perceived characters: an edit costs about the size of what it changed.
std::optional<std::vector<Hunk>> hunksOf(const QString &base, const QString &changed, const MergeBudget &budget)
{
    const qsizetype prefix = commonPrefix(base, changed);
    const qsizetype suffix = commonSuffix(QStringView(base).sliced(prefix), QStringView(changed).sliced(prefix));
    const Pieces from = linesOf(QStringView(base).sliced(prefix, base.size() - prefix - suffix));
    const Pieces to = linesOf(QStringView(changed).sliced(prefix, changed.size() - prefix - suffix));
    if (qsizetype(from.size() + to.size()) > budget.lines)
        return std::nullopt;
    std::vector<Hunk> hunks;
    for (Hunk &block : diffHunks(from, to, prefix)) {
        const qsizetype blockSize = block.end - block.begin;
        if (std::max(blockSize, block.replacement.size()) > budget.characters) {
            hunks.push_back(std::move(block)); // compared as a whole: a change of it meets any other as one
            continue;
        }
        for (Hunk &fine : characterHunks(QStringView(base).sliced(block.begin, blockSize), block.replacement,
                                         block.begin))
            hunks.push_back(std::move(fine));
    }
    return hunks;
}

/// Two changes touch when their base ranges overlap, or when both insert at the same point. Changes that
/// only meet at an edge are disjoint: each is applied in its place.
bool touch(const Hunk &a, const Hunk &b)
{
    const bool overlap = a.begin < b.end && b.begin < a.end;
    const bool sameInsertionPoint = a.begin == a.end && b.begin == b.end && a.begin == b.begin;
    return overlap || sameInsertionPoint;
}

/// Whether one version of a place holds the other whole at its start or end: the longer then extends the shorter
/// (the user's own words coming back with more typed after them), and is the one change both made.
bool extends(const QString &longer, const QString &shorter)
{
    return longer.size() > shorter.size() && (longer.startsWith(shorter) || longer.endsWith(shorter));
}

/// The base's range [begin, end) with the given changes (all within it) applied.
QString applied(const QString &base, qsizetype begin, qsizetype end, const std::vector<const Hunk *> &hunks)
{
    QString result;
    qsizetype at = begin;
    for (const Hunk *hunk : hunks) {
        result += QStringView(base).sliced(at, hunk->begin - at);
        result += hunk->replacement;
        at = hunk->end;
    }
    result += QStringView(base).sliced(at, end - at);
    return result;
}
} // namespace

std::optional<QString> mergeThreeWay(const QString &base, const QString &mine, const QString &theirs,
                                     const MergeBudget &budget)
{
    if (mine == theirs || theirs == base)
        return mine;
    if (mine == base)
        return theirs;
    const std::optional<std::vector<Hunk>> ourHunks = hunksOf(base, mine, budget);
    const std::optional<std::vector<Hunk>> otherHunks = ourHunks ? hunksOf(base, theirs, budget) : std::nullopt;
    if (!otherHunks)
        return std::nullopt;
    const std::vector<Hunk> &ours = *ourHunks;
    const std::vector<Hunk> &others = *otherHunks;

    QString merged;
    merged.reserve(std::max(mine.size(), theirs.size()));
    qsizetype at = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < ours.size() || j < others.size()) {
        // The next group: the earliest change and every change of either side that touches the group. Of two
        // starting at one place an insertion comes first: it lies before the other's range, which it does not touch.
        const auto earlier = [](const Hunk &a, const Hunk &b) {
            return a.begin < b.begin || (a.begin == b.begin && a.end <= b.end);
        };
        const bool oursFirst = j == others.size() || (i < ours.size() && earlier(ours[i], others[j]));
        Hunk group = oursFirst ? ours[i] : others[j];
        std::vector<const Hunk *> mineInGroup;
        std::vector<const Hunk *> theirsInGroup;
        for (bool grew = true; grew;) {
            grew = false;
            if (i < ours.size() && touch(group, ours[i])) {
                group.begin = std::min(group.begin, ours[i].begin);
                group.end = std::max(group.end, ours[i].end);
                mineInGroup.push_back(&ours[i++]);
                grew = true;
            }
            if (j < others.size() && touch(group, others[j])) {
                group.begin = std::min(group.begin, others[j].begin);
                group.end = std::max(group.end, others[j].end);
                theirsInGroup.push_back(&others[j++]);
                grew = true;
            }
        }
        merged += QStringView(base).sliced(at, group.begin - at);
        const QString theirVersion = applied(base, group.begin, group.end, theirsInGroup);
        const QString myVersion = applied(base, group.begin, group.end, mineInGroup);
        if (theirsInGroup.empty())
            merged += myVersion;
        else if (mineInGroup.empty() || theirVersion == myVersion || extends(theirVersion, myVersion))
            merged += theirVersion;
        else if (extends(myVersion, theirVersion))
            merged += myVersion;
        else
            merged += theirVersion + myVersion;
        at = group.end;
    }
    merged += QStringView(base).sliced(at);
    return merged;
}
