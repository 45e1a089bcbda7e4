/*
 * Sends text to the language model and turns its replies into open suggestions. A fact-check
 * replaces just the suggestions found in the checked paragraphs; a document analysis first gathers
 * the document type, the user's context, recent memories and declined suggestions for its prompt,
 * then replaces the whole list. Both raise the analyzing flag at the start and lower it on each
 * exit that still belongs to their generation, since after a switch the flag belongs to whatever
 * came next. Replies pass the same filters in both: allowed types, then duplicates, then declined
 * suggestions.
 */
#include "app/suggestions/services/SuggestionService.h"

#include "app/backend/ConvexUsers.h"
#include "app/context/ContextEngineService.h"
#include "app/backend/WithTimeout.h"
#include "app/llm/GroqError.h"
#include "app/llm/GroqService.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/SuggestionFilters.h"
#include "app/suggestions/SuggestionParsing.h"
#include "app/suggestions/SuggestionServiceError.h"
#include "app/suggestions/services/DocumentClassificationService.h"
#include "app/suggestions/services/FactCheckPrompt.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QJsonObject>
#include <QJsonValue>

#include <functional>

// The requests to the language model: the fact-check of finished paragraphs and the analysis of a whole
// document. Each keeps the generation it started in; a reply that comes after a switch of document or the end
// of the monitoring changes nothing.

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("SuggestionService: ") + text);
}

/// The text the user reads for a failure. A backend without a language model names its command-line option,
/// which the user of the application never sees: they read the gateway's own not-configured text.
QString descriptionOf(std::exception_ptr error)
{
    // An exception_ptr can only be sorted by type by throwing it again, so the cases are told
    // apart in the catch clauses.
    try {
        std::rethrow_exception(error);
    } catch (const SuggestionServiceError &failure) {
        return failure.errorDescription();
    } catch (...) {
        const QString description = errorDescription(std::current_exception());
        // Searches within the text, so the code is found wherever it stands in the message.
        if (description.contains(QLatin1String("LLM_NOT_CONFIGURED")))
            return GroqError::notConfigured().message();
        return description;
    }
}

/// The first characters of the text, cut between user-perceived characters.
QString firstCharacters(const QString &text, qsizetype count)
{
    // QString::first needs a count no larger than the size, so this relies on advance stopping at
    // the end of a shorter text.
    return text.first(Graphemes::advance(text, 0, count));
}

QString unreadableReplyMessage()
{
    return SuggestionServiceError::invalidResponse(SuggestionService::unreadableReplyDetail).errorDescription();
}

// The prompt names the allowed types, but a reply may hold others, so it is filtered as well; the
// order of the reply is kept.
QList<Suggestion> ofTypes(const QList<Suggestion> &suggestions, const SuggestionTypeSet &types)
{
    QList<Suggestion> kept;
    for (const Suggestion &suggestion : suggestions) {
        if (types.contains(suggestion.type))
            kept.append(suggestion);
    }
    return kept;
}
} // namespace

// Fact-check.

void SuggestionService::endWithFailure(const QString &request, std::exception_ptr failure)
{
    const QString description = descriptionOf(failure);
    setLastError(description);
    log(request + QStringLiteral(" failed - ") + description);
    // Lowered last, so a listener to the flag's change already finds the error text.
    setAnalyzing(false);
}

