#include "app/collaboration/WordDiff.h"

#include "platform/Graphemes.h"

#include <dtl/dtl.hpp>

#include <QStringList>

#include <algorithm>
#include <utility>

namespace WordDiff {
namespace {
using Pieces = std::vector<QString>;

/// The text's words (runs of user-perceived characters that are not white space), each with its range.
struct Words
{
    Pieces texts;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
};

Words wordsOf(QStringView text)
{
    Words words;
    qsizetype at = 0;
    bool inSpace = true;
    for (const QString &character : Graphemes::split(text)) {
        const bool space = character.front().isSpace();
        if (!space && inSpace) {
            words.texts.emplace_back();
            words.ranges.emplace_back(at, at);
        }
        if (!space) {
            words.texts.back() += character;
            words.ranges.back().second = at + character.size();
        }
        inSpace = space;
        at += character.size();
    }
    return words;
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
std::vector<Change> diffChanges(const Pieces &from, const Pieces &to, qsizetype at)
{
    dtl::Diff<QString, Pieces> diff(from, to);
    diff.compose();
    std::vector<Change> found;
    std::optional<Change> open;
    for (const auto &[piece, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_COMMON) {
            if (open)
                found.push_back(std::move(*open));
            open.reset();
            at += piece.size();
            continue;
        }
        if (!open)
            open = Change{at, at, {}};
        if (info.type == dtl::SES_DELETE) {
            at += piece.size();
            open->end = at;
        } else {
            open->replacement += piece;
        }
    }
    if (open)
        found.push_back(std::move(*open));
    return found;
}

/// The changes that turn one text into the other, in whole words, the first character at `at` of the base. Only
/// words are matched (white space matched alone would hold words apart that belong to one change); between two
/// matched words, what differs is one change, without the white space both have at its ends.
std::vector<Change> wordChanges(QStringView from, QStringView to, qsizetype at)
{
    const Words fromWords = wordsOf(from);
    const Words toWords = wordsOf(to);
    dtl::Diff<QString, Pieces> diff(fromWords.texts, toWords.texts);
    diff.compose();
    std::vector<Change> found;
    // The end of the last matched word in each text, and the start of the next.
    qsizetype fromEnd = 0;
    qsizetype toEnd = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    const auto changeUntil = [&](qsizetype fromBegin, qsizetype toBegin) {
        QStringView was = from.sliced(fromEnd, fromBegin - fromEnd);
        QStringView now = to.sliced(toEnd, toBegin - toEnd);
        if (was == now)
            return;
        qsizetype lead = 0;
        while (lead < was.size() && lead < now.size() && was[lead] == now[lead] && was[lead].isSpace())
            ++lead;
        qsizetype trail = 0;
        while (trail < was.size() - lead && trail < now.size() - lead
               && was[was.size() - 1 - trail] == now[now.size() - 1 - trail] && was[was.size() - 1 - trail].isSpace())
            ++trail;
        const qsizetype begin = at + fromEnd + lead;
        found.push_back({begin, at + fromBegin - trail, now.sliced(lead, now.size() - lead - trail).toString()});
    };
    for (const auto &[word, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_DELETE) {
            ++i;
        } else if (info.type == dtl::SES_ADD) {
            ++j;
        } else {
            changeUntil(fromWords.ranges[i].first, toWords.ranges[j].first);
            fromEnd = fromWords.ranges[i++].second;
            toEnd = toWords.ranges[j++].second;
        }
    }
    changeUntil(from.size(), to.size());
    return found;
}

/// Whether a word of the text runs over the position (a word character on both sides of it).
bool splitsWord(QStringView text, qsizetype at)
{
    return inWord(text, at - 1) && inWord(text, at);
}

/// The common start and end of both texts, [prefix, suffix]. Where both texts changed what lies between (not only
/// put in or removed), they are cut back to the nearest boundary of both texts' words, so that the changed words are
/// compared whole ("nnrt nais" made "nais" is "nnrt " removed, not "nrt nais" made "ais"). An insertion or a removal
/// is left as found: the merge makes it whole, moving it where repeated words let it.
std::pair<qsizetype, qsizetype> commonEnds(QStringView base, QStringView changed)
{
    qsizetype prefix = commonPrefix(base, changed);
    qsizetype suffix = commonSuffix(base.sliced(prefix), changed.sliced(prefix));
    if (prefix + suffix == base.size() || prefix + suffix == changed.size())
        return {prefix, suffix};
    const auto cuts = [](QStringView text, qsizetype at) {
        return splitsWord(text, at) || !Graphemes::isBoundary(text, at);
    };
    while (prefix > 0 && (cuts(base, prefix) || cuts(changed, prefix)))
        --prefix;
    while (suffix > 0 && (cuts(base, base.size() - suffix) || cuts(changed, changed.size() - suffix)))
        --suffix;
    return {prefix, suffix};
}
} // namespace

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

bool inWord(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() && !text[at].isSpace();
}

std::optional<std::vector<Change>> changes(const QString &base, const QString &changed, const MergeBudget &budget)
{
    const auto [prefix, suffix] = commonEnds(base, changed);
    const Pieces from = linesOf(QStringView(base).sliced(prefix, base.size() - prefix - suffix));
    const Pieces to = linesOf(QStringView(changed).sliced(prefix, changed.size() - prefix - suffix));
    if (qsizetype(from.size() + to.size()) > budget.lines)
        return std::nullopt;
    std::vector<Change> found;
    for (Change &block : diffChanges(from, to, prefix)) {
        const qsizetype blockSize = block.end - block.begin;
        if (std::max(blockSize, block.replacement.size()) > budget.characters) {
            found.push_back(std::move(block)); // compared as a whole: a change of it meets any other as one
            continue;
        }
        for (Change &words :
             wordChanges(QStringView(base).sliced(block.begin, blockSize), block.replacement, block.begin))
            found.push_back(std::move(words));
    }
    return found;
}
} // namespace WordDiff
