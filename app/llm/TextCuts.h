#pragma once

#include <QString>

/// Cuts of texts counted in user-perceived characters (extended grapheme
/// clusters), as every length rule of the language-model requests counts them.
namespace TextCuts {
/// The first `count` characters of the text (all of it when shorter).
QString first(const QString &text, qsizetype count);
/// The last `count` characters of the text (all of it when shorter).
QString last(const QString &text, qsizetype count);
/// Whether the text has at least `count` characters; looks at no more of the
/// text than it needs.
bool hasAtLeast(const QString &text, qsizetype count);
} // namespace TextCuts
