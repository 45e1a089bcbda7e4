#include "Models/TableAttachmentModel.h"

#include "Models/BlockLines.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
#include <QStringTokenizer>
#include <QVarLengthArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

const QString fenceOpen = QStringLiteral("```korvex-table");
const QString fenceClose = QStringLiteral("```");
const QString headerRule = QStringLiteral("---");
/// Header line of a block whose cells and title are written with backslash escapes (see escapesNeeded).
const QString escapesLine = QStringLiteral("escapes: backslash");

/// A double in the C library's text form (decimal, hexadecimal, inf, nan) with a point as decimal mark
/// whatever the locale; none unless the whole text reads so.
std::optional<double> parseDouble(QStringView text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (text.isEmpty() || cLocale == locale_t(nullptr))
        return std::nullopt;
    // Such a number is all ASCII, and the C reader stops at a NUL: any other character leaves text unread.
    QVarLengthArray<char, 64> bytes(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == 0 || u >= 0x80)
            return std::nullopt;
        bytes[i] = char(u);
    }
    bytes[text.size()] = '\0';
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + text.size())
        return std::nullopt;
    return value;
}

/// printf "%.0f": rounded to a whole number (half to even), no decimal point; "nan" and "inf" as printf writes them.
QString formatWidth(double width)
{
    char buffer[512];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", width);
    if (length < 0)
        return QString();
    return QString::fromLatin1(buffer, std::min<int>(length, int(sizeof buffer) - 1));
}

QString pipeRow(const QStringList &parts)
{
    return QStringLiteral("| ") + parts.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

QString alignmentMarker(CellAlignment alignment)
{
    switch (alignment) {
    case CellAlignment::leading:
        return QStringLiteral(":---");
    case CellAlignment::center:
        return QStringLiteral(":---:");
    case CellAlignment::trailing:
        return QStringLiteral("---:");
    }
    return QStringLiteral(":---");
}

/// The parts of a pipe row's inside, each without its blanks.
using RowParts = QVarLengthArray<QStringView, 16>;

/// The inside of a pipe row split at every "|" that does not directly follow a backslash, each part trimmed.
void splitPipeRow(QStringView inner, RowParts &parts)
{
    parts.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'|' && (i == 0 || inner[i - 1] != u'\\')) {
            parts.append(BlockLines::trimmed(inner.mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(BlockLines::trimmed(inner.mid(start)));
}

/// The alignment an alignment row's part ("---", ":---", ":---:", "---:") gives; none when the part holds anything
/// but hyphens and colons, or no hyphen.
std::optional<CellAlignment> alignmentOf(QStringView part)
{
    bool hyphen = false;
    for (QChar c : part) {
        if (c == u'-')
            hyphen = true;
        else if (c != u':')
            return std::nullopt;
    }
    if (!hyphen)
        return std::nullopt;
    const bool starts = part.startsWith(u':');
    const bool ends = part.endsWith(u':');
    if (starts && ends)
        return CellAlignment::center;
    return ends ? CellAlignment::trailing : CellAlignment::leading;
}

/// The alignments of an alignment row, or none for a data row.
std::optional<QList<CellAlignment>> alignmentsOf(const RowParts &parts)
{
    if (!std::all_of(parts.cbegin(), parts.cend(), [](QStringView part) { return alignmentOf(part).has_value(); }))
        return std::nullopt;
    QList<CellAlignment> alignments;
    alignments.reserve(parts.size());
    for (QStringView part : parts)
        alignments.append(*alignmentOf(part));
    return alignments;
}

/// A "```" in a cell or the title would end the block there for the scanner. Only such tables are written with
/// backslash escapes (and say so in their header), so that every other table keeps its text byte for byte and
/// tables stored before escaping existed read as they always did.
bool escapesNeeded(const TableAttachmentModel &table)
{
    // Line breaks are written as blanks, which neither joins nor splits a run of backticks: the texts are checked
    // as they are.
    const QString fence = QStringLiteral("```");
    if (table.title && table.title->contains(fence))
        return true;
    for (const QList<TableCell> &row : table.cells) {
        for (const TableCell &cell : row) {
            if (cell.content.contains(fence))
                return true;
        }
    }
    return false;
}

/// Backslash, backtick and pipe each preceded by a backslash: no two backticks stand side by side any more.
QString backslashEscaped(const QString &text)
{
    QString result;
    result.reserve(text.size() * 2);
    for (QChar c : text) {
        if (c == u'\\' || c == u'`' || c == u'|')
            result.append(u'\\');
        result.append(c);
    }
    return result;
}

/// Undoes backslashEscaped; a backslash before any other character, or at the end, stays as it is.
QString backslashUnescaped(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()
            && (text[i + 1] == u'\\' || text[i + 1] == u'`' || text[i + 1] == u'|'))
            ++i;
        result.append(text[i]);
    }
    return result;
}

QList<double> parseWidths(QStringView value)
{
    QList<double> widths;
    for (QStringView part : value.tokenize(u','))
        widths.append(parseDouble(BlockLines::trimmed(part)).value_or(0));
    return widths;
}

} // namespace

