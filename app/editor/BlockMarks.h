#pragma once

#include "Models/BlockRange.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// Where a KVML block's marks pair up in a text, before its reader has looked at it.
struct BlockMark
{
    TextRange range;
    BlockType type;

    friend bool operator==(const BlockMark &, const BlockMark &) = default;
};

/// How one kind of KVML block is marked in the text.
struct MarkKind
{
    QStringView opening;
    QStringView closing;
    BlockType type;
};

/// Every kind of block mark, in the order blockMarks pairs them.
inline constexpr MarkKind markKinds[] = {
    {u"```korvex-table", u"```", BlockType::table},
    {u"```korvex-chart", u"```", BlockType::chart},
    {u"```korvex-image", u"```", BlockType::image},
    {u"$$", u"$$", BlockType::equation},
};

/// Every pairing of an opening mark with its closing mark, the way KVMLParser pairs them, sorted by start.
/// Cheap: no block is read, so a mark whose block the reader would refuse is still listed.
QList<BlockMark> blockMarks(const QString &text);
/// Sorts marks by start, keeping the order of marks that start together.
void sortByStart(QList<BlockMark> &marks);

/// Whether text follows the closing fence of a fenced block (a table, chart or image) on the fence's line. Such a
/// fence does not close the block for other markdown readers, and the block's view would cover the text.
bool hasTextAfterClosingFence(const QString &text, const TextRange &block, BlockType type);

/// The placeholder height, in points, of the block at the mark; none when its reader refuses it, or when text
/// follows its closing fence on the fence's line (then it is plain text, not a block, and all of it shows). A table
/// takes the height its view took when one is given by table id (a title or wrapped cell text make it taller than
/// the table's calculated size), otherwise the calculated height.
std::optional<qreal> placeholderHeight(const BlockMark &mark, const QString &text,
                                       const QHash<QUuid, qreal> &tableHeights = {});
