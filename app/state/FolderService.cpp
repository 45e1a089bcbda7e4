#include "app/state/FolderService.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/GatewayPointer.h"
#include "app/state/DocumentBody.h"
#include "app/state/SyncManager.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/StoreError.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

/// The loaded folders shown at the top level: those without a parent, those whose parent is not loaded,
/// and, for every loop of parent links, the folder at which a walk up the links first came back to itself.
QSet<QUuid> topLevelIds(const QList<Folder *> &folders)
{
    QHash<QUuid, QUuid> parentOf;
    for (const Folder *folder : folders)
        parentOf.insert(folder->id(), folder->parentFolderId());
    QSet<QUuid> topLevel;
    for (const Folder *folder : folders) {
        if (!parentOf.contains(folder->parentFolderId()))
            topLevel.insert(folder->id());
    }
    QSet<QUuid> reachesTop = topLevel;
    for (const Folder *folder : folders) {
        QList<QUuid> walked;
        QUuid current = folder->id();
        while (!reachesTop.contains(current) && !walked.contains(current)) {
            walked.append(current);
            current = parentOf.value(current);
        }
        if (!reachesTop.contains(current))
            topLevel.insert(current);
        for (const QUuid &id : std::as_const(walked))
            reachesTop.insert(id);
    }
    return topLevel;
}

QList<Folder *> bySortOrder(QList<Folder *> folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder *a, const Folder *b) { return a->sortOrder() < b->sortOrder(); });
    return folders;
}

/// A folder's values and localVersion as they stand when its upload starts.
struct FolderUpload
{
    QString id;
    QString name;
    QString color;
    std::optional<QString> parentId;
    qint64 sortOrder = 0;
    qint64 localVersion = 0;
};

FolderUpload uploadOf(const Folder &folder)
{
    const std::optional<QString> parentId =
        folder.parentFolderId().isNull() ? std::nullopt : std::optional<QString>(Uuid::text(folder.parentFolderId()));
    return {Uuid::text(folder.id()), folder.name(), folder.colorRaw(), parentId, folder.sortOrder(),
            folder.localVersion()};
}

QCoro::Task<void> sendFolder(GatewayPointer service, QPointer<Folder> folder, FolderUpload upload)
{
    if (!service)
        co_return;
    try {
        co_await ConvexFolders::upsertFolder(*service, upload.id, upload.name, upload.color, upload.parentId,
                                             upload.sortOrder);
    } catch (const std::exception &) {
        co_return; // Dropped: the folder stays unsent and goes up with uploadUnsentFolders().
    }
    // Only the version sent is confirmed: a change made meanwhile stays unsent. Two uploads of one folder
    // may finish in either order, so a confirmation never goes back.
    if (folder && folder->cloudVersion() < upload.localVersion)
        folder->setCloudVersion(upload.localVersion);
}

QCoro::Task<void> sendDeletion(GatewayPointer service, QString id)
{
    if (!service)
        co_return;
    try {
        co_await ConvexFolders::deleteFolder(*service, id);
    } catch (const std::exception &) {
        // Dropped: a failed deletion is not repeated.
    }
}

} // namespace

FolderService::FolderService(std::chrono::milliseconds syncTimeout, QObject *parent)
    : QObject(parent), m_syncTimeout(syncTimeout)
{
}

void FolderService::setFolders(const QList<Folder *> &folders)
{
    m_topLevelIds = topLevelIds(folders); // parent links may have changed even when the list has not
    if (folders == m_folders)
        return;
    m_folders = folders;
    Q_EMIT foldersChanged();
}

void FolderService::setModelContext(ModelContext *context)
{
    if (context == m_modelContext)
        return;
    m_modelContext = context;
    Q_EMIT modelContextChanged();
}

void FolderService::setConvexService(ConvexService *service)
{
    if (service == m_convexService)
        return;
    m_convexService = service;
    Q_EMIT convexServiceChanged();
}

void FolderService::setCurrentUserId(const QUuid &userId)
{
    if (userId == m_currentUserId)
        return;
    m_currentUserId = userId;
    Q_EMIT currentUserIdChanged();
}

void FolderService::setSyncManager(SyncManager *syncManager)
{
    m_syncManager = syncManager;
}

void FolderService::configure(const QString &userId)
{
    setCurrentUserId(deterministicUUID(userId));
    loadFolders();
}

