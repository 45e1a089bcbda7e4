#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/DocumentSearch.h"
#include "server/FunctionRegistry.h"
#include "server/ImageStore.h"
#include "server/RecordList.h"
#include "server/ServerDatabase.h"
#include "server/UserQuotas.h"
#include "server/modules/DocumentAccess.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"
#include "server/modules/Tables.h"

#include <QJsonArray>
#include <QJsonDocument>

/// documents:getDocuments, documents:searchDocuments, documents:upsertDocument, documents:deleteDocumentByUUID over
/// the shared tables
/// documents, document_tombstones and collaborators (Tables.h). Every function touches only the caller's
/// own documents; the sharing module serves documents shared with the caller. An upsert never overwrites a text
/// changed elsewhere: it is refused with "Document changed elsewhere", and answers with the version stored. A
/// deleted document's images go with it.

namespace {

const QString upsertName = QStringLiteral("documents:upsertDocument");
const QString deleteName = QStringLiteral("documents:deleteDocumentByUUID");

/// The largest document body accepted, in bytes of UTF-8.
constexpr qsizetype maxContentBytes = 8 * 1024 * 1024;
/// The largest version accepted: every whole number up to it is exact in a double.
constexpr double maxVersion = 9007199254740992.0; // 2^53

const Rows::Columns documentColumns = {
    {QStringLiteral("_id"), Rows::ColumnType::text},
    {QStringLiteral("swiftDataId"), Rows::ColumnType::text},
    {QStringLiteral("userId"), Rows::ColumnType::text},
    {QStringLiteral("title"), Rows::ColumnType::text},
    {QStringLiteral("content"), Rows::ColumnType::text},
    {QStringLiteral("folderPath"), Rows::ColumnType::text},
    {QStringLiteral("folderId"), Rows::ColumnType::text},
    {QStringLiteral("version"), Rows::ColumnType::number},
    {QStringLiteral("context"), Rows::ColumnType::text},
    {QStringLiteral("suggestionsDisabled"), Rows::ColumnType::boolean},
    {QStringLiteral("createdAt"), Rows::ColumnType::number},
    {QStringLiteral("updatedAt"), Rows::ColumnType::number},
};

QVariant nullable(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant(QMetaType::fromType<QString>());
}

/// The caller's documents, newest update first.
RowRevisions documentRows(CallContext &context, const QJsonObject &)
{
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT _id, revision FROM documents WHERE userId = ? "
                                                     "ORDER BY updatedAt DESC, swiftDataId"),
                                      {context.identity.subject});
    RowRevisions rows;
    while (query.next())
        rows.append({query.value(0).toString(), query.value(1).toLongLong()});
    return rows;
}

/// The records of those of these documents that are the caller's.
QHash<QString, RevisedRecord> documentRecords(CallContext &context, const QStringList &ids)
{
    // The ids go as one JSON array, so that the statement is the same whatever their number; "+userId" keeps
    // SQLite from walking all of the caller's documents by the user index, when the ids are fewer.
    static const QString select = QStringLiteral("SELECT %1, revision FROM documents WHERE _id IN "
                                                 "(SELECT value FROM json_each(?)) AND +userId = ?")
                                      .arg(Rows::selectList(documentColumns));
    const QByteArray idList = QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
    QSqlQuery query = context.db.exec(select, {QString::fromUtf8(idList), context.identity.subject});
    QHash<QString, RevisedRecord> records;
    records.reserve(ids.size());
    const int revisionColumn = int(documentColumns.size());
    while (query.next())
        records.insert(query.value(0).toString(),
                       {query.value(revisionColumn).toLongLong(), Rows::json(query, documentColumns)});
    return records;
}

const RecordListQuery documentList{documentRows, documentRecords};

QJsonValue getDocuments(CallContext &context, const QJsonObject &args)
{
    return wholeList(documentList, context, args);
}

const QString searchName = QStringLiteral("documents:searchDocuments");
/// The most words a search takes.
constexpr qsizetype maxSearchWords = 64;

