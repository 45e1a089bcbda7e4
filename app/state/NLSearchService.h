#pragma once

#include "app/llm/GroqService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

class Document;

/// Answers a request about the user's documents written in plain language: hands the language-model
/// gateway the request with a listing of up to 50 documents and gives back the documents the model
/// picked, with its reasons. The progress of the running search is observable state. Searches are not
/// serialised: the one that finishes last leaves its state and results behind. Main thread only.
class NLSearchService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(GroqService *groqService READ groqService NOTIFY groqServiceChanged)
    Q_PROPERTY(NLSearchService::SearchState searchState READ searchState NOTIFY searchStateChanged)
    Q_PROPERTY(QList<NLSearchService::AgenticSearchResult> lastResults READ lastResults NOTIFY lastResultsChanged)

public:
    /// Where the running or last search stands.
    class SearchState
    {
    public:
        enum class Kind { idle, thinking, complete, error };

        /// No search has run yet.
        static SearchState idle() { return SearchState(Kind::idle, {}); }
        /// A search is running; the text is its latest progress message.
        static SearchState thinking(const QString &message) { return SearchState(Kind::thinking, message); }
        /// The last search succeeded.
        static SearchState complete() { return SearchState(Kind::complete, {}); }
        /// The last search failed; the text is the failure's description.
        static SearchState error(const QString &description) { return SearchState(Kind::error, description); }

        /// idle.
        SearchState() = default;
        /// Which state it is.
        Kind kind() const { return m_kind; }
        /// The progress message or failure description; empty for the other kinds.
        QString text() const { return m_text; }
        /// Same kind and text.
        bool operator==(const SearchState &) const = default;

    private:
        SearchState(Kind kind, const QString &text) : m_kind(kind), m_text(text) {}

        Kind m_kind = Kind::idle;
        QString m_text;
    };

    /// One document the model picked, with its reason and confidence as the model gave them.
    struct AgenticSearchResult
    {
        QUuid documentId;
        QString reason;
        double confidence = 0;

        bool operator==(const AgenticSearchResult &) const = default;
    };

    /// How many documents the context lists at most.
    static constexpr qsizetype maxContextDocuments = 50;
    /// How many characters of each body the context shows.
    static constexpr qsizetype previewLength = 200;

    /// A service without a gateway, idle, with no results.
    explicit NLSearchService(QObject *parent = nullptr);

    /// The gateway; none until configured, and none again once it is destroyed.
    GroqService *groqService() const { return m_groqService; }
    /// The running or last search's progress; idle at first.
    SearchState searchState() const { return m_searchState; }
    /// The results of the last successful search; emptied when a search starts.
    QList<AgenticSearchResult> lastResults() const { return m_lastResults; }

    /// Takes the gateway (held weakly).
    void configure(GroqService *groqService);

    /// The documents the model picks for the query from the first 50 of the list, in the model's order;
    /// picks whose id is not a UUID are dropped. Fails with NLSearchError notConfigured (changing
    /// nothing) without a gateway, and with the gateway's own failure otherwise.
    QCoro::Task<QList<AgenticSearchResult>> agenticSearch(QString query, QList<Document *> documents);

    /// The listing the model reads: a header and one block per document (id, title, dates, preview) for
    /// the first 50 documents in list order.
    static QString buildDocumentContext(const QList<Document *> &documents);

    /// Shows the message as the running search's progress.
    void reportProgress(const QString &message);

Q_SIGNALS:
    void groqServiceChanged();
    void searchStateChanged();
    void lastResultsChanged();

private:
    void setSearchState(const SearchState &state);
    void setLastResults(const QList<AgenticSearchResult> &results);
    /// The handler of one search: it shows progress until that search has finished.
    GroqService::ProgressHandler progressHandler(std::shared_ptr<const bool> running);

    QPointer<GroqService> m_groqService;
    SearchState m_searchState;
    QList<AgenticSearchResult> m_lastResults;
};
