/*
 * Fetches search candidates from the backend and ranks them locally. Each JSON record becomes a
 * SearchCandidate, which is then scored by its title words and by the word positions the backend
 * reported. Those positions index the word list that was sent, so ranked must be given the same
 * words in the same order as candidates.
 */
#include "app/command-provider/CloudSearch.h"

#include "app/backend/ConvexDocuments.h"
#include "app/state/DocumentSearchService.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {
SearchCandidate candidate(const QJsonObject &record)
{
    QList<int> matches;
    for (const QJsonValue &position : record.value(QLatin1String("contentMatches")).toArray())
        matches.append(position.toInt());
    // A record without a swiftDataId is known by its backend _id instead.
    const QString swiftDataId = record.value(QLatin1String("swiftDataId")).toString();
    return {swiftDataId.isEmpty() ? record.value(QLatin1String("_id")).toString() : swiftDataId,
            record.value(QLatin1String("title")).toString(),
            QDateTime::fromMSecsSinceEpoch(qint64(record.value(QLatin1String("updatedAt")).toDouble()), Qt::UTC),
            matches};
}

int score(const QStringList &words, const SearchCandidate &candidate)
{
    const QStringList titleWords = DocumentSearchService::tokenize(candidate.title);
    int total = 0;
    for (qsizetype i = 0; i < words.size(); ++i)
        total += (titleWords.contains(words[i]) ? 5 : 0) + (candidate.contentMatches.contains(int(i)) ? 2 : 0);
    return total;
}
} // namespace

namespace CloudSearch {

QCoro::Task<QList<SearchCandidate>> candidates(ConvexService &convex, QStringList words)
{
    // The service is held by reference while the coroutine is suspended, so it must outlive the
    // task. The words are taken by value and can be moved on.
    const QJsonArray records = co_await ConvexDocuments::searchDocuments(convex, std::move(words));
    QList<SearchCandidate> found;
    for (const QJsonValue &record : records)
        found.append(candidate(record.toObject()));
    co_return found;
}

QList<SearchCandidate> ranked(const QStringList &words, const QList<SearchCandidate> &candidates)
{
    QList<std::pair<int, SearchCandidate>> scored;
    for (const SearchCandidate &candidate : candidates) {
        if (const int points = score(words, candidate); points >= 1)
            scored.append({points, candidate});
    }
    // The sort must be stable, as the order of equal scores carries the backend's order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<SearchCandidate> best;
    for (const auto &[points, candidate] : scored)
        best.append(candidate);
    return best;
}

} // namespace CloudSearch
