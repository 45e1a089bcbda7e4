#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"

/// documentFolders:getFolders, documentFolders:upsertFolder, documentFolders:deleteFolder.
///
/// document_folders(_id PRIMARY KEY, swiftDataId, userId, name, color, parentFolderId, sortOrder, createdAt,
///     updatedAt, deletedAt; UNIQUE (userId, swiftDataId)): one folder of a user's tree, named by the application's
///     id (upper-case UUID text); parentFolderId is kept as the client sent it. A deleted folder keeps its row with
///     deletedAt set, so that the user's other devices learn of the deletion and a late upsert cannot bring it
///     back; such an entry belongs to its user alone and never blocks another user's folder of that id.

namespace {

const QString upsertName = QStringLiteral("documentFolders:upsertFolder");
const QString deleteName = QStringLiteral("documentFolders:deleteFolder");

constexpr double maxSortOrder = 9007199254740992.0; // 2^53: whole numbers up to it are exact

/// The color of the deleted entry recorded for an id of no folder, which carries every field the client decodes
/// (name "", sortOrder 0).
const QString unknownFolderColor = QStringLiteral("indigo");

const Rows::Columns folderColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},         {QStringLiteral("swiftDataId"), Rows::ColumnType::text},
    {QStringLiteral("userId"), Rows::ColumnType::text},      {QStringLiteral("name"), Rows::ColumnType::text},
    {QStringLiteral("color"), Rows::ColumnType::text},       {QStringLiteral("parentFolderId"), Rows::ColumnType::text},
    {QStringLiteral("sortOrder"), Rows::ColumnType::number}, {QStringLiteral("createdAt"), Rows::ColumnType::number},
    {QStringLiteral("updatedAt"), Rows::ColumnType::number}, {QStringLiteral("deletedAt"), Rows::ColumnType::number},
};

/// The caller's entry of a folder id: none, live or deleted.
enum class Entry { none, live, deleted };

Entry callersEntry(CallContext &context, const QString &id)
{
    const QVariant deleted = context.db.scalar(QStringLiteral("SELECT deletedAt IS NOT NULL FROM document_folders "
                                                              "WHERE userId = ? AND swiftDataId = ?"),
                                               {context.identity.subject, id});
    if (!deleted.isValid())
        return Entry::none;
    return deleted.toBool() ? Entry::deleted : Entry::live;
}

/// Whether another user has a live folder of this id. Such an id stays that user's: the caller may neither
/// change it nor make a folder of it.
bool liveElsewhere(CallContext &context, const QString &id)
{
    return context.db
        .scalar(QStringLiteral("SELECT 1 FROM document_folders WHERE swiftDataId = ? AND userId <> ? "
                               "AND deletedAt IS NULL"),
                {id, context.identity.subject})
        .isValid();
}

QJsonValue getFolders(CallContext &context, const QJsonObject &)
{
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT %1 FROM document_folders WHERE userId = ? "
                                                     "ORDER BY sortOrder, createdAt, swiftDataId")
                                          .arg(Rows::selectList(folderColumns)),
                                      {context.identity.subject});
    return Rows::array(query, folderColumns);
}

