#pragma once

#include "Models/TextRange.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace AIFeatures {

enum class SuggestionType { grammar, style, clarity, conciseness, tone, structure, vocabulary };

/// Every suggestion type, grammar first and vocabulary last.
const QList<SuggestionType> &allSuggestionTypes();
/// The case name; a type is built only from exactly one of them (letter case and blanks count).
QString rawValue(SuggestionType type);
std::optional<SuggestionType> suggestionType(const QString &rawValue);

/// A rated suggestion for a place in the markdown editor's text. Immutable.
class WritingSuggestion
{
public:
    /// The confidence is kept within 0 to 1; a negative value or not-a-number counts as 0.
    WritingSuggestion(QUuid id, TextRange range, QString originalText, QString suggestedText, QString explanation,
                      SuggestionType type, double confidence);

    QUuid id() const { return m_id; }
    TextRange range() const { return m_range; }
    const QString &originalText() const { return m_originalText; }
    const QString &suggestedText() const { return m_suggestedText; }
    const QString &explanation() const { return m_explanation; }
    SuggestionType type() const { return m_type; }
    double confidence() const { return m_confidence; }

private:
    QUuid m_id;
    TextRange m_range;
    QString m_originalText;
    QString m_suggestedText;
    QString m_explanation;
    SuggestionType m_type;
    double m_confidence;
};

} // namespace AIFeatures