/// The searched words: a JSON list of texts, each lower-case already (the caller's words of its query).
QStringList searchWords(const QJsonObject &args)
{
    const QString text = Args::text(searchName, args, QStringLiteral("words"), Args::shortText);
    const QJsonDocument list = QJsonDocument::fromJson(text.toUtf8());
    const QString refusal =
        searchName + QStringLiteral(": words must be a JSON list of at most %1 texts").arg(maxSearchWords);
    if (!list.isArray() || list.array().size() > maxSearchWords)
        throw BackendError(refusal);
    QStringList words;
    for (const QJsonValue &word : list.array()) {
        if (!word.isString())
            throw BackendError(refusal);
        words.append(word.toString());
    }
    return words;
}

/// The caller's documents that may match the words, newest update first as in documents:getDocuments, without
/// their text: those whose lower-cased title holds a word (the caller scores whole title words itself) or whose
/// text holds one, ignoring case. "contentMatches" lists the positions of the words the text holds, so that the
/// caller ranks without reading every text; it then reads only the texts it shows. It reads on a worker
/// (DocumentSearch, ReadWorkers).
QJsonValue searchDocuments(CallContext &context, const QJsonObject &args)
{
    return DocumentSearch::find(context.db, context.identity.subject, searchWords(args));
}

/// A document's size as counted against its owner's quota: its title and text in UTF-8.
QString documentSize()
{
    return QStringLiteral("length(CAST(title AS BLOB)) + length(CAST(content AS BLOB))");
}

/// The size of each document kept in its row by triggers, and indexed by user with it.
QStringList documentSizeSchema()
{
    return {
        QStringLiteral("ALTER TABLE documents ADD COLUMN byteSize INTEGER NOT NULL DEFAULT 0"),
        QStringLiteral("UPDATE documents SET byteSize = %1").arg(documentSize()),
        QStringLiteral("CREATE INDEX documents_user_size ON documents (userId, byteSize)"),
        QStringLiteral("CREATE TRIGGER documents_size_insert AFTER INSERT ON documents BEGIN "
                       "UPDATE documents SET byteSize = %1 WHERE rowid = NEW.rowid; END")
            .arg(documentSize()),
        QStringLiteral("CREATE TRIGGER documents_size_update AFTER UPDATE OF title, content ON documents BEGIN "
                       "UPDATE documents SET byteSize = %1 WHERE rowid = NEW.rowid; END")
            .arg(documentSize()),
    };
}

/// An upsert of an id the caller deleted is dropped when it brings nothing new (the deleted text again, or a
/// document deleted before its first upsert arrived: sent before the deletion, or retried) and refused with
/// "Document deleted elsewhere" when its text differs from the deleted one, whatever it was made on: that text was
/// written without knowing of the deletion, and its device keeps it.
bool isDroppedAfterDeletion(CallContext &context, const QString &id, const QString &content)
{
    QSqlQuery tombstone = context.db.exec(
        QStringLiteral("SELECT contentHash FROM document_tombstones WHERE swiftDataId = ? AND userId = ?"),
        {id, context.identity.subject});
    if (!tombstone.next())
        return false;
    if (!tombstone.value(0).isNull() && tombstone.value(0).toString() != contentHash(content))
        throw BackendError(QStringLiteral("Document deleted elsewhere"));
    return true;
}

/// The answer to an upsert: the version the backend holds now.
QJsonValue versionAnswer(double version)
{
    return QJsonObject{{QStringLiteral("version"), version}};
}

/// Refuses a changed text that was not based on the stored one: a version not above the stored version, or a
/// base version (the version the client's edit started from) other than the stored one, means that the text was
/// changed elsewhere (another device, a collaborator) and the upload would overwrite that change.
void requireBasedOnStored(double version, std::optional<double> baseVersion, double storedVersion)
{
    if (version <= storedVersion || (baseVersion && *baseVersion != storedVersion))
        throw BackendError(QStringLiteral("Document changed elsewhere"));
}

