#pragma once

#include "Models/TextRange.h"

#include <QUuid>

/// The kinds of block a document's text can hold.
enum class BlockType { table, chart, image, equation };

/// Where one block stands in a text: from the first character of its opening mark to the last of its
/// closing mark, with the kind and the id of the model read from it.
struct BlockRange
{
    TextRange range;
    BlockType type;
    QUuid id;

    friend bool operator==(const BlockRange &, const BlockRange &) = default;
};
