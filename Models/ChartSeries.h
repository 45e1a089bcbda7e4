#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// One value of a chart series: a category label and its number.
struct ChartDataPoint
{
    /// Identity of the point.
    QUuid id;
    /// Category of the point (x axis or pie slice).
    QString label;
    /// The value; a value that is not a number equals nothing.
    double value = 0.0;

    /// {"id", "label", "value"}.
    QJsonObject toJson() const;
    /// Needs all three keys with the right kinds of value; none otherwise.
    static std::optional<ChartDataPoint> fromJson(const QJsonObject &object);

    bool operator==(const ChartDataPoint &other) const = default;
};

/// A named list of values drawn together, with an optional colour of its own.
struct ChartSeries
{
    /// Identity of the series within its chart.
    QUuid id;
    /// Legend entry.
    QString name;
    /// The values, in drawing order.
    QList<ChartDataPoint> dataPoints;
    /// "#RRGGBB"; when absent the series takes the palette colour of its position.
    std::optional<QString> color;

    /// {"id", "name", "dataPoints", "color"?}; "color" is left out when absent.
    QJsonObject toJson() const;
    /// Needs "id", "name" and "dataPoints"; "color" may be missing or null. None when decoding fails.
    static std::optional<ChartSeries> fromJson(const QJsonObject &object);

    bool operator==(const ChartSeries &other) const = default;
};
