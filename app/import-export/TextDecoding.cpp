/*
 * Turns bytes of unknown encoding into text by trying the strictest decoder first and falling back
 * when one refuses the input. UTF-8 has to come first, since the single-byte decoders would accept
 * most of its sequences and yield wrong characters.
 */
#include "app/import-export/TextDecoding.h"

#include <QStringDecoder>

#include <array>

namespace {
// Bytes 0x80-0x9F of Windows-1252; 0 marks the five bytes the code page leaves unassigned.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

std::optional<QString> TextDecoding::fromUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the input an error instead of a remainder
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Only the conversion to QString above runs the decoder, so the error can't be asked for any
    // earlier.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> TextDecoding::fromWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char16_t unit = byte;
        // Outside this range the byte is its own code unit. 0x80 takes entry 0 and becomes U+20AC;
        // 0x81 finds 0 and refuses the whole input.
        if (byte >= 0x80 && byte < 0xA0) {
            unit = windows1252High[byte - 0x80];
            if (unit == 0)
                return std::nullopt;
        }
        text[i] = QChar(unit);
    }
    return text;
}

QString TextDecoding::decode(const QByteArray &bytes)
{
    if (auto text = fromUtf8(bytes))
        return *text;
    if (auto text = fromWindows1252(bytes))
        return *text;
    return QString::fromLatin1(bytes);
}