QJsonValue upsertDocument(CallContext &context, const QJsonObject &args)
{
    const QString id = Args::uuid(upsertName, args, QStringLiteral("id"));
    const QString title = Args::text(upsertName, args, QStringLiteral("title"), Args::longText);
    const QString content = Args::text(upsertName, args, QStringLiteral("content"), maxContentBytes);
    const QString folderPath = Args::text(upsertName, args, QStringLiteral("folderPath"), Args::shortText);
    const double version = Args::wholeNumber(upsertName, args, QStringLiteral("version"), 0, maxVersion);
    std::optional<double> baseVersion;
    if (args.contains(QStringLiteral("baseVersion")))
        baseVersion = Args::wholeNumber(upsertName, args, QStringLiteral("baseVersion"), 0, maxVersion);
    std::optional<QString> folderId;
    if (args.contains(QStringLiteral("folderId")))
        folderId = Args::uuid(upsertName, args, QStringLiteral("folderId"));
    const std::optional<QString> documentContext =
        Args::optionalText(upsertName, args, QStringLiteral("context"), Args::longText);
    const bool suggestionsDisabled = args.value(QStringLiteral("suggestionsDisabled")).toBool();

    // A deleted document stays deleted.
    if (isDroppedAfterDeletion(context, id, content))
        return versionAnswer(version);

    const double now = Rows::nowMs();
    const qint64 bytes = title.toUtf8().size() + content.toUtf8().size();
    QSqlQuery stored = context.db.exec(
        QStringLiteral("SELECT userId, version, content = ?, byteSize FROM documents WHERE swiftDataId = ?"),
        {content, id});
    if (stored.next()) {
        if (stored.value(0).toString() != context.identity.subject)
            throw BackendError(QStringLiteral("Document not found"));
        const double storedVersion = stored.value(1).toDouble();
        const bool basedOnStored = version > storedVersion && (!baseVersion || *baseVersion == storedVersion);
        if (!basedOnStored) {
            // The same text again is a retry whose answer was lost, or the same edit made twice: the text is
            // accepted and the version never goes back, but the other fields (a rename, a move made elsewhere
            // meanwhile) stay as they are, as for any upload not made on the stored version.
            if (!stored.value(2).toBool())
                requireBasedOnStored(version, baseVersion, storedVersion);
            context.db.exec(QStringLiteral("UPDATE documents SET version = MAX(version, ?) WHERE swiftDataId = ?"),
                            {version, id});
            return versionAnswer(std::max(version, storedVersion));
        }
        checkDocumentQuota(context, context.identity.subject, stored.value(3).toLongLong(), bytes);
        context.db.exec(QStringLiteral("UPDATE documents SET title = ?, content = ?, folderPath = ?, folderId = ?, "
                                       "version = ?, context = ?, suggestionsDisabled = ?, "
                                       "updatedAt = ? WHERE swiftDataId = ?"),
                        {title, content, folderPath, nullable(folderId), version, nullable(documentContext),
                         suggestionsDisabled ? 1 : 0, now, id});
        return versionAnswer(version);
    }
    checkDocumentQuota(context, context.identity.subject, std::nullopt, bytes);
    context.db.exec(QStringLiteral("INSERT INTO documents (_id, swiftDataId, userId, title, content, folderPath, "
                                   "folderId, version, context, suggestionsDisabled, createdAt, updatedAt) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {Rows::newRecordId(), id, context.identity.subject, title, content, folderPath, nullable(folderId),
                     version, nullable(documentContext), suggestionsDisabled ? 1 : 0, now, now});
    return versionAnswer(version);
}

