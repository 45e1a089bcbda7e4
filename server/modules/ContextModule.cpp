#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/UserQuotas.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

/// contextNodes:upsertNode, contextNodes:listChildren, contextNodes:getByPath, contextNodes:listByPrefix,
/// contextSearch:findRelated, contextSearch:getProfileContext: the caller's personal context tree.
///
/// context_nodes(_id PRIMARY KEY, userId, path, parentPath, nodeType, title, content, metadata, createdAt,
///     updatedAt, UNIQUE (userId, path)): one node, addressed by its absolute slash-separated path; nodeType
///     "directory" marks a directory; metadata is a JSON object text ({sourceType, sourceId, confidence,
///     tags}). contextNodes:upsertNode writes nodes; it keeps the tree whole: every ancestor of a node exists
///     as a directory, no file is replaced while it has children and nothing is written below a file.
///
/// Paths given to the reads are taken as absolute paths; trailing slashes are dropped ("/interests/" is
/// "/interests") and the empty path is the root "/". A node's parent is its parentPath, or, when it has
/// none, the path less its last component.
///
/// context_node_links(userId, path, parent, sourceId, updatedAt, byteSize) and context_node_tags(userId, path,
///     tag): what relates a node and its size, kept by triggers beside every write of context_nodes, whoever makes
///     it: the effective parent, the metadata sourceId (none when empty), the bytes of title and content, and each
///     metadata tag trimmed and in lower case (ASCII letters). findRelated ranks and the quota counts from them
///     alone: a node's content is read only when it is answered.

namespace {

const QString directoryType = QStringLiteral("directory");
const QString upsertName = QStringLiteral("contextNodes:upsertNode");

constexpr qsizetype maxPathBytes = 1024;
constexpr qsizetype maxTypeBytes = 256;

const Rows::Columns nodeColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},         {QStringLiteral("userId"), Rows::ColumnType::text},
    {QStringLiteral("path"), Rows::ColumnType::text},        {QStringLiteral("nodeType"), Rows::ColumnType::text},
    {QStringLiteral("title"), Rows::ColumnType::text},       {QStringLiteral("content"), Rows::ColumnType::text},
    {QStringLiteral("parentPath"), Rows::ColumnType::text},  {QStringLiteral("createdAt"), Rows::ColumnType::number},
    {QStringLiteral("updatedAt"), Rows::ColumnType::number},
};
/// The SELECT list of a node: the columns above, then the metadata text.
const QString nodeSelect = Rows::selectList(nodeColumns) + QStringLiteral(", metadata");

/// Paths the context engine writes and the profile reads.
const QString profileNodePath = QStringLiteral("/writingStyle/profile.md");
const QString topicsNodePath = QStringLiteral("/interests/topics.md");
const QString projectsNodePath = QStringLiteral("/projects/active.md");
constexpr int maxProfileTopics = 10;
constexpr int maxProfileProjects = 5;

/// The characters QString::trimmed() takes off (QChar::isSpace), as an SQL trim set.
const QString spaceSet = QStringLiteral("char(9, 10, 11, 12, 13, 32, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, "
                                        "8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)");

/// The metadata of a row (NEW or an alias) when it is a JSON object, else NULL; malformed text is never parsed
/// further, which would fail the statement.
QString metadataOf(const QString &row)
{
    return QStringLiteral("(CASE WHEN json_valid(%1.metadata) THEN CASE WHEN json_type(%1.metadata) = 'object' "
                          "THEN %1.metadata END END)")
        .arg(row);
}

