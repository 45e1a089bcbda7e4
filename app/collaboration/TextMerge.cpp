#include "app/collaboration/TextMerge.h"

#include "app/collaboration/WordDiff.h"
#include "platform/Graphemes.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {
using Hunk = WordDiff::Change;
using WordDiff::commonPrefix;
using WordDiff::commonSuffix;
using WordDiff::inWord;

/// The base's range [begin, end) with the given changes (all within it, in order) applied.
QString applied(QStringView base, qsizetype begin, qsizetype end, const std::vector<const Hunk *> &hunks)
{
    QString result;
    qsizetype at = begin;
    for (const Hunk *hunk : hunks) {
        result += base.sliced(at, hunk->begin - at);
        result += hunk->replacement;
        at = hunk->end;
    }
    result += base.sliced(at, end - at);
    return result;
}

/// Two changes touch when their base ranges overlap, or when both insert at the same point. Changes that
/// only meet at an edge are disjoint: each is applied in its place.
bool touch(const Hunk &a, const Hunk &b)
{
    const bool overlap = a.begin < b.end && b.begin < a.end;
    const bool sameInsertionPoint = a.inserts() && b.inserts() && a.begin == b.begin;
    return overlap || sameInsertionPoint;
}

/// Whether the text ends with the part on a character boundary of it; an empty text qualifies.
bool endsWithWhole(QStringView text, QStringView part)
{
    return text.isEmpty() || (text.endsWith(part) && Graphemes::isBoundary(text, text.size() - part.size()));
}

/// Whether the text begins with the part on a character boundary of it; an empty text qualifies.
bool startsWithWhole(QStringView text, QStringView part)
{
    return text.isEmpty() || (text.startsWith(part) && Graphemes::isBoundary(text, part.size()));
}

/// The start of the character that ends at the position (a boundary after the start). The texts merged are long:
/// only the text near the position is looked at.
qsizetype boundaryBefore(QStringView text, qsizetype position)
{
    qsizetype at = position - 1;
    while (at > 0 && !Graphemes::isBoundary(text, at))
        --at;
    return at;
}

/// The nearest character boundary at or before (or after) the position.
qsizetype boundaryNear(QStringView text, qsizetype position, int direction)
{
    while (!Graphemes::isBoundary(text, position))
        position += direction;
    return position;
}

/// The same change one character to the left, where it makes the same text: the character passed over ends
/// both what it removes and what it puts there ("b " removed from "a b b" is " b" removed one further left).
std::optional<Hunk> shiftedLeft(QStringView base, const Hunk &hunk)
{
    if (hunk.begin == 0)
        return std::nullopt;
    const qsizetype from = boundaryBefore(base, hunk.begin);
    const QStringView passed = base.sliced(from, hunk.begin - from);
    if (!endsWithWhole(base.sliced(hunk.begin, hunk.end - hunk.begin), passed)
        || !endsWithWhole(hunk.replacement, passed))
        return std::nullopt;
    const QString replacement =
        hunk.removes() ? QString() : passed.toString() + hunk.replacement.chopped(passed.size());
    return Hunk{from, hunk.end - passed.size(), replacement};
}

/// The same change one character to the right, where it makes the same text (see shiftedLeft).
std::optional<Hunk> shiftedRight(QStringView base, const Hunk &hunk)
{
    if (hunk.end == base.size())
        return std::nullopt;
    const qsizetype to = Graphemes::advance(base, hunk.end, 1);
    const QStringView passed = base.sliced(hunk.end, to - hunk.end);
    if (!startsWithWhole(base.sliced(hunk.begin, hunk.end - hunk.begin), passed)
        || !startsWithWhole(hunk.replacement, passed))
        return std::nullopt;
    const QString replacement = hunk.removes() ? QString() : hunk.replacement.sliced(passed.size()) + passed.toString();
    return Hunk{hunk.begin + passed.size(), to, replacement};
}

/// How many characters a change is moved at most, each way.
constexpr int reach = 100;

