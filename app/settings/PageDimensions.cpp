#include "app/settings/PageDimensions.h"

#include "Models/NumberText.h"

#include <QLocale>
#include <QString>

namespace PageDimensions {
std::optional<double> dimension(QStringView text)
{
    const std::optional<double> number = decimalNumber(text);
    if (!number || *number < smallest || *number > largest)
        return std::nullopt;
    return number;
}

bool isValid(QStringView width, QStringView height)
{
    return dimension(width).has_value() && dimension(height).has_value();
}

QString fieldText(double inches)
{
    // The C locale: the fields read a point as the decimal separator whatever the user's locale.
    return QLocale::c().toString(inches, 'f', 1);
}
} // namespace PageDimensions