/// The effective parent of a row, as normalizedPath() of its parentPath or parentOf() of its path.
QString parentOfRow(const QString &row)
{
    const QString upToSlash = QStringLiteral("rtrim(%1.path, replace(%1.path, '/', ''))").arg(row);
    return QStringLiteral("(CASE WHEN %1.parentPath IS NOT NULL THEN "
                          "CASE WHEN rtrim(%1.parentPath, '/') = '' THEN '/' ELSE rtrim(%1.parentPath, '/') END "
                          "WHEN %1.path = '/' OR substr(%1.path, 1, 1) <> '/' THEN NULL "
                          "WHEN %2 = '/' THEN '/' ELSE substr(%2, 1, length(%2) - 1) END)")
        .arg(row, upToSlash);
}

/// The index row of a node: userId, path, parent, sourceId, updatedAt, byteSize.
QString linkValuesOf(const QString &row)
{
    const QString metadata = metadataOf(row);
    return QStringLiteral("%1.userId, %1.path, %2, (CASE WHEN json_type(%3, '$.sourceId') = 'text' THEN "
                          "NULLIF(json_extract(%3, '$.sourceId'), '') END), %1.updatedAt, "
                          "length(CAST(%1.title AS BLOB)) + COALESCE(length(CAST(%1.content AS BLOB)), 0)")
        .arg(row, parentOfRow(row), metadata);
}

/// The tag rows of a node (userId, path, tag) read from `from` (empty in a trigger): tags only of a list of
/// strings, as metadataObject() keeps them, and never blank ones.
QString tagRowsOf(const QString &row, const QString &from)
{
    const QString metadata = metadataOf(row);
    const QString tags = QStringLiteral("(CASE WHEN json_type(%1, '$.tags') = 'array' AND NOT EXISTS (SELECT 1 FROM "
                                        "json_each(%1, '$.tags') WHERE type <> 'text') THEN %1 END)")
                             .arg(metadata);
    return QStringLiteral("SELECT %1.userId, %1.path, lower(trim(tag.value, %2)) FROM %3 json_each(%4, '$.tags') "
                          "AS tag WHERE trim(tag.value, %2) <> ''")
        .arg(row, spaceSet, from, tags);
}

/// Removes the index rows of a node (NEW or OLD).
QString dropIndexRowsOf(const QString &row)
{
    return QStringLiteral("DELETE FROM context_node_links WHERE userId = %1.userId AND path = %1.path; "
                          "DELETE FROM context_node_tags WHERE userId = %1.userId AND path = %1.path; ")
        .arg(row);
}

/// Writes the index rows of a node, in place of any it had.
QString indexRowsOf(const QString &row)
{
    return QStringLiteral("%1INSERT INTO context_node_links (userId, path, parent, sourceId, updatedAt, byteSize) "
                          "SELECT %2; INSERT OR IGNORE INTO context_node_tags (userId, path, tag) %3; ")
        .arg(dropIndexRowsOf(row), linkValuesOf(row), tagRowsOf(row, QString()));
}

