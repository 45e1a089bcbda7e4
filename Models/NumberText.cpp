#include "Models/NumberText.h"

#include <QLocale>

#include <cmath>

namespace {
/// From this magnitude on the digits are written with an exponent.
constexpr double exponentFrom = 1e15;
} // namespace

QString floatText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (value == 0)
        return QStringLiteral("0.0");
    if (std::abs(value) >= exponentFrom)
        return QString::number(value, 'e', QLocale::FloatingPointShortest);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}