QJsonValue upsertFolder(CallContext &context, const QJsonObject &args)
{
    const QString id = Args::uuid(upsertName, args, QStringLiteral("swiftDataId"));
    const QString name = Args::text(upsertName, args, QStringLiteral("name"), Args::shortText);
    const QString color = Args::text(upsertName, args, QStringLiteral("color"), Args::shortText);
    const double sortOrder =
        Args::wholeNumber(upsertName, args, QStringLiteral("sortOrder"), -maxSortOrder, maxSortOrder);
    const std::optional<QString> parent =
        Args::optionalText(upsertName, args, QStringLiteral("parentFolderId"), Args::shortText);
    if (parent && parent->compare(id, Qt::CaseInsensitive) == 0)
        throw BackendError(QStringLiteral("%1: a folder cannot be its own parent").arg(upsertName));
    const QVariant parentValue = parent ? QVariant(*parent) : QVariant(QMetaType::fromType<QString>());

    const double now = Rows::nowMs();
    switch (callersEntry(context, id)) {
    case Entry::deleted:
        // A deleted folder stays deleted: a late upsert (sent before the deletion, or retried) is dropped.
        return QJsonValue(QJsonValue::Null);
    case Entry::live:
        context.db.exec(QStringLiteral("UPDATE document_folders SET name = ?, color = ?, parentFolderId = ?, "
                                       "sortOrder = ?, updatedAt = ? WHERE userId = ? AND swiftDataId = ?"),
                        {name, color, parentValue, sortOrder, now, context.identity.subject, id});
        return QJsonValue(QJsonValue::Null);
    case Entry::none:
        break;
    }
    if (liveElsewhere(context, id))
        throw BackendError(QStringLiteral("Folder not found"));
    context.db.exec(
        QStringLiteral("INSERT INTO document_folders (_id, swiftDataId, userId, name, color, "
                       "parentFolderId, sortOrder, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {Rows::newRecordId(), id, context.identity.subject, name, color, parentValue, sortOrder, now, now});
    return QJsonValue(QJsonValue::Null);
}

/// Marks the caller's folder of that id deleted. An id of no folder gets a deleted entry of the caller: the
/// caller may have deleted a folder whose first upsert has not arrived yet, and that upsert must not bring it
/// back. Another user's live folder is left alone, and a folder deleted before keeps its first deletion time.
/// The application deletes subfolders one by one and moves the documents out itself.
QJsonValue deleteFolder(CallContext &context, const QJsonObject &args)
{
    const QString id = Args::uuid(deleteName, args, QStringLiteral("swiftDataId"));
    const double now = Rows::nowMs();
    switch (callersEntry(context, id)) {
    case Entry::deleted:
        return QJsonValue(QJsonValue::Null);
    case Entry::live:
        context.db.exec(QStringLiteral("UPDATE document_folders SET deletedAt = ?, updatedAt = ? "
                                       "WHERE userId = ? AND swiftDataId = ?"),
                        {now, now, context.identity.subject, id});
        return QJsonValue(QJsonValue::Null);
    case Entry::none:
        break;
    }
    if (liveElsewhere(context, id))
        return QJsonValue(QJsonValue::Null);
    context.db.exec(QStringLiteral("INSERT INTO document_folders (_id, swiftDataId, userId, name, color, "
                                   "parentFolderId, sortOrder, createdAt, updatedAt, deletedAt) "
                                   "VALUES (?, ?, ?, '', ?, NULL, 0, ?, ?, ?)"),
                    {Rows::newRecordId(), id, context.identity.subject, unknownFolderColor, now, now, now});
    return QJsonValue(QJsonValue::Null);
}

} // namespace

void registerFolderFunctions(FunctionRegistry &registry)
{
    registry.addMigration(SchemaVersion::firstRelease, {
        QStringLiteral("CREATE TABLE IF NOT EXISTS document_folders (_id TEXT PRIMARY KEY, "
                       "swiftDataId TEXT NOT NULL UNIQUE, userId TEXT NOT NULL, name TEXT NOT NULL, "
                       "color TEXT NOT NULL, parentFolderId TEXT, sortOrder REAL NOT NULL, "
                       "createdAt REAL NOT NULL, updatedAt REAL NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS document_folders_user ON document_folders (userId)"),
    });
    // Ids were unique across users, so another user's deleted entry of an id would have refused its owner's
    // folder; the table is made again, keyed by user and id, with the deletion mark.
    registry.addMigration(SchemaVersion::ownerTombstones, {
        QStringLiteral("CREATE TABLE document_folders_by_owner (_id TEXT PRIMARY KEY, swiftDataId TEXT NOT NULL, "
                       "userId TEXT NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL, parentFolderId TEXT, "
                       "sortOrder REAL NOT NULL, createdAt REAL NOT NULL, updatedAt REAL NOT NULL, deletedAt REAL, "
                       "UNIQUE (userId, swiftDataId))"),
        QStringLiteral("INSERT INTO document_folders_by_owner (_id, swiftDataId, userId, name, color, parentFolderId, "
                       "sortOrder, createdAt, updatedAt) SELECT _id, swiftDataId, userId, name, color, "
                       "parentFolderId, sortOrder, createdAt, updatedAt FROM document_folders"),
        QStringLiteral("DROP TABLE document_folders"),
        QStringLiteral("ALTER TABLE document_folders_by_owner RENAME TO document_folders"),
        QStringLiteral("CREATE INDEX document_folders_id ON document_folders (swiftDataId)"),
    });

    registry.add({.name = QStringLiteral("documentFolders:getFolders"),
                  .kind = FunctionKind::query,
                  .args = {},
                  .handler = getFolders,
                  .reads = {Table::documentFolders}});
    registry.add({.name = upsertName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("swiftDataId"), ArgType::string},
                           {QStringLiteral("name"), ArgType::string},
                           {QStringLiteral("color"), ArgType::string},
                           {QStringLiteral("sortOrder"), ArgType::number},
                           {QStringLiteral("parentFolderId"), ArgType::string, true}},
                  .handler = upsertFolder,
                  .writes = {Table::documentFolders}});
    registry.add({.name = deleteName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("swiftDataId"), ArgType::string}},
                  .handler = deleteFolder,
                  .writes = {Table::documentFolders}});
}