/// Deletes the caller's document, its collaborators and invitations, and leaves a tombstone. An id that no
/// document has gets a tombstone of the caller too: the caller may have deleted a document whose first
/// upsert has not arrived yet, and that upsert must not bring it back. A tombstone blocks only its own user's
/// upserts. Another user's document is left alone, and the call changes nothing. A deletion that names the
/// version it was made on is refused with "Document changed elsewhere" when the stored version is newer: that
/// text was written after the deleting device last saw the document.
QJsonValue deleteDocumentByUUID(CallContext &context, const QJsonObject &args)
{
    const QString id = Args::uuid(deleteName, args, QStringLiteral("uuid"));
    std::optional<double> madeOn;
    if (args.contains(QStringLiteral("version")))
        madeOn = Args::wholeNumber(deleteName, args, QStringLiteral("version"), 0, maxVersion);
    const QVariant owner =
        context.db.scalar(QStringLiteral("SELECT userId FROM documents WHERE swiftDataId = ?"), {id});
    if (owner.isValid() && owner.toString() != context.identity.subject)
        return QJsonValue(QJsonValue::Null);
    QVariant deletedVersion(QMetaType::fromType<double>());
    QVariant deletedHash(QMetaType::fromType<QString>());
    if (owner.isValid()) {
        QSqlQuery stored =
            context.db.exec(QStringLiteral("SELECT version, content FROM documents WHERE swiftDataId = ?"), {id});
        if (stored.next()) {
            if (madeOn && stored.value(0).toDouble() > *madeOn)
                throw BackendError(QStringLiteral("Document changed elsewhere"));
            deletedVersion = stored.value(0).toDouble();
            deletedHash = contentHash(stored.value(1).toString());
        }
        context.db.exec(QStringLiteral("DELETE FROM collaborators WHERE documentId = ?"), {id});
        context.db.exec(QStringLiteral("DELETE FROM documents WHERE swiftDataId = ?"), {id});
        context.core.images().removeDocumentImages(id);
    }
    context.db.exec(QStringLiteral("INSERT OR IGNORE INTO document_tombstones (swiftDataId, userId, deletedAt, "
                                   "version, contentHash) VALUES (?, ?, ?, ?, ?)"),
                    {id, context.identity.subject, Rows::nowMs(), deletedVersion, deletedHash});
    return QJsonValue(QJsonValue::Null);
}

} // namespace

void registerDocumentFunctions(FunctionRegistry &registry)
{
    registry.add({.name = QStringLiteral("documents:getDocuments"),
                  .kind = FunctionKind::query,
                  .args = {},
                  .handler = getDocuments,
                  .reads = {Table::documents},
                  .recordList = documentList});
    registry.add({.name = searchName,
                  .kind = FunctionKind::query,
                  .args = {{QStringLiteral("words"), ArgType::string}},
                  .handler = searchDocuments,
                  .reads = {Table::documents},
                  .readsOffThread = true});
    registry.add({.name = upsertName,
                  .kind = FunctionKind::mutation,
                  .args = {{QStringLiteral("id"), ArgType::string},
                           {QStringLiteral("title"), ArgType::string},
                           {QStringLiteral("content"), ArgType::string},
                           {QStringLiteral("folderPath"), ArgType::string},
                           {QStringLiteral("version"), ArgType::number},
                           {QStringLiteral("baseVersion"), ArgType::number, true},
                           {QStringLiteral("folderId"), ArgType::string, true},
                           {QStringLiteral("context"), ArgType::string, true},
                           {QStringLiteral("suggestionsDisabled"), ArgType::boolean}},
                  .handler = upsertDocument,
                  .writes = {Table::documents, Table::documentTombstones}});
    registry.add(
        {.name = deleteName,
         .kind = FunctionKind::mutation,
         .args = {{QStringLiteral("uuid"), ArgType::string}, {QStringLiteral("version"), ArgType::number, true}},
         .handler = deleteDocumentByUUID,
         .writes = {Table::documents, Table::documentTombstones, Table::collaborators, ImageStore::imagesTable,
                    ImageStore::blobsTable}});
    registry.addMigration(SchemaVersion::documentSearch, documentSizeSchema() + DocumentSearch::schema());
}
