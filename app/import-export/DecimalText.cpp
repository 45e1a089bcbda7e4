/*
 * Converts text to a double with std::from_chars, which ignores the locale, and accepts it only
 * when the number fills the whole text.
 */
#include "app/import-export/DecimalText.h"

#include <QByteArray>

#include <charconv>

std::optional<double> DecimalText::read(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, value);
    // "1,5" stops at the comma and gives none, as does a number out of range.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