/// The nearest other place of the side's change that makes the same text and that `accepts`, between the change's
/// neighbours on its side; none within reach.
std::optional<Hunk> nearestPlacement(QStringView base, const std::vector<Hunk> &side, std::size_t index,
                                     const std::function<bool(const Hunk &)> &accepts)
{
    const qsizetype low = index > 0 ? side[index - 1].end : 0;
    const qsizetype high = index + 1 < side.size() ? side[index + 1].begin : base.size();
    std::optional<Hunk> left = shiftedLeft(base, side[index]);
    std::optional<Hunk> right = shiftedRight(base, side[index]);
    for (int step = 0; step < reach && (left || right); ++step) {
        if (left && left->begin >= low) {
            if (accepts(*left))
                return left;
            left = shiftedLeft(base, *left);
        } else {
            left.reset();
        }
        if (right && right->end <= high) {
            if (accepts(*right))
                return right;
            right = shiftedRight(base, *right);
        } else {
            right.reset();
        }
    }
    return std::nullopt;
}

/// Every place of the side's change that makes the same text, its own first.
std::vector<Hunk> placements(QStringView base, const std::vector<Hunk> &side, std::size_t index)
{
    std::vector<Hunk> found{side[index]};
    nearestPlacement(base, side, index, [&](const Hunk &placement) {
        found.push_back(placement);
        return false;
    });
    return found;
}

/// Whether the change begins within a word of the base, or joins what it puts there to the word before it.
bool cutsStart(QStringView base, const Hunk &hunk)
{
    const bool changedStartsInWord = hunk.removes() ? inWord(base, hunk.end) : !hunk.replacement.front().isSpace();
    return inWord(base, hunk.begin - 1) && (inWord(base, hunk.begin) || changedStartsInWord);
}

/// Whether the change ends within a word of the base, or joins what it puts there to the word after it.
bool cutsEnd(QStringView base, const Hunk &hunk)
{
    const bool changedEndsInWord = hunk.removes() ? inWord(base, hunk.begin - 1) : !hunk.replacement.back().isSpace();
    return inWord(base, hunk.end) && (inWord(base, hunk.end - 1) || changedEndsInWord);
}

/// How many of the change's edges cut into a word ("there " put in before "the" cuts none; the same text put
/// in after "the" as "re the" cuts one).
int wordCuts(QStringView base, const Hunk &hunk)
{
    return int(cutsStart(base, hunk)) + int(cutsEnd(base, hunk));
}

/// The start of the word that runs over or ends at the position.
qsizetype wordStart(QStringView base, qsizetype at)
{
    for (;;) {
        while (inWord(base, at - 1))
            --at;
        if (at == 0 || Graphemes::isBoundary(base, at))
            return at;
        --at; // a mark joined to the space before it
    }
}

/// The end of the word that runs over or starts at the position.
qsizetype wordEnd(QStringView base, qsizetype at)
{
    for (;;) {
        while (inWord(base, at))
            ++at;
        if (at == base.size() || Graphemes::isBoundary(base, at))
            return at;
        ++at;
    }
}

/// The changes in whole words. A change that cuts into a word goes to the nearest place that makes the same
/// text and cuts none ("f a pencil o" removed is "of a pencil " removed); where there is none, it is widened to
/// replace the words it cuts ("at" made "eat" is not "e" put in before "at"). Changes widened into one word become
/// one change.
std::vector<Hunk> wholeWords(QStringView base, std::vector<Hunk> hunks)
{
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        if (wordCuts(base, hunks[i]) == 0)
            continue;
        const auto cutsNone = [&](const Hunk &placement) { return wordCuts(base, placement) == 0; };
        if (std::optional<Hunk> placed = nearestPlacement(base, hunks, i, cutsNone))
            hunks[i] = std::move(*placed);
    }
    std::vector<Hunk> widened;
    std::vector<const Hunk *> parts;
    Hunk open;
    const auto close = [&] {
        if (!parts.empty())
            widened.push_back({open.begin, open.end, applied(base, open.begin, open.end, parts)});
        parts.clear();
    };
    for (const Hunk &hunk : hunks) {
        const qsizetype begin = cutsStart(base, hunk) ? wordStart(base, hunk.begin) : hunk.begin;
        const qsizetype end = cutsEnd(base, hunk) ? wordEnd(base, hunk.end) : hunk.end;
        if (parts.empty() || begin >= open.end) {
            close();
            open = Hunk{begin, end, {}};
        }
        open.end = std::max(open.end, end);
        parts.push_back(&hunk);
    }
    close();
    return widened;
}

/// The changes that turn base into changed, in the order of the base, in whole words (see wholeWords); none past
/// the budget.
std::optional<std::vector<Hunk>> hunksOf(const QString &base, const QString &changed, const MergeBudget &budget)
{
    std::optional<std::vector<Hunk>> hunks = WordDiff::changes(base, changed, budget);
    if (!hunks)
        return std::nullopt;
    return wholeWords(base, std::move(*hunks));
}

