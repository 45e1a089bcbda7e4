#pragma once

#include <QList>
#include <QStringView>

/// Line handling shared by the block readers.
namespace BlockLines {
/// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isNewline(QChar c);
/// Splits at every newline character; a CR LF pair leaves an empty line between its two characters.
QList<QStringView> split(QStringView text);
} // namespace BlockLines
