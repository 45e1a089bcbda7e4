/*
 * Gives each chart type its texts: the raw name used in stored data, two display names and an icon
 * name. Reading a raw name back searches the list of all types through rawValue, so both
 * directions share one set of names.
 */
#include "Models/ChartType.h"

#include <QHashFunctions>

const QList<ChartType> &allChartTypes()
{
    // chartTypeFromRawValue searches only this list, so a new type must be added here as well as
    // to the switches, or its name cannot be read back.
    static const QList<ChartType> all{ChartType::bar, ChartType::line, ChartType::pie, ChartType::scatter,
                                      ChartType::area};
    return all;
}

QString rawValue(ChartType type)
{
    switch (type) {
    case ChartType::bar:
        return QStringLiteral("bar");
    case ChartType::line:
        return QStringLiteral("line");
    case ChartType::pie:
        return QStringLiteral("pie");
    case ChartType::scatter:
        return QStringLiteral("scatter");
    case ChartType::area:
        return QStringLiteral("area");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("bar");
}

std::optional<ChartType> chartTypeFromRawValue(const QString &text)
{
    for (ChartType type : allChartTypes()) {
        // The match is exact, including letter case: "bar" is found, "Bar" is not.
        if (rawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

QString displayName(ChartType type)
{
    switch (type) {
    case ChartType::bar:
        return QStringLiteral("Bar Chart");
    case ChartType::line:
        return QStringLiteral("Line Chart");
    case ChartType::pie:
        return QStringLiteral("Pie Chart");
    case ChartType::scatter:
        return QStringLiteral("Scatter Plot");
    case ChartType::area:
        return QStringLiteral("Area Chart");
    }
    // As in the two functions below, a value outside the enumerators gives an empty text.
    return {};
}

QString shortName(ChartType type)
{
    switch (type) {
    case ChartType::bar:
        return QStringLiteral("Bar");
    case ChartType::line:
        return QStringLiteral("Line");
    case ChartType::pie:
        return QStringLiteral("Pie");
    case ChartType::scatter:
        return QStringLiteral("Scatter");
    case ChartType::area:
        return QStringLiteral("Area");
    }
    return {};
}

QString iconName(ChartType type)
{
    switch (type) {
    case ChartType::bar:
        return QStringLiteral("chart.bar.fill");
    case ChartType::line:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case ChartType::pie:
        return QStringLiteral("chart.pie.fill");
    case ChartType::scatter:
        return QStringLiteral("chart.dots.scatter");
    case ChartType::area:
        return QStringLiteral("chart.xyaxis.line");
    }
    return {};
}

size_t qHash(ChartType type, size_t seed) noexcept
{
    // The argument is a QString, so this calls Qt's own overload for strings and does not recurse.
    return qHash(rawValue(type), seed);
}