void FolderService::loadFolders()
{
    if (!m_modelContext || m_currentUserId.isNull()) {
        setFolders({});
        return;
    }
    FetchDescriptor<Folder> mine;
    mine.where(QStringLiteral("userId"), m_currentUserId);
    mine.predicate = [](const Folder &folder) { return !folder.deletedAt().isValid(); };
    mine.sortedBefore = [](const Folder &a, const Folder &b) { return a.sortOrder() < b.sortOrder(); };
    try {
        setFolders(m_modelContext->fetch(mine));
    } catch (const StoreError &) {
        setFolders({});
    }
}

QList<Folder *> FolderService::rootFolders() const
{
    QList<Folder *> roots;
    for (Folder *folder : m_folders) {
        if (m_topLevelIds.contains(folder->id()))
            roots.append(folder);
    }
    return bySortOrder(roots);
}

QList<Folder *> FolderService::children(const QUuid &folderId) const
{
    QList<Folder *> found;
    for (Folder *folder : m_folders) {
        if (folder->parentFolderId() == folderId && !m_topLevelIds.contains(folder->id()))
            found.append(folder);
    }
    return bySortOrder(found);
}

qint64 FolderService::nextSortOrder(const QUuid &parentId) const
{
    const QList<Folder *> siblings = parentId.isNull() ? rootFolders() : children(parentId);
    if (siblings.isEmpty())
        return 0;
    const qint64 largest =
        (*std::max_element(siblings.begin(), siblings.end(), [](const Folder *a, const Folder *b) {
            return a->sortOrder() < b->sortOrder();
        }))->sortOrder();
    return largest == std::numeric_limits<qint64>::max() ? largest : largest + 1;
}

Folder *FolderService::createFolder(const QString &name, FolderColor color, const QUuid &parentId)
{
    if (!m_modelContext || m_currentUserId.isNull())
        return nullptr;
    auto *folder = new Folder(Uuid::random(), m_currentUserId, name, color, parentId, nextSortOrder(parentId));
    m_modelContext->insert(folder);
    saveContext(m_modelContext);
    loadFolders();
    startUpload(folder);
    return folder;
}

void FolderService::updateFolder(Folder *folder, const std::optional<QString> &name, std::optional<FolderColor> color)
{
    if (!folder)
        return;
    if (name)
        folder->setName(*name);
    if (color)
        folder->setColorRaw(rawValue(*color));
    folder->setUpdatedAt(Clock::current().now());
    folder->setLocalVersion(folder->localVersion() + 1);
    if (m_modelContext)
        saveContext(m_modelContext);
    loadFolders();
    startUpload(folder);
}

void FolderService::deleteFolder(Folder *folder)
{
    if (!folder || !m_modelContext || m_currentUserId.isNull())
        return;
    const QUuid folderId = folder->id();
    QUuid destination = folder->parentFolderId();
    // Documents must land in a folder that stays and is shown: not one of the deleted ones (a loop of
    // parent links), not one that is not loaded (the folder showed at the top level).
    const QList<Folder *> below = descendants(folderId);
    const bool destinationDeleted =
        destination == folderId ||
        std::any_of(below.begin(), below.end(), [&](const Folder *f) { return f->id() == destination; });
    if (destinationDeleted || !isLoaded(destination))
        destination = QUuid();

    QList<Document *> moved = moveDocuments(folderId, destination);
    moved += deleteSubfolders(folderId, destination);
    m_modelContext->remove(folder);
    saveContext(m_modelContext);
    loadFolders();
    startDeletion(folderId);
    // Uploaded at once: otherwise the backend keeps them in the deleted folder and hands them back so.
    startDocumentUploads(moved);
    if (!moved.isEmpty())
        saveContext(m_modelContext); // what each upload sent is kept with its document
}

QList<Document *> FolderService::deleteSubfolders(const QUuid &folderId, const QUuid &destination)
{
    if (!m_modelContext)
        return {};
    QList<Document *> moved;
    for (Folder *child : descendants(folderId)) {
        moved += moveDocuments(child->id(), destination);
        m_modelContext->remove(child);
        startDeletion(child->id());
    }
    return moved;
}

