#include "app/window/NavigatorSearch.h"

#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "platform/Graphemes.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {
constexpr qsizetype snippetLead = 20;
constexpr qsizetype snippetTrail = 40;
constexpr qsizetype snippetWithoutHit = 50;
/// Below this many documents the bodies are read on the calling thread: starting workers costs more.
constexpr qsizetype bodiesForWorkers = 64;
const QString ellipsis = QStringLiteral("...");

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [&](qsizetype at) { return text[at] == u' ' || text[at] == u'\t'; };
    while (start < end && blank(start))
        ++start;
    while (end > start && blank(end - 1))
        --end;
    return text.sliced(start, end - start);
}

/// Where the query first occurs in the text, ignoring case, beginning and ending on character boundaries;
/// -1 when it does not. Comparing case-folded characters finds what comparing lower-cased copies would,
/// without making a lower-cased copy of every body, and the position found is the original text's.
qsizetype findIgnoringCase(QStringView text, QStringView query)
{
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at != -1;
         at = text.indexOf(query, at + 1, Qt::CaseInsensitive)) {
        if (Graphemes::isBoundary(text, at) && Graphemes::isBoundary(text, at + query.size()))
            return at;
    }
    return -1;
}

/// Where the window of a snippet starts: `steps` characters before the hit, or the start of the body.
/// Only a stretch before the hit is measured, grown until the characters fit in it well clear of its edge.
qsizetype snippetStart(QStringView body, qsizetype hit, qsizetype steps)
{
    constexpr qsizetype clearance = 32;
    for (qsizetype reach = steps * 4 + clearance;; reach *= 2) {
        const qsizetype from = std::max<qsizetype>(0, hit - reach);
        const qsizetype start = Graphemes::retreat(body.sliced(from, hit - from), hit - from, steps);
        if (from == 0 || start > clearance)
            return from + start;
    }
}

/// The snippet around a hit at that position.
QString snippetAt(const QString &body, qsizetype hit, qsizetype queryCharacters)
{
    const qsizetype start = snippetStart(body, hit, snippetLead);
    const qsizetype end = Graphemes::advance(body, hit, queryCharacters + snippetTrail);
    QString snippet = trimmedSpacesAndTabs(body.sliced(start, end - start).replace(u'\n', u' '));
    // The window starts after the body's start only when more than snippetLead characters precede the hit.
    if (start > 0)
        snippet.prepend(ellipsis);
    if (end < body.size())
        snippet.append(ellipsis);
    return snippet;
}

/// How one document matched; none when it did not.
std::optional<SearchMatchType> matchOf(const Document &document, const QString &query, qsizetype queryCharacters)
{
    const bool inTitle = findIgnoringCase(document.title(), query) != -1;
    const QString body = DocumentSearchService::bodyText(document);
    const qsizetype hit = findIgnoringCase(body, query);
    if (inTitle && hit != -1)
        return SearchMatchType::both(snippetAt(body, hit, queryCharacters));
    if (inTitle)
        return SearchMatchType::titleOnly();
    if (hit != -1)
        return SearchMatchType::contentOnly(snippetAt(body, hit, queryCharacters));
    return std::nullopt;
}
} // namespace

QList<SearchResult> NavigatorSearch::localSearch(const QString &query, const QList<Document *> &documents)
{
    const qsizetype queryCharacters = Graphemes::count(query);
    // The workers only read the documents' ids and titles, which nothing changes while this call waits.
    const auto match = [&](const Document *document) { return matchOf(*document, query, queryCharacters); };
    QList<std::optional<SearchMatchType>> matches;
    if (documents.size() < bodiesForWorkers) {
        for (const Document *document : documents)
            matches.append(match(document));
    } else {
        matches = QtConcurrent::blockingMapped<QList<std::optional<SearchMatchType>>>(documents, match);
    }

    QList<SearchResult> results;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        if (matches[i])
            results.append({documents[i], *matches[i]});
    }
    std::stable_sort(results.begin(), results.end(), [](const SearchResult &a, const SearchResult &b) {
        if (a.matchType.rank() != b.matchType.rank())
            return a.matchType.rank() < b.matchType.rank();
        return a.document->updatedAt() > b.document->updatedAt();
    });
    return results;
}

QString NavigatorSearch::extractSnippet(const QString &body, const QString &query)
{
    const qsizetype hit = findIgnoringCase(body, query);
    if (hit == -1)
        return body.left(Graphemes::advance(body, 0, snippetWithoutHit)) + ellipsis;
    return snippetAt(body, hit, Graphemes::count(query));
}

QList<SearchResult> NavigatorSearch::semanticResults(const QList<NLSearchService::AgenticSearchResult> &answers,
                                                     const QList<Document *> &documents)
{
    QHash<QUuid, Document *> byId;
    for (Document *document : documents)
        byId.insert(document->id(), document);
    QList<SearchResult> results;
    for (const NLSearchService::AgenticSearchResult &answer : answers) {
        if (Document *document = byId.value(answer.documentId))
            results.append({document, SearchMatchType::semantic(answer.reason)});
    }
    return results;
}

QString NavigatorSearch::foundStatus(qsizetype answerCount)
{
    if (answerCount == 0)
        return QStringLiteral("No matching documents found");
    return QStringLiteral("Found %1 document%2")
        .arg(answerCount)
        .arg(answerCount == 1 ? QString() : QStringLiteral("s"));
}

QString NavigatorSearch::failedStatus(const QString &failure, bool embeddedBackend)
{
    // The backend's own text names its command-line option, which a user of the embedded backend never sees.
    if (embeddedBackend && failure.contains(QStringLiteral("LLM_NOT_CONFIGURED")))
        return QStringLiteral("Search failed: no language model is set up. Set \"llmUrl\" and \"llmModel\" in "
                              "settings.ini and the key in FOLIVO_LLM_KEY, then start Folivo again.");
    return QStringLiteral("Search failed: ") + failure;
}
