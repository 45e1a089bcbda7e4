/*
 * Records the user's verdict on a suggestion. Accepting and declining share one path: both need a
 * current document, copy its id, take the suggestion off the open list before the first wait and
 * then send a memory to the backend. Declining also adds to a bounded list that later model
 * replies are filtered against. Storing is best effort: a missing backend or a failed call is
 * logged, and the changed lists stay as they are.
 */
#include "app/suggestions/services/SuggestionService.h"

#include "app/backend/ConvexUsers.h"
#include "app/suggestions/SuggestionFilters.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

// The user's verdicts on suggestions: taken off the open list at once, remembered when declined, and stored as
// memories of the user's writing patterns.

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("SuggestionService: ") + text);
}
} // namespace

MemoryInput SuggestionService::feedbackMemory(const Suggestion &suggestion, const QUuid &documentId, bool accepted)
{
    MemoryInput memory;
    // All three values go in through one arg call, so a "%1" inside the suggestion's own text is
    // not taken for a placeholder.
    memory.content = QStringLiteral("Suggestion %1: [%2] %3")
                         .arg(accepted ? QStringLiteral("accepted") : QStringLiteral("declined"),
                              SuggestionTypes::rawValue(suggestion.type), suggestion.content);
    memory.type = QStringLiteral("pattern");
    memory.confidence = accepted ? 0.8 : 0.6;
    memory.sourceDocumentId = Uuid::text(documentId);
    return memory;
}

QCoro::Task<void> SuggestionService::acceptSuggestion(Suggestion suggestion)
{
    if (!m_currentDocumentId)
        co_return;
    // Copied before the wait: the current document may change meanwhile, and the memory must name
    // the one the verdict was given in.
    const QUuid documentId = *m_currentDocumentId;
    removeSuggestionsWithId(suggestion.id);
    const QString type = SuggestionTypes::rawValue(suggestion.type);
    co_await storeFeedback(std::move(suggestion), documentId, true);
    log(QStringLiteral("Accepted suggestion - ") + type);
}

QCoro::Task<void> SuggestionService::declineSuggestion(Suggestion suggestion)
{
    if (!m_currentDocumentId)
        co_return;
    const QUuid documentId = *m_currentDocumentId;
    removeSuggestionsWithId(suggestion.id);
    QList<DeclinedSuggestion> declined = m_declinedSuggestions;
    declined.append(
        DeclinedSuggestion{suggestion.type, suggestion.content, suggestion.originalText, Clock::current().now()});
    // The oldest entries sit at the front, so one entry over the limit removes exactly the first.
    if (declined.size() > maxDeclinedSuggestions)
        declined.remove(0, declined.size() - maxDeclinedSuggestions);
    setDeclinedSuggestions(declined);
    const QString type = SuggestionTypes::rawValue(suggestion.type);
    co_await storeFeedback(std::move(suggestion), documentId, false);
    log(QStringLiteral("Declined suggestion - ") + type);
}

void SuggestionService::removeSuggestionsWithId(const QUuid &id)
{
    QList<Suggestion> kept = m_suggestions;
    kept.removeIf([&id](const Suggestion &suggestion) { return suggestion.id == id; });
    setSuggestions(kept);
}

QCoro::Task<void> SuggestionService::storeFeedback(Suggestion suggestion, QUuid documentId, bool accepted)
{
    const GatewayPointer convex = m_convexService;
    if (!convex) {
        log(QStringLiteral("ConvexService not available for feedback storage"));
        co_return;
    }
    // After this wait neither this coroutine nor its two callers read a member, so they need no
    // guard on the service; a member access added there would need one.
    try {
        const QList<MemoryInput> memories{feedbackMemory(suggestion, documentId, accepted)};
        co_await ConvexUsers::createMemory(*convex, memories);
        log(QStringLiteral("Stored feedback for suggestion"));
    } catch (...) {
        log(QStringLiteral("Failed to store feedback - ") + errorDescription(std::current_exception()));
    }
}

QList<Suggestion> SuggestionService::filterDeclinedSuggestions(const QList<Suggestion> &suggestions) const
{
    return SuggestionFilters::withoutDeclined(suggestions, m_declinedSuggestions);
}
