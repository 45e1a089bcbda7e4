/*
 * Picks the document whose title best matches a wanted title, by comparing the words of both pair
 * by pair and keeping the highest score.
 */
#include "app/command-provider/CloudDocument.h"

#include "app/state/DocumentSearchService.h"

namespace {
int titleScore(const QStringList &wanted, const QStringList &titleWords)
{
    int score = 0;
    for (const QString &word : wanted) {
        for (const QString &titleWord : titleWords) {
            // An equal pair counts 3 and not also 1 for containment. "meeting notes" against
            // "meeting note" scores 3 + 1 = 4.
            if (word == titleWord)
                score += 3;
            else if (word.contains(titleWord) || titleWord.contains(word))
                score += 1;
        }
    }
    return score;
}
} // namespace

std::optional<CloudDocument> findCloudDocument(const QString &title, const QList<CloudDocument> &documents)
{
    const QStringList wanted = DocumentSearchService::tokenize(title);
    if (wanted.isEmpty())
        return std::nullopt;
    const CloudDocument *best = nullptr;
    int bestScore = 0;
    for (const CloudDocument &document : documents) {
        const int score = titleScore(wanted, DocumentSearchService::tokenize(document.title));
        // Only a strictly higher score replaces the best, so the earlier document wins a tie.
        if (!best || score > bestScore) {
            best = &document;
            bestScore = score;
        }
    }
    // A single partial match scores 1 and is too weak to choose a document.
    if (!best || bestScore <= 1)
        return std::nullopt;
    return *best;
}
