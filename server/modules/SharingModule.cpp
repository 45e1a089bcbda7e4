/*
 * Lets users invite others to a document, answer invitations, change or end access, list shares
 * and exchange the document's text, all through SQL on the collaborators, documents, users and
 * shared_sends tables. registerSharingFunctions() ties each handler to its public name, arguments
 * and table list; the handlers keep no state between calls and take the caller's identity from
 * CallContext. An entry begins as pending in inviteCollaborator(), and acceptInvitation() or
 * declineInvitation() settles it and ties it to a user id. Mutations refuse by throwing
 * BackendError, whereas queries answer null or an empty list. Text is guarded by a version: a
 * client reads it with the content and sends it back as baseVersion.
 */
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/Migrations.h"
#include "server/ServerDatabase.h"
#include "server/UserQuotas.h"
#include "server/modules/DocumentAccess.h"
#include "server/modules/Modules.h"
#include "server/modules/Rows.h"
#include "server/modules/Tables.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

// Sharing a document with other users by e-mail, answering invitations, and reading and writing the text
// of a shared document. A document is named by its swiftDataId; rights come from documentRole(). Invitations
// reach a user only through the address the user's session token vouches for, never one the user declared.

namespace {
// One text covers both a missing document and a missing right, so the reply does not reveal which
// of the two it was.
const QString shareRefused = QStringLiteral("The document was not found or you may not share it.");
const QString editRefused = QStringLiteral("The document was not found or you may not edit it.");
/// The longest document text accepted, in bytes of UTF-8 (as for the owner's own uploads).
constexpr qsizetype maxContentBytes = 8 * 1024 * 1024;

// The owner's or a person's name as others see it: the full name, else the e-mail address.
const QString ownerNameSql = QStringLiteral("COALESCE(NULLIF(owner.fullName, ''), owner.email, '')");

double nowMs()
{
    // Milliseconds since 1970 are far below 2^53, so the double holds them exactly, both in the
    // database and in JSON.
    return double(Clock::current().now().toMSecsSinceEpoch());
}

// Leaves the third field of ArgSpec at its default; the arguments a caller may omit, title and
// sendId, set it to true where they are registered.
ArgSpec textArg(const QString &name)
{
    return {name, ArgType::string};
}

// Relies on the values of DocumentRole being ordered by rising rights, since it compares with <. A
// new role must be placed in that order, or this check and the ones in the queries shift. Call it
// before the first write of a handler.
void requireRole(CallContext &context, const QString &documentId, DocumentRole minimum, const QString &refusal)
{
    if (documentRole(context.db, documentId, context.identity.subject) < minimum)
        throw BackendError(refusal);
}

// Hands the text back unchanged, because the permission column stores the word itself and not a
// role value.
QString checkedPermission(const QString &permission)
{
    if (!roleOfPermission(permission))
        throw BackendError(QStringLiteral("The permission must be \"read\", \"write\" or \"manage\"."));
    return permission;
}

// Addresses are compared without surrounding spaces and without regard to letter case.
QString checkedEmail(const QString &email)
{
    // The normalized form is what gets stored, so the SQL elsewhere can compare addresses with a
    // plain =. Storing the raw input would leave an invitation that callerEmail() never matches.
    const QString normalized = normalizedEmail(email);
    if (!isValidEmail(normalized))
        throw BackendError(QStringLiteral("The e-mail address is not valid."));
    return normalized;
}

/// The caller's verified address; empty for a token that vouches for none, which no invitation reaches.
QString callerEmail(const CallContext &context)
{
    return normalizedEmail(context.identity.email);
}

/// The address a user's last users:ensureUser recorded from the user's token.
QString emailOfUser(ServerDatabase &db, const QString &userId)
{
    return normalizedEmail(db.scalar(QStringLiteral("SELECT email FROM users WHERE clerkId = ?"), {userId}).toString());
}

QString ownerOf(ServerDatabase &db, const QString &documentId)
{
    // An unknown document gives an empty string here, not an error, so callers check the role
    // first.
    return db.scalar(QStringLiteral("SELECT userId FROM documents WHERE swiftDataId = ?"), {documentId}).toString();
}

// A NULL column leaves its key out of the object instead of writing a JSON null, so clients test
// for the key's presence. Other values keep the type the column delivered.
void insertIfPresent(QJsonObject &object, const QString &key, const QVariant &value)
{
    if (!value.isNull())
        object.insert(key, QJsonValue::fromVariant(value));
}

// Creates the entry or updates the one that exists for this document and address. Inviting an
// accepted reader again with "write" changes only the permission: the entry keeps its _id, status
// and invitedAt, so nothing has to be accepted again. After a decline, status returns to pending
// and invitedAt takes the new time. The random id passed in is used only when a row is inserted.
QJsonValue inviteCollaborator(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    // The role is checked before the other arguments, so a caller without the right gets the same
    // refusal whatever permission or address was sent.
    requireRole(context, documentId, DocumentRole::manage, shareRefused);
    const QString permission = checkedPermission(args.value(QLatin1String("permission")).toString());
    const QString email = checkedEmail(args.value(QLatin1String("email")).toString());
    const QString owner = ownerOf(context.db, documentId);
    // The token vouches only for the caller's address. When a collaborator with the manage right
    // invites, the owner's address has to come from the users table instead.
    const QString ownerEmail =
        owner == context.identity.subject ? callerEmail(context) : emailOfUser(context.db, owner);
    // Both sides are normalized, so the owner is recognized whatever the letter case or outer
    // spaces of the address typed.
    if (email == ownerEmail)
        throw BackendError(QStringLiteral("The owner of the document cannot be invited."));
    // Inviting an address again changes the permission; a declined invitation becomes pending again.
    context.db.exec(QStringLiteral("INSERT INTO collaborators (_id, documentId, ownerUserId, email, userId, "
                                   "permission, status, invitedAt, acceptedAt) "
                                   "VALUES (?, ?, ?, ?, NULL, ?, 'pending', ?, NULL) "
                                   "ON CONFLICT (documentId, email) DO UPDATE SET permission = excluded.permission, "
                                   "invitedAt = CASE WHEN status = 'declined' THEN excluded.invitedAt "
                                   "ELSE invitedAt END, "
                                   "status = CASE WHEN status = 'declined' THEN 'pending' ELSE status END"),
                    {Uuid::text(Uuid::random()), documentId, owner, email, permission, nowMs()});
    return {};
}

// Answers the caller's pending invitation, found by the caller's verified e-mail address.
void answerInvitation(CallContext &context, const QJsonObject &args, const QString &status, const QVariant &acceptedAt)
{
    const QString email = callerEmail(context);
    // Refused before the query, so that an empty address is never compared with stored rows.
    if (email.isEmpty())
        throw BackendError(QStringLiteral("There is no pending invitation for this document."));
    // The conditions sit in the UPDATE itself, so finding the invitation and answering it are one
    // step. Once answered, the row is no longer pending and a second answer matches nothing.
    // EXISTS keeps an entry whose document is gone from being accepted. The caller's user id is
    // recorded here, which is what getSharedWithMe() and leaveDocument() later search by.
    QSqlQuery query = context.db.exec(
        QStringLiteral("UPDATE collaborators SET status = ?, userId = ?, acceptedAt = ? "
                       "WHERE documentId = ? AND email = ? AND status = 'pending' "
                       "AND EXISTS (SELECT 1 FROM documents WHERE swiftDataId = collaborators.documentId)"),
        {status, context.identity.subject, acceptedAt, args.value(QLatin1String("documentId")).toString(), email});
    // No changed row may mean a wrong document, an invitation to another address or one already
    // answered; all get the same message as a caller without an address.
    if (query.numRowsAffected() == 0)
        throw BackendError(QStringLiteral("There is no pending invitation for this document."));
}

QJsonValue acceptInvitation(CallContext &context, const QJsonObject &args)
{
    answerInvitation(context, args, QStringLiteral("accepted"), nowMs());
    return {};
}

QJsonValue declineInvitation(CallContext &context, const QJsonObject &args)
{
    // The empty QVariant is bound as NULL, so a declined entry has no acceptedAt, though it does
    // record the caller's user id.
    answerInvitation(context, args, QStringLiteral("declined"), QVariant());
    return {};
}

// The client names a collaborator by the id of its entry; the user id of an accepted one works as well.
const QString collaboratorMatchSql = QStringLiteral("documentId = ? AND (_id = ? OR userId = ?)");

QJsonValue updateCollaboratorPermission(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    requireRole(context, documentId, DocumentRole::manage, shareRefused);
    const QString permission = checkedPermission(args.value(QLatin1String("permission")).toString());
    const QString collaborator = args.value(QLatin1String("collaboratorUserId")).toString();
    // The values follow the order of the placeholders: the new permission, the document, then the
    // same collaborator text twice, for _id and for userId. A new invitation has a NULL userId,
    // which equals nothing in SQL, so only its _id finds it. The status is not touched, so a
    // pending invitation can be given another permission before it is answered.
    QSqlQuery query =
        context.db.exec(QStringLiteral("UPDATE collaborators SET permission = ? WHERE ") + collaboratorMatchSql,
                        {permission, documentId, collaborator, collaborator});
    if (query.numRowsAffected() == 0)
        throw BackendError(QStringLiteral("The collaborator was not found."));
    return {};
}

QJsonValue removeCollaborator(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    requireRole(context, documentId, DocumentRole::manage, shareRefused);
    const QString collaborator = args.value(QLatin1String("collaboratorUserId")).toString();
    // Matches entries of any status, so this also withdraws an invitation that is still pending.
    // Inviting the address later inserts a new row with a new _id.
    QSqlQuery query = context.db.exec(QStringLiteral("DELETE FROM collaborators WHERE ") + collaboratorMatchSql,
                                      {documentId, collaborator, collaborator});
    if (query.numRowsAffected() == 0)
        throw BackendError(QStringLiteral("The collaborator was not found."));
    return {};
}

QJsonValue leaveDocument(CallContext &context, const QJsonObject &args)
{
    // Needs no role check, because the WHERE clause reaches only the caller's own accepted entry.
    // The row is deleted, not marked as declined, so it also disappears from the owner's list.
    QSqlQuery query = context.db.exec(QStringLiteral("DELETE FROM collaborators WHERE documentId = ? AND userId = ? "
                                                     "AND status = 'accepted'"),
                                      {args.value(QLatin1String("documentId")).toString(), context.identity.subject});
    if (query.numRowsAffected() == 0)
        throw BackendError(QStringLiteral("You are not a collaborator of this document."));
    return {};
}

QJsonValue stopSharing(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    requireRole(context, documentId, DocumentRole::owner,
                QStringLiteral("Only the owner can stop sharing this document."));
    // Removes entries of every status. The number of deleted rows is not checked, so calling this
    // on a document that is not shared succeeds as well.
    context.db.exec(QStringLiteral("DELETE FROM collaborators WHERE documentId = ?"), {documentId});
    return {};
}

QJsonValue getSharedByMe(CallContext &context, const QJsonObject &)
{
    // The inner join drops documents that have no entry left to count. With two accepted, one
    // pending and one declined entry the count is 3; with only declined entries the document is
    // not listed. The id as second sort key keeps the order stable between equal times.
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT d.swiftDataId, d.title, COUNT(c._id), d.updatedAt FROM documents d "
                       "JOIN collaborators c ON c.documentId = d.swiftDataId AND c.status <> 'declined' "
                       "WHERE d.userId = ? GROUP BY d.swiftDataId ORDER BY d.updatedAt DESC, d.swiftDataId"),
        {context.identity.subject});
    QJsonArray result;
    while (query.next()) {
        result.append(QJsonObject{{QStringLiteral("documentId"), query.value(0).toString()},
                                  {QStringLiteral("title"), query.value(1).toString()},
                                  {QStringLiteral("collaboratorCount"), query.value(2).toDouble()},
                                  {QStringLiteral("updatedAt"), query.value(3).toDouble()}});
    }
    return result;
}

