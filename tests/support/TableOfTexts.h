#pragma once

#include "Models/TableAttachmentModel.h"

#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

/// A table with a header row whose cells hold the given texts, aligned to the leading edge.
inline TableAttachmentModel tableOfTexts(const QList<QStringList> &rows,
                                         const std::optional<QString> &title = std::nullopt,
                                         const std::optional<QList<double>> &widths = std::nullopt)
{
    QList<QList<TableCell>> cells;
    for (const QStringList &row : rows) {
        QList<TableCell> cellsOfRow;
        for (const QString &text : row)
            cellsOfRow.append(TableCell{text, CellAlignment::leading});
        cells.append(cellsOfRow);
    }
    return TableAttachmentModel(QUuid::createUuid(), title, cells, true, widths);
}
