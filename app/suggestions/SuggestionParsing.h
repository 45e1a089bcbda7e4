#pragma once

#include "app/suggestions/Suggestion.h"

#include <QList>
#include <QString>

#include <optional>

/// Reading the language model's JSON answers into suggestions. An answer is an array of objects with
/// "type", "content" and optionally "originalText", "replacementText" (and, in fact-check answers,
/// "confidence" and "sources"); a present key of the wrong JSON type makes the whole array unreadable,
/// null counts as absent, other keys are ignored. Elements whose type names no SuggestionType are dropped.
namespace SuggestionParsing {
/// The reply trimmed, its code fences removed, trimmed again and cut to the span from its first "[" to its
/// last "]" when both exist in that order.
QString cleanReply(const QString &reply);
/// The suggestions of an analysis answer, in the answer's order, each with a new id and created now; none
/// when the reply holds no readable array (a readable "[]" gives an empty list).
std::optional<QList<Suggestion>> parseSuggestionsResponse(const QString &reply);
/// The suggestions of a fact-check answer with their confidence and sources; when the cleaned reply does
/// not read as fact-check records, the plain reading of the reply as received.
std::optional<QList<Suggestion>> parseFactCheckResponse(const QString &reply);
} // namespace SuggestionParsing
