#pragma once

#include "app/suggestions/Suggestion.h"

#include <QDateTime>
#include <QString>

#include <optional>

/// A suggestion the user declined; kept in memory while its document is shown, so that look-alikes are
/// dropped and the analysis prompt lists it.
struct DeclinedSuggestion
{
    SuggestionType type = SuggestionType::general;
    QString content;
    std::optional<QString> originalText;
    QDateTime declinedAt;

    friend bool operator==(const DeclinedSuggestion &, const DeclinedSuggestion &) = default;
};
