#pragma once

#include "app/suggestions/DeclinedSuggestion.h"
#include "app/suggestions/Suggestion.h"

#include <QList>
#include <QString>

/// The rules that keep the open suggestions fresh and free of near-duplicates and of what the user
/// declined.
namespace SuggestionFilters {
/// Share of distinct words two texts have in common (intersection over union, 0 when both have none).
/// Words are the lower-cased pieces between spaces (U+0020 only); punctuation belongs to its word.
double wordOverlap(const QString &a, const QString &b);
/// Whether the passage occurs in the text, case-sensitively, composed and decomposed forms alike. An empty
/// passage never occurs.
bool occursIn(const QString &passage, const QString &text);
/// The suggestions without the stale ones (a non-empty original text that no longer occurs), in order;
/// the same list when none is stale.
QList<Suggestion> withoutStale(const QList<Suggestion> &suggestions, const QString &text);
/// The suggestions without near-duplicates: of the same type with contents overlapping more than 0.7; the
/// earlier one stays, and a candidate is compared with kept suggestions only.
QList<Suggestion> deduplicate(const QList<Suggestion> &suggestions);
/// Whether a declined entry rules the suggestion out: same type and contents overlapping more than 0.6,
/// or, whatever the types, both original texts present and overlapping more than 0.8.
bool matchesDeclined(const Suggestion &suggestion, const DeclinedSuggestion &declined);
/// The suggestions that match no declined entry, in order.
QList<Suggestion> withoutDeclined(const QList<Suggestion> &suggestions, const QList<DeclinedSuggestion> &declined);
} // namespace SuggestionFilters
