#pragma once

#include <QStringView>

#include <optional>

/// The custom page size of the word count, in inches, as the settings read it from typed text.
namespace PageDimensions {
/// The smallest and the largest side the settings take.
constexpr double smallest = 1;
constexpr double largest = 50;
/// What the fields show while nothing is stored (US Letter).
constexpr double defaultWidth = 8.5;
constexpr double defaultHeight = 11.0;

/// The typed side when the whole text is a decimal number (point as separator, exponent allowed, no blanks)
/// from smallest to largest; none otherwise.
std::optional<double> dimension(QStringView text);
/// True when both texts are dimensions.
bool isValid(QStringView width, QStringView height);
/// A stored side as the field shows it: one digit after the point ("12.0").
QString fieldText(double inches);
} // namespace PageDimensions
