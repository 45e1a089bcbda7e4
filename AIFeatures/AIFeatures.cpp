/*
 * Translates the names of diff and suggestion types into enum values and back, and supplies small
 * pieces around them: a clamped confidence, a filter by type and a reduced editor configuration.
 * Each enum is tied to a list of names by position alone, so a name's index is the enum's number
 * in both directions. Nothing here keeps state that changes.
 */
#include "AIFeatures/InlineDiff.h"
#include "AIFeatures/MarkdownConfiguration.h"
#include "AIFeatures/Providers.h"
#include "AIFeatures/WritingSuggestion.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace AIFeatures {

namespace {

// The order must follow DiffType: replacement is 2 there and third here. A name moved or left out
// would shift the names of other cases without a compile error.
const QStringList diffTypeNames{QStringLiteral("insertion"), QStringLiteral("deletion"),
                                QStringLiteral("replacement"), QStringLiteral("formatting")};
// Paired with SuggestionType in the same way, so a new case needs the same place here and in
// allSuggestionTypes().
const QStringList suggestionTypeNames{QStringLiteral("grammar"),     QStringLiteral("style"),
                                      QStringLiteral("clarity"),     QStringLiteral("conciseness"),
                                      QStringLiteral("tone"),        QStringLiteral("structure"),
                                      QStringLiteral("vocabulary")};

double clampedConfidence(double confidence)
{
    // Not-a-number fails the comparison and becomes 0 before std::min sees it; 1.7 becomes 1 and
    // -0.2 becomes 0.
    return std::min(confidence >= 0 ? confidence : 0.0, 1.0);
}

} // namespace

QString InlineDiff::rawValue(DiffType type)
{
    return diffTypeNames[qsizetype(type)];
}

std::optional<InlineDiff::DiffType> InlineDiff::diffType(const QString &rawValue)
{
    const qsizetype index = diffTypeNames.indexOf(rawValue);
    // indexOf gives -1 for an unknown name, which must not reach the cast below.
    if (index < 0)
        return std::nullopt;
    return DiffType(index);
}

const QList<SuggestionType> &allSuggestionTypes()
{
    static const QList<SuggestionType> types{SuggestionType::grammar,     SuggestionType::style,
                                             SuggestionType::clarity,     SuggestionType::conciseness,
                                             SuggestionType::tone,        SuggestionType::structure,
                                             SuggestionType::vocabulary};
    return types;
}

QString rawValue(SuggestionType type)
{
    return suggestionTypeNames[qsizetype(type)];
}

std::optional<SuggestionType> suggestionType(const QString &rawValue)
{
    const qsizetype index = suggestionTypeNames.indexOf(rawValue);
    if (index < 0)
        return std::nullopt;
    return SuggestionType(index);
}

WritingSuggestion::WritingSuggestion(QUuid id, TextRange range, QString originalText, QString suggestedText,
                                     QString explanation, SuggestionType type, double confidence)
    : m_id(id)
    , m_range(range)
    , m_originalText(std::move(originalText))
    , m_suggestedText(std::move(suggestedText))
    , m_explanation(std::move(explanation))
    , m_type(type)
    , m_confidence(clampedConfidence(confidence))
{
}

QList<WritingSuggestion> SuggestionProviding::suggestions(SuggestionType type) const
{
    QList<WritingSuggestion> matching;
    for (const WritingSuggestion &suggestion : currentSuggestions())
        if (suggestion.type() == type)
            matching.append(suggestion);
    return matching;
}

MarkdownConfiguration MarkdownConfiguration::minimal()
{
    // Fields not set here keep their defaults, such as font size 16, and the providers and
    // callbacks stay empty.
    MarkdownConfiguration configuration;
    configuration.syntaxHighlightingEnabled = false;
    configuration.showLineNumbers = false;
    configuration.spellCheckingEnabled = false;
    configuration.autoCorrectionEnabled = false;
    return configuration;
}

} // namespace AIFeatures
