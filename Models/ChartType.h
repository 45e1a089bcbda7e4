#pragma once

#include <QList>
#include <QString>

#include <optional>

/// How a chart draws its data.
enum class ChartType { bar, line, pie, scatter, area };

/// Every chart type, in the order the customisation sheet offers them: bar, line, pie, scatter, area.
const QList<ChartType> &allChartTypes();
/// The stored text of a chart type: "bar", "line", "pie", "scatter" or "area".
QString rawValue(ChartType type);
/// The chart type whose raw value is exactly the text (letter case counts); none for any other text.
std::optional<ChartType> chartTypeFromRawValue(const QString &text);
/// The full name, such as "Bar Chart" or "Scatter Plot".
QString displayName(ChartType type);
/// The short name, such as "Bar".
QString shortName(ChartType type);
/// The name of the symbol image for the chart type, such as "chart.bar.fill".
QString iconName(ChartType type);
/// Hashes by the raw value, like equality.
size_t qHash(ChartType type, size_t seed = 0) noexcept;