QJsonValue getSharedWithMe(CallContext &context, const QJsonObject &)
{
    // Searches by the user id recorded on acceptance, not by address, so the list does not depend
    // on the address in the current token. The LEFT JOIN keeps documents whose owner has no users
    // row; ownerNameSql then yields an empty name. A document the caller owns is left out even if
    // an entry names the caller.
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT d.swiftDataId, d.title, %1, c.permission, d.updatedAt FROM collaborators c "
                       "JOIN documents d ON d.swiftDataId = c.documentId "
                       "LEFT JOIN users owner ON owner.clerkId = d.userId "
                       "WHERE c.userId = ? AND c.status = 'accepted' AND d.userId <> c.userId "
                       "ORDER BY d.updatedAt DESC, d.swiftDataId")
            .arg(ownerNameSql),
        {context.identity.subject});
    QJsonArray result;
    while (query.next()) {
        result.append(QJsonObject{{QStringLiteral("documentId"), query.value(0).toString()},
                                  {QStringLiteral("title"), query.value(1).toString()},
                                  {QStringLiteral("ownerName"), query.value(2).toString()},
                                  {QStringLiteral("permission"), query.value(3).toString()},
                                  {QStringLiteral("updatedAt"), query.value(4).toDouble()}});
    }
    return result;
}

