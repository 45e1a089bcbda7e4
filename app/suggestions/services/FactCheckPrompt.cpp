/*
 * Words a fact-check request as two chat messages: fixed instructions with the wanted answer
 * format, and the text to check with its context. messages() joins both; each text is built as a
 * list of lines, so blank lines are empty entries and the end has no line feed.
 */
#include "app/suggestions/services/FactCheckPrompt.h"

#include <QJsonObject>

namespace FactCheckPrompt {

// The keys and JSON types described here are the ones SuggestionParsing::parseFactCheckResponse
// reads, so a renamed key has to change in both places. It demands type and content as strings and
// accepts the others as absent.
QString systemPrompt(const QStringList &typeNames)
{
    // The type names share one pair of quotes: "factCheck" and "grammar" come out as one of
    // "factCheck, grammar".
    const QStringList lines{
        QStringLiteral("You are a fact-checking assistant for a document editor called Folivo."),
        QString(),
        QStringLiteral("Your primary job is to verify factual claims in the text. Focus on:"),
        QStringLiteral("1. **Accuracy**: Are dates, statistics, names, and facts correct?"),
        QStringLiteral("2. **Verifiability**: Can claims be verified? Flag unverifiable assertions."),
        QStringLiteral("3. **Grammar**: Only flag clear grammatical errors."),
        QStringLiteral("4. **Clarity**: Only flag genuinely confusing passages."),
        QString(),
        QStringLiteral("PRIORITIZE fact-checking over style suggestions. Do not suggest style changes."),
        QString(),
        QStringLiteral("Response Format:"),
        QStringLiteral("Return a JSON array of suggestions. Each suggestion must have:"),
        QStringLiteral("- type: one of \"") + typeNames.join(QStringLiteral(", ")) + u'"',
        QStringLiteral("- content: explanation of the issue"),
        QStringLiteral("- originalText: the exact text from the document that needs attention"),
        QStringLiteral("- replacementText: the corrected version (if applicable)"),
        QStringLiteral("- confidence: a number from 0.0 to 1.0 indicating how confident you are"),
        QStringLiteral("- sources: an array of source URLs or references that support the correction (optional)"),
        QString(),
        QStringLiteral("Example:"),
        QStringLiteral("["),
        QStringLiteral(
            R"(    {"type": "factCheck", "content": "The Eiffel Tower was completed in 1889, not 1920.", )"
            R"("originalText": "built in 1920", "replacementText": "completed in 1889", "confidence": 0.95, )"
            R"("sources": ["https://en.wikipedia.org/wiki/Eiffel_Tower"]})"),
        QStringLiteral("]"),
        QString(),
        QStringLiteral("Return ONLY the JSON array, no additional text or markdown."),
    };
    return lines.join(u'\n');
}

// Both texts go in unchanged, without escaping, so a "---" line inside a paragraph looks the same
// as the separators.
QString userMessage(const QStringList &paragraphs, const QString &documentContext)
{
    // The joined paragraphs form a single entry: "A" and "B" become "A", a blank line, then "B".
    // Empty context leaves one empty line between its two separators.
    const QStringList lines{
        QStringLiteral("Fact-check the following text. Focus on verifying claims:"),
        QString(),
        QStringLiteral("---"),
        paragraphs.join(QStringLiteral("\n\n")),
        QStringLiteral("---"),
        QString(),
        QStringLiteral("Document context for reference:"),
        QStringLiteral("---"),
        documentContext,
        QStringLiteral("---"),
    };
    return lines.join(u'\n');
}

QJsonArray messages(const QStringList &typeNames, const QStringList &paragraphs, const QString &documentContext)
{
    // The order matters to a chat model: the instructions come before the text they apply to.
    return QJsonArray{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), systemPrompt(typeNames)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), userMessage(paragraphs, documentContext)}},
    };
}

} // namespace FactCheckPrompt