TableAttachmentModel::TableAttachmentModel(QUuid id, std::optional<QString> title, QList<QList<TableCell>> cells,
                                           bool hasHeaderRow, std::optional<QList<double>> columnWidths)
    : id(id)
    , title(std::move(title))
    , cells(std::move(cells))
    , hasHeaderRow(hasHeaderRow)
    , columnWidths(std::move(columnWidths))
{
}

TableAttachmentModel TableAttachmentModel::withSize(int rows, int columns)
{
    rows = std::max(rows, 1);
    columns = std::max(columns, 0);
    QList<QList<TableCell>> grid;
    grid.reserve(rows);
    QList<TableCell> header;
    header.reserve(columns);
    for (int column = 0; column < columns; ++column)
        header.append(TableCell{QStringLiteral("Column %1").arg(column + 1), CellAlignment::center});
    grid.append(header);
    const QList<TableCell> body(columns, TableCell{QString(), CellAlignment::leading});
    for (int row = 1; row < rows; ++row)
        grid.append(body);
    return TableAttachmentModel(Uuid::random(), std::nullopt, std::move(grid), true, std::nullopt);
}

int TableAttachmentModel::rowCount() const
{
    return int(cells.size());
}

int TableAttachmentModel::columnCount() const
{
    return cells.isEmpty() ? 0 : int(cells.first().size());
}

std::optional<TableCell> TableAttachmentModel::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount() || column >= cells[row].size())
        return std::nullopt;
    return cells[row][column];
}

void TableAttachmentModel::setCellContent(int row, int column, const QString &content)
{
    if (!cell(row, column))
        return;
    cells[row][column].content = content;
}

void TableAttachmentModel::setCellAlignment(int row, int column, CellAlignment alignment)
{
    if (!cell(row, column))
        return;
    cells[row][column].alignment = alignment;
}

void TableAttachmentModel::insertRow(int index)
{
    if (index < 0 || index > rowCount())
        return;
    cells.insert(index, QList<TableCell>(columnCount(), TableCell{QString(), CellAlignment::leading}));
}

void TableAttachmentModel::insertColumn(int index)
{
    if (index < 0)
        return;
    if (!cells.isEmpty()) {
        if (index > columnCount())
            return;
        for (qsizetype row = 0; row < cells.size(); ++row) {
            QList<TableCell> &cellsOfRow = cells[row];
            // A row shorter than row 0 is left alone when the index lies past its end.
            if (index > cellsOfRow.size())
                continue;
            const CellAlignment alignment = row == 0 && hasHeaderRow ? CellAlignment::center : CellAlignment::leading;
            cellsOfRow.insert(index, TableCell{QString(), alignment});
        }
    } else if (index != 0) {
        return;
    }
    if (columnWidths)
        columnWidths->insert(std::min<qsizetype>(index, columnWidths->size()), defaultColumnWidth);
}

void TableAttachmentModel::deleteRow(int index)
{
    if (index < 0 || index >= rowCount() || rowCount() <= 1)
        return;
    cells.removeAt(index);
}

void TableAttachmentModel::deleteColumn(int index)
{
    if (index < 0 || cells.isEmpty() || index >= columnCount() || columnCount() <= 1)
        return;
    for (QList<TableCell> &cellsOfRow : cells) {
        // A row shorter than row 0 keeps its cells when the index lies outside it.
        if (index < cellsOfRow.size())
            cellsOfRow.removeAt(index);
    }
    if (columnWidths && columnWidths->size() > index)
        columnWidths->removeAt(index);
}

