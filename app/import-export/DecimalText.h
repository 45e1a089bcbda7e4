#pragma once

#include <QStringView>

#include <optional>

/// Numbers typed or stored as plain decimal text.
namespace DecimalText {
/// The whole text read as a floating-point number in the C locale (a period as decimal separator); none when any
/// character before, inside or after the number does not belong to it, spaces included.
std::optional<double> read(QStringView text);
} // namespace DecimalText