/// The first of the side's changes that ends at or after the position: the first that can touch a change there.
std::size_t firstReaching(const std::vector<Hunk> &side, qsizetype position)
{
    const auto found =
        std::partition_point(side.begin(), side.end(), [&](const Hunk &other) { return other.end < position; });
    return std::size_t(found - side.begin());
}

/// Whether the change touches one of the side's changes, but the one at `skipped`.
bool touchesAny(const Hunk &hunk, const std::vector<Hunk> &side, std::size_t skipped = -1)
{
    for (std::size_t j = firstReaching(side, hunk.begin); j < side.size() && side[j].begin <= hunk.end; ++j) {
        if (j != skipped && touch(hunk, side[j]))
            return true;
    }
    return false;
}

/// The nearest place of the side's change that makes the same text, cuts no word, is off the other side's change at
/// `off` and meets no other change of the other side that it did not meet where it was; none when there is no such
/// place. A place that cuts a word would build its word from the base's letters there, which the other side may have
/// changed ("atlas" put in before "a" is not "tlas" after it).
std::optional<Hunk> placeApart(QStringView base, const std::vector<Hunk> &side, std::size_t index,
                               const std::vector<Hunk> &other, std::size_t off)
{
    const Hunk &was = side[index];
    return nearestPlacement(base, side, index, [&](const Hunk &placement) {
        if (wordCuts(base, placement) != 0 || touch(placement, other[off]))
            return false;
        for (std::size_t j = firstReaching(other, placement.begin); j < other.size() && other[j].begin <= placement.end;
             ++j) {
            if (touch(placement, other[j]) && !touch(was, other[j]))
                return false;
        }
        return true;
    });
}

/// Whether only white space lies between the two points of the base.
bool onlySpaceBetween(QStringView base, qsizetype a, qsizetype b)
{
    return base.sliced(std::min(a, b), std::abs(a - b)).trimmed().isEmpty();
}

/// Words put in between the same two words can be placed before or after the white space between them ("X " after
/// it or " X" before it), and each side's comparison picks its own: one of two such insertions is moved to the
/// other's point, so that both are put in at one place (theirs first, then mine).
void insertAtOnePoint(QStringView base, std::vector<Hunk> &ours, std::vector<Hunk> &others)
{
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i].inserts())
            continue;
        for (std::size_t j = firstReaching(others, ours[i].begin - reach);
             j < others.size() && others[j].begin <= ours[i].begin + reach; ++j) {
            if (!others[j].inserts() || others[j].begin == ours[i].begin
                || !onlySpaceBetween(base, ours[i].begin, others[j].begin))
                continue;
            const auto at = [](qsizetype point) {
                return [point](const Hunk &placement) { return placement.inserts() && placement.begin == point; };
            };
            if (std::optional<Hunk> mineMoved = nearestPlacement(base, ours, i, at(others[j].begin)))
                ours[i] = *mineMoved;
            else if (std::optional<Hunk> theirsMoved = nearestPlacement(base, others, j, at(ours[i].begin)))
                others[j] = *theirsMoved;
            break;
        }
    }
}

/// In repeated text one edit can be placed in several ways ("b " or " b" removed from "a b b c"), and each
/// side's comparison picks its own: changes of separate places may then seem to overlap, and would be merged as
/// one conflict that repeats or drops words; so may two changes that share only the white space between them. Of
/// two such changes one is moved off the other, to a place that makes its side's same text (see placeApart): the
/// one whose move leaves the fewer words cut. Two insertions at one point stay together.
void moveApart(QStringView base, std::vector<Hunk> &ours, std::vector<Hunk> &others)
{
    for (std::size_t i = 0; i < ours.size(); ++i) {
        for (std::size_t j = firstReaching(others, ours[i].begin); j < others.size() && others[j].begin <= ours[i].end;
             ++j) {
            if (!touch(ours[i], others[j]) || (ours[i].inserts() && others[j].inserts()))
                continue;
            const std::optional<Hunk> mineMoved = placeApart(base, ours, i, others, j);
            const std::optional<Hunk> theirsMoved = placeApart(base, others, j, ours, i);
            if (!mineMoved && !theirsMoved)
                continue; // a true conflict
            const bool moveMine = mineMoved
                                  && (!theirsMoved
                                      || wordCuts(base, *mineMoved) + wordCuts(base, others[j])
                                             <= wordCuts(base, ours[i]) + wordCuts(base, *theirsMoved));
            if (moveMine) {
                ours[i] = *mineMoved;
                break;
            }
            others[j] = *theirsMoved;
        }
    }
}