// Sends all the paragraphs in one request, with the start of the document as context. A reply that
// parses to an empty list is a success: it removes the old suggestions of the checked paragraphs
// and starts the cooldown.
QCoro::Task<void> SuggestionService::factCheckParagraphs(QList<TrackedParagraph> paragraphs, QString fullContent)
{
    // A QCoro task runs at once up to its first wait, so the flag is up before control returns to
    // the caller and other triggers are turned away.
    setAnalyzing(true);
    setLastError(std::nullopt);
    if (!m_groq) {
        setLastError(notConfiguredMessage);
        setAnalyzing(false);
        co_return;
    }
    QStringList texts;
    QList<size_t> hashes;
    for (const TrackedParagraph &paragraph : paragraphs) {
        texts.append(paragraph.content);
        hashes.append(paragraph.contentHash);
    }
    const QJsonArray messages = FactCheckPrompt::messages(allowedTypeNames(factCheckTypes()), texts,
                                                          firstCharacters(fullContent, factCheckContextLength));
    const QPointer<SuggestionService> self(this);
    const quint64 generation = m_generation;
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_groq->chat(messages);
    } catch (...) {
        // Kept for later instead of being handled here, so the generation check below comes first
        // and a failure for a former document is never shown.
        failure = std::current_exception();
    }
    // The guard must be tested first: once the service is destroyed, m_generation can no longer be
    // read.
    if (!self || m_generation != generation)
        co_return;
    if (failure) {
        endWithFailure(QStringLiteral("Fact-check"), failure);
        co_return;
    }
    const QJsonValue content = reply.value(QLatin1String("content"));
    if (!content.isString()) {
        setLastError(noFactCheckContentMessage);
        setAnalyzing(false);
        co_return;
    }
    // An answer without a readable array is a failure: the open suggestions stay and no cooldown starts.
    const std::optional<QList<Suggestion>> parsed = SuggestionParsing::parseFactCheckResponse(content.toString());
    if (!parsed) {
        setLastError(unreadableReplyMessage());
        log(QStringLiteral("Fact-check failed - ") + *m_lastError);
        setAnalyzing(false);
        co_return;
    }
    // The declined list is read now, not when the request started, so a suggestion declined during
    // the wait is dropped from the reply.
    const QList<Suggestion> kept =
        filterDeclinedSuggestions(SuggestionFilters::deduplicate(ofTypes(*parsed, factCheckTypes())));
    mergeFactCheckSuggestions(kept, hashes);
    // This time is what isCoolingDown measures from.
    setLastAnalysisTimestamp(Clock::current().now());
    log(QStringLiteral("Fact-check generated %1 suggestions").arg(kept.size()));
    setAnalyzing(false);
}

// Open suggestions whose original text occurs in a checked paragraph make way for the new ones.
// With "The tower is 300 m high." checked, an open suggestion on "300 m" goes, while one without
// original text stays. Without a tracker, or when no hash is found, nothing is removed and the new
// ones are appended.
void SuggestionService::mergeFactCheckSuggestions(const QList<Suggestion> &suggestions,
                                                  const QList<size_t> &paragraphHashes)
{
    // The paragraphs are looked up afresh: one edited during the request is no longer found by its hash.
    QStringList checkedTexts;
    if (m_paragraphTracker) {
        const auto &tracked = m_paragraphTracker->trackedParagraphs();
        for (size_t hash : paragraphHashes) {
            const auto found = tracked.constFind(hash);
            if (found != tracked.constEnd())
                checkedTexts.append(found->content);
        }
    }
    QList<Suggestion> merged;
    for (const Suggestion &open : m_suggestions) {
        const bool inCheckedParagraph =
            open.originalText && !open.originalText->isEmpty()
            && std::any_of(checkedTexts.cbegin(), checkedTexts.cend(),
                           [&open](const QString &text) { return text.contains(*open.originalText); });
        if (!inCheckedParagraph)
            merged.append(open);
    }
    merged.append(suggestions);
    setSuggestions(merged);
}

// Document analysis.

QCoro::Task<void> SuggestionService::analyzeDocument(QUuid documentId, QString content)
{
    // Counted in user-perceived characters, not in the UTF-16 units of QString::size.
    const qsizetype length = Graphemes::count(content);
    if (length < minContentLength) {
        log(QStringLiteral("Content too short (%1 chars)").arg(length));
        co_return;
    }
    if (m_isAnalyzing) {
        log(QStringLiteral("Already analyzing"));
        co_return;
    }
    const QPointer<SuggestionService> self(this);
    // The two counters answer different questions: the generation tells whether this document is
    // still monitored, the revision whether a text was set during the wait.
    const quint64 generation = m_generation;
    const quint64 revision = m_contentRevision;
    co_await performAnalysis(documentId, content);
    if (!self || m_generation != generation)
        co_return;
    // A newer text that came meanwhile stays the current one.
    if (m_contentRevision == revision) {
        // Hashed the same way as in contentDidChange, so being told of this text again counts as
        // no change.
        m_lastContentHash = qHash(content);
        setCurrentContent(content);
    }
    // performAnalysis also returns normally after a failure, so the cooldown starts in that case
    // too.
    setLastAnalysisTimestamp(Clock::current().now());
}

