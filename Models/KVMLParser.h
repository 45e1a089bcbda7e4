#pragma once

#include "Models/ParseResult.h"

#include <QString>

#include <optional>

/// Finds the KVML blocks of a document's text and edits them by id. Every operation is a pure function of
/// its arguments and scans the whole text afresh; nothing is cached between calls.
/// The matches, left to right and without overlap, of "<opening>[\s\S]*?<closing>": each runs from an
/// opening mark to the first closing mark after it. Found with plain searches, which give exactly the matches of
/// that lazy pattern.
QList<TextRange> pairedMarks(QStringView text, QStringView opening, QStringView closing);

class KVMLParser
{
public:
    /// Every block whose reader accepts it, with its range.
    static ParseResult parse(const QString &text);
    /// The first block (by start) that contains the location; none outside every block.
    static std::optional<BlockRange> blockRange(qint64 location, const QString &text);

    /// Replace the first block of the kind with the model's id by the model's text. When there is none,
    /// one warning line is logged and the text comes back unchanged.
    static QString updateTable(const TableAttachmentModel &table, const QString &text);
    static QString updateChart(const ChartAttachmentModel &chart, const QString &text);
    static QString updateImage(const ImageAttachmentModel &image, const QString &text);
    static QString updateEquation(const EquationAttachmentModel &equation, const QString &text);

    /// Removes the first block with the id, whatever its kind, with at most one line feed on each side.
    static QString removeBlock(const QUuid &id, const QString &text);

    /// Insert the block, with a blank line before and after it, at the location clamped to the text.
    static QString insertTable(const TableAttachmentModel &table, qint64 location, const QString &text);
    static QString insertChart(const ChartAttachmentModel &chart, qint64 location, const QString &text);
    static QString insertImage(const ImageAttachmentModel &image, qint64 location, const QString &text);
    static QString insertEquation(const EquationAttachmentModel &equation, qint64 location, const QString &text);

    /// The first model of the kind with the id; none when the text holds no such block.
    static std::optional<TableAttachmentModel> table(const QUuid &id, const QString &text);
    static std::optional<ChartAttachmentModel> chart(const QUuid &id, const QString &text);
    static std::optional<ImageAttachmentModel> image(const QUuid &id, const QString &text);
    static std::optional<EquationAttachmentModel> equation(const QUuid &id, const QString &text);
};