/// The points of the shorter text where more put in makes the longer one, [first, last]; none when no single run
/// put in does.
std::optional<std::pair<qsizetype, qsizetype>> insertionPoints(QStringView longer, QStringView shorter)
{
    if (longer.size() <= shorter.size())
        return std::nullopt;
    const qsizetype prefix = commonPrefix(longer, shorter);
    const qsizetype suffix = commonSuffix(longer, shorter);
    if (prefix + suffix < shorter.size())
        return std::nullopt;
    return std::pair{shorter.size() - suffix, prefix};
}

/// Whether one side's version of the base's range [begin, end) is an earlier state of the other's: the base's text
/// there with words put in, and the other's the same with more typed at the start or end of those words or of a word
/// of them (the user's own words coming back, with more typed since). The longer is then the one change both made.
/// More put in within a word is not taken for that ("ta" and "tea" are two words). The texts are compared with the
/// base around them, so that where the comparisons placed the words in repeated text does not matter.
bool isEarlierState(QStringView base, qsizetype begin, qsizetype end, const QString &shorter, const QString &longer)
{
    if (longer.size() <= shorter.size())
        return false;
    const qsizetype from = boundaryNear(base, std::max<qsizetype>(0, begin - reach), -1);
    const qsizetype to = boundaryNear(base, std::min(base.size(), end + reach), 1);
    const QString before = base.sliced(from, begin - from).toString();
    const QString after = base.sliced(end, to - end).toString();
    const QString place = before + base.sliced(begin, end - begin).toString() + after;
    const QString earlier = before + shorter + after;
    const std::optional<std::pair<qsizetype, qsizetype>> more = insertionPoints(before + longer + after, earlier);
    const std::optional<std::pair<qsizetype, qsizetype>> typed = insertionPoints(earlier, place);
    if (!more || !typed)
        return false;
    // More typed before the words typed first, or after them, wherever in repeated text those were placed.
    const auto morePutIn = [&](qsizetype first, qsizetype last) {
        return more->first <= last && first <= more->second;
    };
    const qsizetype typedSize = earlier.size() - place.size();
    if (morePutIn(typed->first, typed->second) || morePutIn(typed->first + typedSize, typed->second + typedSize))
        return true;
    for (qsizetype at = more->first; at <= more->second; ++at) {
        if (!inWord(earlier, at - 1) || !inWord(earlier, at))
            return true; // more words typed among them
    }
    return false;
}

/// Makes the two sides' changes one place when some places of them (see placements) meet or overlap and one's
/// version there is an earlier state of the other's: each is widened to the place, so that the merge keeps the
/// longer once. False when there is no such place.
bool joined(QStringView base, std::vector<Hunk> &ours, std::size_t i, std::vector<Hunk> &others, std::size_t j)
{
    const std::vector<Hunk> theirs = placements(base, others, j);
    for (const Hunk &my : placements(base, ours, i)) {
        for (const Hunk &their : theirs) {
            if (my.begin > their.end || their.begin > my.end)
                continue;
            const qsizetype begin = std::min(my.begin, their.begin);
            const qsizetype end = std::max(my.end, their.end);
            const Hunk myPlace{begin, end, applied(base, begin, end, {&my})};
            const Hunk theirPlace{begin, end, applied(base, begin, end, {&their})};
            if (!isEarlierState(base, begin, end, myPlace.replacement, theirPlace.replacement)
                && !isEarlierState(base, begin, end, theirPlace.replacement, myPlace.replacement))
                continue;
            if (touchesAny(myPlace, ours, i) || touchesAny(myPlace, others, j))
                continue;
            ours[i] = myPlace;
            others[j] = theirPlace;
            return true;
        }
    }
    return false;
}

