#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// The text a block or an id holds for a floating-point number: the shortest decimal digits that read back as
/// the same value, in plain notation below 1e15 in magnitude (a whole number keeps one decimal place, so 100000
/// is "100000.0" and 1e-7 is "0.0000001"), with an exponent from 1e15 on ("1e+15"). Zero of either sign is "0.0";
/// infinities and not-a-number are "inf", "-inf" and "nan".
QString floatText(double value);

/// The number a block holds in decimal form: an optional sign, digits with an optional decimal point (at least one
/// digit before or after it) and an optional exponent ("e" or "E", an optional sign, digits). None for any other
/// text, blanks included. The value is the nearest double; beyond the range of doubles it is an infinity or zero.
std::optional<double> decimalNumber(QStringView text);

/// An optional sign and decimal digits within the 64-bit signed range; none for anything else.
std::optional<qint64> integerNumber(QStringView text);
