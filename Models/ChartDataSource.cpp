/*
 * Keeps a chart's data as one of two cases in a variant and converts it to and from JSON. Callers
 * build a case through the factories or constructors and then ask for each case by pointer, where
 * null means that the other one is held. In JSON the single key names the case, and fromJson uses
 * it to choose the decoder. Decoding is all or nothing: one bad entry in a list rejects the whole
 * data source.
 */
#include "Models/ChartDataSource.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

const QLatin1String tableReferenceKey("tableReference");
const QLatin1String staticDataKey("staticData");

/// A JSON number that is a whole number within the 64-bit signed range; none otherwise.
std::optional<qint64> integerFromJson(const QJsonValue &value)
{
    // toInteger() falls back to its argument when the value is not such a number; two different fallbacks tell.
    const qint64 number = value.toInteger(0);
    // The number 7 gives 7 both times and passes; 2.5, a text or a missing value gives 0 and then
    // 1, so the results differ.
    if (number != value.toInteger(1))
        return std::nullopt;
    return number;
}

std::optional<QList<qint64>> integersFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<qint64> numbers;
    for (const QJsonValue &entry : value.toArray()) {
        const std::optional<qint64> number = integerFromJson(entry);
        // One bad column rejects the list, since dropping it would silently change what is drawn;
        // the text block's reader skips such entries instead.
        if (!number)
            return std::nullopt;
        numbers.append(*number);
    }
    return numbers;
}

std::optional<QList<ChartSeries>> seriesFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<ChartSeries> series;
    for (const QJsonValue &entry : value.toArray()) {
        // An entry that is not an object is rejected in the same way as a series that fails to
        // decode.
        const std::optional<ChartSeries> one = entry.isObject() ? ChartSeries::fromJson(entry.toObject()) : std::nullopt;
        if (!one)
            return std::nullopt;
        series.append(*one);
    }
    return series;
}

std::optional<ChartDataSource> tableReferenceFromJson(const QJsonValue &value)
{
    // A value that is not an object turns into an empty one, so the lookups below are harmless and
    // the isObject test can wait for the common check.
    const QJsonObject object = value.toObject();
    const std::optional<QUuid> tableId = Uuid::parse(object.value(QLatin1String("tableId")).toString());
    const std::optional<qint64> xColumn = integerFromJson(object.value(QLatin1String("xColumn")));
    const std::optional<QList<qint64>> yColumns = integersFromJson(object.value(QLatin1String("yColumns")));
    // An empty yColumns array passes, because only a missing or malformed list counts as a
    // failure.
    if (!value.isObject() || !tableId || !xColumn || !yColumns)
        return std::nullopt;
    return ChartDataSource::tableReference(*tableId, *xColumn, *yColumns);
}

std::optional<ChartDataSource> staticDataFromJson(const QJsonValue &value)
{
    const std::optional<QList<ChartSeries>> series = seriesFromJson(value.toObject().value(QLatin1String("series")));
    if (!value.isObject() || !series)
        return std::nullopt;
    return ChartDataSource::staticData(*series);
}

} // namespace

ChartDataSource::ChartDataSource(TableReference reference) : m_value(std::move(reference)) {}

ChartDataSource::ChartDataSource(StaticData data) : m_value(std::move(data)) {}

ChartDataSource ChartDataSource::tableReference(QUuid tableId, qint64 xColumn, QList<qint64> yColumns)
{
    // The returned struct becomes a ChartDataSource through the constructor that takes it, which
    // is not explicit.
    return TableReference{tableId, xColumn, std::move(yColumns)};
}

ChartDataSource ChartDataSource::staticData(QList<ChartSeries> series)
{
    return StaticData{std::move(series)};
}

const ChartDataSource::TableReference *ChartDataSource::asTableReference() const
{
    // The pointer leads into this object, so it must not be used after the object is destroyed or
    // assigned a new value.
    return std::get_if<TableReference>(&m_value);
}

const ChartDataSource::StaticData *ChartDataSource::asStaticData() const
{
    return std::get_if<StaticData>(&m_value);
}

QJsonObject ChartDataSource::toJson() const
{
    if (const TableReference *reference = asTableReference()) {
        QJsonArray yColumns;
        for (qint64 column : reference->yColumns)
            yColumns.append(column);
        const QJsonObject body{{QStringLiteral("tableId"), Uuid::text(reference->tableId)},
                               {QStringLiteral("xColumn"), reference->xColumn},
                               {QStringLiteral("yColumns"), yColumns}};
        return QJsonObject{{tableReferenceKey, body}};
    }
    QJsonArray series;
    // The variant has only two cases and the table reference has returned above, so this pointer
    // is not null.
    for (const ChartSeries &one : asStaticData()->series)
        series.append(one.toJson());
    return QJsonObject{{staticDataKey, QJsonObject{{QStringLiteral("series"), series}}}};
}

std::optional<ChartDataSource> ChartDataSource::fromJson(const QJsonObject &object, QString *error)
{
    const bool hasTableReference = object.contains(tableReferenceKey);
    // The two answers are equal just when both keys or neither is present, so one comparison
    // covers both errors.
    if (hasTableReference == object.contains(staticDataKey)) {
        if (error)
            *error = invalidKeyCountMessage;
        return std::nullopt;
    }
    // Exactly one key is left at this point. A failure inside either decoder gives none without
    // setting error.
    if (hasTableReference)
        return tableReferenceFromJson(object.value(tableReferenceKey));
    return staticDataFromJson(object.value(staticDataKey));
}