/// One side's words and the other's earlier state of them (sent before more was typed) can be placed apart by the
/// comparisons, in repeated text ("the" put in after "the", or "he" within it) or where the shorter is joined to
/// the next word: each side's change is joined with the other side's next to it where one is an earlier state of
/// the other.
void joinEarlierStates(QStringView base, std::vector<Hunk> &ours, std::vector<Hunk> &others)
{
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].removes())
            continue;
        const std::size_t next = firstReaching(others, ours[i].begin);
        // The other side's changes next to it; those farther than both could be moved are left alone.
        for (std::size_t j = next > 0 ? next - 1 : next; j < std::min(others.size(), next + 2); ++j) {
            if (!others[j].removes() && !touch(ours[i], others[j])
                && std::abs(others[j].begin - ours[i].begin) <= 4 * reach && joined(base, ours, i, others, j))
                break;
        }
    }
}

/// The base's range [begin, end) without whatever either side removed (the changes are all removals).
QString removedByEither(QStringView base, const Hunk &group, std::vector<const Hunk *> removals)
{
    std::sort(removals.begin(), removals.end(), [](const Hunk *a, const Hunk *b) { return a->begin < b->begin; });
    QString result;
    qsizetype at = group.begin;
    for (const Hunk *removal : removals) {
        if (removal->begin > at)
            result += base.sliced(at, removal->begin - at);
        at = std::max(at, removal->end);
    }
    result += base.sliced(at, group.end - at);
    return result;
}

/// A place where one side only removed text and the other put words in: what the one removed goes and what the
/// other put in stays in its place, so that no deleted word comes back and no new one is lost. White space removed
/// between a word put in and the text beside it stays, so that the two are not joined.
QString removedAround(QStringView base, const Hunk &group, const std::vector<const Hunk *> &removals,
                      const std::vector<const Hunk *> &changes)
{
    /// A run of the result: base text kept, or a replacement put in; `begin` and `end` are its range in the base.
    struct Piece
    {
        QString text;
        qsizetype begin;
        qsizetype end;
        bool putIn;
    };
    const auto removed = [&](qsizetype at) {
        return std::any_of(removals.begin(), removals.end(),
                           [&](const Hunk *removal) { return at >= removal->begin && at < removal->end; });
    };
    std::vector<Piece> pieces;
    qsizetype at = group.begin;
    const auto keepUntil = [&](qsizetype until) {
        for (; at < until; ++at) {
            if (removed(at))
                continue;
            if (pieces.empty() || pieces.back().putIn || pieces.back().end != at)
                pieces.push_back({{}, at, at, false});
            pieces.back().text += base[at];
            pieces.back().end = at + 1;
        }
    };
    for (const Hunk *change : changes) {
        keepUntil(change->begin);
        if (!change->removes())
            pieces.push_back({change->replacement, change->begin, change->end, true});
        at = change->end;
    }
    keepUntil(group.end);

    QString result;
    // The text before the place, as it stays (the base there is not changed).
    QChar last = group.begin > 0 ? base[group.begin - 1] : QChar(u' ');
    qsizetype lastEnd = group.begin;
    bool lastPutIn = false;
    const auto join = [&](QChar next, qsizetype nextBegin, bool nextPutIn) {
        if (!(lastPutIn || nextPutIn) || last.isSpace() || next.isSpace())
            return;
        const QStringView between = base.sliced(lastEnd, nextBegin - lastEnd);
        const auto space = std::find_if(between.begin(), between.end(), [](QChar c) { return c.isSpace(); });
        result += QStringView(space, std::find_if(space, between.end(), [](QChar c) { return !c.isSpace(); }));
    };
    for (const Piece &piece : pieces) {
        join(piece.text.front(), piece.begin, piece.putIn);
        result += piece.text;
        last = piece.text.back();
        lastEnd = piece.end;
        lastPutIn = piece.putIn;
    }
    join(group.end < base.size() ? base[group.end] : QChar(u' '), group.end, false);
    return result;
}

/// Appends the text, with a separator before it where it would otherwise join a word to the one before.
void appendApart(QString &result, QStringView text, QStringView separator)
{
    if (!result.isEmpty() && !text.isEmpty() && !result.back().isSpace() && !text.front().isSpace())
        result += separator;
    result += text;
}

