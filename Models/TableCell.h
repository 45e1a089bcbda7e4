#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

/// Horizontal alignment of a table cell. The cases are listed in this order by allCellAlignments().
enum class CellAlignment { leading, center, trailing };

/// The text raw value of an alignment: "leading", "center" or "trailing".
QString rawValue(CellAlignment alignment);
/// The alignment whose raw value is exactly the text; none for any other text.
std::optional<CellAlignment> cellAlignmentFromRawValue(const QString &text);
/// Every alignment, in declaration order: leading, center, trailing.
const QList<CellAlignment> &allCellAlignments();
/// Hashes by the raw value, like equality.
size_t qHash(CellAlignment alignment, size_t seed = 0) noexcept;

/// One cell of a table: its unescaped text and its horizontal alignment.
struct TableCell
{
    QString content;
    CellAlignment alignment = CellAlignment::leading;

    /// The text with every "|" replaced by "\|"; nothing else is escaped.
    QString escapedContent() const;
    /// The text as one line, as a cell is kept in the block text: every line break becomes a blank, a CR LF pair
    /// one blank.
    static QString withoutLineBreaks(const QString &text);

    /// {"content": text, "alignment": raw value}.
    QJsonObject toJson() const;
    /// Needs "content" as text and "alignment" as one of the raw values; none otherwise.
    static std::optional<TableCell> fromJson(const QJsonValue &value);

    bool operator==(const TableCell &other) const = default;
};
