#pragma once

#include "app/backend/GatewayPointer.h"
#include "app/backend/UserResponses.h"
#include "app/suggestions/AnalysisPrompt.h"
#include "app/suggestions/DeclinedSuggestion.h"
#include "app/suggestions/DocumentType.h"
#include "app/suggestions/Suggestion.h"
#include "app/suggestions/TrackedParagraph.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

class ContextEngineService;
class ConvexService;
class DocumentClassificationService;
class GroqService;
class ParagraphDiffTracker;
class SignificanceScreeningService;

/// The waits of the suggestion service; tests shorten them.
struct SuggestionServiceTiming
{
    /// A typing pause after which a paragraph that ends with a sentence mark and a line feed counts as finished.
    std::chrono::milliseconds pauseThreshold{2000};
    /// The least time from the end of one analysis to the next paragraph analysis.
    std::chrono::milliseconds analysisCooldown{45'000};
    /// How long a document analysis waits for the user's recent memories.
    std::chrono::milliseconds memoryFetchTimeout{10'000};
};

/// Turns the text being written into writing and fact-check suggestions. It monitors the document the editor
/// screen shows: every change drops the suggestions whose passage is gone and updates the paragraph tracker; a
/// paragraph finished by a double Return or by a pause after a sentence mark is screened on the device, and the
/// paragraphs with checkable claims go in one fact-check request to the language model. "Analyze Writing" asks
/// for suggestions about the whole document, fitted to its kind. Accepted and declined suggestions are stored
/// as memories; declined ones also filter later answers while the document stays shown.
///
/// Every request belongs to the monitoring that started it: switching documents or stopping the monitoring
/// drops the replies still under way, and no reply sets the text back over a newer one. Nothing throws;
/// failures end up in lastError and in log lines. Main thread only.
class SuggestionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Suggestion> suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
    Q_PROPERTY(QString currentContent READ currentContent NOTIFY currentContentChanged)
    Q_PROPERTY(
        bool suggestionsEnabled READ suggestionsEnabled WRITE setSuggestionsEnabled NOTIFY suggestionsEnabledChanged)
    Q_PROPERTY(bool hasPendingPauseCheck READ hasPendingPauseCheck NOTIFY hasPendingPauseCheckChanged)

public:
    /// The fewest characters a document needs before anything is analysed.
    static constexpr qsizetype minContentLength = 100;
    /// The most declined suggestions remembered; the oldest go first.
    static constexpr qsizetype maxDeclinedSuggestions = 50;
    /// The most characters of a document an analysis sends.
    static constexpr qsizetype analysisContentLength = 8000;
    /// The most characters of the document a fact-check sends as context.
    static constexpr qsizetype factCheckContextLength = 2000;
    /// The most recent memories an analysis lists.
    static constexpr qint64 recentMemoryLimit = 10;
    static inline const QString notConfiguredMessage = QStringLiteral("GroqService not configured");
    static inline const QString noFactCheckContentMessage = QStringLiteral("No content in fact-check response");
    static inline const QString unreadableReplyDetail = QStringLiteral("no readable JSON array");

    /// The types a fact-check asks for and keeps.
    static SuggestionTypeSet factCheckTypes();
    /// The types asked for and kept in a document of the type.
    static SuggestionTypeSet allowedSuggestionTypes(DocumentType type);
    /// The raw values of the types.
    static QStringList allowedTypeNames(const SuggestionTypeSet &types);

    explicit SuggestionService(SuggestionServiceTiming timing = {}, QObject *parent = nullptr);
    ~SuggestionService() override;

    // Collaborators, set by the application state; each may be missing.

    void setGroq(GroqService *groq);
    void setConvexService(ConvexService *service);
    /// The source of the user's writing profile that a document analysis sends.
    void setContextEngine(ContextEngineService *engine);
    void setClassificationService(DocumentClassificationService *service);
    void setParagraphTracker(ParagraphDiffTracker *tracker);
    void setSignificanceScreener(SignificanceScreeningService *screener);

    // State.

    /// The open suggestions of the monitored document, in the order they came.
    const QList<Suggestion> &suggestions() const { return m_suggestions; }
    /// True while a fact-check or a document analysis runs.
    bool isAnalyzing() const { return m_isAnalyzing; }
    /// The text of the last failed request; cleared when a request starts.
    const std::optional<QString> &lastError() const { return m_lastError; }
    /// When the last analysis ended: the start of the cooldown.
    const std::optional<QDateTime> &lastAnalysisTimestamp() const { return m_lastAnalysisTimestamp; }
    const std::optional<QUuid> &currentDocumentId() const { return m_currentDocumentId; }
    /// The last text seen of the monitored document.
    const QString &currentContent() const { return m_currentContent; }
    const QList<DeclinedSuggestion> &declinedSuggestions() const { return m_declinedSuggestions; }
    /// Whether the user's settings have suggestions on; monitoring starts only then.
    bool suggestionsEnabled() const { return m_suggestionsEnabled; }
    void setSuggestionsEnabled(bool enabled);
    /// True while the check for a finished paragraph waits for the typing pause.
    bool hasPendingPauseCheck() const { return m_pauseCheck.isActive(); }
    const SuggestionServiceTiming &timing() const { return m_timing; }

    // Monitoring.

    /// Starts monitoring the document shown, unless suggestions are off. Another document than the monitored
    /// one (also the same one after stopMonitoring) starts from nothing: no suggestions, no declined ones, no
    /// cooldown, a reset tracker, the former document's classification forgotten.
    void startMonitoring(const QUuid &documentId, const QString &content);
    /// Stops monitoring; the replies under way are dropped when they come.
    void stopMonitoring();
    /// Empties the open suggestions and the last error.
    void clearSuggestions();
    /// Takes a changed text and the caret (a UTF-16 offset): drops stale suggestions, updates the tracker while
    /// paragraph checks can run, and looks for a paragraph finished by two line feeds before the caret or, after
    /// the typing pause, by a sentence mark and a line feed at the end. An unchanged text does nothing.
    void contentDidChange(const QString &content, qsizetype caret);

    // Analyses.

    /// Screens the finished paragraphs not checked yet and fact-checks those with claims; without tracker or
    /// screener, analyses the whole document.
    QCoro::Task<void> analyzeCompletedParagraphs();
    /// Asks for suggestions about the whole document (at most its first 8000 characters) and replaces the open
    /// ones with those fit for its kind. Ignores the cooldown; starts it when done.
    QCoro::Task<void> analyzeDocument(QUuid documentId, QString content);
    /// Sends the analysis prompt and reads the suggestions of the answer, in its order. Fails with the
    /// gateway's error, or SuggestionServiceError invalidResponse for an answer without text or without a
    /// readable array.
    static QCoro::Task<QList<Suggestion>> buildAnalysisPrompt(QString content, AnalysisPromptInput input,
                                                              QPointer<GroqService> groq);
    /// Whether the text ends a paragraph after the pause: a sentence mark last (before trailing white space)
    /// and a line feed at the very end.
    static bool isParagraphComplete(const QString &content);

    // Feedback.

    /// Takes the suggestion off the open list and stores the acceptance as a memory.
    QCoro::Task<void> acceptSuggestion(Suggestion suggestion);
    /// Takes the suggestion off the open list, remembers it as declined and stores the refusal as a memory.
    QCoro::Task<void> declineSuggestion(Suggestion suggestion);
    /// The suggestions that resemble nothing the user declined in this document, in order.
    QList<Suggestion> filterDeclinedSuggestions(const QList<Suggestion> &suggestions) const;
    /// The memory stored for a verdict: "Suggestion accepted: [grammar] <content>" (or "declined"), of type
    /// "pattern", confidence 0.8 for an acceptance and 0.6 for a refusal, naming the document in upper case.
    static MemoryInput feedbackMemory(const Suggestion &suggestion, const QUuid &documentId, bool accepted);

Q_SIGNALS:
    void suggestionsChanged();
    void isAnalyzingChanged();
    void lastErrorChanged();
    void lastAnalysisTimestampChanged();
    void currentDocumentIdChanged();
    void currentContentChanged();
    void declinedSuggestionsChanged();
    void suggestionsEnabledChanged();
    void hasPendingPauseCheckChanged();

private:
    void resetForDocument();
    void setSuggestions(const QList<Suggestion> &suggestions);
    void setAnalyzing(bool analyzing);
    void setLastError(const std::optional<QString> &error);
    void setLastAnalysisTimestamp(const std::optional<QDateTime> &timestamp);
    void setCurrentDocumentId(const std::optional<QUuid> &id);
    void setCurrentContent(const QString &content);
    void setDeclinedSuggestions(const QList<DeclinedSuggestion> &declined);
    /// Forgets every request under way: their replies change nothing when they come.
    void endGeneration();
    void cancelPauseCheck();
    void schedulePauseDetection();
    void onPauseElapsed();
    void checkDoubleNewlineCompletion(const QString &content, qsizetype caret);
    /// Whether a finished paragraph can be screened and fact-checked: a monitored document with suggestions on,
    /// a screener, and a language-model gateway with a backend to ask. The paragraph tracker follows the typing
    /// only then.
    bool paragraphChecksCanRun() const;
    bool isCoolingDown() const;
    void removeSuggestionsWithId(const QUuid &id);
    /// Shows and logs why a request failed ("Fact-check", "Analysis") and ends the analysis.
    void endWithFailure(const QString &request, std::exception_ptr failure);

    QCoro::Task<void> screenAndFactCheck(QPointer<ParagraphDiffTracker> tracker);
    QCoro::Task<void> factCheckParagraphs(QList<TrackedParagraph> paragraphs, QString fullContent);
    void mergeFactCheckSuggestions(const QList<Suggestion> &suggestions, const QList<size_t> &paragraphHashes);
    QCoro::Task<void> performAnalysis(QUuid documentId, QString content);
    QCoro::Task<QStringList> recentMemories();
    QCoro::Task<void> storeFeedback(Suggestion suggestion, QUuid documentId, bool accepted);

    SuggestionServiceTiming m_timing;
    QPointer<GroqService> m_groq;
    GatewayPointer m_convexService;
    QPointer<ContextEngineService> m_contextEngine;
    QPointer<DocumentClassificationService> m_classificationService;
    QPointer<ParagraphDiffTracker> m_paragraphTracker;
    QPointer<SignificanceScreeningService> m_significanceScreener;

    QList<Suggestion> m_suggestions;
    bool m_isAnalyzing = false;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastAnalysisTimestamp;
    std::optional<QUuid> m_currentDocumentId;
    std::optional<size_t> m_lastContentHash;
    QString m_currentContent;
    QList<DeclinedSuggestion> m_declinedSuggestions;
    bool m_suggestionsEnabled = true;
    QTimer m_pauseCheck;
    /// Bumped when the monitored document changes or monitoring stops; a request keeps the value it started
    /// with and changes nothing when it no longer matches.
    quint64 m_generation = 0;
    /// Bumped whenever a newer text arrives, so that an analysis does not set back the text it started with.
    quint64 m_contentRevision = 0;
};
