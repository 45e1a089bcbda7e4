/*
 * Guesses the kind of a text by looking for fixed substrings. The text is lower-cased once, each
 * of the four lists gives one score, and decide picks the highest score or gives up when even that
 * is too low. The two steps are separate, so scores can be judged without a text.
 */
#include "app/suggestions/ClassificationHeuristic.h"

#include <algorithm>
#include <array>

namespace {
// Keywords must be in lower case, since they are looked for in the lower-cased text. A trailing
// space narrows a match: "def " isn't found in "define".
constexpr std::array technicalKeywords{
    u"```",    u"function",     u"def ",         u"class ",        u"import ", u"const ",   u"let ",
    u"var ",   u"## ",          u"### ",         u"step 1",        u"step 2",  u"how to",   u"installation",
    u"usage:", u"requirements", u"dependencies", u"configuration", u"api",     u"endpoint",
};

constexpr std::array journalKeywords{
    u"i feel", u"i think", u"today i",    u"dear diary",   u"my thoughts",        u"i realized",    u"i'm feeling",
    u"i was",  u"i am",    u"personally", u"grateful for", u"looking forward to", u"reflecting on",
};

constexpr std::array factualKeywords{
    u"according to", u"research shows", u"et al",         u"conclusion",  u"therefore",         u"[1]",
    u"(2023)",       u"(2024)",         u"(2025)",        u"study",       u"evidence suggests", u"furthermore",
    u"analysis",     u"hypothesis",     u"in this paper", u"the results", u"data indicates",
};

constexpr std::array creativeKeywords{
    u"\"",      u"said",     u"whispered",  u"shouted",   u"replied",     u"asked",    u"once upon",   u"chapter",
    u"the end", u"suddenly", u"she looked", u"he looked", u"they walked", u"into the", u"through the",
};

/// Four or more straight double quotes look like dialogue.
constexpr qsizetype dialogueQuotes = 4;
// Comes on top of the point for the quote keyword itself, so four quotes alone give creative 1 + 3
// = 4.
constexpr int dialogueBonus = 3;
constexpr int leastWinningScore = 2;

// Counts keywords, not occurrences: "api" used ten times still gives one point. A match may also
// lie inside a longer word.
template <size_t N>
int hits(const QString &lowered, const std::array<const char16_t *, N> &keywords)
{
    return int(std::count_if(keywords.begin(), keywords.end(),
                             [&](const char16_t *keyword) { return lowered.contains(QStringView(keyword)); }));
}
} // namespace

DocumentTypeScores ClassificationHeuristic::scores(const QString &text)
{
    const QString lowered = text.toLower();
    DocumentTypeScores scores;
    scores.technical = hits(lowered, technicalKeywords);
    scores.journal = hits(lowered, journalKeywords);
    scores.factual = hits(lowered, factualKeywords);
    scores.creative = hits(lowered, creativeKeywords);
    if (text.count(u'"') >= dialogueQuotes)
        scores.creative += dialogueBonus;
    return scores;
}

DocumentType ClassificationHeuristic::decide(const DocumentTypeScores &scores)
{
    // In declaration order; a later type wins only with a higher score.
    const std::array ranked{
        std::pair{DocumentType::creative, scores.creative}, std::pair{DocumentType::factual, scores.factual},
        std::pair{DocumentType::journal, scores.journal}, std::pair{DocumentType::technical, scores.technical}};
    // max_element returns the first of equal maxima, so factual 3 and technical 3 give factual.
    // When all scores are 0 it points at creative, which the threshold below turns into unknown.
    const auto best = std::max_element(ranked.begin(), ranked.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return best->second < leastWinningScore ? DocumentType::unknown : best->first;
}
