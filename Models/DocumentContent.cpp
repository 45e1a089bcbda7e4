/*
 * Computes a digest over a document's text, rich text and attachments. Each attachment is reduced
 * to one line of text with its fields joined by "|", and the lines are fed to the hash after the
 * text, sorted by id within each kind. The result depends on the exact format and order of these
 * lines, so changing either changes the hash of documents that have attachments.
 */
#include "Models/DocumentContent.h"

#include "Models/NumberText.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

/// A copy of the list in ascending order of the ids' upper-case text; equal ids keep their order.
template <typename Record>
QList<Record> sortedById(const QList<Record> &records)
{
    // Sorting a copy leaves the caller's list alone and makes the digest independent of the order
    // in which attachments with distinct ids are listed.
    QList<Record> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record &a, const Record &b) { return Uuid::text(a.id) < Uuid::text(b.id); });
    return sorted;
}

QString imageLine(const ImageAttachmentModel &image)
{
    return QStringList{Uuid::text(image.id), floatText(image.size.width()), floatText(image.size.height()),
                       floatText(image.position.x()), floatText(image.position.y())}
        .join(u'|');
}

/// The id, the row count, the first row's cell count and then the cells. A table without rows ends in "|", its
/// empty cell part: "id|0|0|".
QString tableLine(const TableAttachmentModel &table)
{
    QStringList cells;
    for (const auto &row : table.cells)
        for (const TableCell &cell : row)
            cells.append(cell.content);
    // The column count comes from the first row alone, while the cells of all rows are joined in
    // row order. A table of two rows with the cells a, b and c, d gives "id|2|2|a|b|c|d".
    const qsizetype columns = table.cells.isEmpty() ? 0 : table.cells.first().size();
    return QStringList{Uuid::text(table.id), QString::number(table.cells.size()), QString::number(columns),
                       cells.join(u'|')}
        .join(u'|');
}

// A table reference becomes its table id, x column and y columns: x column 0 with y columns 1 and
// 2 gives "ref:id:0:1,2". Other sources are read as static data and contribute their number of
// series, so three series give "static:3".
QString dataSourceText(const ChartDataSource &source)
{
    if (const auto *reference = source.asTableReference()) {
        QStringList columns;
        for (const qint64 column : reference->yColumns)
            columns.append(QString::number(column));
        return QStringLiteral("ref:") + Uuid::text(reference->tableId) + u':' + QString::number(reference->xColumn)
               + u':' + columns.join(u',');
    }
    return QStringLiteral("static:") + QString::number(source.asStaticData()->series.size());
}

QString chartLine(const ChartAttachmentModel &chart)
{
    return QStringList{Uuid::text(chart.id), rawValue(chart.chartType), dataSourceText(chart.dataSource)}.join(u'|');
}

} // namespace

DocumentContent::DocumentContent(QString text, std::optional<QByteArray> richTextData, QDateTime createdAt,
                                 QDateTime modifiedAt, qint64 version, std::optional<QString> contentHash)
    : text(std::move(text))
    , richTextData(std::move(richTextData))
    , createdAt(std::move(createdAt))
    , modifiedAt(std::move(modifiedAt))
    , version(version)
    , contentHash(std::move(contentHash))
{
}

DocumentContent DocumentContent::makeNew()
{
    // The clock is read once, so that a new document's two times are exactly equal.
    const QDateTime now = Clock::current().now();
    return DocumentContent(QString(), std::nullopt, now, now, 0, std::nullopt);
}

QString DocumentContent::computeContentHash(const QList<ImageAttachmentModel> &images,
                                            const QList<TableAttachmentModel> &tables,
                                            const QList<ChartAttachmentModel> &charts) const
{
    // The pieces are added in a fixed order: text, rich text, images, tables, charts. The stored
    // contentHash is neither read nor updated here, so storing the result is left to the caller.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(text.toUtf8());
    if (richTextData)
        hash.addData(*richTextData);
    for (const auto &image : sortedById(images))
        hash.addData(imageLine(image).toUtf8());
    for (const auto &table : sortedById(tables))
        hash.addData(tableLine(table).toUtf8());
    for (const auto &chart : sortedById(charts))
        hash.addData(chartLine(chart).toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}