QJsonValue getPendingInvitations(CallContext &context, const QJsonObject &)
{
    const QString email = callerEmail(context);
    // A token without an address gets an empty list, not an error, since having no invitations is
    // a normal answer for a query.
    if (email.isEmpty())
        return QJsonArray();
    // Searches by address, because a new invitation has no user id until it is answered.
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT d.swiftDataId, d.title, %1, c.permission, c.invitedAt FROM collaborators c "
                       "JOIN documents d ON d.swiftDataId = c.documentId "
                       "LEFT JOIN users owner ON owner.clerkId = d.userId "
                       "WHERE c.email = ? AND c.status = 'pending' "
                       "ORDER BY c.invitedAt DESC, c._id")
            .arg(ownerNameSql),
        {email});
    QJsonArray result;
    while (query.next()) {
        result.append(QJsonObject{{QStringLiteral("documentId"), query.value(0).toString()},
                                  {QStringLiteral("documentTitle"), query.value(1).toString()},
                                  {QStringLiteral("ownerName"), query.value(2).toString()},
                                  {QStringLiteral("permission"), query.value(3).toString()},
                                  {QStringLiteral("invitedAt"), query.value(4).toDouble()}});
    }
    return result;
}

QJsonObject ownerInfo(ServerDatabase &db, const QString &ownerId)
{
    QSqlQuery query =
        db.exec(QStringLiteral("SELECT email, NULLIF(fullName, '') FROM users WHERE clerkId = ?"), {ownerId});
    // The email key is always there, empty when the owner has no users row, while displayName
    // appears only for a full name that is not empty.
    QJsonObject owner{
        {QStringLiteral("userId"), ownerId}, {QStringLiteral("email"), QString()}, {QStringLiteral("isOwner"), true}};
    if (query.next()) {
        owner.insert(QStringLiteral("email"), query.value(0).toString());
        insertIfPresent(owner, QStringLiteral("displayName"), query.value(1));
    }
    return owner;
}

