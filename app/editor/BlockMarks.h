#pragma once

#include "Models/BlockRange.h"

#include <QList>
#include <QString>

#include <optional>

/// Where a KVML block's marks pair up in a text, before its reader has looked at it.
struct BlockMark
{
    TextRange range;
    BlockType type;

    friend bool operator==(const BlockMark &, const BlockMark &) = default;
};

/// Every pairing of an opening mark with its closing mark, the way KVMLParser pairs them, sorted by start.
/// Cheap: no block is read, so a mark whose block the reader would refuse is still listed.
QList<BlockMark> blockMarks(const QString &text);

/// The placeholder height, in points, of the block at the mark; none when its reader refuses it (then it is
/// plain text, not a block).
std::optional<qreal> placeholderHeight(const BlockMark &mark, const QString &text);
