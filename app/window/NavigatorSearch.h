#pragma once

#include "app/state/NLSearchService.h"
#include "app/window/SearchResult.h"

#include <QList>
#include <QString>

class Document;
class SearchableBodies;

/// The two searches of the navigator's search field, as plain functions of the main thread: the local
/// search while the user types and the reading of a natural-language search's answer.
namespace NavigatorSearch {
/// The documents whose title or body contains the query, ignoring case (the query is not trimmed): title
/// hits first, then title-and-body hits, then body-only hits, the most recently updated first among equals.
/// The bodies are those kept, refreshed first (SearchableBodies::refresh); a body that cannot be read counts
/// as empty.
QList<SearchResult> localSearch(const QString &query, const QList<Document *> &documents, SearchableBodies &bodies);
/// The body around the first hit of the query (ignoring case), counted in characters: from 20 before the
/// hit to 40 after its end, line feeds as spaces, "..." where the body goes on. Without a hit, the first
/// 50 characters and "...".
QString extractSnippet(const QString &body, const QString &query);
/// One semantic result per answer whose document is among the documents, in the answer's order.
QList<SearchResult> semanticResults(const QList<NLSearchService::AgenticSearchResult> &answers,
                                    const QList<Document *> &documents);
/// The status after an answer of that many documents: "Found 2 documents", "Found 1 document", or
/// "No matching documents found".
QString foundStatus(qsizetype answerCount);
/// The status after a failed search: "Search failed: " and the failure; with the embedded backend a missing
/// language model is told as the settings that set one up.
QString failedStatus(const QString &failure, bool embeddedBackend);
} // namespace NavigatorSearch
