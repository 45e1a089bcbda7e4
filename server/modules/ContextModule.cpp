#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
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
    QSet<QString> tags;            // lower-cased
    QString sourceId;
    double updatedAt = 0;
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
    if (metadata) {
        for (const QJsonValue &tag : metadata->value(QStringLiteral("tags")).toArray()) {
            if (!tag.toString().trimmed().isEmpty())
                node.tags.insert(tag.toString().trimmed().toLower());
        }
        node.sourceId = metadata->value(QStringLiteral("sourceId")).toString();
    }
    node.updatedAt = node.record.value(QStringLiteral("updatedAt")).toDouble();
    return node;
}

QList<Node> readNodes(QSqlQuery &query)
{
    QList<Node> nodes;
    while (query.next())
        nodes.append(readNode(query));
    return nodes;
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
        return existing->record.value(QStringLiteral("_id"));
    }
    const QString id = Rows::newRecordId();
    context.db.exec(QStringLiteral("INSERT INTO context_nodes (_id, userId, path, parentPath, nodeType, title, content, "
                                   "metadata, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)"),
                    {id, context.identity.subject, path, parentPath, nodeType, title, content, now, now});
    return id;
}

/// Nodes related to the one at a path, by tags and proximity: those that share a metadata tag with it
/// (case-insensitively) or come from the same source (metadata sourceId), its siblings (same parent) and,
/// for a directory, its children. The node itself is never among them. Order: most shared tags first,
/// then nodes that share a tag or source before mere neighbours, then the most recently updated, then
/// by path. A path without a node still has siblings and children.
QJsonValue findRelated(CallContext &context, const QJsonObject &args)
{
    const QString path = normalizedPath(args.value(QStringLiteral("path")).toString());
    const int limit = Args::limit(args, QStringLiteral("limit"));
    QSqlQuery query =
        context.db.exec(QStringLiteral("SELECT %1 FROM context_nodes WHERE userId = ? ORDER BY path").arg(nodeSelect),
                        {context.identity.subject});
    const QList<Node> nodes = readNodes(query);

    const auto self = std::find_if(nodes.cbegin(), nodes.cend(), [&](const Node &node) { return node.path == path; });
    const std::optional<QString> parent = self != nodes.cend() ? self->parent : parentOf(path);
    const QSet<QString> tags = self != nodes.cend() ? self->tags : QSet<QString>();
    const QString sourceId = self != nodes.cend() ? self->sourceId : QString();

    struct Candidate
    {
        const Node *node;
        qsizetype sharedTags;
        bool sameSource;
    };
    QList<Candidate> related;
    for (const Node &node : nodes) {
        if (node.path == path)
            continue;
        const qsizetype shared =
            std::count_if(node.tags.cbegin(), node.tags.cend(), [&](const QString &tag) { return tags.contains(tag); });
        const bool sameSource = !sourceId.isEmpty() && node.sourceId == sourceId;
        const bool sibling = parent && node.parent == parent;
        const bool child = node.parent == path;
        if (shared > 0 || sameSource || sibling || child)
            related.append({&node, shared, sameSource});
    }
    std::sort(related.begin(), related.end(), [](const Candidate &a, const Candidate &b) {
        if (a.sharedTags != b.sharedTags)
            return a.sharedTags > b.sharedTags;
        const bool aLinked = a.sharedTags > 0 || a.sameSource;
        const bool bLinked = b.sharedTags > 0 || b.sameSource;
        if (aLinked != bLinked)
            return aLinked;
        if (a.node->updatedAt != b.node->updatedAt)
            return a.node->updatedAt > b.node->updatedAt;
        return a.node->path < b.node->path;
    });
    QJsonArray result;
    for (const Candidate &candidate : related) {
        if (result.size() >= limit)
            break;
        result.append(candidate.node->record);
    }
    return result;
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