QJsonArray collaboratorInfos(ServerDatabase &db, const QString &documentId)
{
    // Returns entries of every status, declined ones included, so the client has to look at
    // status. The LEFT JOIN keeps invitations without a user id; they come without userId and
    // displayName. The column positions below follow this SELECT list and must change with it.
    QSqlQuery query = db.exec(QStringLiteral("SELECT c._id, c.userId, c.email, NULLIF(u.fullName, ''), c.permission, "
                                             "c.status, c.invitedAt, c.acceptedAt FROM collaborators c "
                                             "LEFT JOIN users u ON u.clerkId = c.userId "
                                             "WHERE c.documentId = ? ORDER BY c.invitedAt, c._id"),
                              {documentId});
    QJsonArray result;
    while (query.next()) {
        QJsonObject entry{{QStringLiteral("id"), query.value(0).toString()},
                          {QStringLiteral("email"), query.value(2).toString()},
                          {QStringLiteral("permission"), query.value(4).toString()},
                          {QStringLiteral("status"), query.value(5).toString()},
                          {QStringLiteral("invitedAt"), query.value(6).toDouble()}};
        insertIfPresent(entry, QStringLiteral("userId"), query.value(1));
        insertIfPresent(entry, QStringLiteral("displayName"), query.value(3));
        if (!query.value(7).isNull())
            entry.insert(QStringLiteral("acceptedAt"), query.value(7).toDouble());
        result.append(entry);
    }
    return result;
}

QJsonValue getCollaborators(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    // Without the right to read, the answer is null and not an error, the same as for a document
    // that does not exist.
    if (documentRole(context.db, documentId, context.identity.subject) < DocumentRole::read)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("owner"), ownerInfo(context.db, ownerOf(context.db, documentId))},
                       {QStringLiteral("collaborators"), collaboratorInfos(context.db, documentId)}};
}

