#include "app/editor/BlockGuard.h"

#include <QHash>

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

/// The blocks of a text found from its marks: a mark is a block when its reader takes it, which is asked only
/// of the marks near a deletion, once each.
class Blocks
{
public:
    Blocks(const QString &text, const QList<BlockMark> &marks) : m_text(text), m_marks(marks) {}

    /// The ranges of the blocks that share a character with the range, sorted by start.
    QList<TextRange> touching(const TextRange &range)
    {
        QList<TextRange> found;
        const auto first = std::lower_bound(m_marks.cbegin(), m_marks.cend(), range.end(),
                                            [](const BlockMark &mark, qint64 end) { return mark.range.location < end; });
        for (auto mark = m_marks.cbegin(); mark != first; ++mark) {
            if (intersects(range, mark->range) && isBlock(mark - m_marks.cbegin()))
                found.append(mark->range);
        }
        return found;
    }

private:
    bool isBlock(qsizetype index)
    {
        const auto known = m_valid.constFind(index);
        if (known != m_valid.cend())
            return *known;
        const bool valid = placeholderHeight(m_marks.at(index), m_text).has_value();
        m_valid.insert(index, valid);
        return valid;
    }

    const QString &m_text;
    const QList<BlockMark> &m_marks;
    QHash<qsizetype, bool> m_valid;
};

/// The range grown until every block it touches lies inside it. Equations may sit inside a table or run
/// past its end, so a grown range is checked again until nothing more is added.
TextRange widenedToWholeBlocks(TextRange range, Blocks &blocks)
{
    bool grown = true;
    while (grown) {
        grown = false;
        for (const TextRange &block : blocks.touching(range)) {
            if (covers(range, block))
                continue;
            const qint64 start = std::min(range.location, block.location);
            const qint64 end = std::max(range.end(), block.end());
            range = {start, end - start};
            grown = true;
        }
    }
    return range;
}

/// Whether the range starts where a block starts and ends where a block ends.
bool isRunOfBlocks(const TextRange &range, Blocks &blocks)
{
    const QList<TextRange> inside = blocks.touching(range);
    const auto startsHere = [&](const TextRange &block) { return block.location == range.location; };
    const auto endsHere = [&](const TextRange &block) { return block.end() == range.end(); };
    return std::any_of(inside.cbegin(), inside.cend(), startsHere)
           && std::any_of(inside.cbegin(), inside.cend(), endsHere);
}

/// Whether a block's closing mark ends right at the position.
bool closesBlockAt(const QString &text, const QList<BlockMark> &marks, qint64 position)
{
    const QStringView before = QStringView(text).first(position);
    if (!before.endsWith(u"```") && !before.endsWith(u"$$"))
        return false;
    return std::any_of(marks.cbegin(), marks.cend(), [&](const BlockMark &mark) {
        return mark.range.end() == position && placeholderHeight(mark, text).has_value();
    });
}

/// Text put right after a closing mark would share its line, where a fence with text after it no longer
/// closes the block for other markdown readers and the block's view covers it: it starts a line of its own.
std::optional<TextEdit> onLineAfterBlock(const QString &text, const TextEdit &proposed,
                                         const QList<BlockMark> &marks)
{
    if (proposed.replacement.startsWith(u'\n')
        || !closesBlockAt(text, marks, proposed.range.location))
        return std::nullopt;
    return TextEdit{proposed.range, u'\n' + proposed.replacement};
}
} // namespace

std::optional<TextEdit> BlockGuard::insteadOf(const QString &text, const TextEdit &proposed)
{
    return insteadOf(text, proposed, blockMarks(text));
}

std::optional<TextEdit> BlockGuard::insteadOf(const QString &text, const TextEdit &proposed,
                                              const QList<BlockMark> &marks)
{
    // Typing or pasting over part of a block is not intercepted: only deletions, and text put right after a
    // block's closing mark, are.
    if (!proposed.replacement.isEmpty())
        return onLineAfterBlock(text, proposed, marks);
    Blocks blocks(text, marks);
    const QList<TextRange> touched = blocks.touching(proposed.range);
    // Blocks lying wholly inside the deletion go with it, whole: deleting exactly a block's text, or select
    // all and Delete, is an ordinary edit. Stopping at the first block there once left the other blocks and
    // all the text behind.
    const bool cutsIntoABlock = std::any_of(touched.cbegin(), touched.cend(), [&](const TextRange &block) {
        return !covers(proposed.range, block);
    });
    if (!cutsIntoABlock)
        return std::nullopt;
    // A deletion that cuts into one block removes that block instead and leaves the rest of its range.
    if (touched.size() == 1)
        return TextEdit{withBorderingLineFeeds(text, touched.first()), {}};
    // Across several blocks the deletion takes every block it touches whole, and the text between them.
    const TextRange widened = widenedToWholeBlocks(proposed.range, blocks);
    // A run of whole blocks leaves like a single block, with its bordering line feeds; a deletion that ends
    // in a paragraph keeps the line breaks around that paragraph.
    if (isRunOfBlocks(widened, blocks))
        return TextEdit{withBorderingLineFeeds(text, widened), {}};
    return TextEdit{widened, {}};
}
