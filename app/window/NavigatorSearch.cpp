#include "app/window/NavigatorSearch.h"

#include "Models/Document.h"
#include "app/state/DocumentSearchService.h"
#include "app/window/SearchableBodies.h"
#include "platform/Graphemes.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

/// Where the window of a snippet ends: snippetTrail characters after the hit's end.
qsizetype snippetEnd(QStringView body, qsizetype hit, qsizetype queryCharacters)
{
    return Graphemes::advance(body, hit, queryCharacters + snippetTrail);
}

/// The snippet around a hit at that position, its window ending there.
QString snippetAt(const QString &body, qsizetype hit, qsizetype end)
{
    const qsizetype start = snippetStart(body, hit, snippetLead);
    QString snippet = trimmedSpacesAndTabs(body.sliced(start, end - start).replace(u'\n', u' '));
    // The window starts after the body's start only when more than snippetLead characters precede the hit.
    if (start > 0)
        snippet.prepend(ellipsis);
    if (end < body.size())
        snippet.append(ellipsis);
    return snippet;
}

/// A query of ASCII searched in UTF-8 bytes, ignoring case. Eight bytes at a time are tested for its first
/// character (in either case) and passed over when none holds it.
class AsciiQuery
{
public:
    explicit AsciiQuery(const QString &query)
    {
        for (const QChar c : query)
            m_folded.append(char(foldAscii(uchar(c.unicode()))));
        const uchar first = uchar(m_folded.front());
        m_firstInEvery = ones * first;
        if (first >= 'a' && first <= 'z')
            m_caseBits = ones * ('a' - 'A');
    }

    /// Where the bytes first hold the query, ignoring the case of ASCII letters; -1 when they do not.
    qsizetype indexIn(QByteArrayView bytes) const
    {
        const char *const text = bytes.data();
        const qsizetype lastStart = bytes.size() - m_folded.size();
        for (qsizetype at = 0; at <= lastStart;) {
            if (at + 8 <= bytes.size() && !mayHoldFirst(text + at)) {
                at += 8;
                continue;
            }
            if (matchesAt(text + at))
                return at;
            ++at;
        }
        return -1;
    }

private:
    static constexpr std::uint64_t ones = 0x0101010101010101;

    static uchar foldAscii(uchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

    /// Whether one of the eight bytes may be the query's first character: setting the case bit maps both
    /// cases of a letter to the lower one (and some other bytes too, which matchesAt turns away).
    bool mayHoldFirst(const char *eight) const
    {
        std::uint64_t word = 0;
        std::memcpy(&word, eight, 8);
        const std::uint64_t differences = (word | m_caseBits) ^ m_firstInEvery;
        return ((differences - ones) & ~differences & (ones << 7)) != 0; // a byte of them is 0
    }

    bool matchesAt(const char *text) const
    {
        for (qsizetype i = 0; i < m_folded.size(); ++i) {
            if (foldAscii(uchar(text[i])) != uchar(m_folded[i]))
                return false;
        }
        return true;
    }

    QByteArray m_folded;
    std::uint64_t m_firstInEvery = 0;
    std::uint64_t m_caseBits = 0;
};

/// A query as the workers read it.
struct Query
{
    QString text;
    qsizetype characters = 0;
    /// Set for a query of ASCII alone.
    std::optional<AsciiQuery> ascii;
};

/// The snippet of the first hit in the text; none without a hit.
std::optional<QString> snippetIn(const QString &body, const Query &query)
{
    const qsizetype hit = findIgnoringCase(body, query.text);
    if (hit == -1)
        return std::nullopt;
    return snippetAt(body, hit, snippetEnd(body, hit, query.characters));
}

/// The snippet of the first hit of a query of ASCII in a kept body that holds no other character folding into
/// ASCII, where its bytes say a hit may begin; the body is decoded only through a little past that place.
/// What decides a hit and cuts its snippet looks back from a position as far as it likes, but ahead of it
/// only as far as the next character (and whether a position is a boundary, 32 code units): a result far
/// enough from the cut is the whole body's. Closer to it, or without a hit, the whole body is decoded.
std::optional<QString> snippetNear(QByteArrayView utf8, qsizetype first, const Query &query)
{
    constexpr qsizetype bytesPast = 512;
    constexpr qsizetype clearOfCut = 64;
    qsizetype cut = first + query.text.size() + bytesPast;
    while (cut < utf8.size() && (uchar(utf8[cut]) & 0xC0) == 0x80)
        --cut; // not inside a sequence
    if (cut >= utf8.size())
        return snippetIn(DocumentSearchService::decodedBody(utf8), query);
    const QString prefix = DocumentSearchService::decodedBody(utf8.first(cut));
    const qsizetype hit = findIgnoringCase(prefix, query.text);
    if (hit != -1 && hit + query.text.size() + clearOfCut < prefix.size()) {
        const qsizetype end = snippetEnd(prefix, hit, query.characters);
        if (end + clearOfCut < prefix.size())
            return snippetAt(prefix, hit, end);
    }
    return snippetIn(DocumentSearchService::decodedBody(utf8), query);
}

/// The snippet of the first hit in a document's body; none without a hit. A query of ASCII can only match
/// ASCII in a kept body without other characters folding into ASCII, so its UTF-8 bytes answer first.
std::optional<QString> bodySnippet(const Document &document, const Query &query, const SearchableBodies &bodies)
{
    const SearchableBodies::Body *kept = bodies.find(document.id());
    if (!kept)
        return snippetIn(DocumentSearchService::bodyText(document), query);
    std::optional<QString> snippet;
    kept->text->read([&](QByteArrayView utf8) {
        if (!query.ascii || kept->foldsIntoAscii)
            snippet = snippetIn(DocumentSearchService::decodedBody(utf8), query);
        else if (const qsizetype first = query.ascii->indexIn(utf8); first != -1)
            snippet = snippetNear(utf8, first, query);
    });
    return snippet;
}

/// How one document matched; none when it did not.
std::optional<SearchMatchType> matchOf(const Document &document, const Query &query, const SearchableBodies &bodies)
{
    const bool inTitle = findIgnoringCase(document.title(), query.text) != -1;
    const std::optional<QString> snippet = bodySnippet(document, query, bodies);
    if (inTitle && snippet)
        return SearchMatchType::both(*snippet);
    if (inTitle)
        return SearchMatchType::titleOnly();
    if (snippet)
        return SearchMatchType::contentOnly(*snippet);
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
    return snippetAt(body, hit, snippetEnd(body, hit, Graphemes::count(query)));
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
