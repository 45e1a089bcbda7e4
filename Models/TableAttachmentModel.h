#pragma once

#include "Models/TableCell.h"

#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>

/// A table block: a grid of text cells kept in the document text as a "```korvex-table" block.
/// A plain value; two models are equal when all five fields are equal.
class TableAttachmentModel
{
public:
    /// Width of a column that has no width of its own, in points.
    static constexpr double defaultColumnWidth = 120;
    /// Narrowest width setColumnWidth() gives a column, in points.
    static constexpr double minimumColumnWidth = 40;

    /// Identity of the block, written into the block text.
    QUuid id;
    /// Caption; absent by default.
    std::optional<QString> title;
    /// The grid, row by row; row 0 is the header row when hasHeaderRow is set. Rows may differ in length.
    QList<QList<TableCell>> cells;
    /// Row 0 is a header row; only then is an alignment row written.
    bool hasHeaderRow = false;
    /// One width per column in points; absent means every column is 120 points wide.
    std::optional<QList<double>> columnWidths;

    /// An empty table with a null id and no rows (for containers that need a default value).
    TableAttachmentModel() = default;
    TableAttachmentModel(QUuid id, std::optional<QString> title, QList<QList<TableCell>> cells, bool hasHeaderRow,
                         std::optional<QList<double>> columnWidths);

    /// A new table with a random id: a centred header row "Column 1" … "Column n", then rows - 1 rows of
    /// empty leading cells. Fewer than 1 row counts as 1, fewer than 0 columns as 0.
    static TableAttachmentModel withSize(int rows, int columns);

    /// Number of rows.
    int rowCount() const;
    /// Number of cells in row 0; 0 when there are no rows.
    int columnCount() const;
    /// The cell, or none unless the row is a row, the column is below columnCount() and inside that row.
    std::optional<TableCell> cell(int row, int column) const;

    /// Sets one cell's text; does nothing outside the bounds of cell().
    void setCellContent(int row, int column, const QString &content);
    /// Sets one cell's alignment; does nothing outside the bounds of cell().
    void setCellAlignment(int row, int column, CellAlignment alignment);
    /// Inserts a row of empty leading cells (as many as row 0 has) at 0 … rowCount().
    void insertRow(int index);
    /// Inserts an empty cell at 0 … columnCount() in every row long enough, and 120 into the widths.
    void insertColumn(int index);
    /// Removes a row; the last remaining row stays.
    void deleteRow(int index);
    /// Removes the cell at the index from every row that has it, and its width; the last column stays.
    void deleteColumn(int index);
    /// Sets a column's width, at least 40, creating the width list (120 per column) when absent.
    void setColumnWidth(int column, double width);

    /// Frame size of the table's view: content width + 32 (at least 200) by rows × 32 + 72 (at least 150).
    QSizeF calculatedSize() const;

    /// The whole "```korvex-table" block text, without surrounding line feeds. Line breaks in cells and the title
    /// are written as blanks. A table whose cells or title hold "```" is written with backslash escapes (before
    /// every backslash, backtick and pipe) under an "escapes: backslash" header line, so that the block is not cut
    /// there; every other table is written as it always was.
    QString kvmlBlock() const;
    /// Reads one block's text; none when it holds no row.
    static std::optional<TableAttachmentModel> fromKvmlBlock(QStringView block);

    /// {"id", "title"?, "cells", "hasHeaderRow", "columnWidths"?}.
    QJsonObject toJson() const;
    /// Needs "id", "cells" and "hasHeaderRow"; "title" and "columnWidths" may be missing or null.
    /// None when decoding fails.
    static std::optional<TableAttachmentModel> fromJson(const QJsonObject &object);

    bool operator==(const TableAttachmentModel &other) const = default;
};