/// The index tables, filled from the nodes there are, and the triggers that keep them.
QStringList linkIndexSchema()
{
    return {
        QStringLiteral("CREATE TABLE context_node_links (userId TEXT NOT NULL, path TEXT NOT NULL, parent TEXT, "
                       "sourceId TEXT, updatedAt REAL NOT NULL, byteSize INTEGER NOT NULL, "
                       "PRIMARY KEY (userId, path)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX context_node_links_parent ON context_node_links (userId, parent)"),
        QStringLiteral("CREATE INDEX context_node_links_source ON context_node_links (userId, sourceId)"),
        QStringLiteral("CREATE TABLE context_node_tags (userId TEXT NOT NULL, path TEXT NOT NULL, tag TEXT NOT NULL, "
                       "PRIMARY KEY (userId, path, tag)) WITHOUT ROWID"),
        QStringLiteral("CREATE INDEX context_node_tags_tag ON context_node_tags (userId, tag)"),
        QStringLiteral("INSERT INTO context_node_links (userId, path, parent, sourceId, updatedAt, byteSize) "
                       "SELECT %1 FROM context_nodes AS node")
            .arg(linkValuesOf(QStringLiteral("node"))),
        QStringLiteral("INSERT OR IGNORE INTO context_node_tags (userId, path, tag) %1")
            .arg(tagRowsOf(QStringLiteral("node"), QStringLiteral("context_nodes AS node,"))),
        QStringLiteral("CREATE TRIGGER context_nodes_index_insert AFTER INSERT ON context_nodes BEGIN %1END")
            .arg(indexRowsOf(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TRIGGER context_nodes_index_update AFTER UPDATE ON context_nodes BEGIN %1%2END")
            .arg(dropIndexRowsOf(QStringLiteral("OLD")), indexRowsOf(QStringLiteral("NEW"))),
        QStringLiteral("CREATE TRIGGER context_nodes_index_delete AFTER DELETE ON context_nodes BEGIN %1END")
            .arg(dropIndexRowsOf(QStringLiteral("OLD"))),
    };
}

QString normalizedPath(QString path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

/// The path less its last component; none for the root and for a path that is not absolute.
std::optional<QString> parentOf(const QString &path)
{
    if (path == u"/" || !path.startsWith(u'/'))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

/// The metadata object in the shape the application decodes: only the known keys, each of its type; keys
/// of another type are dropped, since one of them would make the whole answer undecodable.
std::optional<QJsonObject> metadataObject(const QVariant &stored)
{
    if (stored.isNull())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject raw = document.object();
    QJsonObject metadata;
    for (const QString &key : {QStringLiteral("sourceType"), QStringLiteral("sourceId")}) {
        if (raw.value(key).isString())
            metadata.insert(key, raw.value(key));
    }
    if (raw.value(QStringLiteral("confidence")).isDouble())
        metadata.insert(QStringLiteral("confidence"), raw.value(QStringLiteral("confidence")));
    const QJsonValue tags = raw.value(QStringLiteral("tags"));
    if (tags.isArray()) {
        const QJsonArray list = tags.toArray();
        if (std::all_of(list.cbegin(), list.cend(), [](const QJsonValue &tag) { return tag.isString(); }))
            metadata.insert(QStringLiteral("tags"), list);
    }
    return metadata;
}

/// One node as read: its record and what the reads compare.
struct Node
{
    QJsonObject record;
    QString path;
    std::optional<QString> parent; // effective parent
};

Node readNode(const QSqlQuery &query)
{
    Node node;
    node.record = Rows::object(query, nodeColumns);
    const std::optional<QJsonObject> metadata = metadataObject(query.value(int(nodeColumns.size())));
    if (metadata)
        node.record.insert(QStringLiteral("metadata"), *metadata);
    node.path = node.record.value(QStringLiteral("path")).toString();
    const QJsonValue parentPath = node.record.value(QStringLiteral("parentPath"));
    node.parent =
        parentPath.isString() ? std::optional<QString>(normalizedPath(parentPath.toString())) : parentOf(node.path);
    return node;
}

std::optional<Node> nodeAt(CallContext &context, const QString &path)
{
    QSqlQuery query =
        context.db.exec(QStringLiteral("SELECT %1 FROM context_nodes WHERE userId = ? AND path = ?").arg(nodeSelect),
                        {context.identity.subject, path});
    if (!query.next())
        return std::nullopt;
    return readNode(query);
}

/// The children of a path, in path order.
QJsonValue listChildren(CallContext &context, const QJsonObject &args)
{
    const QString parent = normalizedPath(args.value(QStringLiteral("parentPath")).toString());
    const int limit = Args::limit(args, QStringLiteral("limit"));
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT %1 FROM context_nodes WHERE userId = ? AND "
                                                     "(parentPath IN (?, ?) OR parentPath IS NULL) ORDER BY path")
                                          .arg(nodeSelect),
                                      {context.identity.subject, parent, parent + u'/'});
    QJsonArray children;
    while (query.next() && children.size() < limit) {
        const Node node = readNode(query);
        if (node.parent == parent && node.path != parent)
            children.append(node.record);
    }
    return children;
}

QJsonValue getByPath(CallContext &context, const QJsonObject &args)
{
    const std::optional<Node> node = nodeAt(context, normalizedPath(args.value(QStringLiteral("path")).toString()));
    return node ? QJsonValue(node->record) : QJsonValue(QJsonValue::Null);
}

/// The node at the prefix and every node below it ("/interests" takes "/interests/topics.md", not
/// "/interestsOld"), in path order, at most limit of them. With a query only the nodes whose title or content
/// contains it, ignoring case, count towards the limit: filtered after the limit, matches beyond the first
/// nodes would be missed.
QJsonValue listByPrefix(CallContext &context, const QJsonObject &args)
{
    const QString prefix = normalizedPath(args.value(QStringLiteral("pathPrefix")).toString());
    const int limit = Args::limit(args, QStringLiteral("limit"));
    const QString text = args.value(QStringLiteral("query")).toString();
    QSqlQuery query =
        prefix == u"/"
            ? context.db.exec(
                  QStringLiteral("SELECT %1 FROM context_nodes WHERE userId = ? ORDER BY path").arg(nodeSelect),
                  {context.identity.subject})
            : context.db.exec(QStringLiteral("SELECT %1 FROM context_nodes WHERE userId = ? AND "
                                             "(path = ? OR substr(path, 1, length(?)) = ?) ORDER BY path")
                                  .arg(nodeSelect),
                              {context.identity.subject, prefix, prefix + u'/', prefix + u'/'});
    QJsonArray nodes;
    while (nodes.size() < limit && query.next()) {
        const QJsonObject record = readNode(query).record;
        const bool matches = text.isEmpty()
                             || record.value(QStringLiteral("title")).toString().contains(text, Qt::CaseInsensitive)
                             || record.value(QStringLiteral("content")).toString().contains(text, Qt::CaseInsensitive);
        if (matches)
            nodes.append(record);
    }
    return nodes;
}

[[noreturn]] void refuse(const QString &reason)
{
    throw BackendError(QStringLiteral("%1: %2").arg(upsertName, reason));
}

/// An absolute path in normal form: "/" then components that are neither empty, "." nor "..", and no control
/// characters anywhere.
bool isNormalPath(const QString &path)
{
    if (!path.startsWith(u'/') || path == u"/")
        return false;
    const auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
    if (std::any_of(path.cbegin(), path.cend(), isControl))
        return false;
    const QStringList components = path.mid(1).split(u'/');
    return std::none_of(components.cbegin(), components.cend(), [](const QString &component) {
        return component.isEmpty() || component == u"." || component == u"..";
    });
}

bool hasChildren(CallContext &context, const QString &path)
{
    return context.db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM context_nodes WHERE userId = ? AND substr(path, 1, length(?)) = ?"),
                {context.identity.subject, path + u'/', path + u'/'})
        .toLongLong()
        > 0;
}

/// The ancestors of a path below the root, outermost first.
QStringList ancestorsOf(const QString &path)
{
    QStringList ancestors;
    for (std::optional<QString> parent = parentOf(path); parent && *parent != u"/"; parent = parentOf(*parent))
        ancestors.prepend(*parent);
    return ancestors;
}

/// The caller's nodes and their bytes, from the index.
StoredAmount storedNodes(CallContext &context)
{
    return storedAmount(context.db, QStringLiteral("context_node_links"), context.identity.subject);
}

/// Refuses a write that took the caller's nodes past the quotas; the mutation's rollback then undoes it.
void checkNodeQuotas(CallContext &context, StoredAmount before)
{
    const UserQuotas &quotas = context.core.userQuotas();
    checkStorageLimit(QStringLiteral("context nodes"), before, storedNodes(context),
                      {quotas.contextNodes, quotas.contextBytes});
}

/// Writes the node at a path of the caller's tree, creating it or replacing its type, title and content; the
/// missing ancestors are made directories in the same write, so that a listing from the root reaches it.
QJsonValue upsertNode(CallContext &context, const QJsonObject &args)
{
    const QString path = Args::text(upsertName, args, QStringLiteral("path"), maxPathBytes);
    const QString parentPath = Args::text(upsertName, args, QStringLiteral("parentPath"), maxPathBytes);
    const QString nodeType = Args::text(upsertName, args, QStringLiteral("nodeType"), maxTypeBytes);
    const QString title = Args::text(upsertName, args, QStringLiteral("title"), Args::shortText);
    const QString content = Args::text(upsertName, args, QStringLiteral("content"), Args::longText);
    if (!isNormalPath(path))
        refuse(QStringLiteral("argument \"path\" must be an absolute path without empty, \".\" or \"..\" parts"));
    if (parentPath != parentOf(path))
        refuse(QStringLiteral("argument \"parentPath\" must be the parent of \"path\""));
    if (nodeType.isEmpty())
        refuse(QStringLiteral("argument \"nodeType\" must not be empty"));

    const QStringList ancestors = ancestorsOf(path);
    for (const QString &ancestor : ancestors) {
        const std::optional<Node> existing = nodeAt(context, ancestor);
        if (existing && existing->record.value(QStringLiteral("nodeType")).toString() != directoryType)
            refuse(QStringLiteral("\"%1\" is a file").arg(ancestor));
    }
    const std::optional<Node> existing = nodeAt(context, path);
    if (existing && nodeType != directoryType && hasChildren(context, path))
        refuse(QStringLiteral("\"%1\" is a directory that is not empty").arg(path));

    const StoredAmount before = storedNodes(context);
    const double now = Rows::nowMs();
    for (const QString &ancestor : ancestors) {
        context.db.exec(QStringLiteral("INSERT OR IGNORE INTO context_nodes (_id, userId, path, parentPath, nodeType, "
                                       "title, content, metadata, createdAt, updatedAt) "
                                       "VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?)"),
                        {Rows::newRecordId(), context.identity.subject, ancestor, *parentOf(ancestor), directoryType,
                         ancestor.section(u'/', -1), now, now});
    }
    if (existing) {
        context.db.exec(QStringLiteral("UPDATE context_nodes SET parentPath = ?, nodeType = ?, title = ?, content = ?, "
                                       "updatedAt = ? WHERE userId = ? AND path = ?"),
                        {parentPath, nodeType, title, content, now, context.identity.subject, path});
        checkNodeQuotas(context, before);
        return existing->record.value(QStringLiteral("_id"));
    }
    const QString id = Rows::newRecordId();
    context.db.exec(QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, "
                                   "metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)"),
                    {id, context.identity.subject, path, parentPath, nodeType, title, content, now, now});
    checkNodeQuotas(context, before);
    return id;
}