QJsonValue getSharedDocument(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    if (documentRole(context.db, documentId, context.identity.subject) < DocumentRole::read)
        return QJsonValue::Null;
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT swiftDataId, title, content, folderPath, context, "
                                                     "version, createdAt, updatedAt, userId FROM documents "
                                                     "WHERE swiftDataId = ?"),
                                      {documentId});
    if (!query.next())
        return QJsonValue::Null;
    QJsonObject document{{QStringLiteral("id"), query.value(0).toString()},
                         {QStringLiteral("title"), query.value(1).toString()},
                         {QStringLiteral("content"), query.value(2).toString()},
                         {QStringLiteral("folderPath"), query.value(3).toString()},
                         {QStringLiteral("version"), query.value(5).toDouble()},
                         {QStringLiteral("createdAt"), query.value(6).toDouble()},
                         {QStringLiteral("updatedAt"), query.value(7).toDouble()},
                         {QStringLiteral("ownerId"), query.value(8).toString()}};
    // Column 4 is skipped in the list above and added here, so that a document with a NULL context
    // has no such key.
    insertIfPresent(document, QStringLiteral("context"), query.value(4));
    return document;
}

// A smaller answer than getSharedDocument(), for refreshing the text. The version returned is the
// one a client sends as baseVersion with its next edit.
QJsonValue getDocumentContent(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    if (documentRole(context.db, documentId, context.identity.subject) < DocumentRole::read)
        return QJsonValue::Null;
    QSqlQuery query = context.db.exec(
        QStringLiteral("SELECT content, version, updatedAt FROM documents WHERE swiftDataId = ?"), {documentId});
    if (!query.next())
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("content"), query.value(0).toString()},
                       {QStringLiteral("version"), query.value(1).toDouble()},
                       {QStringLiteral("updatedAt"), query.value(2).toDouble()}};
}

// Shared by the registration and the argument checks, so that error messages name the function
// exactly as clients call it.
const QString updateContentName = QStringLiteral("documents:updateSharedContent");

/// The version the caller's send with this id and this text was stored at, when it is the caller's last stored send
/// of the document: an id that comes with another text is not that send.
std::optional<double> storedSendVersion(CallContext &context, const QString &documentId,
                                        const std::optional<QString> &sendId, const QString &digest)
{
    if (!sendId)
        return std::nullopt;
    // The table holds one row per document and user, so only the latest recorded send can match.
    // If a user stored send "a" and then send "b", a retry of "a" finds nothing here and goes
    // through the version check like any other send.
    QSqlQuery query = context.db.exec(QStringLiteral("SELECT version FROM shared_sends WHERE documentId = ? AND "
                                                     "userId = ? AND sendId = ? AND digest = ?"),
                                      {documentId, context.identity.subject, *sendId, digest});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toDouble();
}
/// Versions are whole numbers a JSON number holds exactly.
constexpr double maxVersion = 9007199254740992.0; // 2^53

