/*
 * Filters lists of suggestions by two measures: whether a passage still occurs in the text, and
 * how many distinct words two texts share. The stale and declined filters run through one helper
 * that hands back the original list when nothing is dropped, while deduplication builds its result
 * step by step. No state is kept, so the filters can be applied in any order.
 */
#include "app/suggestions/SuggestionFilters.h"

#include "platform/Graphemes.h"

#include <QSet>

#include <algorithm>

namespace {
// Empty pieces are skipped, so repeated spaces add no word, and the set counts a repeated word
// once.
QSet<QString> wordsOf(const QString &text)
{
    const QStringList words = text.toLower().split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(words.begin(), words.end());
}

/// Whether the passage occurs as whole characters of the text as written, or else in the composed forms
/// (NFC) of both, which the caller makes only when needed: every keystroke checks every open suggestion.
template <typename ComposedText>
bool occursIn(const QString &passage, const QString &text, ComposedText composedText)
{
    if (passage.isEmpty())
        return false;
    // The cheap search on the text as written comes first. In the fallback, composing both sides
    // also keeps a plain "e" from matching the first half of a decomposed "é".
    if (Graphemes::indexOf(text, passage) >= 0)
        return true;
    return composedText().contains(passage.normalized(QString::NormalizationForm_C), Qt::CaseSensitive);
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
    // The filter only drops entries and never changes them, so equal sizes mean equal lists.
    return result.size() == suggestions.size() ? suggestions : result;
}
} // namespace

double SuggestionFilters::wordOverlap(const QString &a, const QString &b)
{
    const QSet<QString> first = wordsOf(a);
    const QSet<QString> second = wordsOf(b);
    // "the cat sat" and "the cat ran" share 2 of 4 distinct words, which gives 0.5. The zero check
    // below avoids dividing 0 by 0.
    const qsizetype unionSize = (first | second).size();
    if (unionSize == 0)
        return 0;
    return double((first & second).size()) / double(unionSize);
}

bool SuggestionFilters::occursIn(const QString &passage, const QString &text)
{
    // The leading :: selects the file's own template; without it the name would find this
    // two-argument function.
    return ::occursIn(passage, text, [&] { return text.normalized(QString::NormalizationForm_C); });
}

QList<Suggestion> SuggestionFilters::withoutStale(const QList<Suggestion> &suggestions, const QString &text)
{
    // Composed at most once per call and shared by all suggestions checked, however many need it.
    // The lambda returns a reference to it, so nothing is copied.
    std::optional<QString> composed;
    const auto composedText = [&]() -> const QString & {
        if (!composed)
            composed = text.normalized(QString::NormalizationForm_C);
        return *composed;
    };
    return kept(suggestions, [&](const Suggestion &suggestion) {
        const std::optional<QString> &passage = suggestion.originalText;
        // Suggestions without a passage cannot go stale. The empty case needs its own test because
        // occursIn() answers false for it.
        return !passage || passage->isEmpty() || ::occursIn(*passage, text, composedText);
    });
}

QList<Suggestion> SuggestionFilters::deduplicate(const QList<Suggestion> &suggestions)
{
    QList<Suggestion> result;
    for (const Suggestion &candidate : suggestions) {
        const bool duplicate = std::any_of(result.cbegin(), result.cend(), [&](const Suggestion &kept) {
            // The limit is exclusive: 7 shared words of 10 stay two suggestions, 8 of 10 make a
            // duplicate. Two empty contents overlap by 0 and both stay.
            return kept.type == candidate.type && wordOverlap(kept.content, candidate.content) > 0.7;
        });
        if (!duplicate)
            result.append(candidate);
    }
    return result;
}

bool SuggestionFilters::matchesDeclined(const Suggestion &suggestion, const DeclinedSuggestion &declined)
{
    // Also exclusive: 3 shared words of 5 do not match by content. The passage rule below ignores
    // the type, so declining one suggestion can also rule out another type on nearly the same
    // passage.
    if (suggestion.type == declined.type && wordOverlap(suggestion.content, declined.content) > 0.6)
        return true;
    return suggestion.originalText && declined.originalText
           && wordOverlap(*suggestion.originalText, *declined.originalText) > 0.8;
}

QList<Suggestion> SuggestionFilters::withoutDeclined(const QList<Suggestion> &suggestions,
                                                     const QList<DeclinedSuggestion> &declined)
{
    return kept(suggestions, [&](const Suggestion &suggestion) {
        return std::none_of(declined.cbegin(), declined.cend(),
                            [&](const DeclinedSuggestion &entry) { return matchesDeclined(suggestion, entry); });
    });
}
