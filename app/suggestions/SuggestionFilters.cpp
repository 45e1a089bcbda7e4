#include "app/suggestions/SuggestionFilters.h"

#include <QSet>

#include <algorithm>

namespace {
QSet<QString> wordsOf(const QString &text)
{
    const QStringList words = text.toLower().split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

/// Whether the passage occurs in a text already in composed form (NFC).
bool occursInComposed(const QString &passage, const QString &composedText)
{
    if (passage.isEmpty())
        return false;
    return composedText.contains(passage.normalized(QString::NormalizationForm_C), Qt::CaseSensitive);
}

/// A new list only when the rule drops something, so that an unchanged list stays the same object.
template <typename Keep>
QList<Suggestion> kept(const QList<Suggestion> &suggestions, Keep keep)
{
    QList<Suggestion> result;
    for (const Suggestion &suggestion : suggestions) {
        if (keep(suggestion))
            result.append(suggestion);
    }
    return result.size() == suggestions.size() ? suggestions : result;
}
} // namespace

double SuggestionFilters::wordOverlap(const QString &a, const QString &b)
{
    const QSet<QString> first = wordsOf(a);
    const QSet<QString> second = wordsOf(b);
    const qsizetype unionSize = (first | second).size();
    if (unionSize == 0)
        return 0;
    return double((first & second).size()) / double(unionSize);
}

bool SuggestionFilters::occursIn(const QString &passage, const QString &text)
{
    return occursInComposed(passage, text.normalized(QString::NormalizationForm_C));
}

QList<Suggestion> SuggestionFilters::withoutStale(const QList<Suggestion> &suggestions, const QString &text)
{
    const QString composedText = text.normalized(QString::NormalizationForm_C);
    return kept(suggestions, [&](const Suggestion &suggestion) {
        const std::optional<QString> &passage = suggestion.originalText;
        return !passage || passage->isEmpty() || occursInComposed(*passage, composedText);
    });
}

QList<Suggestion> SuggestionFilters::deduplicate(const QList<Suggestion> &suggestions)
{
    QList<Suggestion> result;
    for (const Suggestion &candidate : suggestions) {
        const bool duplicate = std::any_of(result.cbegin(), result.cend(), [&](const Suggestion &kept) {
            return kept.type == candidate.type && wordOverlap(kept.content, candidate.content) > 0.7;
        });
        if (!duplicate)
            result.append(candidate);
    }
    return result;
}

bool SuggestionFilters::matchesDeclined(const Suggestion &suggestion, const DeclinedSuggestion &declined)
{
    if (suggestion.type == declined.type && wordOverlap(suggestion.content, declined.content) > 0.6)
        return true;
    return suggestion.originalText && declined.originalText
        && wordOverlap(*suggestion.originalText, *declined.originalText) > 0.8;
}

QList<Suggestion> SuggestionFilters::withoutDeclined(const QList<Suggestion> &suggestions,
                                                     const QList<DeclinedSuggestion> &declined)
{
    return kept(suggestions, [&](const Suggestion &suggestion) {
        return std::none_of(declined.cbegin(), declined.cend(), [&](const DeclinedSuggestion &entry) {
            return matchesDeclined(suggestion, entry);
        });
    });
}
