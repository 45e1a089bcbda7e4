#pragma once

#include <QString>

/// The text a block or an id holds for a floating-point number: the shortest decimal digits that read back as
/// the same value, in plain notation below 1e15 in magnitude (a whole number keeps one decimal place, so 100000
/// is "100000.0" and 1e-7 is "0.0000001"), with an exponent from 1e15 on ("1e+15"). Zero of either sign is "0.0";
/// infinities and not-a-number are "inf", "-inf" and "nan".
QString floatText(double value);
