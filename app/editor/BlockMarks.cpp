/*
 * Finds where block marks pair up in a text, puts them in order and works out the height to
 * reserve for one of them. blockMarks searches the text once per entry of markKinds and sorts the
 * joined result; placeholderHeight reads the block at a single mark.
 */
#include "app/editor/BlockMarks.h"

#include "Models/ChartAttachmentModel.h"
#include "Models/EquationAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/KVMLParser.h"
#include "Models/TableAttachmentModel.h"

#include <algorithm>

namespace {
constexpr qreal chartHeight = 300;
} // namespace

void sortByStart(QList<BlockMark> &marks)
{
    // The sort is stable because std::sort would leave marks with equal starts in an unspecified
    // order.
    std::stable_sort(marks.begin(), marks.end(), [](const BlockMark &a, const BlockMark &b) {
        return a.range.location < b.range.location;
    });
}

QList<BlockMark> blockMarks(const QString &text)
{
    QList<BlockMark> marks;
    for (const MarkKind &kind : markKinds) {
        for (const TextRange &range : pairedMarks(text, kind.opening, kind.closing))
            marks.append({range, kind.type});
    }
    sortByStart(marks);
    return marks;
}

bool hasTextAfterClosingFence(const QString &text, const TextRange &block, BlockType type)
{
    const qint64 end = block.end();
    // The bounds test comes before text[end], which would read past the text for a block that
    // closes it. Even one space after the fence counts as text.
    return type != BlockType::equation && end < text.size() && text[end] != u'\n';
}

std::optional<qreal> placeholderHeight(const BlockMark &mark, const QString &text,
                                       const QHash<QUuid, qreal> &tableHeights)
{
    if (hasTextAfterClosingFence(text, mark.range, mark.type))
        return std::nullopt;
    const QString block = text.mid(mark.range.location, mark.range.length);
    switch (mark.type) {
    case BlockType::table:
        if (const auto table = TableAttachmentModel::fromKvmlBlock(block))
            return tableHeights.value(table->id, table->calculatedSize().height());
        return std::nullopt;
    case BlockType::chart:
        // The chart's body is not read here, so one its reader would refuse still gets this
        // height.
        return chartHeight;
    case BlockType::image:
        if (const auto image = ImageAttachmentModel::fromKvmlBlock(block))
            return image->size.height();
        return std::nullopt;
    case BlockType::equation:
        if (const auto equation = EquationAttachmentModel::fromBlockText(block))
            return equation->contentSize.height();
        return std::nullopt;
    }
    return std::nullopt;
}
