#pragma once

#include "app/suggestions/DeclinedSuggestion.h"
#include "app/suggestions/DocumentType.h"
#include "app/suggestions/Suggestion.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>

/// A set of suggestion types; it iterates in declaration order.
using SuggestionTypeSet = std::set<SuggestionType>;

/// What a whole-document analysis prompt is made of, besides the document itself.
struct AnalysisPromptInput
{
    /// The user's writing profile; none or empty adds no profile section.
    std::optional<QString> userContext;
    /// Texts of the user's recent memories.
    QStringList recentPatterns;
    QList<DeclinedSuggestion> declinedSuggestions;
    /// The types fit for this document.
    SuggestionTypeSet allowedTypes;
    DocumentType documentType = DocumentType::unknown;
};

/// The wording of the whole-document writing analysis sent to the language model. Texts are byte-exact
/// and have no final line feed.
namespace AnalysisPrompt {
/// The raw values of the types, in declaration order.
QStringList allowedTypeNames(const SuggestionTypeSet &types);
/// The line that tells the model what a type covers ("- grammar: Spelling, ...").
QString categoryLine(SuggestionType type);
/// The system message: role, document type, categories (sorted by raw value), guidelines, profile,
/// patterns, declined suggestions, answer format and example.
QString systemPrompt(const AnalysisPromptInput &input);
/// The user message: the request, "---", the content as given, "---".
QString userMessage(const QString &content);
/// The two chat messages ({"role", "content"}: system, then user) of one analysis request.
QJsonArray messages(const AnalysisPromptInput &input, const QString &content);
} // namespace AnalysisPrompt