/// The ranking of findRelated over the index alone: the paths of the related nodes, best first.
const QString relatedRanking = QStringLiteral(
    "WITH own AS (SELECT tag FROM context_node_tags WHERE userId = ? AND path = ?), "
    "shared AS (SELECT other.path AS path, COUNT(*) AS tags FROM context_node_tags AS other JOIN own USING (tag) "
    "WHERE other.userId = ? GROUP BY other.path), "
    "picked AS (SELECT path FROM shared "
    "UNION SELECT path FROM context_node_links WHERE userId = ? AND sourceId = ? "
    "UNION SELECT path FROM context_node_links WHERE userId = ? AND parent IN (?, ?)) "
    "SELECT link.path FROM picked JOIN context_node_links AS link ON link.userId = ? AND link.path = picked.path "
    "LEFT JOIN shared ON shared.path = picked.path WHERE picked.path <> ? "
    "ORDER BY COALESCE(shared.tags, 0) DESC, (shared.tags IS NOT NULL OR IFNULL(link.sourceId = ?, 0)) DESC, "
    "link.updatedAt DESC, link.path LIMIT ?");

/// The node's effective parent and source from the index; for a path without a node, the path's parent.
std::pair<QVariant, QVariant> parentAndSource(CallContext &context, const QString &path)
{
    QSqlQuery query =
        context.db.exec(QStringLiteral("SELECT parent, sourceId FROM context_node_links WHERE userId = ? AND path = ?"),
                        {context.identity.subject, path});
    if (query.next())
        return {query.value(0), query.value(1)};
    const std::optional<QString> parent = parentOf(path);
    const QVariant none(QMetaType::fromType<QString>());
    return {parent ? QVariant(*parent) : none, none};
}

