/*
 * Stores facts remembered about the calling user and lists them back. Both handlers take the owner
 * from the call's identity and not from the arguments, so a caller writes and reads only their own
 * rows. createMemory checks its arguments and the user's quota before it inserts; getMemories
 * turns the stored rows into JSON through one column list. The registration at the end builds the
 * table in two schema steps and declares who writes and who reads it.
 */
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/UserQuotas.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"

/// userMemories:createMemory, userMemories:getMemories.
///
/// user_memories(_id PRIMARY KEY, userId, content, type, confidence, sourceDocumentId, createdAt, updatedAt,
///     byteSize): one remembered fact about a user, of a kind named by its writer ("style", "topic", "project",
///     ...); byteSize is the content's in UTF-8, indexed by user, so that the quota counts without reading contents.

namespace {

const QString createName = QStringLiteral("userMemories:createMemory");

constexpr qsizetype maxMemoryBytes = 64 * 1024;
constexpr qsizetype maxTypeBytes = 256;

// Drives both the SELECT list and the conversion to JSON in getMemories, so a column added here
// must exist in the table. byteSize is left out and does not reach the caller.
const Rows::Columns memoryColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},
    {QStringLiteral("userId"), Rows::ColumnType::text},
    {QStringLiteral("content"), Rows::ColumnType::text},
    {QStringLiteral("type"), Rows::ColumnType::text},
    {QStringLiteral("confidence"), Rows::ColumnType::number},
    {QStringLiteral("sourceDocumentId"), Rows::ColumnType::text},
    {QStringLiteral("createdAt"), Rows::ColumnType::number},
    {QStringLiteral("updatedAt"), Rows::ColumnType::number},
};

QJsonValue createMemory(CallContext &context, const QJsonObject &args)
{
    const QString content = Args::text(createName, args, QStringLiteral("content"), maxMemoryBytes);
    const QString type = Args::text(createName, args, QStringLiteral("type"), maxTypeBytes);
    if (type.isEmpty())
        throw BackendError(QStringLiteral("%1: argument \"type\" must not be empty").arg(createName));
    // Kept as the raw JSON value: a missing confidence is not a number, and the insert then stores
    // NULL, not 0.
    const QJsonValue confidence = args.value(QStringLiteral("confidence"));
    const std::optional<QString> source =
        Args::optionalText(createName, args, QStringLiteral("sourceDocumentId"), Args::shortText);
    // Counted in UTF-8 bytes, not QString units, to agree with the sizes the migration computes
    // for older rows: "café" is 4 units but 5 bytes.
    const qint64 bytes = content.toUtf8().size();
    const StoredAmount before = storedAmount(context.db, Table::userMemories, context.identity.subject);
    const UserQuotas &quotas = context.core.userQuotas();
    // The limits are tested against the totals as they would stand after the insert: with 3
    // memories of 1000 bytes together and 5 new bytes, the amount passed is {4, 1005}. The result
    // is not used, so only an exception can stop the insert below.
    checkStorageLimit(QStringLiteral("memories"), before, {before.count + 1, before.bytes + bytes},
                      {quotas.memories, quotas.memoryBytes});
    const double now = Rows::nowMs();
    // byteSize has to be written here: the column defaults to 0, which would leave the row's bytes
    // out of the quota.
    context.db.exec(
        QStringLiteral("INSERT INTO user_memories (_id, userId, content, type, confidence, "
                       "sourceDocumentId, createdAt, updatedAt, byteSize) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {Rows::newRecordId(), context.identity.subject, content, type,
         confidence.isDouble() ? QVariant(confidence.toDouble()) : QVariant(QMetaType::fromType<double>()),
         source ? QVariant(*source) : QVariant(QMetaType::fromType<QString>()), now, now, bytes});
    return QJsonValue(QJsonValue::Null);
}

/// The caller's memories, newest first (rows of the same millisecond in reverse order of writing), at most
/// limit (1 to 1000) of them, of one type when a type is given.
QJsonValue getMemories(CallContext &context, const QJsonObject &args)
{
    const int limit = Args::limit(args, QStringLiteral("limit"));
    const QString select = Rows::selectList(memoryColumns);
    // An empty type still counts as given, and it matches no row written by createMemory, which
    // refuses empty types.
    QSqlQuery query =
        args.contains(QStringLiteral("type"))
            ? context.db.exec(QStringLiteral("SELECT %1 FROM user_memories WHERE userId = ? AND type = ? "
                                             "ORDER BY createdAt DESC, rowid DESC LIMIT ?")
                                  .arg(select),
                              {context.identity.subject, args.value(QStringLiteral("type")).toString(), limit})
            : context.db.exec(QStringLiteral("SELECT %1 FROM user_memories WHERE userId = ? "
                                             "ORDER BY createdAt DESC, rowid DESC LIMIT ?")
                                  .arg(select),
                              {context.identity.subject, limit});
    return Rows::array(query, memoryColumns);
}

} // namespace

void registerMemoryFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, {
        QStringLiteral("CREATE TABLE IF NOT EXISTS user_memories (_id TEXT PRIMARY KEY, userId TEXT NOT NULL, "
                       "content TEXT NOT NULL, type TEXT NOT NULL, confidence REAL, sourceDocumentId TEXT, "
                       "createdAt REAL NOT NULL, updatedAt REAL NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS user_memories_user ON user_memories (userId, createdAt)"),
    });
    // Existing rows first get 0, since SQLite demands a default when it adds a NOT NULL column,
    // and the UPDATE then fills in their sizes. The cast to BLOB makes length() count bytes; on
    // text it counts characters.
    registry.addMigration(SchemaVersion::contextIndexAndSizes, {
        QStringLiteral("ALTER TABLE user_memories ADD COLUMN byteSize INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("UPDATE user_memories SET byteSize = length(CAST(content AS BLOB))"),
        QStringLiteral("CREATE INDEX user_memories_size ON user_memories (userId, byteSize)"),
    });
    registry.addUserScopedTable(Table::userMemories);

    registry.add({.name = createName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("content"), ArgType::string},
                           {QStringLiteral("type"), ArgType::string},
                           {QStringLiteral("confidence"), ArgType::number, true},
                           {QStringLiteral("sourceDocumentId"), ArgType::string, true}},
                  .handler = createMemory,
                  .writes = {Table::userMemories}});
    // Reads the table that createMemory writes, which is how a stored memory leads to this query
    // being evaluated again.
    registry.add({.name = QStringLiteral("userMemories:getMemories"),
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("limit"), ArgType::number}, {QStringLiteral("type"), ArgType::string, true}},
                  .handler = getMemories,
                  .reads = {Table::userMemories}});
}
