#pragma once

#include "KorvexCommandKit/KorvexCommandDefinition.h"

#include <QList>

/// Ranks commands against the typed text by name, keywords and description; pure.
namespace FuzzySearchEngine {
/// The empty query gives the commands as they are; otherwise those that score above 0, highest first
/// (stable).
QList<KorvexCommandDefinition> search(const QString &query, const QList<KorvexCommandDefinition> &commands);
/// Name: equal 100, prefix 80, substring 60, letters in order 40; each keyword: equal 50, prefix 30,
/// substring 20; description holding the query 10. The query comes lower-cased.
double score(const KorvexCommandDefinition &command, const QString &loweredQuery);
/// Whether the query's characters (grapheme clusters) occur in the name in order.
bool isSubsequence(const QString &loweredQuery, const QString &loweredName);
} // namespace FuzzySearchEngine