/// Nodes related to the one at a path, by tags and proximity: those that share a metadata tag with it
/// (trimmed, ignoring the case of ASCII letters) or come from the same source (metadata sourceId), its siblings (same parent) and,
/// for a directory, its children. The node itself is never among them. Order: most shared tags first,
/// then nodes that share a tag or source before mere neighbours, then the most recently updated, then
/// by path. A path without a node still has siblings and children. The index ranks them and limits the
/// answer before any content is read.
QJsonValue findRelated(CallContext &context, const QJsonObject &args)
{
    const QString path = normalizedPath(args.value(QStringLiteral("path")).toString());
    const int limit = Args::limit(args, QStringLiteral("limit"));
    const QString &user = context.identity.subject;
    const auto [parent, source] = parentAndSource(context, path);
    QSqlQuery ranked = context.db.exec(relatedRanking,
                                       {user, path, user, user, source, user, parent, path, user, path, source, limit});
    QStringList paths;
    while (ranked.next())
        paths.append(ranked.value(0).toString());
    // Each node is read by itself, in rank order: sorting whole rows would copy every answered content once more.
    QJsonArray related;
    for (const QString &relatedPath : std::as_const(paths)) {
        if (const std::optional<Node> node = nodeAt(context, relatedPath))
            related.append(node->record);
    }
    return related;
}

