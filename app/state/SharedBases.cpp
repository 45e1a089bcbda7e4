/*
 * Keeps bases as one JSON file for each owner and document, and offers each change in two forms.
 * keep and forget work on the calling thread; keepLater and forgetLater queue the same calls on a
 * pool with a single thread. find and has look at the disk and not at the queue, so a queued
 * change shows in them only once it has run, which finishWrites waits for. A direct keep or forget
 * takes no place in the queue either, so its order against queued ones is not fixed.
 */
#include "app/state/SharedBases.h"

#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

namespace {
const QString suffix = QStringLiteral(".base");

QString folderOf(const QUuid &owner)
{
    return QDir(QDir(Paths::dataDir()).filePath(QStringLiteral("SharedBases"))).filePath(Uuid::text(owner));
}

/// The file of a document; none for a text that is no document id, so that no id can steer the path.
std::optional<QString> pathOf(const QUuid &owner, const QString &documentId)
{
    const std::optional<QUuid> id = Uuid::parse(documentId);
    if (!id)
        return std::nullopt;
    return QDir(folderOf(owner)).filePath(Uuid::text(*id) + suffix);
}

std::optional<SharedBases::Base> read(const QString &path)
{
    // Only the last suffix is cut off, so "<id>.base" gives the id; a name that is no id is turned
    // away before the file is read.
    const std::optional<QUuid> id = Uuid::parse(QFileInfo(path).completeBaseName());
    const std::optional<QByteArray> bytes = id ? DurableFile::readWhole(path) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(*bytes).object();
    const QJsonValue version = kept.value(QLatin1String("version"));
    const QJsonValue text = kept.value(QLatin1String("text"));
    // Both types are checked because the conversions below would turn a missing version into 0 and
    // a missing text into an empty one. An empty text that is really there passes.
    if (!version.isDouble() || !text.isString())
        return std::nullopt;
    return SharedBases::Base{Uuid::text(*id), text.toString(), qint64(version.toDouble()),
                             kept.value(QLatin1String("sendId")).toString(),
                             kept.value(QLatin1String("sentText")).toString()};
}

QByteArray bytesOf(const SharedBases::Base &base)
{
    // JSON numbers travel as doubles, which hold whole versions exactly up to 2^53.
    QJsonObject kept{{QStringLiteral("version"), double(base.version)}, {QStringLiteral("text"), base.text}};
    // A sent text without a send id is not written; read then gives both back empty, which means
    // no send.
    if (!base.sendId.isEmpty()) {
        kept.insert(QStringLiteral("sendId"), base.sendId);
        kept.insert(QStringLiteral("sentText"), base.sentText);
    }
    return QJsonDocument(kept).toJson(QJsonDocument::Compact);
}

/// One thread, so that the writes land in the order they were asked for.
QThreadPool &writer()
{
    // Made once on first use and never deleted, so nothing waits for queued writes at exit unless
    // finishWrites is called. The expiry of -1 keeps the thread alive between writes.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}
} // namespace

void SharedBases::keepLater(const QUuid &owner, const Base &base)
{
    // The owner and base are captured by value, since the caller's may be gone when the write
    // runs. The result of keep does not reach the caller.
    writer().start([owner, base] { keep(owner, base); });
}

void SharedBases::forgetLater(const QUuid &owner, const QString &documentId)
{
    writer().start([owner, documentId] { forget(owner, documentId); });
}

void SharedBases::finishWrites()
{
    writer().waitForDone();
}

bool SharedBases::keep(const QUuid &owner, const Base &base)
{
    const std::optional<QString> path = pathOf(owner, base.documentId);
    if (!path || !Paths::makePrivateFolder(folderOf(owner)))
        return false;
    return DurableFile::writeOrLog(*path, bytesOf(base), DurableFile::Access::ownerOnly);
}

void SharedBases::forget(const QUuid &owner, const QString &documentId)
{
    if (const std::optional<QString> path = pathOf(owner, documentId))
        QFile::remove(*path);
}

QList<SharedBases::Base> SharedBases::find(const QUuid &owner)
{
    QList<Base> found;
    const QDir folder(folderOf(owner));
    for (const QString &name : folder.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name)) {
        if (const std::optional<Base> base = read(folder.filePath(name)))
            found.append(*base);
    }
    return found;
}

bool SharedBases::has(const QUuid &owner, const QString &documentId)
{
    const std::optional<QString> path = pathOf(owner, documentId);
    // Only the file's presence counts: a damaged file that find leaves out still gives true.
    return path && QFile::exists(*path);
}
