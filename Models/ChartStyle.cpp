/*
 * Supplies the default palette, picks the colour for a series position, and converts the style to
 * and from JSON. A separate function turns colour texts into QColor values; palette entries stay
 * plain texts and are not checked when they are read.
 */
#include "Models/ChartStyle.h"

#include <QJsonArray>
#include <QJsonValue>

const QStringList &ChartStyle::defaultPalette()
{
    // Built once on first use, so the returned reference stays valid for callers.
    static const QStringList palette{QStringLiteral("#FF6B6B"), QStringLiteral("#4ECDC4"), QStringLiteral("#45B7D1"),
                                     QStringLiteral("#F7DC6F"), QStringLiteral("#82E0AA"), QStringLiteral("#F1948A"),
                                     QStringLiteral("#85C1E9"), QStringLiteral("#D7BDE2")};
    return palette;
}

QString ChartStyle::color(qint64 position) const
{
    // Falling back to the default palette also keeps count above zero, which the remainder below
    // needs.
    const QStringList &palette = colorPalette.isEmpty() ? defaultPalette() : colorPalette;
    const qint64 count = palette.size();
    // The remainder of a negative number is negative in C++, hence the added count: with 8
    // colours, position -1 gives (-1 + 8) % 8 = 7, and position 9 gives (1 + 8) % 8 = 1.
    return palette.at(((position % count) + count) % count);
}

QJsonObject ChartStyle::toJson() const
{
    return QJsonObject{{QStringLiteral("showLegend"), showLegend},
                       {QStringLiteral("showGrid"), showGrid},
                       {QStringLiteral("showAxisLabels"), showAxisLabels},
                       {QStringLiteral("colorPalette"), QJsonArray::fromStringList(colorPalette)}};
}

namespace {

std::optional<QStringList> textsFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        texts.append(entry.toString());
    }
    return texts;
}

/// The value of an ASCII hexadecimal digit in either letter case; -1 for any other character.
int hexDigitValue(QChar c)
{
    // The index in this text is the digit's value: "B" is lowered to "b", found at 11.
    return c.unicode() < 128 ? QLatin1String("0123456789abcdef").indexOf(c.toLower()) : -1;
}

} // namespace

std::optional<ChartStyle> ChartStyle::fromJson(const QJsonObject &object)
{
    const QJsonValue legend = object.value(QLatin1String("showLegend"));
    const QJsonValue grid = object.value(QLatin1String("showGrid"));
    const QJsonValue axisLabels = object.value(QLatin1String("showAxisLabels"));
    const std::optional<QStringList> palette = textsFromJson(object.value(QLatin1String("colorPalette")));
    if (!legend.isBool() || !grid.isBool() || !axisLabels.isBool() || !palette)
        return std::nullopt;
    return ChartStyle{legend.toBool(), grid.toBool(), axisLabels.toBool(), *palette};
}

QColor colorFromHex(const QString &text)
{
    const QString digits = text.trimmed().remove(QLatin1Char('#'));
    quint32 number = 0;
    for (QChar c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        // Each digit shifts the earlier ones up by four bits, so "#FF6B6B" gives red 255, green
        // 107 and blue 107. A short "F0" fills only the blue part, with 240; beyond six digits the
        // last six read count.
        number = (number << 4) | quint32(digit);
    }
    return QColor::fromRgb((number >> 16) & 0xFF, (number >> 8) & 0xFF, number & 0xFF);
}
