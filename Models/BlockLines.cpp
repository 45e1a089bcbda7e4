#include "Models/BlockLines.h"

#include <array>

namespace {
/// The value of every ASCII hexadecimal digit, in either letter case; -1 for the other ASCII characters.
constexpr std::array<signed char, 128> hexValues = [] {
    std::array<signed char, 128> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit)
        values[size_t('0' + digit)] = static_cast<signed char>(digit);
    for (int letter = 0; letter < 6; ++letter) {
        values[size_t('a' + letter)] = static_cast<signed char>(10 + letter);
        values[size_t('A' + letter)] = static_cast<signed char>(10 + letter);
    }
    return values;
}();

/// The value of a hexadecimal digit; -1 for any other character.
int hexValue(QChar c)
{
    return c.unicode() < hexValues.size() ? hexValues[c.unicode()] : -1;
}
} // namespace

QStringView BlockLines::trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

qsizetype BlockLines::nextNewline(QStringView text, qsizetype from)
{
    // Every newline lies below U+000E or from U+0085 on. Eight characters at a time are passed over while none of
    // them lies there (a test the compiler turns into vector compares); the rest is looked at one by one.
    constexpr int chunk = 8;
    const char16_t *characters = text.utf16();
    const qsizetype size = text.size();
    qsizetype at = from;
    for (; at + chunk <= size; at += chunk) {
        const char16_t *block = characters + at;
        char16_t outside = 0;
        for (int i = 0; i < chunk; ++i)
            outside |= char16_t(char16_t(block[i] - u'\u000E') >= char16_t(u'\u0085' - u'\u000E'));
        if (outside)
            break;
    }
    while (at < size && !isNewline(text[at]))
        ++at;
    return at;
}

QString BlockLines::unquoted(QStringView text)
{
    if (!text.startsWith(u'"') || !text.endsWith(u'"'))
        return text.toString();
    return text.size() < 2 ? QString() : text.sliced(1, text.size() - 2).toString();
}

std::optional<QUuid> BlockLines::id(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    // The sixteen bytes in text order, two digits each, with hyphens after the 4th, 6th, 8th and 10th byte.
    uchar bytes[16];
    qsizetype at = 0;
    for (int byte = 0; byte < 16; ++byte) {
        if ((byte == 4 || byte == 6 || byte == 8 || byte == 10) && text[at++] != u'-')
            return std::nullopt;
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byte] = uchar(high << 4 | low);
        at += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}