/// A place where both sides changed the same words: every word of the base there was deleted by one side or the
/// other, so it goes, and both sides' new words stay whole, theirs first and then mine, apart from each other and
/// from the words around ("120" made "150" and "125" is "150 125"). The white space at the place's ends stays; the
/// two versions are apart by a line feed where the place spans lines, else by a space.
QString bothVersions(QStringView base, const Hunk &group, const std::vector<const Hunk *> &mine,
                     const std::vector<const Hunk *> &theirs)
{
    const QStringView place = base.sliced(group.begin, group.end - group.begin);
    const QStringView separator = place.contains(u'\n') ? u"\n" : u" ";
    const QStringView words = place.trimmed();
    const qsizetype leading = words.isEmpty() ? place.size() : words.data() - place.data();
    // The character before the place is put first, and the one after it last, so that nothing is joined to them.
    const qsizetype before = group.begin > 0 ? 1 : 0;
    QString result = base.sliced(group.begin - before, before + leading).toString();
    for (const std::vector<const Hunk *> *side : {&theirs, &mine}) {
        for (const Hunk *hunk : *side)
            appendApart(result, QStringView(hunk->replacement).trimmed(), separator);
    }
    result += place.sliced(leading + words.size());
    if (group.end < base.size()) {
        appendApart(result, base.sliced(group.end, 1), u" ");
        result.chop(1);
    }
    return result.sliced(before);
}

/// The merged text of one place (the group's range holds all changes of both sides there).
QString mergedPlace(QStringView base, const Hunk &group, const std::vector<const Hunk *> &mine,
                    const std::vector<const Hunk *> &theirs)
{
    const QString theirVersion = applied(base, group.begin, group.end, theirs);
    if (mine.empty())
        return theirVersion;
    const QString myVersion = applied(base, group.begin, group.end, mine);
    if (theirs.empty() || theirVersion == myVersion)
        return myVersion;
    const auto removes = [](const Hunk *hunk) { return hunk->removes(); };
    if (std::all_of(mine.begin(), mine.end(), removes) && std::all_of(theirs.begin(), theirs.end(), removes)) {
        std::vector<const Hunk *> removals = mine;
        removals.insert(removals.end(), theirs.begin(), theirs.end());
        return removedByEither(base, group, std::move(removals));
    }
    if (std::all_of(mine.begin(), mine.end(), removes))
        return removedAround(base, group, mine, theirs);
    if (std::all_of(theirs.begin(), theirs.end(), removes))
        return removedAround(base, group, theirs, mine);
    if (isEarlierState(base, group.begin, group.end, myVersion, theirVersion))
        return theirVersion;
    if (isEarlierState(base, group.begin, group.end, theirVersion, myVersion))
        return myVersion;
    return bothVersions(base, group, mine, theirs);
}

/// The merged text of a place, kept apart from the words around it: where the base had white space between them
/// and the place, and what both sides made of it would join them, the base's white space there stays.
QString keptApart(QStringView base, const Hunk &group, QString text)
{
    const QStringView place = base.sliced(group.begin, group.end - group.begin);
    const auto space = std::find_if(place.begin(), place.end(), [](QChar c) { return c.isSpace(); });
    if (space == place.end())
        return text;
    const QString separator(*space);
    const bool wordBefore = group.begin > 0 && !base[group.begin - 1].isSpace();
    const bool wordAfter = group.end < base.size() && !base[group.end].isSpace();
    if (text.isEmpty())
        return wordBefore && wordAfter ? separator : text;
    if (wordBefore && place.front().isSpace() && !text.front().isSpace())
        text.prepend(separator);
    if (wordAfter && place.back().isSpace() && !text.back().isSpace())
        text.append(separator);
    return text;
}

/// The base with both sides' changes: each group of changes that touch is merged as one place (mergedPlace),
/// the base between them is kept.
QString mergedChanges(QStringView base, const std::vector<Hunk> &ours, const std::vector<Hunk> &others)
{
    QString merged;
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
        merged += base.sliced(at, group.begin - at);
        merged += keptApart(base, group, mergedPlace(base, group, mineInGroup, theirsInGroup));
        at = group.end;
    }
    merged += base.sliced(at);
    return merged;
}
} // namespace

std::optional<QString> mergeThreeWay(const QString &base, const QString &mine, const QString &theirs,
                                     const MergeBudget &budget)
{
    if (mine == theirs || theirs == base)
        return mine;
    if (mine == base)
        return theirs;
    std::optional<std::vector<Hunk>> ours = hunksOf(base, mine, budget);
    std::optional<std::vector<Hunk>> others = ours ? hunksOf(base, theirs, budget) : std::nullopt;
    if (!others)
        return std::nullopt;
    joinEarlierStates(base, *ours, *others);
    insertAtOnePoint(base, *ours, *others);
    moveApart(base, *ours, *others);
    return mergedChanges(base, *ours, *others);
}
