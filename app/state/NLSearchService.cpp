/*
 * Turns a plain-language request and a list of documents into the model's picks. agenticSearch
 * writes the documents into a text listing, awaits the gateway's answer and converts it, while the
 * search state goes from thinking to complete or error. State and results change through setters
 * that signal only real changes. A flag shared with the progress handler marks the end of each
 * search, and weak pointers cover the service being destroyed during the wait.
 */
#include "app/state/NLSearchService.h"

#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "platform/Graphemes.h"
#include "app/state/NLSearchError.h"
#include "platform/Uuid.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
/// The locale's medium date (its long date without the weekday, the month abbreviated) and short time.
QString formatted(const QDateTime &at)
{
    // In Qt's formats dddd is the full weekday name. Its neighbouring commas and spaces go with
    // it, so "dddd, MMMM d, yyyy" becomes "MMM d, yyyy" below. The Unicode option lets \s match
    // no-break and other non-ASCII spaces too.
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*dddd[,\\s]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.replace(weekday, QString()).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

/// The first characters of the body, its line feeds turned into spaces.
QString preview(const QString &body)
{
    // QString::left counts UTF-16 units, so the cut position is asked of Graphemes; cutting at the
    // plain number could split a character.
    QString start = body.left(Graphemes::advance(body, 0, NLSearchService::previewLength));
    return start.replace(u'\n', u' ');
}

QString documentBlock(const Document &document)
{
    // The dots after the preview are added even when the whole body fits into it.
    return QStringLiteral("---\nID: ") + Uuid::text(document.id()) + QStringLiteral("\nTitle: ") + document.title() +
           QStringLiteral("\nLast modified: ") + formatted(document.updatedAt()) + QStringLiteral("\nCreated: ") +
           formatted(document.createdAt()) + QStringLiteral("\nPreview: ") +
           preview(DocumentSearchService::bodyText(document)) + QStringLiteral("...\n---\n");
}

/// The model's picks whose id is a UUID, in its order.
QList<NLSearchService::AgenticSearchResult> picks(const QList<GroqService::AgenticSearchResultResponse> &answer)
{
    QList<NLSearchService::AgenticSearchResult> results;
    for (const GroqService::AgenticSearchResultResponse &entry : answer) {
        // An entry whose id does not parse is skipped silently, so there can be fewer results than
        // answers.
        if (const std::optional<QUuid> id = Uuid::parse(entry.documentId))
            results.append({*id, entry.reason, entry.confidence});
    }
    return results;
}
} // namespace

NLSearchService::NLSearchService(QObject *parent) : QObject(parent)
{
}

void NLSearchService::configure(GroqService *groqService)
{
    if (m_groqService == groqService)
        return;
    // Done before the pointer is overwritten; otherwise the old gateway's destruction would still
    // announce a change after it was replaced.
    if (m_groqService)
        disconnect(m_groqService, &QObject::destroyed, this, nullptr);
    m_groqService = groqService;
    // QPointer turns null by itself but tells nobody, so the destroyed signal is passed on as a
    // change of the property.
    if (groqService)
        connect(groqService, &QObject::destroyed, this, &NLSearchService::groqServiceChanged);
    Q_EMIT groqServiceChanged();
}

QCoro::Task<QList<NLSearchService::AgenticSearchResult>> NLSearchService::agenticSearch(QString query,
                                                                                      QList<Document *> documents)
{
    const QPointer<GroqService> gateway = m_groqService;
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the call
    // itself.
    if (!gateway)
        throw NLSearchError::notConfigured();
    setSearchState(SearchState::thinking(QStringLiteral("Understanding your request...")));
    setLastResults({});
    // The documents are read here, before the first suspension, and not touched afterwards, so
    // they may be deleted while the answer is awaited.
    const QString context = buildDocumentContext(documents);
    // Each search has its own flag, shared because the gateway may hold the handler longer than
    // this coroutine's frame lives.
    const auto running = std::make_shared<bool>(true);
    const GroqService::ProgressHandler onProgress = progressHandler(running);
    const QPointer<NLSearchService> self(this);

    QList<GroqService::AgenticSearchResultResponse> answer;
    try {
        answer = co_await gateway->agenticDocumentSearch(query, context, onProgress);
    } catch (...) {
        *running = false;
        // The failure is shown as state and also rethrown, so the awaiting caller has to handle it
        // as well.
        if (self)
            self->setSearchState(SearchState::error(errorDescription(std::current_exception())));
        throw;
    }
    *running = false;
    const QList<AgenticSearchResult> results = picks(answer);
    if (self) {
        // Set before the state, so that an observer reacting to complete already finds the new
        // results.
        self->setLastResults(results);
        self->setSearchState(SearchState::complete());
    }
    co_return results;
}

QString NLSearchService::buildDocumentContext(const QList<Document *> &documents)
{
    QString context = QStringLiteral("Available documents:\n\n");
    // The minimum keeps first() within the list: 3 documents give 3 blocks, 80 give 50. Each of
    // these pointers is dereferenced, so none may be null.
    for (const Document *document : documents.first(std::min(documents.size(), maxContextDocuments)))
        context += documentBlock(*document);
    return context;
}

void NLSearchService::reportProgress(const QString &message)
{
    setSearchState(SearchState::thinking(message));
}

void NLSearchService::setSearchState(const SearchState &state)
{
    if (m_searchState == state)
        return;
    m_searchState = state;
    Q_EMIT searchStateChanged();
}

void NLSearchService::setLastResults(const QList<AgenticSearchResult> &results)
{
    if (m_lastResults == results)
        return;
    m_lastResults = results;
    Q_EMIT lastResultsChanged();
}

GroqService::ProgressHandler NLSearchService::progressHandler(std::shared_ptr<const bool> running)
{
    // A late message (the gateway's last one can come after it answered) must not turn a finished
    // search back into a running one.
    const QPointer<NLSearchService> self(this);
    return [self, running](const QString &message) {
        if (self && *running)
            self->reportProgress(message);
    };
}
