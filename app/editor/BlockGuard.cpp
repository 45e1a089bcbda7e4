#include "app/editor/BlockGuard.h"

#include "Models/KVMLParser.h"

#include <algorithm>

namespace {
bool intersects(const TextRange &a, const TextRange &b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool covers(const TextRange &outer, const TextRange &inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

bool isLineFeed(const QString &text, qint64 position)
{
    return position >= 0 && position < text.size() && text[position] == u'\n';
}

/// The range with at most one line feed taken on each side, so that the paragraphs around a removed block
/// keep their own spacing.
TextRange withBorderingLineFeeds(const QString &text, TextRange range)
{
    if (isLineFeed(text, range.location - 1)) {
        --range.location;
        ++range.length;
    }
    if (isLineFeed(text, range.end()))
        ++range.length;
    return range;
}

/// The range grown until every block it touches lies inside it. Equations may sit inside a table or run
/// past its end, so a grown range is checked again until nothing more is added.
TextRange widenedToWholeBlocks(TextRange range, const QList<BlockRange> &blocks)
{
    bool grown = true;
    while (grown) {
        grown = false;
        for (const BlockRange &block : blocks) {
            if (!intersects(range, block.range) || covers(range, block.range))
                continue;
            const qint64 start = std::min(range.location, block.range.location);
            const qint64 end = std::max(range.end(), block.range.end());
            range = {start, end - start};
            grown = true;
        }
    }
    return range;
}

/// Whether the range starts where a block starts and ends where a block ends.
bool isRunOfBlocks(const TextRange &range, const QList<BlockRange> &blocks)
{
    const auto startsHere = [&](const BlockRange &block) { return block.range.location == range.location; };
    const auto endsHere = [&](const BlockRange &block) { return block.range.end() == range.end(); };
    return std::any_of(blocks.cbegin(), blocks.cend(), startsHere)
           && std::any_of(blocks.cbegin(), blocks.cend(), endsHere);
}
} // namespace

std::optional<TextEdit> BlockGuard::insteadOf(const QString &text, const TextEdit &proposed)
{
    // Typing or pasting over part of a block is not intercepted: only deletions are.
    if (!proposed.replacement.isEmpty())
        return std::nullopt;
    const QList<BlockRange> blocks = KVMLParser::parse(text).blockRanges;
    QList<BlockRange> touched;
    for (const BlockRange &block : blocks) {
        if (intersects(proposed.range, block.range))
            touched.append(block);
    }
    // Blocks lying wholly inside the deletion go with it, whole: deleting exactly a block's text, or select
    // all and Delete, is an ordinary edit. Stopping at the first block there once left the other blocks and
    // all the text behind.
    const bool cutsIntoABlock = std::any_of(touched.cbegin(), touched.cend(), [&](const BlockRange &block) {
        return !covers(proposed.range, block.range);
    });
    if (!cutsIntoABlock)
        return std::nullopt;
    // A deletion that cuts into one block removes that block instead and leaves the rest of its range.
    if (touched.size() == 1)
        return TextEdit{withBorderingLineFeeds(text, touched.first().range), {}};
    // Across several blocks the deletion takes every block it touches whole, and the text between them.
    const TextRange widened = widenedToWholeBlocks(proposed.range, blocks);
    // A run of whole blocks leaves like a single block, with its bordering line feeds; a deletion that ends
    // in a paragraph keeps the line breaks around that paragraph.
    if (isRunOfBlocks(widened, blocks))
        return TextEdit{withBorderingLineFeeds(text, widened), {}};
    return TextEdit{widened, {}};
}