/// The entries of a markdown list ("- a", "* b", "+ c", "1. d", checkboxes stripped), in order.
QStringList listItems(const QString &markdown)
{
    static const QRegularExpression bullet(QStringLiteral("^(?:[-*+]|\\d+[.)])\\s+(?:\\[[ xX]\\]\\s+)?(.*)$"));
    QStringList items;
    for (const QString &line : markdown.split(u'\n')) {
        const QRegularExpressionMatch match = bullet.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString item = match.captured(1).trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QString nodeContent(CallContext &context, const QString &path)
{
    const std::optional<Node> node = nodeAt(context, path);
    return node ? node->record.value(QStringLiteral("content")).toString() : QString();
}

QStringList memoryContents(CallContext &context, const QString &type)
{
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT content FROM user_memories WHERE userId = ? AND type = ? "
                                                     "ORDER BY createdAt DESC, rowid DESC LIMIT 50"),
                                      {context.identity.subject, type});
    QStringList contents;
    while (query.next())
        contents.append(query.value(0).toString());
    return contents;
}

/// The first entries of the lists, without repeats (ignoring letter case and blank entries), at most max.
QStringList merged(const QList<QStringList> &lists, int max)
{
    QStringList result;
    QSet<QString> seen;
    for (const QStringList &list : lists) {
        for (const QString &entry : list) {
            const QString text = entry.trimmed();
            if (result.size() >= max)
                return result;
            if (text.isEmpty() || seen.contains(text.toLower()))
                continue;
            seen.insert(text.toLower());
            result.append(text);
        }
    }
    return result;
}

