#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class ConvexService;

/// The max_results argument of a web search: a JSON number holding an integer, else 5.
qint64 maxResultsArgument(const QJsonObject &arguments);

/// Runs the backend's web search within the limit and gives the text the model reads: the heading
/// "Web Search Results for: " with the query in double quotes, an empty line and the results text as the backend
/// wrote it; or "Error performing web search: " and the failure's description. Never throws.
QCoro::Task<QString> searchTheWeb(ConvexService &convex, QString query, qint64 maxResults,
                                  std::chrono::milliseconds limit);
