/*
 * Turns context nodes and search hits into plain text for a model, with no state beyond two
 * constant markers. Each function deals with a missing or empty answer first and returns a
 * sentence naming the path or query, so its text is never empty. Titles, paths and contents go in
 * as they come, without escaping, and lists keep the order they arrive in.
 */
#include "app/agent/ContextToolTexts.h"

#include <QStringList>

namespace ContextToolTexts {

QString listing(const QString &path, const QList<ContextNodeResponse> &children)
{
    if (children.isEmpty())
        return QStringLiteral("Directory is empty: ") + path;
    // Both markers lie above U+FFFF and take two UTF-16 units each, so they have to be strings; a
    // single QChar could not hold one.
    static const QString folderMarker = QString::fromUcs4(U"\U0001F4C1");
    static const QString pageMarker = QString::fromUcs4(U"\U0001F4C4");
    QStringList lines;
    for (const ContextNodeResponse &child : children) {
        const QString &marker = child.nodeType == u"directory" ? folderMarker : pageMarker;
        lines.append(marker + u' ' + child.path + QStringLiteral(" - ") + child.title);
    }
    return lines.join(u'\n');
}

QString node(const QString &path, const std::optional<ContextNodeResponse> &node)
{
    if (!node)
        return QStringLiteral("Node not found: ") + path;
    QString text = QStringLiteral("**") + node->title + QStringLiteral("**\nPath: ") + node->path
                   + QStringLiteral("\nType: ") + node->nodeType;
    if (node->content)
        text += QStringLiteral("\n\nContent:\n") + *node->content;
    // Metadata and its tags are separate optionals, so each is tested before it is read; an empty
    // tag list is skipped because it would leave a bare "Tags: " heading.
    if (node->metadata && node->metadata->tags && !node->metadata->tags->isEmpty())
        text += QStringLiteral("\n\nTags: ") + node->metadata->tags->join(QStringLiteral(", "));
    return text;
}

QString searchResults(const QString &query, const QList<ContextSearchResultResponse> &results)
{
    if (results.isEmpty())
        return QStringLiteral("No matching context found for: ") + query;
    QStringList blocks;
    for (const ContextSearchResultResponse &result : results) {
        // A score of 0.876 gives "[0.88] **Title** (path)" with the content on the next line. Only
        // absent content reads "No content"; an empty one stays empty.
        blocks.append(u'[' + QString::asprintf("%.2f", result.score) + QStringLiteral("] **") + result.title
                      + QStringLiteral("** (") + result.path + QStringLiteral(")\n")
                      + result.content.value_or(QStringLiteral("No content")));
    }
    // Contents may span several lines, so a blank line separates the hits.
    return blocks.join(QStringLiteral("\n\n"));
}

QString related(const QString &path, const QList<ContextNodeResponse> &nodes)
{
    if (nodes.isEmpty())
        return QStringLiteral("No related nodes found for: ") + path;
    QStringList lines;
    for (const ContextNodeResponse &node : nodes)
        lines.append(QStringLiteral("- **") + node.title + QStringLiteral("** (") + node.path + u')');
    return lines.join(u'\n');
}

} // namespace ContextToolTexts
