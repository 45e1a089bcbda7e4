/*
 * Works out a user's role on a document from the database, ownership first and then accepted
 * collaborations, and checks a planned write against its owner's storage quotas. Nothing is cached
 * here, so each call queries again.
 */
#include "server/modules/DocumentAccess.h"

#include "server/BackendCore.h"
#include "server/FunctionRegistry.h"
#include "server/ServerDatabase.h"
#include "server/UserQuotas.h"
#include "server/modules/Tables.h"

#include <QCryptographicHash>

DocumentRole documentRole(ServerDatabase &db, const QString &documentId, const QString &userId)
{
    const QVariant owner =
        db.scalar(QStringLiteral("SELECT userId FROM documents WHERE swiftDataId = ?"), {documentId});
    // Stops before the collaborators query, so a collaborator row left without its document grants
    // nothing.
    if (!owner.isValid())
        return DocumentRole::none;
    if (owner.toString() == userId)
        return DocumentRole::owner;
    const QVariant permission = db.scalar(QStringLiteral("SELECT permission FROM collaborators WHERE documentId = ? "
                                                         "AND userId = ? AND status = 'accepted'"),
                                          {documentId, userId});
    // With no accepted row the text is empty, which matches no role and so ends as none.
    return roleOfPermission(permission.toString()).value_or(DocumentRole::none);
}

std::optional<DocumentRole> roleOfPermission(const QString &permission)
{
    if (permission == QLatin1String("read"))
        return DocumentRole::read;
    if (permission == QLatin1String("write"))
        return DocumentRole::write;
    if (permission == QLatin1String("manage"))
        return DocumentRole::manage;
    return std::nullopt;
}

QString contentHash(const QString &content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void checkDocumentQuota(CallContext &context, const QString &ownerId, std::optional<qint64> stored, qint64 bytes)
{
    const StoredAmount before = storedAmount(context.db, Table::documents, ownerId);
    // Must be computed before the write is stored, or it counts twice. With 2 documents of 1000
    // bytes, rewriting one from 300 to 500 gives 2 and 1200; a new one of 500 gives 3 and 1500.
    const StoredAmount after{before.count + (stored ? 0 : 1), before.bytes - stored.value_or(0) + bytes};
    const UserQuotas &quotas = context.core.userQuotas();
    checkStorageLimit(QStringLiteral("documents"), before, after, {quotas.documents, quotas.documentBytes});
}
