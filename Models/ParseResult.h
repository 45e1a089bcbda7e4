#pragma once

#include "Models/BlockRange.h"
#include "Models/ChartAttachmentModel.h"
#include "Models/EquationAttachmentModel.h"
#include "Models/ImageAttachmentModel.h"
#include "Models/TableAttachmentModel.h"

#include <QList>

/// The blocks found in a text: the models of each kind in text order, and one range per block sorted by
/// its start.
struct ParseResult
{
    QList<TableAttachmentModel> tables;
    QList<ChartAttachmentModel> charts;
    QList<ImageAttachmentModel> images;
    QList<EquationAttachmentModel> equations;
    QList<BlockRange> blockRanges;
};