/// Replaces the whole text (and the title, when one is sent) and raises the version by one; answers the version
/// stored. Every send names its baseVersion (the version its edit started from) and is refused with "Document changed
/// elsewhere" when another text was stored meanwhile, so that the sender merges instead of overwriting it; the same
/// text again (a retry whose answer was lost) is taken without raising the version, and so is a send named by the
/// sendId of the sender's last stored send (its answer lost, others' texts stored since): it is answered with the
/// version it was stored at, so that the sender merges from its own text. A send without a baseVersion is refused
/// before this runs: taken as it came, it would overwrite a collaborator's text unseen.
QJsonValue updateSharedContent(CallContext &context, const QJsonObject &args)
{
    const QString documentId = args.value(QLatin1String("documentId")).toString();
    const QString content = args.value(QLatin1String("content")).toString();
    const std::optional<QString> sendId =
        Args::optionalText(updateContentName, args, QStringLiteral("sendId"), Args::shortText);
    // A send that landed is answered as such even after the sender lost the right to write: its answer was lost,
    // and the sender must not keep apart a text the document holds.
    // One digest of the text, for the send's record: none without a send id.
    const QString digest = sendId ? contentHash(content) : QString();
    // Returns before the role, size, quota and version checks. The version may be older than the
    // current one: a send stored at 5 is still answered with 5 after others have raised the
    // document to 7.
    if (const std::optional<double> landed = storedSendVersion(context, documentId, sendId, digest))
        return *landed;
    requireRole(context, documentId, DocumentRole::write, editRefused);
    // The limit counts UTF-8 bytes, not characters: three million euro signs take 9,000,000 bytes
    // and exceed the 8,388,608 allowed.
    if (content.toUtf8().size() > maxContentBytes)
        throw BackendError(QStringLiteral("The document is too long."));
    const std::optional<QString> title =
        Args::optionalText(updateContentName, args, QStringLiteral("title"), Args::longText);
    const double baseVersion = Args::wholeNumber(updateContentName, args, QStringLiteral("baseVersion"), 0, maxVersion);
    // Without a title in the call this is NULL, and COALESCE in both UPDATE statements then keeps
    // the stored title.
    const QVariant newTitle = title ? QVariant(*title) : QVariant();

    // The database compares the texts, so the stored content need not be loaded just to test for
    // equality. The new content is bound first because its placeholder stands before the one of
    // the id.
    QSqlQuery stored = context.db.exec(
        QStringLiteral("SELECT version, content = ?, userId, byteSize, title FROM documents WHERE swiftDataId = ?"),
        {content, documentId});
    if (!stored.next())
        throw BackendError(editRefused);
    const double storedVersion = stored.value(0).toDouble();
    // With version 5 stored, a different text based on version 4 is refused, while a text equal to
    // the stored one passes on any baseVersion, since it overwrites nothing.
    const bool sameText = stored.value(1).toBool();
    // A text made on an older version is merged by its sender first: the quota counts the merged text.
    if (!sameText && baseVersion != storedVersion)
        throw BackendError(QStringLiteral("Document changed elsewhere"));
    // Counts the title that will be in force after the call: the one sent, else the stored one. A
    // stored title "Plan" with 1,000 bytes of content gives 1,004. The quota check gets the
    // document owner's id, not the sender's, together with the byteSize recorded so far, and runs
    // before either UPDATE.
    const qint64 bytes = title.value_or(stored.value(4).toString()).toUtf8().size() + content.toUtf8().size();
    checkDocumentQuota(context, stored.value(2).toString(), stored.value(3).toLongLong(), bytes);
    // Only the title can change here. The version and updatedAt stay, so other clients'
    // baseVersion remains valid, and no row is written to shared_sends. The version answered is
    // the stored one, which may be higher than the baseVersion sent.
    if (sameText) {
        context.db.exec(QStringLiteral("UPDATE documents SET title = COALESCE(?, title) WHERE swiftDataId = ?"),
                        {newTitle, documentId});
        return storedVersion;
    }
    context.db.exec(QStringLiteral("UPDATE documents SET content = ?, title = COALESCE(?, title), "
                                   "version = version + 1, updatedAt = ? WHERE swiftDataId = ?"),
                    {content, newTitle, nowMs(), documentId});
    // Reads back the version the UPDATE produced, so the answer and the record of the send below
    // carry the number the row really holds.
    const double version =
        context.db.scalar(QStringLiteral("SELECT version FROM documents WHERE swiftDataId = ?"), {documentId})
            .toDouble();
    // The primary key is document and user, so REPLACE overwrites this sender's previous send and
    // the table does not grow with each edit. It comes after the UPDATE because it records the
    // version that send was stored at.
    if (sendId)
        context.db.exec(QStringLiteral("INSERT OR REPLACE INTO shared_sends (documentId, userId, sendId, version, "
                                       "digest) VALUES (?, ?, ?, ?, ?)"),
                        {documentId, context.identity.subject, *sendId, version, digest});
    return version;
}

// The tables in writes are declared by hand. A handler that starts changing another table needs
// its list at the registration extended too.
void addMutation(FunctionRegistry &registry, const QString &name, QList<ArgSpec> args, SyncHandler handler,
                 const QStringList &writes)
{
    registry.add({.name = name,
                  .kind = FunctionKind::mutation,
                  .args = std::move(args),
                  .handler = std::move(handler),
                  .writes = writes});
}

// Like addMutation(), but registers a query and fills reads. That list has to include tables used
// indirectly, such as collaborators for the role check.
void addQuery(FunctionRegistry &registry, const QString &name, QList<ArgSpec> args, SyncHandler handler,
              const QStringList &reads)
{
    registry.add({.name = name,
                  .kind = FunctionKind::query,
                  .args = std::move(args),
                  .handler = std::move(handler),
                  .reads = reads});
}
} // namespace