// There are up to four waits, for the document type, the user's context, the memories and the
// model. Each is followed by the same check, because any of them may resume after a switch of
// document or the end of the service; a new wait needs the check as well.
QCoro::Task<void> SuggestionService::performAnalysis(QUuid documentId, QString content)
{
    setAnalyzing(true);
    setLastError(std::nullopt);
    if (!m_groq) {
        setLastError(notConfiguredMessage);
        log(notConfiguredMessage);
        setAnalyzing(false);
        co_return;
    }
    const QPointer<SuggestionService> self(this);
    const quint64 generation = m_generation;
    // Stays unknown without a classifier, which allows the widest set of suggestion types.
    DocumentType documentType = DocumentType::unknown;
    if (m_classificationService)
        documentType = co_await m_classificationService->classifyDocument(documentId, content);
    if (!self || m_generation != generation)
        co_return;
    AnalysisPromptInput input;
    input.documentType = documentType;
    input.allowedTypes = allowedSuggestionTypes(documentType);
    log(QStringLiteral("Document type '%1' - allowed: %2")
            .arg(DocumentTypes::displayName(documentType), allowedTypeNames(input.allowedTypes).join(u", ")));
    if (const QString profile = co_await ContextEngineService::userContextSummary(m_contextEngine); !profile.isEmpty())
        input.userContext = profile;
    if (!self || m_generation != generation)
        co_return;
    input.recentPatterns = co_await recentMemories();
    if (!self || m_generation != generation)
        co_return;
    // Read after the waits above, so a suggestion declined while the context was gathered still
    // reaches the prompt.
    input.declinedSuggestions = m_declinedSuggestions;

    QList<Suggestion> returned;
    std::exception_ptr failure;
    try {
        returned = co_await buildAnalysisPrompt(firstCharacters(content, analysisContentLength), input, m_groq);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_generation != generation)
        co_return;
    if (failure) {
        endWithFailure(QStringLiteral("Analysis"), failure);
        co_return;
    }
    const QList<Suggestion> kept =
        filterDeclinedSuggestions(SuggestionFilters::deduplicate(ofTypes(returned, input.allowedTypes)));
    setSuggestions(kept);
    log(QStringLiteral("Generated %1 suggestions (filtered from %2)").arg(kept.size()).arg(returned.size()));
    setAnalyzing(false);
}

// Memories only enrich the prompt: a missing backend, a timeout or a failed fetch is answered with
// an empty list, and the analysis goes on. After its wait this uses locals only; the caller checks
// whether the service still exists.
QCoro::Task<QStringList> SuggestionService::recentMemories()
{
    QStringList texts;
    const GatewayPointer convex = m_convexService;
    if (!convex)
        co_return texts;
    const std::function<QCoro::Task<QList<MemoryResponse>>()> fetch = [convex]() -> QCoro::Task<QList<MemoryResponse>> {
        if (!convex)
            co_return QList<MemoryResponse>{};
        co_return co_await ConvexUsers::getMemories(*convex, recentMemoryLimit, std::nullopt);
    };
    try {
        const QList<MemoryResponse> memories =
            co_await withTimeout<QList<MemoryResponse>>(m_timing.memoryFetchTimeout, fetch);
        for (const MemoryResponse &memory : memories)
            texts.append(memory.content);
    } catch (...) {
        log(QStringLiteral("Failed to fetch memories - ") + descriptionOf(std::current_exception()));
    }
    co_return texts;
}

// Builds the prompt, sends it and parses the reply. It works on its arguments alone after the
// wait, not on the service's state, and reports each failure by throwing, so performAnalysis
// handles them all in one place once its generation check has passed.
QCoro::Task<QList<Suggestion>> SuggestionService::buildAnalysisPrompt(QString content, AnalysisPromptInput input,
                                                                      QPointer<GroqService> groq)
{
    if (!groq)
        throw SuggestionServiceError::notConfigured();
    const QJsonObject reply = co_await groq->chat(AnalysisPrompt::messages(input, content));
    const QJsonValue text = reply.value(QLatin1String("content"));
    if (!text.isString())
        throw SuggestionServiceError::invalidResponse(QStringLiteral("No content in response"));
    std::optional<QList<Suggestion>> parsed = SuggestionParsing::parseSuggestionsResponse(text.toString());
    if (!parsed)
        throw SuggestionServiceError::invalidResponse(unreadableReplyDetail);
    co_return std::move(*parsed);
}
