/*
 * Converts chart series and their points to and from JSON. A series writes its points through
 * their own toJson, and reading goes the same way back, with each level checking its values before
 * it builds anything. A failure travels upwards: one bad point makes its list fail, and with it
 * the series.
 */
#include "Models/ChartSeries.h"

#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonValue>

QJsonObject ChartDataPoint::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), Uuid::text(id)},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("value"), value}};
}

std::optional<ChartDataPoint> ChartDataPoint::fromJson(const QJsonObject &object)
{
    const std::optional<QUuid> id = Uuid::parse(object.value(QLatin1String("id")).toString());
    const QJsonValue label = object.value(QLatin1String("label"));
    const QJsonValue value = object.value(QLatin1String("value"));
    // A number written as text is rejected, while whole numbers are accepted, since JSON has a
    // single kind of number.
    if (!id || !label.isString() || !value.isDouble())
        return std::nullopt;
    return ChartDataPoint{*id, label.toString(), value.toDouble()};
}

QJsonObject ChartSeries::toJson() const
{
    QJsonArray points;
    for (const ChartDataPoint &point : dataPoints)
        points.append(point.toJson());
    QJsonObject object{{QStringLiteral("id"), Uuid::text(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("dataPoints"), points}};
    // Without a colour the key is left out, which fromJson reads back as absent.
    if (color)
        object.insert(QStringLiteral("color"), *color);
    return object;
}

namespace {

std::optional<QList<ChartDataPoint>> pointsFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<ChartDataPoint> points;
    // The order of the array is kept as the drawing order, and an empty array gives an empty list,
    // not a failure.
    for (const QJsonValue &entry : value.toArray()) {
        const std::optional<ChartDataPoint> point =
            entry.isObject() ? ChartDataPoint::fromJson(entry.toObject()) : std::nullopt;
        if (!point)
            return std::nullopt;
        points.append(*point);
    }
    return points;
}

} // namespace

std::optional<ChartSeries> ChartSeries::fromJson(const QJsonObject &object)
{
    const std::optional<QUuid> id = Uuid::parse(object.value(QLatin1String("id")).toString());
    const QJsonValue name = object.value(QLatin1String("name"));
    const std::optional<QList<ChartDataPoint>> points = pointsFromJson(object.value(QLatin1String("dataPoints")));
    const QJsonValue color = object.value(QLatin1String("color"));
    // Null and a missing key both mean no colour; a value of another kind, such as a number, fails
    // the check below.
    const bool colorAbsent = color.isUndefined() || color.isNull();
    if (!id || !name.isString() || !points || !(colorAbsent || color.isString()))
        return std::nullopt;
    return ChartSeries{*id, name.toString(), *points,
                       colorAbsent ? std::nullopt : std::optional<QString>(color.toString())};
}