// Registers the handlers above under their public names, then the two migrations for shared_sends.
// The names and argument keys are what clients send, and the keys must match those the handlers
// read from args.
void registerSharingFunctions(FunctionRegistry &registry)
{
    const ArgSpec documentId = textArg(QStringLiteral("documentId"));
    const ArgSpec collaboratorUserId = textArg(QStringLiteral("collaboratorUserId"));
    const ArgSpec permission = textArg(QStringLiteral("permission"));
    // The sharing mutations change only this table, even where they read documents or users to
    // decide.
    const QStringList sharing{Table::collaborators};
    const QStringList documentsAndSharing{Table::documents, Table::collaborators};
    // For queries that also show a person's name or address, which come from users; a changed name
    // alters their answers.
    const QStringList withNames{Table::documents, Table::collaborators, Table::users};

    addMutation(registry, QStringLiteral("sharing:inviteCollaborator"),
                {documentId, textArg(QStringLiteral("email")), permission}, inviteCollaborator, sharing);
    addMutation(registry, QStringLiteral("sharing:acceptInvitation"), {documentId}, acceptInvitation, sharing);
    addMutation(registry, QStringLiteral("sharing:declineInvitation"), {documentId}, declineInvitation, sharing);
    addMutation(registry, QStringLiteral("sharing:updateCollaboratorPermission"),
                {documentId, collaboratorUserId, permission}, updateCollaboratorPermission, sharing);
    addMutation(registry, QStringLiteral("sharing:removeCollaborator"), {documentId, collaboratorUserId},
                removeCollaborator, sharing);
    addMutation(registry, QStringLiteral("sharing:leaveDocument"), {documentId}, leaveDocument, sharing);
    addMutation(registry, QStringLiteral("sharing:stopSharing"), {documentId}, stopSharing, sharing);
    addQuery(registry, QStringLiteral("sharing:getSharedByMe"), {}, getSharedByMe, documentsAndSharing);
    addQuery(registry, QStringLiteral("sharing:getSharedWithMe"), {}, getSharedWithMe, withNames);
    addQuery(registry, QStringLiteral("sharing:getPendingInvitations"), {}, getPendingInvitations, withNames);
    addQuery(registry, QStringLiteral("sharing:getCollaborators"), {documentId}, getCollaborators, withNames);

    addQuery(registry, QStringLiteral("documents:getSharedDocument"), {documentId}, getSharedDocument,
             documentsAndSharing);
    addQuery(registry, QStringLiteral("documents:getDocumentContent"), {documentId}, getDocumentContent,
             documentsAndSharing);
    // title and sendId carry true as their third field, marking them optional, and the handler
    // reads them through Args::optionalText(). baseVersion has no such mark, so it is required.
    addMutation(registry, updateContentName,
                {documentId,
                 textArg(QStringLiteral("content")),
                 {QStringLiteral("title"), ArgType::string, true},
                 {QStringLiteral("baseVersion"), ArgType::number},
                 {QStringLiteral("sendId"), ArgType::string, true}},
                updateSharedContent, {Table::documents});
    // Creates the first form of the table; the next migration drops it and builds it again with a
    // digest column. Dropping it loses no document text, only the memory of each user's last send,
    // and a retry from before then falls back to the version check. The trigger is attached to
    // documents, so that table must exist by the time the second migration runs.
    registry.addMigration(SchemaVersion::sharedSends,
                          {QStringLiteral("CREATE TABLE IF NOT EXISTS shared_sends (documentId TEXT NOT NULL, "
                                          "userId TEXT NOT NULL, sendId TEXT NOT NULL, version REAL NOT NULL, "
                                          "PRIMARY KEY (documentId, userId))")});
    // Sends stored before their texts' digests were kept are answered by no id; a document's sends go with it.
    registry.addMigration(
        SchemaVersion::sharedSendDigests,
        {QStringLiteral("DROP TABLE IF EXISTS shared_sends"),
         QStringLiteral("CREATE TABLE shared_sends (documentId TEXT NOT NULL, userId TEXT NOT NULL, sendId TEXT NOT "
                        "NULL, version REAL NOT NULL, digest TEXT NOT NULL, PRIMARY KEY (documentId, userId))"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS shared_sends_of_deleted_documents AFTER DELETE ON documents "
                        "BEGIN DELETE FROM shared_sends WHERE documentId = old.swiftDataId; END")});
}
