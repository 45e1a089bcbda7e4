/*
 * Follows the text of one document and decides when its finished paragraphs go to the model. After
 * startMonitoring, each contentDidChange drops stale suggestions, updates the tracker and looks
 * for a finished paragraph, at once after a double line break or later when the pause timer fires.
 * Both ways lead to analyzeCompletedParagraphs, which screens the unchecked paragraphs and
 * fact-checks the significant ones, or analyses the whole document without a tracker or screener.
 * Coroutines save the generation number before they wait and give up if it has changed.
 */
#include "app/suggestions/services/SuggestionService.h"

#include "app/context/ContextEngineService.h"

#include "app/llm/GroqService.h"
#include "app/suggestions/ParagraphDiffTracker.h"
#include "app/suggestions/SuggestionFilters.h"
#include "app/suggestions/services/DocumentClassificationService.h"
#include "app/suggestions/services/SignificanceScreeningService.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QHash>
#include <QSet>

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("SuggestionService: ") + text);
}

// analyzeDocument stores its hash with the same qHash call; the two must stay alike, or the
// comparison in contentDidChange no longer recognises an analysed text.
size_t hashOf(const QString &content)
{
    return qHash(content);
}
} // namespace

// Does not depend on the document type, and serves both as the list named in the prompt and as the
// filter on the reply.
SuggestionTypeSet SuggestionService::factCheckTypes()
{
    return {SuggestionType::factCheck, SuggestionType::grammar, SuggestionType::clarity};
}

// Narrows the types to what suits the document: a technical one, for example, gets no style or
// reference suggestions, and a creative one no fact-checks. Factual and unknown documents leave
// the switch and get all six.
SuggestionTypeSet SuggestionService::allowedSuggestionTypes(DocumentType type)
{
    using enum SuggestionType;
    switch (type) {
    case DocumentType::creative:
        return {grammar, style, clarity, general};
    case DocumentType::journal:
        return {grammar, clarity, general};
    case DocumentType::technical:
        return {grammar, factCheck, clarity, general};
    case DocumentType::factual:
    case DocumentType::unknown:
        break;
    }
    return {grammar, factCheck, reference, style, clarity, general};
}

QStringList SuggestionService::allowedTypeNames(const SuggestionTypeSet &types)
{
    return AnalysisPrompt::allowedTypeNames(types);
}

SuggestionService::SuggestionService(SuggestionServiceTiming timing, QObject *parent)
    : QObject(parent)
    , m_timing(timing)
{
    // Each change restarts this timer, so it fires once, after a whole threshold without a change.
    m_pauseCheck.setSingleShot(true);
    m_pauseCheck.setTimerType(Qt::PreciseTimer);
    m_pauseCheck.setInterval(m_timing.pauseThreshold);
    connect(&m_pauseCheck, &QTimer::timeout, this, &SuggestionService::onPauseElapsed);
}

SuggestionService::~SuggestionService() = default;

void SuggestionService::setGroq(GroqService *groq)
{
    m_groq = groq;
}

void SuggestionService::setConvexService(ConvexService *service)
{
    m_convexService = service;
}

void SuggestionService::setContextEngine(ContextEngineService *engine)
{
    m_contextEngine = engine;
}

void SuggestionService::setClassificationService(DocumentClassificationService *service)
{
    m_classificationService = service;
}

void SuggestionService::setParagraphTracker(ParagraphDiffTracker *tracker)
{
    m_paragraphTracker = tracker;
}

void SuggestionService::setSignificanceScreener(SignificanceScreeningService *screener)
{
    m_significanceScreener = screener;
}

// Observable state.

void SuggestionService::setSuggestions(const QList<Suggestion> &suggestions)
{
    // An equal value is dropped here and in the setters below, so listeners hear of real changes
    // only. The value is stored before the signal, so a slot reads the new one.
    if (suggestions == m_suggestions)
        return;
    m_suggestions = suggestions;
    Q_EMIT suggestionsChanged();
}

void SuggestionService::setAnalyzing(bool analyzing)
{
    if (analyzing == m_isAnalyzing)
        return;
    m_isAnalyzing = analyzing;
    Q_EMIT isAnalyzingChanged();
}

void SuggestionService::setLastError(const std::optional<QString> &error)
{
    if (error == m_lastError)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}

void SuggestionService::setLastAnalysisTimestamp(const std::optional<QDateTime> &timestamp)
{
    if (timestamp == m_lastAnalysisTimestamp)
        return;
    m_lastAnalysisTimestamp = timestamp;
    Q_EMIT lastAnalysisTimestampChanged();
}

void SuggestionService::setCurrentDocumentId(const std::optional<QUuid> &id)
{
    if (id == m_currentDocumentId)
        return;
    m_currentDocumentId = id;
    Q_EMIT currentDocumentIdChanged();
}

