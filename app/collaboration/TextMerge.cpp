#include "app/collaboration/TextMerge.h"

#include "platform/Graphemes.h"

#include <dtl/dtl.hpp>

#include <QStringList>

#include <optional>
#include <vector>

namespace {
using Characters = std::vector<QString>;

/// One change of the base: the characters [begin, end) of the base replaced by the replacement.
struct Hunk
{
    qsizetype begin = 0;
    qsizetype end = 0;
    Characters replacement;
};

Characters charactersOf(const QString &text)
{
    const QStringList split = Graphemes::split(text);
    return Characters(split.begin(), split.end());
}

/// The changes that turn base into changed, in the order of the base.
std::vector<Hunk> hunksOf(const Characters &base, const Characters &changed)
{
    dtl::Diff<QString, Characters> diff(base, changed);
    diff.compose();
    std::vector<Hunk> hunks;
    std::optional<Hunk> open;
    qsizetype at = 0;
    for (const auto &[character, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON) {
            if (open)
                hunks.push_back(std::move(*open));
            open.reset();
            ++at;
            continue;
        }
        if (!open)
            open = Hunk{at, at, {}};
        if (info.type == dtl::SES_DELETE)
            open->end = ++at;
        else
            open->replacement.push_back(character);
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

/// The base characters [begin, end) with the given changes (all within it) applied.
Characters applied(const Characters &base, qsizetype begin, qsizetype end, const std::vector<const Hunk *> &hunks)
{
    Characters result;
    qsizetype at = begin;
    for (const Hunk *hunk : hunks) {
        result.insert(result.end(), base.begin() + at, base.begin() + hunk->begin);
        result.insert(result.end(), hunk->replacement.begin(), hunk->replacement.end());
        at = hunk->end;
    }
    result.insert(result.end(), base.begin() + at, base.begin() + end);
    return result;
}

void append(QString &text, const Characters &characters)
{
    for (const QString &character : characters)
        text += character;
}
} // namespace

QString mergeThreeWay(const QString &base, const QString &mine, const QString &theirs)
{
    if (mine == theirs || theirs == base)
        return mine;
    if (mine == base)
        return theirs;
    const Characters baseCharacters = charactersOf(base);
    const std::vector<Hunk> ours = hunksOf(baseCharacters, charactersOf(mine));
    const std::vector<Hunk> others = hunksOf(baseCharacters, charactersOf(theirs));

    QString merged;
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
        append(merged, Characters(baseCharacters.begin() + at, baseCharacters.begin() + group.begin));
        const Characters theirVersion = applied(baseCharacters, group.begin, group.end, theirsInGroup);
        const Characters myVersion = applied(baseCharacters, group.begin, group.end, mineInGroup);
        if (theirsInGroup.empty()) {
            append(merged, myVersion);
        } else if (mineInGroup.empty() || theirVersion == myVersion) {
            append(merged, theirVersion);
        } else {
            append(merged, theirVersion);
            append(merged, myVersion);
        }
        at = group.end;
    }
    append(merged, Characters(baseCharacters.begin() + at, baseCharacters.end()));
    return merged;
}