QList<Document *> FolderService::moveDocuments(const QUuid &from, const QUuid &to)
{
    if (!m_modelContext || m_currentUserId.isNull())
        return {};
    FetchDescriptor<Document> inFolder;
    inFolder.where(QStringLiteral("userId"), m_currentUserId).where(QStringLiteral("folderId"), from);
    QList<Document *> found;
    try {
        found = m_modelContext->fetch(inFolder);
    } catch (const StoreError &) {
        return {};
    }
    const QString path = folderPath(to);
    for (Document *document : std::as_const(found)) {
        document->setFolderId(to);
        document->setFolderPath(path);
        document->setUpdatedAt(Clock::current().now());
        document->setLocalVersion(document->localVersion() + 1);
    }
    return found;
}

qsizetype FolderService::documentCount(const QUuid &folderId, const QList<Document *> &documents) const
{
    QSet<QUuid> subtree{folderId};
    for (const Folder *folder : descendants(folderId))
        subtree.insert(folder->id());
    return std::count_if(documents.begin(), documents.end(),
                         [&](const Document *document) { return subtree.contains(document->folderId()); });
}

QList<Document *> FolderService::documents(const QUuid &folderId, const QList<Document *> &documents) const
{
    QList<Document *> found;
    for (Document *document : documents) {
        if (document->folderId() == folderId)
            found.append(document);
    }
    return found;
}

QList<Folder *> FolderService::descendants(const QUuid &folderId) const
{
    QList<Folder *> found;
    QSet<QUuid> seen{folderId};
    QList<Folder *> toVisit = children(folderId);
    std::reverse(toVisit.begin(), toVisit.end());
    while (!toVisit.isEmpty()) {
        Folder *folder = toVisit.takeLast();
        if (seen.contains(folder->id()))
            continue;
        seen.insert(folder->id());
        found.append(folder);
        QList<Folder *> below = children(folder->id());
        std::reverse(below.begin(), below.end());
        toVisit += below;
    }
    return found;
}

QString FolderService::folderPath(const QUuid &folderId) const
{
    QStringList names;
    QSet<QUuid> seen;
    QUuid current = folderId;
    while (!current.isNull() && !seen.contains(current)) {
        seen.insert(current);
        const auto found = std::find_if(m_folders.begin(), m_folders.end(),
                                        [&](const Folder *folder) { return folder->id() == current; });
        if (found == m_folders.end())
            break;
        names.prepend((*found)->name());
        // A folder shown at the top level ends the walk, whatever its parent link says.
        current = m_topLevelIds.contains(current) ? QUuid() : (*found)->parentFolderId();
    }
    return QStringLiteral("/") + names.join(u'/');
}

bool FolderService::isLoaded(const QUuid &folderId) const
{
    return std::any_of(m_folders.begin(), m_folders.end(),
                       [&](const Folder *folder) { return folder->id() == folderId; });
}

void FolderService::saveContext(ModelContext *context)
{
    try {
        context->save();
    } catch (const StoreError &) {
        // Dropped: the changes stay in the context for the next save.
    }
}

void FolderService::startUpload(Folder *folder)
{
    if (m_convexService)
        sendFolder(m_convexService, folder, uploadOf(*folder));
}

void FolderService::uploadUnsentFolders()
{
    if (!m_modelContext || !m_convexService || m_currentUserId.isNull())
        return;
    FetchDescriptor<Folder> unsent;
    unsent.where(QStringLiteral("userId"), m_currentUserId);
    // A folder marked deleted is not sent: the upload would bring it back in the backend.
    unsent.predicate = [](const Folder &folder) {
        return !folder.deletedAt().isValid() && folder.cloudVersion() < folder.localVersion();
    };
    try {
        for (Folder *folder : m_modelContext->fetch(unsent))
            startUpload(folder);
    } catch (const StoreError &) {
        // Dropped: the folders stay unsent for the next call.
    }
}

void FolderService::startDeletion(const QUuid &folderId)
{
    if (m_convexService)
        sendDeletion(m_convexService, Uuid::text(folderId));
}

void FolderService::startDocumentUploads(const QList<Document *> &documents)
{
    if (!m_syncManager)
        return;
    for (Document *document : documents) {
        // A body that cannot be read is not sent as empty text; the document goes up with its next save.
        if (const std::optional<QString> body = readDocumentBody(*document))
            m_syncManager->syncNow(document, *body);
    }
}
