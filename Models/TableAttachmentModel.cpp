#include "Models/TableAttachmentModel.h"

#include "Models/BlockLines.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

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

/// A blank: the tab or any Unicode space separator.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

/// A double in the C library's text form (decimal, hexadecimal, inf, nan) with a point as decimal mark
/// whatever the locale; none unless the whole text reads so.
std::optional<double> parseDouble(const QString &text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty() || cLocale == locale_t(nullptr))
        return std::nullopt;
    const char *begin = utf8.constData();
    char *end = nullptr;
    const double value = strtod_l(begin, &end, cLocale);
    if (end != begin + utf8.size())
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

/// The inside of a pipe row split at every "|" that does not directly follow a backslash, each part trimmed.
QStringList splitPipeRow(QStringView inner)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'|' && (i == 0 || inner[i - 1] != u'\\')) {
            parts.append(trimmedBlanks(inner.mid(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(trimmedBlanks(inner.mid(start)));
    return parts;
}

/// The alignments of an alignment row ("---", ":---", ":---:", "---:" parts), or none for a data row.
std::optional<QList<CellAlignment>> alignmentsOf(const QStringList &parts)
{
    QList<CellAlignment> alignments;
    alignments.reserve(parts.size());
    for (const QString &part : parts) {
        if (!part.contains(u'-'))
            return std::nullopt;
        for (QChar c : part) {
            if (c != u'-' && c != u':')
                return std::nullopt;
        }
        const bool starts = part.startsWith(u':');
        const bool ends = part.endsWith(u':');
        if (starts && ends)
            alignments.append(CellAlignment::center);
        else if (ends)
            alignments.append(CellAlignment::trailing);
        else
            alignments.append(CellAlignment::leading);
    }
    return alignments;
}

/// A "```" in a cell or the title would end the block there for the scanner. Only such tables are written with
/// backslash escapes (and say so in their header), so that every other table keeps its text byte for byte and
/// tables stored before escaping existed read as they always did.
bool escapesNeeded(const TableAttachmentModel &table)
{
    const QString fence = QStringLiteral("```");
    if (table.title && TableCell::withoutLineBreaks(*table.title).contains(fence))
        return true;
    for (const QList<TableCell> &row : table.cells) {
        for (const TableCell &cell : row) {
            if (TableCell::withoutLineBreaks(cell.content).contains(fence))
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

QList<double> parseWidths(const QString &value)
{
    QList<double> widths;
    const QStringList parts = value.split(u',');
    widths.reserve(parts.size());
    for (const QString &part : parts)
        widths.append(parseDouble(trimmedBlanks(part)).value_or(0));
    return widths;
}

} // namespace

TableAttachmentModel::TableAttachmentModel(QUuid id, std::optional<QString> title, QList<QList<TableCell>> cells,
                                           bool hasHeaderRow, std::optional<QList<double>> columnWidths)
    : id(id), title(std::move(title)), cells(std::move(cells)), hasHeaderRow(hasHeaderRow),
      columnWidths(std::move(columnWidths))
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
            const CellAlignment alignment =
                row == 0 && hasHeaderRow ? CellAlignment::center : CellAlignment::leading;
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

std::optional<TableAttachmentModel> TableAttachmentModel::fromKvmlBlock(const QString &block)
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

    for (QStringView rawLine : BlockLines::split(block)) {
        const QString line = trimmedBlanks(rawLine);
        if (line.startsWith(QLatin1String("```")))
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
            if (line.startsWith(QLatin1String("id:"))) {
                id = Uuid::parse(trimmedBlanks(QStringView(line).mid(3)));
            } else if (line.startsWith(QLatin1String("title:"))) {
                QString value = trimmedBlanks(QStringView(line).mid(6));
                if (value.startsWith(u'"') && value.endsWith(u'"'))
                    value = value.size() >= 2 ? value.mid(1, value.size() - 2) : QString();
                title = value;
            } else if (line.startsWith(QLatin1String("column_widths:"))) {
                widths = parseWidths(trimmedBlanks(QStringView(line).mid(14)));
            } else if (line == escapesLine) {
                escaped = true;
            }
            continue;
        }
        if (line.isEmpty() || !line.startsWith(u'|') || !line.endsWith(u'|'))
            continue;

        const QStringView inner = line.size() >= 2 ? QStringView(line).mid(1, line.size() - 2) : QStringView();
        const QStringList parts = splitPipeRow(inner);
        if (const std::optional<QList<CellAlignment>> rowAlignments = alignmentsOf(parts)) {
            alignments = *rowAlignments;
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
        for (qsizetype i = 0; i < parts.size(); ++i)
            row.append(TableCell{parts[i], i < alignments.size() ? alignments[i] : CellAlignment::leading});
        rows.append(row);
    }

    if (rows.isEmpty())
        return std::nullopt;
    for (QList<TableCell> &row : rows) {
        for (TableCell &cell : row) {
            if (escaped)
                cell.content = backslashUnescaped(cell.content);
            else
                cell.content.replace(QStringLiteral("\\|"), QStringLiteral("|"));
        }
    }
    if (escaped && title)
        title = backslashUnescaped(*title);
    return TableAttachmentModel(id ? *id : Uuid::random(), title, std::move(rows), alignmentRowSeen, widths);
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
