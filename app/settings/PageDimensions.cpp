#include "app/settings/PageDimensions.h"

#include "Models/NumberText.h"

#include <QString>

#include <array>
#include <charconv>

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
    // As C's "%.1f" gives it: the stored value's exact binary digits decide, so 8.25 is "8.2", and a point is the
    // decimal separator whatever the user's locale (the fields read it so).
    std::array<char, 64> digits{};
    const auto [end, failure] = std::to_chars(digits.data(), digits.data() + digits.size(), inches,
                                              std::chars_format::fixed, 1);
    return failure == std::errc() ? QString::fromLatin1(digits.data(), end - digits.data()) : QString();
}
} // namespace PageDimensions
