#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"

/// documentFolders:getFolders, documentFolders:upsertFolder, documentFolders:deleteFolder.
///
/// document_folders(_id PRIMARY KEY, swiftDataId UNIQUE, userId, name, color, parentFolderId, sortOrder,
///     createdAt, updatedAt): one folder of a user's tree, named by the application's id (upper-case UUID
///     text); parentFolderId is kept as the client sent it.

namespace {

const QString upsertName = QStringLiteral("documentFolders:upsertFolder");
const QString deleteName = QStringLiteral("documentFolders:deleteFolder");

constexpr double maxSortOrder = 9007199254740992.0; // 2^53: whole numbers up to it are exact

const Rows::Columns folderColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},         {QStringLiteral("swiftDataId"), Rows::ColumnType::text},
    {QStringLiteral("userId"), Rows::ColumnType::text},      {QStringLiteral("name"), Rows::ColumnType::text},
    {QStringLiteral("color"), Rows::ColumnType::text},       {QStringLiteral("parentFolderId"), Rows::ColumnType::text},
    {QStringLiteral("sortOrder"), Rows::ColumnType::number}, {QStringLiteral("createdAt"), Rows::ColumnType::number},
    {QStringLiteral("updatedAt"), Rows::ColumnType::number},
};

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
    const QVariant owner =
        context.db.scalar(QStringLiteral("SELECT userId FROM document_folders WHERE swiftDataId = ?"), {id});
    if (owner.isValid()) {
        if (owner.toString() != context.identity.subject)
            throw BackendError(QStringLiteral("Folder not found"));
        context.db.exec(QStringLiteral("UPDATE document_folders SET name = ?, color = ?, parentFolderId = ?, "
                                       "sortOrder = ?, updatedAt = ? WHERE swiftDataId = ?"),
                        {name, color, parentValue, sortOrder, now, id});
        return QJsonValue(QJsonValue::Null);
    }
    context.db.exec(
        QStringLiteral("INSERT INTO document_folders (_id, swiftDataId, userId, name, color, "
                       "parentFolderId, sortOrder, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {Rows::newRecordId(), id, context.identity.subject, name, color, parentValue, sortOrder, now, now});
    return QJsonValue(QJsonValue::Null);
}

/// Deletes the caller's folder of that id; another user's folder or an unknown id is left as it is. The
/// application deletes subfolders one by one and moves the documents out itself.
QJsonValue deleteFolder(CallContext &context, const QJsonObject &args)
{
    const QString id = Args::uuid(deleteName, args, QStringLiteral("swiftDataId"));
    context.db.exec(QStringLiteral("DELETE FROM document_folders WHERE swiftDataId = ? AND userId = ?"),
                    {id, context.identity.subject});
    return QJsonValue(QJsonValue::Null);
}

} // namespace

void registerFolderFunctions(FunctionRegistry &registry)
{
    registry.addSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS document_folders (_id TEXT PRIMARY KEY, "
                       "swiftDataId TEXT NOT NULL UNIQUE, userId TEXT NOT NULL, name TEXT NOT NULL, "
                       "color TEXT NOT NULL, parentFolderId TEXT, sortOrder REAL NOT NULL, "
                       "createdAt REAL NOT NULL, updatedAt REAL NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS document_folders_user ON document_folders (userId)"),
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
