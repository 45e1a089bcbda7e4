/*
 * Stores links between an owner's shared documents and their copies, one small JSON file a link,
 * and holds nothing in memory. keep, find and forget reach the file through pathOf, so the same
 * owner and document id lead all three to the same place. Each call works on the disk directly, so
 * find sees what the last keep left there. Comparing a digest with a copy's present text is left
 * to the caller.
 */
#include "app/state/RefusedSharedCopies.h"

#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString suffix = QStringLiteral(".copy");

QString folderOf(const QUuid &owner)
{
    return QDir(QDir(Paths::dataDir()).filePath(QStringLiteral("RefusedSharedCopies"))).filePath(Uuid::text(owner));
}

/// The file of a document; none for a text that is no document id, so that no id can steer the path.
std::optional<QString> pathOf(const QUuid &owner, const QString &documentId)
{
    const std::optional<QUuid> id = Uuid::parse(documentId);
    if (!id)
        return std::nullopt;
    return QDir(folderOf(owner)).filePath(Uuid::text(*id) + suffix);
}
} // namespace

QByteArray RefusedSharedCopies::digestOf(const QString &text)
{
    // The hash is taken over the UTF-8 bytes and spelled as 64 hex characters, plain ASCII, so it
    // passes through the JSON string and Latin-1 in keep and find unchanged.
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool RefusedSharedCopies::keep(const QUuid &owner, const QString &documentId, const Link &link)
{
    const std::optional<QString> path = pathOf(owner, documentId);
    // The order matters: a text that is no document id ends here before a folder is made for it.
    if (!path || !Paths::makePrivateFolder(folderOf(owner)))
        return false;
    const QJsonObject kept{{QStringLiteral("copy"), Uuid::text(link.copy)},
                           {QStringLiteral("digest"), QString::fromLatin1(link.digest)}};
    return DurableFile::writeOrLog(*path, QJsonDocument(kept).toJson(QJsonDocument::Compact),
                                   DurableFile::Access::ownerOnly);
}

std::optional<RefusedSharedCopies::Link> RefusedSharedCopies::find(const QUuid &owner, const QString &documentId)
{
    const std::optional<QString> path = pathOf(owner, documentId);
    const std::optional<QByteArray> bytes = path ? DurableFile::readWhole(*path) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    // Damaged JSON gives an empty object here, so the digest comes out empty and the check below
    // answers none.
    const QJsonObject kept = QJsonDocument::fromJson(*bytes).object();
    const std::optional<QUuid> copy = Uuid::parse(kept.value(QLatin1String("copy")).toString());
    const QString digest = kept.value(QLatin1String("digest")).toString();
    if (!copy || digest.isEmpty())
        return std::nullopt;
    return Link{*copy, digest.toLatin1()};
}

void RefusedSharedCopies::forget(const QUuid &owner, const QString &documentId)
{
    if (const std::optional<QString> path = pathOf(owner, documentId))
        QFile::remove(*path);
}

void RefusedSharedCopies::forgetStale(const QUuid &owner, const std::function<bool(const QUuid &copy)> &exists)
{
    const QDir folder(folderOf(owner));
    // The names are listed before the loop starts, so removing files inside it does not disturb
    // it. A missing folder gives no names.
    for (const QString &name : folder.entryList({QStringLiteral("*") + suffix}, QDir::Files)) {
        const QString documentId = name.chopped(suffix.size());
        const std::optional<Link> link = find(owner, documentId);
        // A link that cannot be read stays: without its copy's id there is nothing to ask the test
        // about.
        if (link && !exists(link->copy))
            forget(owner, documentId);
    }
}
