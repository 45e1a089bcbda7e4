#include "app/collaboration/TextMerge.h"

#include "platform/Graphemes.h"

#include <dtl/dtl.hpp>

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace {
using Characters = std::vector<QString>;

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

Characters charactersOf(QStringView text)
{
    const QStringList split = Graphemes::split(text);
    return Characters(split.begin(), split.end());
}

/// The changes that turn base into changed, in the order of the base. Only the part between the common start
/// and end is compared, by user-perceived characters: an edit costs the size of what it changed.
std::vector<Hunk> hunksOf(const QString &base, const QString &changed)
{
    const qsizetype prefix = commonPrefix(base, changed);
    const qsizetype suffix = commonSuffix(QStringView(base).sliced(prefix), QStringView(changed).sliced(prefix));
    const Characters from = charactersOf(QStringView(base).sliced(prefix, base.size() - prefix - suffix));
    const Characters to = charactersOf(QStringView(changed).sliced(prefix, changed.size() - prefix - suffix));
    dtl::Diff<QString, Characters> diff(from, to);
    diff.compose();
    std::vector<Hunk> hunks;
    std::optional<Hunk> open;
    qsizetype at = prefix;
    for (const auto &[character, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON) {
            if (open)
                hunks.push_back(std::move(*open));
            open.reset();
            at += character.size();
            continue;
        }
        if (!open)
            open = Hunk{at, at, {}};
        if (info.type == dtl::SES_DELETE) {
            at += character.size();
            open->end = at;
        } else {
            open->replacement += character;
        }
    }
    if (open)
        hunks.push_back(std::move(*open));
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

QString mergeThreeWay(const QString &base, const QString &mine, const QString &theirs)
{
    if (mine == theirs || theirs == base)
        return mine;
    if (mine == base)
        return theirs;
    const std::vector<Hunk> ours = hunksOf(base, mine);
    const std::vector<Hunk> others = hunksOf(base, theirs);

    QString merged;
    merged.reserve(std::max(mine.size(), theirs.size()));
    qsizetype at = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < ours.size() || j < others.size()) {
        // The next group: the earliest change and every change of either side that touches the group.
        const bool oursFirst = j == others.size() || (i < ours.size() && ours[i].begin <= others[j].begin);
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
