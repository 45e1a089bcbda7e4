#pragma once

#include "app/suggestions/DocumentType.h"

#include <QString>

/// Keyword scores of a text for the four known document types.
struct DocumentTypeScores
{
    int creative = 0;
    int factual = 0;
    int journal = 0;
    int technical = 0;

    friend bool operator==(const DocumentTypeScores &, const DocumentTypeScores &) = default;
};

/// Which kind of writing a text is, by keywords of the whole text.
namespace ClassificationHeuristic {
/// One point per keyword of a type that occurs in the lower-cased text, three more for creative when the
/// text holds at least four straight double quotes.
DocumentTypeScores scores(const QString &text);
/// The type with the highest score (ties go to the earlier type in declaration order); unknown when the
/// highest score is below 2.
DocumentType decide(const DocumentTypeScores &scores);
} // namespace ClassificationHeuristic
