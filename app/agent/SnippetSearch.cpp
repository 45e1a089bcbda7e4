/*
 * Counts literal matches after bringing both strings to canonical decomposition.
 */
#include "app/agent/SnippetSearch.h"

qsizetype countSnippet(const QString &text, const QString &snippet)
{
    const QString needle = snippet.normalized(QString::NormalizationForm_D);
    // An empty needle would match without advancing, and the loop below would never end.
    if (needle.isEmpty())
        return 0;
    const QString haystack = text.normalized(QString::NormalizationForm_D);
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}
