#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

/// Display options of a chart and the colours handed out to series without a colour of their own.
struct ChartStyle
{
    /// The eight palette colours every new chart starts with, "#FF6B6B" first.
    static const QStringList &defaultPalette();

    /// Draw the legend.
    bool showLegend = true;
    /// Draw the grid lines.
    bool showGrid = true;
    /// Draw the axis labels.
    bool showAxisLabels = true;
    /// "#RRGGBB" texts, used in turn by series position.
    QStringList colorPalette = defaultPalette();

    /// The palette entry for a series position (wrapping around); the default palette when the palette is empty.
    QString color(qint64 position) const;

    /// {"showLegend", "showGrid", "showAxisLabels", "colorPalette"}.
    QJsonObject toJson() const;
    /// Needs all four keys with the right kinds of value; none otherwise (no defaults are filled in).
    static std::optional<ChartStyle> fromJson(const QJsonObject &object);

    bool operator==(const ChartStyle &other) const = default;
};

/// An opaque colour from a colour text: white space and every "#" are dropped, then the leading hexadecimal
/// digits give 0xRRGGBB (0 when there are none).
QColor colorFromHex(const QString &text);
