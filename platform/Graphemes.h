#pragma once

#include <QStringList>
#include <QStringView>

/// User-perceived characters (extended grapheme clusters) of a text, for every rule that counts or cuts
/// "characters"; positions stay UTF-16 indices.
namespace Graphemes {
/// The number of user-perceived characters of the text.
qsizetype count(QStringView text);
/// The position `steps` characters after `from` (a cluster boundary), or the end of the text.
qsizetype advance(QStringView text, qsizetype from, qsizetype steps);
/// The position `steps` characters before `from` (a cluster boundary), or 0.
qsizetype retreat(QStringView text, qsizetype from, qsizetype steps);
/// Whether no cluster spans the position; 0 and the end always qualify. The rules are applied to the 32
/// code units on each side, which decides every boundary but those inside longer emoji or flag runs.
bool isBoundary(QStringView text, qsizetype position);
/// The first position at or after `from` where needle occurs beginning and ending on cluster boundaries
/// (so "cafe" does not match the start of "cafe" + combining acute); -1 when there is none.
qsizetype indexOf(QStringView haystack, QStringView needle, qsizetype from = 0);
/// The text cut into its user-perceived characters, in order.
QStringList split(QStringView text);
/// Whether the characters from `at` on begin with the characters of the marker.
bool holdsAt(const QStringList &characters, qsizetype at, const QStringList &marker);
} // namespace Graphemes
