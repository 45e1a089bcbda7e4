#include "app/window/NavigatorSearch.h"

#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "app/window/SearchableBodies.h"
#include "platform/Graphemes.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <optional>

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

/// A query of ASCII searched in UTF-8 bytes, ignoring case, the Horspool way: after a mismatch the window
/// moves by how far the last byte it covered lies from the query's end.
class AsciiQuery
{
public:
    explicit AsciiQuery(const QString &query)
    {
        for (const QChar c : query)
            m_folded.append(char(foldAscii(uchar(c.unicode()))));
        m_shift.fill(m_folded.size());
        for (qsizetype i = 0; i + 1 < m_folded.size(); ++i)
            m_shift[uchar(m_folded[i])] = m_folded.size() - 1 - i;
    }

    /// Whether the bytes hold the query, ignoring the case of ASCII letters.
    bool isIn(QByteArrayView bytes) const
    {
        const qsizetype length = m_folded.size();
        const char *const text = bytes.data();
        for (qsizetype at = 0; at + length <= bytes.size();) {
            const uchar last = foldAscii(uchar(text[at + length - 1]));
            if (last == uchar(m_folded.back()) && matchesAt(text + at))
                return true;
            at += m_shift[last];
        }
        return false;
    }

private:
    static uchar foldAscii(uchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

    bool matchesAt(const char *text) const
    {
        for (qsizetype i = 0; i < m_folded.size(); ++i) {
            if (foldAscii(uchar(text[i])) != uchar(m_folded[i]))
                return false;
        }
        return true;
    }

    QByteArray m_folded;
    std::array<qsizetype, 256> m_shift{};
};

/// A query as the workers read it.
struct Query
{
    QString text;
    qsizetype characters = 0;
    /// Set for a query of ASCII alone.
    std::optional<AsciiQuery> ascii;
};

/// The text of a document's body, and where the query first occurs in it (-1: nowhere). A kept body is
/// decoded only when it may hold the query: a query of ASCII can only match ASCII there (the body holds no
/// other character that folds into ASCII), so its UTF-8 bytes answer.
std::pair<QString, qsizetype> bodyHit(const Document &document, const Query &query, const SearchableBodies &bodies)
{
    const SearchableBodies::Body *kept = bodies.find(document.id());
    if (kept && query.ascii && !kept->foldsIntoAscii && !query.ascii->isIn(kept->utf8))
        return {QString(), -1};
    QString body = kept ? DocumentSearchService::decodedBody(kept->utf8) : DocumentSearchService::bodyText(document);
    const qsizetype hit = findIgnoringCase(body, query.text);
    return {std::move(body), hit};
}

/// How one document matched; none when it did not.
std::optional<SearchMatchType> matchOf(const Document &document, const Query &query, const SearchableBodies &bodies)
{
    const bool inTitle = findIgnoringCase(document.title(), query.text) != -1;
    const auto [body, hit] = bodyHit(document, query, bodies);
    if (inTitle && hit != -1)
        return SearchMatchType::both(snippetAt(body, hit, query.characters));
    if (inTitle)
        return SearchMatchType::titleOnly();
    if (hit != -1)
        return SearchMatchType::contentOnly(snippetAt(body, hit, query.characters));
    return std::nullopt;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}
} // namespace

QList<SearchResult> NavigatorSearch::localSearch(const QString &query, const QList<Document *> &documents,
                                                 SearchableBodies &bodies)
{
    bodies.refresh(documents);
    Query searched{query, Graphemes::count(query), std::nullopt};
    if (!query.isEmpty() && isAscii(query))
        searched.ascii.emplace(query);
    // The workers only read the documents' ids, titles and file names, which nothing changes while this call
    // waits, and the kept bodies, which only this call refreshes.
    const auto match = [&](const Document *document) { return matchOf(*document, searched, bodies); };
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
