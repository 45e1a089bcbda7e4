#pragma once

#include <QString>

/// How many times the snippet occurs in the text, matches taken from the start without overlapping, letter case
/// counting and canonically equivalent character sequences (a precomposed "é" and "e" with a combining accent)
/// counting as equal; 0 for an empty snippet.
qsizetype countSnippet(const QString &text, const QString &snippet);
