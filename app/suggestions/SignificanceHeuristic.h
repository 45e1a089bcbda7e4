#pragma once

#include <QString>

/// What the pattern-and-phrase rules find in one paragraph.
struct HeuristicAssessment
{
    bool isSignificant = false;
    int claimCount = 0;
    /// "factual_claim", "opinion", "creative" or "procedural".
    QString contentType;

    friend bool operator==(const HeuristicAssessment &, const HeuristicAssessment &) = default;
};

/// Whether a paragraph holds claims worth fact-checking, by rules alone: number patterns (digits of every
/// script), capitalised words in mid-sentence, claim phrases, opinion and narrative markers.
namespace SignificanceHeuristic {
HeuristicAssessment analyze(const QString &text);
} // namespace SignificanceHeuristic
