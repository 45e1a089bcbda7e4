#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

/// The category of a writing suggestion; its raw value is its JSON form.
enum class SuggestionType { grammar, factCheck, reference, style, clarity, general };

namespace SuggestionTypes {
/// Every type, in declaration order.
QList<SuggestionType> all();
QString rawValue(SuggestionType type);
/// The type whose raw value is exactly the text (case-sensitive); none for any other text.
std::optional<SuggestionType> fromRawValue(const QString &text);
} // namespace SuggestionTypes

/// A range of the document text that a suggestion may carry; nothing fills it today.
struct SuggestionPosition
{
    qint64 location = 0;
    qint64 length = 0;

    friend bool operator==(const SuggestionPosition &, const SuggestionPosition &) = default;
};

/// One writing or fact-check suggestion about a passage of a document.
struct Suggestion
{
    QUuid id;
    SuggestionType type = SuggestionType::general;
    /// What the issue is and why the change helps.
    QString content;
    /// The passage the suggestion concerns; the editor highlights its occurrences.
    std::optional<QString> originalText;
    /// What replaces the passage when the user accepts.
    std::optional<QString> replacementText;
    std::optional<SuggestionPosition> position;
    QDateTime createdAt;
    /// The model's confidence from 0 to 1, on fact-check results that carried it.
    std::optional<double> confidence;
    std::optional<QStringList> sources;

    /// Whether accepting it can replace text: both the passage and its replacement are there.
    bool isActionable() const { return originalText.has_value() && replacementText.has_value(); }

    /// The JSON object with one key per present field; the type as its raw value, the date in ISO 8601.
    QJsonObject toJson() const;
    /// Reads the JSON form; none when "id", "type", "content" or "createdAt" is missing or unreadable.
    static std::optional<Suggestion> fromJson(const QJsonObject &object);

    friend bool operator==(const Suggestion &, const Suggestion &) = default;
};
