/*
 * Builds the text of an analysis request as lists of lines. The section helpers each return a
 * list, systemPrompt appends them in a fixed order and joins the whole once with line feeds, and
 * messages pairs that text with the wrapped document. An empty string in a list becomes a blank
 * line in the prompt, which is how sections are set apart. Nothing is kept between calls.
 */
#include "app/suggestions/AnalysisPrompt.h"

#include <QJsonObject>

#include <algorithm>
#include <array>

namespace {
// The position of a line is the numeric value of its SuggestionType, which categoryLine uses as
// the index. Reordering either the lines or the enum alone would describe a type with another
// type's text.
constexpr std::array categoryLines{
    u"- grammar: Spelling, punctuation, and grammatical errors",
    u"- factCheck: Claims that should be verified or may be inaccurate",
    u"- reference: Places where citations or sources would strengthen the argument",
    u"- style: Improvements to tone, word choice, or sentence structure",
    u"- clarity: Sections that are confusing or could be clearer",
    u"- general: Other helpful suggestions",
};

// Sorts by raw value because the set iterates by enum value. With grammar and factCheck allowed,
// the factCheck line comes first here, while allowedTypeNames still names grammar first.
QStringList categorySection(const SuggestionTypeSet &types)
{
    QList<SuggestionType> sorted(types.begin(), types.end());
    std::sort(sorted.begin(), sorted.end(), [](SuggestionType a, SuggestionType b) {
        return SuggestionTypes::rawValue(a) < SuggestionTypes::rawValue(b);
    });
    QStringList lines;
    for (SuggestionType type : sorted)
        lines.append(AnalysisPrompt::categoryLine(type));
    return lines;
}

// An empty list gives no lines at all, not even the blank one, so the prompt then has neither the
// heading nor the closing order.
QStringList declinedSection(const QList<DeclinedSuggestion> &declined)
{
    if (declined.isEmpty())
        return {};
    QStringList lines{QString(),
                      QStringLiteral("IMPORTANT - Previously Declined Suggestions (DO NOT suggest these again or "
                                     "similar variations):")};
    for (const DeclinedSuggestion &entry : declined) {
        // An entry with an original text reads like - [grammar] "their going": Use they're.
        // Without one, the quoted part falls away and the content follows the bracket directly.
        QString line = QStringLiteral("- [") + SuggestionTypes::rawValue(entry.type) + QStringLiteral("] ");
        // Tests only whether a text is present: one that is present but empty still adds a pair of
        // quotes and the colon.
        if (entry.originalText)
            line += u'"' + *entry.originalText + QStringLiteral("\": ");
        lines.append(line + entry.content);
    }
    lines << QString()
          << QStringLiteral("The user has explicitly declined the above suggestions. Do not provide the same or "
                            "very similar suggestions.");
    return lines;
}

// Takes the names already joined, so they stand inside one pair of quotes, as in "grammar, style".
// The first, empty line sets the section apart from whichever one came before it.
QStringList responseFormatSection(const QString &typeNames)
{
    return {
        QString(),
        QStringLiteral("Response Format:"),
        QStringLiteral("Return a JSON array of suggestions. Each suggestion must have:"),
        QStringLiteral("- type: one of \"") + typeNames + u'"',
        QStringLiteral("- content: explanation of the issue and why the change helps"),
        QStringLiteral("- originalText: the exact text from the document that needs improvement (required for "
                       "actionable suggestions)"),
        QStringLiteral("- replacementText: the corrected/improved version of originalText that should replace it"),
        QString(),
        QStringLiteral("IMPORTANT: For suggestions to be actionable, you MUST provide both originalText (exact "
                       "match from document) and replacementText (the replacement)."),
        QString(),
        QStringLiteral("Example response:"),
        QStringLiteral("["),
        QStringLiteral("    {\"type\": \"grammar\", \"content\": \"Use the contraction 'they're' (they are) instead "
                       "of the possessive 'their'.\", \"originalText\": \"their going to the store\", "
                       "\"replacementText\": \"they're going to the store\"},"),
        QStringLiteral("    {\"type\": \"clarity\", \"content\": \"Add a transition to connect these ideas.\", "
                       "\"originalText\": \"The project succeeded. We moved on.\", \"replacementText\": \"The "
                       "project succeeded, and with that milestone achieved, we moved on.\"}"),
        QStringLiteral("]"),
        QString(),
        QStringLiteral("Return ONLY the JSON array, no additional text or markdown."),
    };
}
} // namespace

QStringList AnalysisPrompt::allowedTypeNames(const SuggestionTypeSet &types)
{
    QStringList names;
    for (SuggestionType type : types)
        names.append(SuggestionTypes::rawValue(type));
    return names;
}

QString AnalysisPrompt::categoryLine(SuggestionType type)
{
    // The index isn't checked, so the value must be below six, the number of lines.
    return QString::fromUtf16(categoryLines[size_t(type)]);
}

QString AnalysisPrompt::systemPrompt(const AnalysisPromptInput &input)
{
    // Joined once and used twice, in the rule about allowed types and in the response format, so
    // both name the same types in the same order.
    const QString typeNames = allowedTypeNames(input.allowedTypes).join(QStringLiteral(", "));
    QStringList lines{
        QStringLiteral("You are a writing improvement assistant for a document editor called Folivo."),
        QString(),
        QStringLiteral("This document appears to be ") + DocumentTypes::displayName(input.documentType).toLower()
            + u'.',
        QString(),
        QStringLiteral("Analyze the provided document content and identify opportunities for improvement."),
        QString(),
        QStringLiteral("ONLY provide suggestions for these categories:"),
    };
    // The category lines end without a blank line; the next statement starts with one.
    lines << categorySection(input.allowedTypes);
    lines << QString() << QStringLiteral("IMPORTANT: Use ONLY these types: ") + typeNames
          << QStringLiteral("Do NOT provide suggestions for types not listed above.") << QString();
    lines << QStringLiteral("Guidelines:") << QStringLiteral("- Provide 3-8 actionable suggestions")
          << QStringLiteral("- Be specific - quote the relevant text when possible")
          << QStringLiteral("- Prioritize high-impact improvements")
          << QStringLiteral("- Consider the author's apparent style and intent")
          << QStringLiteral("- Do not suggest changes that would alter the author's voice unnecessarily");
    // A missing profile and an empty one both skip the heading as well, so the model never sees a
    // heading with nothing under it.
    if (input.userContext && !input.userContext->isEmpty())
        lines << QString() << QStringLiteral("User Profile:") << *input.userContext;
    if (!input.recentPatterns.isEmpty()) {
        lines << QString() << QStringLiteral("Recent Writing Patterns:");
        for (const QString &pattern : input.recentPatterns)
            lines << QStringLiteral("- ") + pattern;
    }
    // Adds nothing when no suggestion was declined; the answer format below brings its own blank
    // line either way.
    lines << declinedSection(input.declinedSuggestions);
    lines << responseFormatSection(typeNames);
    // The separator goes between lines only, so the text ends right after the last sentence.
    return lines.join(u'\n');
}

QString AnalysisPrompt::userMessage(const QString &content)
{
    // Joined with + and not with arg(), so markers such as %1 in the document stay as typed.
    return QStringLiteral("Analyze this document and provide improvement suggestions:\n\n---\n") + content
           + QStringLiteral("\n---");
}

QJsonArray AnalysisPrompt::messages(const AnalysisPromptInput &input, const QString &content)
{
    return {
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), systemPrompt(input)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), userMessage(content)}},
    };
}