void SuggestionService::setCurrentContent(const QString &content)
{
    // Raised even for an equal text: analyzeDocument uses it to see whether a text was set during
    // its wait.
    ++m_contentRevision;
    if (content == m_currentContent)
        return;
    m_currentContent = content;
    Q_EMIT currentContentChanged();
}

void SuggestionService::setDeclinedSuggestions(const QList<DeclinedSuggestion> &declined)
{
    if (declined == m_declinedSuggestions)
        return;
    m_declinedSuggestions = declined;
    Q_EMIT declinedSuggestionsChanged();
}

void SuggestionService::setSuggestionsEnabled(bool enabled)
{
    if (enabled == m_suggestionsEnabled)
        return;
    m_suggestionsEnabled = enabled;
    Q_EMIT suggestionsEnabledChanged();
}

// Monitoring.

void SuggestionService::startMonitoring(const QUuid &documentId, const QString &content)
{
    if (!m_suggestionsEnabled) {
        log(QStringLiteral("Suggestions globally disabled, skipping monitoring"));
        return;
    }
    // Starting again on the same document keeps its suggestions, declined list and cooldown. After
    // stopMonitoring the id is empty, so even the same document is reset. The reset must come
    // before the new id is set, because it reads the former one.
    if (m_currentDocumentId != documentId)
        resetForDocument();
    setCurrentDocumentId(documentId);
    setCurrentContent(content);
    // Recorded here so that a report of this same opening text is ignored by contentDidChange.
    m_lastContentHash = hashOf(content);
}

void SuggestionService::resetForDocument()
{
    const std::optional<QUuid> previous = m_currentDocumentId;
    endGeneration();
    clearSuggestions();
    m_lastContentHash.reset();
    // Without this, the cooldown of the former document would hold back the first check of the new
    // one.
    setLastAnalysisTimestamp(std::nullopt);
    setDeclinedSuggestions({});
    cancelPauseCheck();
    if (m_paragraphTracker)
        m_paragraphTracker->reset();
    if (previous && m_classificationService)
        m_classificationService->invalidateCache(*previous);
}

// Leaves the suggestions, the error and the declined list in place; the next startMonitoring
// clears them, as no document equals the empty id.
void SuggestionService::stopMonitoring()
{
    cancelPauseCheck();
    endGeneration();
    setCurrentDocumentId(std::nullopt);
}

void SuggestionService::endGeneration()
{
    ++m_generation;
    // The request under way belongs to the former document: it no longer keeps a new one from starting.
    setAnalyzing(false);
}

void SuggestionService::clearSuggestions()
{
    cancelPauseCheck();
    setSuggestions({});
    setLastError(std::nullopt);
}

// Change handling.

void SuggestionService::contentDidChange(const QString &content, qsizetype caret)
{
    const size_t hash = hashOf(content);
    if (m_lastContentHash == hash)
        return;
    m_lastContentHash = hash;
    setCurrentContent(content);
    setSuggestions(SuggestionFilters::withoutStale(m_suggestions, content));
    // paragraphChecksCanRun includes the test for a current document, which the dereference in the
    // call relies on.
    if (m_paragraphTracker && paragraphChecksCanRun())
        m_paragraphTracker->updateParagraphs(content, *m_currentDocumentId);
    checkDoubleNewlineCompletion(content, caret);
    schedulePauseDetection();
}

void SuggestionService::checkDoubleNewlineCompletion(const QString &content, qsizetype caret)
{
    // A caret past the end (the editor never sends one) reads nothing outside the text and finishes nothing.
    if (caret <= 1 || caret > content.size())
        return;
    // For "Done.\n\n" with the caret at 7, the characters at 5 and 6 are both line breaks and the
    // paragraph counts as finished.
    if (content.at(caret - 2) != u'\n' || content.at(caret - 1) != u'\n')
        return;
    log(QStringLiteral("Paragraph completion detected (double Enter)"));
    // Not awaited: the task runs at once up to its first wait and then continues on its own while
    // typing goes on.
    analyzeCompletedParagraphs();
}

void SuggestionService::schedulePauseDetection()
{
    const bool wasPending = m_pauseCheck.isActive();
    // Starting an active timer begins the interval anew; the signal follows only when nothing was
    // pending before.
    m_pauseCheck.start();
    if (!wasPending)
        Q_EMIT hasPendingPauseCheckChanged();
}

void SuggestionService::cancelPauseCheck()
{
    if (!m_pauseCheck.isActive())
        return;
    m_pauseCheck.stop();
    Q_EMIT hasPendingPauseCheckChanged();
}

