#pragma once

#include <QStringList>

/// User-perceived characters (grapheme clusters): cell markers are matched whole characters at a time, so a "*"
/// carrying a combining mark is no marker.
namespace Graphemes {
/// The text cut into its grapheme clusters, in order.
QStringList split(const QString &text);
/// Whether the characters from `at` on begin with the characters of the marker.
bool holdsAt(const QStringList &characters, qsizetype at, const QStringList &marker);
} // namespace Graphemes
