#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Decoders for the bytes of text files whose encoding is not known.
namespace TextDecoding {
/// The bytes as UTF-8, or none when they are not valid UTF-8.
std::optional<QString> fromUtf8(const QByteArray &bytes);
/// The bytes as Windows-1252, or none when one of its five unassigned bytes occurs.
std::optional<QString> fromWindows1252(const QByteArray &bytes);
/// The bytes as UTF-8, else Windows-1252, else ISO Latin 1 (which decodes every byte).
QString decode(const QByteArray &bytes);
} // namespace TextDecoding
