#include "Models/NumberText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
/// From this magnitude on the digits are written with an exponent.
constexpr double exponentFrom = 1e15;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

/// Whether the whole text has the decimal form decimalNumber() reads.
bool isDecimalNumberText(QStringView text)
{
    qsizetype i = 0;
    const auto skipSign = [&] {
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
    };
    const auto skipDigits = [&] {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - start;
    };
    skipSign();
    qsizetype mantissaDigits = skipDigits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        mantissaDigits += skipDigits();
    }
    if (mantissaDigits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        skipSign();
        if (skipDigits() == 0)
            return false;
    }
    return i == text.size();
}

/// The characters of an all-ASCII text as bytes, without a leading "+" (which the standard readers refuse).
QVarLengthArray<char, 64> asciiWithoutPlus(QStringView text)
{
    if (text.startsWith(u'+'))
        text = text.sliced(1);
    QVarLengthArray<char, 64> bytes(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text[i].unicode());
    return bytes;
}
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

std::optional<double> decimalNumber(QStringView text)
{
    if (!isDecimalNumberText(text))
        return std::nullopt;
    const QVarLengthArray<char, 64> bytes = asciiWithoutPlus(text);
    double value = 0;
    const std::from_chars_result read = std::from_chars(bytes.cbegin(), bytes.cend(), value);
    if (read.ec == std::errc())
        return value;
    // Out of range (towards infinity or zero) from_chars gives no value; the C locale's reader gives the one
    // these texts have always read as.
    return QLocale::c().toDouble(text);
}

std::optional<qint64> integerNumber(QStringView text)
{
    const qsizetype digitsFrom = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (text.size() == digitsFrom || !std::all_of(text.begin() + digitsFrom, text.end(), isDigit))
        return std::nullopt;
    const QVarLengthArray<char, 64> bytes = asciiWithoutPlus(text);
    qint64 value = 0;
    const std::from_chars_result read = std::from_chars(bytes.cbegin(), bytes.cend(), value);
    if (read.ec != std::errc())
        return std::nullopt;
    return value;
}
