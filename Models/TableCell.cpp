/*
 * Turns table cells and their alignments into text and JSON and reads them back. The alignment
 * texts are spelled out in one place, rawValue(), and reading compares against those same texts,
 * so the two directions cannot drift apart. Cell text goes into JSON unchanged, while the pipe
 * escape and the line-break removal are separate steps that a caller applies.
 */
#include "Models/TableCell.h"

#include "Models/BlockLines.h"

#include <QHashFunctions>

QString rawValue(CellAlignment alignment)
{
    switch (alignment) {
    case CellAlignment::leading:
        return QStringLiteral("leading");
    case CellAlignment::center:
        return QStringLiteral("center");
    case CellAlignment::trailing:
        return QStringLiteral("trailing");
    }
    return QStringLiteral("leading");
}

// Compares exactly and case-sensitively, so "Center" gives none.
std::optional<CellAlignment> cellAlignmentFromRawValue(const QString &text)
{
    for (CellAlignment alignment : allCellAlignments()) {
        if (rawValue(alignment) == text)
            return alignment;
    }
    return std::nullopt;
}

const QList<CellAlignment> &allCellAlignments()
{
    static const QList<CellAlignment> all{CellAlignment::leading, CellAlignment::center, CellAlignment::trailing};
    return all;
}

size_t qHash(CellAlignment alignment, size_t seed) noexcept
{
    return qHash(rawValue(alignment), seed);
}

QString TableCell::escapedContent() const
{
    QString escaped = content;
    escaped.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return escaped;
}

QString TableCell::withoutLineBreaks(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!BlockLines::isNewline(text[i])) {
            result.append(text[i]);
            continue;
        }
        // Skipping the partner of the CR makes "a\r\nb" become "a b" with one blank; the bounds
        // test comes first so that a CR at the very end reads nothing past the text.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        result.append(u' ');
    }
    return result;
}

QJsonObject TableCell::toJson() const
{
    return QJsonObject{{QStringLiteral("content"), content}, {QStringLiteral("alignment"), rawValue(alignment)}};
}

std::optional<TableCell> TableCell::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue content = object.value(QLatin1String("content"));
    const QJsonValue alignment = object.value(QLatin1String("alignment"));
    if (!content.isString() || !alignment.isString())
        return std::nullopt;
    // An unknown alignment text fails the whole cell instead of falling back to leading.
    const std::optional<CellAlignment> decoded = cellAlignmentFromRawValue(alignment.toString());
    if (!decoded)
        return std::nullopt;
    return TableCell{content.toString(), *decoded};
}
