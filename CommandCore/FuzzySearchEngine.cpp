/*
 * Scores each command by plain text comparison and sorts by the score. search() lower-cases the
 * query once and score() lower-cases the command's side; the helpers themselves compare exactly,
 * so both texts must reach them lower-cased.
 */
#include "CommandCore/FuzzySearchEngine.h"

#include "platform/Graphemes.h"

#include <algorithm>
#include <utility>

namespace {
// The tests run from strict to loose and the first hit decides, as an equal name would also pass
// the later ones.
double nameScore(const QString &name, const QString &query)
{
    if (name == query)
        return 100;
    if (name.startsWith(query))
        return 80;
    if (name.contains(query))
        return 60;
    if (FuzzySearchEngine::isSubsequence(query, name))
        return 40;
    return 0;
}

double keywordScore(const QString &keyword, const QString &query)
{
    if (keyword == query)
        return 50;
    if (keyword.startsWith(query))
        return 30;
    if (keyword.contains(query))
        return 20;
    return 0;
}
} // namespace

namespace FuzzySearchEngine {
QList<KorvexCommandDefinition> search(const QString &query, const QList<KorvexCommandDefinition> &commands)
{
    if (query.isEmpty())
        return commands;
    const QString lowered = query.toLower();
    QList<std::pair<double, KorvexCommandDefinition>> scored;
    for (const KorvexCommandDefinition &command : commands) {
        const double value = score(command, lowered);
        if (value > 0)
            scored.append({value, command});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<KorvexCommandDefinition> ranked;
    for (const auto &entry : scored)
        ranked.append(entry.second);
    return ranked;
}

double score(const KorvexCommandDefinition &command, const QString &loweredQuery)
{
    double total = nameScore(command.name.toLower(), loweredQuery);
    // Keyword points add up without a ceiling: for "note", the name "New Note" gives 60, the
    // keywords "note" and "notes" 50 and 30, and a description with the word 10, in total 150.
    // That beats an exact name match alone, at 100.
    for (const QString &keyword : command.keywords)
        total += keywordScore(keyword.toLower(), loweredQuery);
    if (command.description.toLower().contains(loweredQuery))
        total += 10;
    return total;
}

bool isSubsequence(const QString &loweredQuery, const QString &loweredName)
{
    // Whole clusters are compared, so a letter and its accent match only together. "nn" is found
    // in "new note"; an empty query matches any name.
    const QStringList wanted = Graphemes::split(loweredQuery);
    qsizetype matched = 0;
    for (const QString &character : Graphemes::split(loweredName)) {
        if (matched == wanted.size())
            break;
        if (character == wanted.at(matched))
            ++matched;
    }
    return matched == wanted.size();
}
} // namespace FuzzySearchEngine
