#pragma once

#include "app/backend/ContextResponses.h"

#include <QList>
#include <QString>

#include <optional>

/// The texts the sidebar agent's context tools give the model, made from the backend's answers.
namespace ContextToolTexts {
/// One line per child: a folder marker for nodes of type "directory" (exactly), a page marker otherwise, the
/// path and the title; "Directory is empty: " and the path when there are none.
QString listing(const QString &path, const QList<ContextNodeResponse> &children);
/// The node's title, path, type, content (an empty one too) and tags (when there are any); "Node not found: " and
/// the path when there is none.
QString node(const QString &path, const std::optional<ContextNodeResponse> &node);
/// One block per hit with its score to two decimals; "No matching context found for: " and the query when none.
QString searchResults(const QString &query, const QList<ContextSearchResultResponse> &results);
/// One line per related node; "No related nodes found for: " and the path when none.
QString related(const QString &path, const QList<ContextNodeResponse> &nodes);
} // namespace ContextToolTexts