void TableAttachmentModel::setColumnWidth(int column, double width)
{
    if (column < 0 || cells.isEmpty() || column >= columnCount())
        return;
    if (!columnWidths)
        columnWidths = QList<double>(columnCount(), defaultColumnWidth);
    // A width list shorter than row 0 is left alone past its end.
    if (column >= columnWidths->size())
        return;
    // Not-a-number is no width at all: it takes the minimum.
    (*columnWidths)[column] = width >= minimumColumnWidth ? width : minimumColumnWidth;
}

QSizeF TableAttachmentModel::calculatedSize() const
{
    double contentWidth = 0;
    if (!cells.isEmpty()) {
        const qsizetype columns = cells.first().size();
        if (columnWidths && columnWidths->size() == columns) {
            for (double width : *columnWidths)
                contentWidth += width;
        } else {
            contentWidth = defaultColumnWidth * double(columns);
        }
    }
    const double width = std::max(contentWidth + 32, 200.0);
    const double height = std::max(double(rowCount()) * 32 + 32 + 40, 150.0);
    return QSizeF(width, height);
}

QString TableAttachmentModel::kvmlBlock() const
{
    QStringList lines;
    lines.append(fenceOpen);
    lines.append(headerRule);
    lines.append(QStringLiteral("id: ") + Uuid::text(id));
    const bool escaped = escapesNeeded(*this);
    if (escaped)
        lines.append(escapesLine);
    const auto written = [escaped](const QString &text) {
        const QString oneLine = TableCell::withoutLineBreaks(text);
        return escaped ? backslashEscaped(oneLine) : oneLine;
    };
    if (title && !title->isEmpty())
        lines.append(QStringLiteral("title: \"") + written(*title) + QLatin1Char('"'));
    if (columnWidths) {
        QStringList widths;
        widths.reserve(columnWidths->size());
        for (double width : *columnWidths)
            widths.append(formatWidth(width));
        lines.append(QStringLiteral("column_widths: ") + widths.join(QLatin1Char(',')));
    }
    lines.append(headerRule);
    for (qsizetype row = 0; row < cells.size(); ++row) {
        QStringList parts;
        parts.reserve(cells[row].size());
        for (const TableCell &cell : cells[row])
            parts.append(escaped ? written(cell.content) : TableCell{written(cell.content)}.escapedContent());
        lines.append(pipeRow(parts));
        if (row == 0 && hasHeaderRow) {
            QStringList markers;
            markers.reserve(cells[row].size());
            for (const TableCell &cell : cells[row])
                markers.append(alignmentMarker(cell.alignment));
            lines.append(pipeRow(markers));
        }
    }
    lines.append(fenceClose);
    return lines.join(QLatin1Char('\n'));
}

