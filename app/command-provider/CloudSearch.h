#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class ConvexService;

/// A document the backend's search found, without its text: what ranking it takes.
struct SearchCandidate
{
    QString id;
    QString title;
    QDateTime updatedAt;
    /// The positions of the searched words that the text holds, ignoring case.
    QList<int> contentMatches;
};

/// The command bar's document search on the backend: the backend finds the documents whose text holds a word,
/// the ranking happens here, and only the shown documents' texts are read (ConvexDocuments::getDocumentContent).
namespace CloudSearch {

/// The backend's candidates for the words (lower-case, as DocumentSearchService::tokenize gives them), newest
/// update first. Throws when the read fails.
QCoro::Task<QList<SearchCandidate>> candidates(ConvexService &convex, QStringList words);
/// The candidates that score, best first: 5 for each word equal to a word of the title, 2 for each word the text
/// holds; equal scores keep the backend's order.
QList<SearchCandidate> ranked(const QStringList &words, const QList<SearchCandidate> &candidates);

} // namespace CloudSearch