void SuggestionService::onPauseElapsed()
{
    // A single-shot timer is already inactive when it fires, so the pending state has ended
    // whether or not a paragraph is complete.
    Q_EMIT hasPendingPauseCheckChanged();
    if (!isParagraphComplete(m_currentContent))
        return;
    log(QStringLiteral("Paragraph completion detected (pause after paragraph)"));
    analyzeCompletedParagraphs();
}

// Looks at the end of the whole text, not at the caret. "It rains.\n" is complete; "It rains."
// lacks the line break, and "(It rains.)\n" ends in a bracket.
bool SuggestionService::isParagraphComplete(const QString &content)
{
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QChar last = trimmed.back();
    return (last == u'.' || last == u'!' || last == u'?') && content.endsWith(u'\n');
}

bool SuggestionService::paragraphChecksCanRun() const
{
    return m_currentDocumentId && m_suggestionsEnabled && m_significanceScreener && m_groq && m_groq->convexService();
}

bool SuggestionService::isCoolingDown() const
{
    if (!m_lastAnalysisTimestamp)
        return false;
    // An analysis exactly one cooldown ago no longer blocks. The count is compared with
    // milliseconds, so the cooldown must be held in that unit.
    return m_lastAnalysisTimestamp->msecsTo(Clock::current().now()) < m_timing.analysisCooldown.count();
}

// Paragraph analysis.

QCoro::Task<void> SuggestionService::analyzeCompletedParagraphs()
{
    // The minimum length applies to the whole document, not to the finished paragraph.
    if (!m_currentDocumentId || Graphemes::count(m_currentContent) < minContentLength)
        co_return;
    // The flag rises with the model request, not during screening. A second trigger during a
    // screening passes this test and gets an empty result from the screener instead.
    if (m_isAnalyzing) {
        log(QStringLiteral("Skipping paragraph analysis - already analyzing"));
        co_return;
    }
    if (isCoolingDown()) {
        log(QStringLiteral("Skipping paragraph analysis - cooldown active"));
        co_return;
    }
    if (!m_paragraphTracker || !m_significanceScreener) {
        log(QStringLiteral("Triggering full-document analysis (no tracker/screener)"));
        co_await analyzeDocument(*m_currentDocumentId, m_currentContent);
        co_return;
    }
    co_await screenAndFactCheck(m_paragraphTracker);
}

QCoro::Task<void> SuggestionService::screenAndFactCheck(QPointer<ParagraphDiffTracker> tracker)
{
    // Typing skips the bookkeeping while the checks cannot run: the tracker catches up with the text here.
    tracker->updateParagraphs(m_currentContent, *m_currentDocumentId);
    const QList<TrackedParagraph> unchecked = tracker->uncheckedParagraphs();
    if (unchecked.isEmpty()) {
        log(QStringLiteral("No unchecked paragraphs"));
        co_return;
    }
    log(QStringLiteral("Screening %1 unchecked paragraphs").arg(unchecked.size()));
    const QPointer<SuggestionService> self(this);
    const quint64 generation = m_generation;
    const QList<SignificanceResult> results = co_await m_significanceScreener->screenParagraphs(unchecked);
    // The tracker can go away separately from the service, and it is used again below, so it is
    // tested too.
    if (!self || !tracker || m_generation != generation)
        co_return;
    // Only what was screened counts as checked: a screening that gave nothing (its own cooldown, another one
    // running) leaves the paragraphs for the next finished paragraph and starts no cooldown here.
    if (results.isEmpty()) {
        log(QStringLiteral("Screening gave no results"));
        co_return;
    }
    QList<size_t> screened;
    QSet<size_t> significantHashes;
    for (const SignificanceResult &result : results) {
        screened.append(result.paragraphHash);
        if (result.isSignificant)
            significantHashes.insert(result.paragraphHash);
    }
    QList<TrackedParagraph> significant;
    // Walks the unchecked list instead of the results, which may lack some paragraphs or list them
    // in another order, so the tracker's order is kept.
    for (const TrackedParagraph &paragraph : unchecked) {
        if (significantHashes.contains(paragraph.contentHash))
            significant.append(paragraph);
    }
    // Every screened paragraph is marked, significant or not, and before the fact-check, so the
    // outcome of that request does not affect the mark.
    tracker->markChecked(screened);
    if (significant.isEmpty()) {
        log(QStringLiteral("No significant claims found"));
        // A screening that found no claims starts the cooldown as well; otherwise
        // factCheckParagraphs sets the time after reading a reply.
        setLastAnalysisTimestamp(Clock::current().now());
        co_return;
    }
    log(QStringLiteral("%1 paragraphs contain verifiable claims").arg(significant.size()));
    // Passes the text as it is now, which may be newer than the screened paragraphs; it serves as
    // context only.
    co_await factCheckParagraphs(significant, m_currentContent);
}