std::optional<TableAttachmentModel> TableAttachmentModel::fromKvmlBlock(QStringView block)
{
    bool inHeader = false;
    bool headerClosed = false;
    std::optional<QUuid> id;
    std::optional<QString> title;
    std::optional<QList<double>> widths;
    QList<CellAlignment> alignments;
    QList<QList<TableCell>> rows;
    bool alignmentRowSeen = false;
    bool escaped = false;
    // Whether any cell holds a backslash: without one, an unescaped block has nothing to undo at the end.
    bool backslashes = false;
    RowParts parts;

    for (const QStringView rawLine : BlockLines::Lines(block)) {
        const QStringView line = BlockLines::trimmed(rawLine);
        if (BlockLines::hasPrefix(line, u"```"))
            continue;
        if (line == headerRule && (inHeader || !headerClosed)) {
            if (inHeader) {
                inHeader = false;
                headerClosed = true;
            } else {
                inHeader = true;
            }
            continue;
        }
        if (inHeader) {
            QStringView value;
            if (BlockLines::hasKey(line, u"id:", value)) {
                id = BlockLines::id(value);
            } else if (BlockLines::hasKey(line, u"title:", value)) {
                title = BlockLines::unquoted(value);
            } else if (BlockLines::hasKey(line, u"column_widths:", value)) {
                widths = parseWidths(value);
            } else if (line == escapesLine) {
                escaped = true;
            }
            continue;
        }
        if (line.isEmpty() || !line.startsWith(u'|') || !line.endsWith(u'|'))
            continue;

        splitPipeRow(line.size() >= 2 ? line.sliced(1, line.size() - 2) : QStringView(), parts);
        if (std::optional<QList<CellAlignment>> rowAlignments = alignmentsOf(parts)) {
            alignments = std::move(*rowAlignments);
            if (!alignmentRowSeen && !rows.isEmpty()) {
                QList<TableCell> &header = rows.first();
                const qsizetype count = std::min(header.size(), alignments.size());
                for (qsizetype i = 0; i < count; ++i)
                    header[i].alignment = alignments[i];
            }
            alignmentRowSeen = true;
            continue;
        }

        QList<TableCell> row;
        row.reserve(parts.size());
        // Contents stay as written until the whole block is read: the escapes line may come after the rows.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            backslashes = backslashes || BlockLines::indexOf(parts[i], u'\\') >= 0;
            row.append(TableCell{parts[i].toString(), i < alignments.size() ? alignments[i] : CellAlignment::leading});
        }
        rows.append(std::move(row));
    }

    if (rows.isEmpty())
        return std::nullopt;
    for (QList<TableCell> &row : rows) {
        for (TableCell &cell : row) {
            if (escaped)
                cell.content = backslashUnescaped(cell.content);
            else if (backslashes && cell.content.contains(u'\\'))
                cell.content.replace(QStringLiteral("\\|"), QStringLiteral("|"));
        }
    }
    if (escaped && title)
        title = backslashUnescaped(*title);
    return TableAttachmentModel(id ? *id : Uuid::random(), std::move(title), std::move(rows), alignmentRowSeen,
                                std::move(widths));
}

QJsonObject TableAttachmentModel::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), Uuid::text(id));
    if (title)
        object.insert(QStringLiteral("title"), *title);
    QJsonArray rows;
    for (const QList<TableCell> &row : cells) {
        QJsonArray jsonRow;
        for (const TableCell &cell : row)
            jsonRow.append(cell.toJson());
        rows.append(jsonRow);
    }
    object.insert(QStringLiteral("cells"), rows);
    object.insert(QStringLiteral("hasHeaderRow"), hasHeaderRow);
    if (columnWidths) {
        QJsonArray widths;
        for (double width : *columnWidths)
            widths.append(width);
        object.insert(QStringLiteral("columnWidths"), widths);
    }
    return object;
}

std::optional<TableAttachmentModel> TableAttachmentModel::fromJson(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QLatin1String("id"));
    if (!idValue.isString())
        return std::nullopt;
    const std::optional<QUuid> id = Uuid::parse(idValue.toString());
    if (!id)
        return std::nullopt;

    std::optional<QString> title;
    const QJsonValue titleValue = object.value(QLatin1String("title"));
    if (titleValue.isString())
        title = titleValue.toString();
    else if (!titleValue.isUndefined() && !titleValue.isNull())
        return std::nullopt;

    const QJsonValue cellsValue = object.value(QLatin1String("cells"));
    if (!cellsValue.isArray())
        return std::nullopt;
    QList<QList<TableCell>> rows;
    for (const QJsonValue &rowValue : cellsValue.toArray()) {
        if (!rowValue.isArray())
            return std::nullopt;
        QList<TableCell> row;
        for (const QJsonValue &cellValue : rowValue.toArray()) {
            std::optional<TableCell> cell = TableCell::fromJson(cellValue);
            if (!cell)
                return std::nullopt;
            row.append(std::move(*cell));
        }
        rows.append(std::move(row));
    }

    const QJsonValue headerValue = object.value(QLatin1String("hasHeaderRow"));
    if (!headerValue.isBool())
        return std::nullopt;

    std::optional<QList<double>> widths;
    const QJsonValue widthsValue = object.value(QLatin1String("columnWidths"));
    if (widthsValue.isArray()) {
        QList<double> list;
        for (const QJsonValue &widthValue : widthsValue.toArray()) {
            if (!widthValue.isDouble())
                return std::nullopt;
            list.append(widthValue.toDouble());
        }
        widths = std::move(list);
    } else if (!widthsValue.isUndefined() && !widthsValue.isNull()) {
        return std::nullopt;
    }

    return TableAttachmentModel(*id, std::move(title), std::move(rows), headerValue.toBool(), std::move(widths));
}