/// The user's profile: the user summary, the topics of "/interests/topics.md" and the projects of
/// "/projects/active.md" (each followed by the newest memories of type "topic" and "project", up to 10
/// topics and 5 projects, as the application's memory-based context takes them) and the style profile
/// "/writingStyle/profile.md". Null unless the summary or the topics or projects node has something:
/// then the application falls back to its own reading of summary and memories, which also gives the
/// writing style that a profile cannot carry.
QJsonValue getProfileContext(CallContext &context, const QJsonObject &)
{
    const QString summary =
        context.db
            .scalar(QStringLiteral("SELECT summary FROM user_summaries WHERE userId = ?"), {context.identity.subject})
            .toString();
    const QStringList nodeTopics = listItems(nodeContent(context, topicsNodePath));
    const QStringList nodeProjects = listItems(nodeContent(context, projectsNodePath));
    if (summary.trimmed().isEmpty() && nodeTopics.isEmpty() && nodeProjects.isEmpty())
        return QJsonValue(QJsonValue::Null);

    QJsonObject profile;
    if (!summary.trimmed().isEmpty())
        profile.insert(QStringLiteral("summary"), summary);
    const QStringList topics = merged({nodeTopics, memoryContents(context, QStringLiteral("topic"))}, maxProfileTopics);
    if (!topics.isEmpty())
        profile.insert(QStringLiteral("writingTopics"), QJsonArray::fromStringList(topics));
    const QStringList projects =
        merged({nodeProjects, memoryContents(context, QStringLiteral("project"))}, maxProfileProjects);
    if (!projects.isEmpty())
        profile.insert(QStringLiteral("activeProjects"), QJsonArray::fromStringList(projects));
    const QString style = nodeContent(context, profileNodePath);
    if (!style.isEmpty())
        profile.insert(QStringLiteral("profileNode"), style);
    return profile;
}

} // namespace

void registerContextFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, {
        QStringLiteral("CREATE TABLE IF NOT EXISTS context_nodes (_id TEXT PRIMARY KEY, userId TEXT NOT NULL, "
                       "path TEXT NOT NULL, parentPath TEXT, nodeType TEXT NOT NULL, title TEXT NOT NULL, "
                       "content TEXT, metadata TEXT, createdAt REAL NOT NULL, updatedAt REAL NOT NULL, "
                       "UNIQUE (userId, path))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS context_nodes_parent ON context_nodes (userId, parentPath)"),
    });
    registry.addMigration(SchemaVersion::contextIndexAndSizes, linkIndexSchema());
    registry.addUserScopedTable(Table::contextNodes);

    registry.add({.name = upsertName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("path"), ArgType::string},
                           {QStringLiteral("parentPath"), ArgType::string},
                           {QStringLiteral("nodeType"), ArgType::string},
                           {QStringLiteral("title"), ArgType::string},
                           {QStringLiteral("content"), ArgType::string}},
                  .handler = upsertNode,
                  .writes = {Table::contextNodes}});
    registry.add({.name = QStringLiteral("contextNodes:listChildren"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("parentPath"), ArgType::string}, {QStringLiteral("limit"), ArgType::number}},
                  .handler = listChildren,
                  .reads = {Table::contextNodes}});
    registry.add({.name = QStringLiteral("contextNodes:getByPath"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("path"), ArgType::string}},
                  .handler = getByPath,
                  .reads = {Table::contextNodes}});
    registry.add({.name = QStringLiteral("contextNodes:listByPrefix"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("pathPrefix"), ArgType::string},
                           {QStringLiteral("limit"), ArgType::number},
                           {QStringLiteral("query"), ArgType::string, true}},
                  .handler = listByPrefix,
                  .reads = {Table::contextNodes}});
    registry.add({.name = QStringLiteral("contextSearch:findRelated"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("path"), ArgType::string}, {QStringLiteral("limit"), ArgType::number}},
                  .handler = findRelated,
                  .reads = {Table::contextNodes}});
    registry.add({.name = QStringLiteral("contextSearch:getProfileContext"),
                  .kind = FunctionKind::query,
                  .args = {},
                  .handler = getProfileContext,
                  .reads = {Table::contextNodes, Table::userSummaries, Table::userMemories}});
}
