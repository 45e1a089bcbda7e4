#include "app/state/FolderService.h"

#include "app/backend/WithTimeout.h"
#include "platform/Uuid.h"
#include "platform/store/StoreError.h"

#include <QHash>

#include <exception>
#include <functional>

// The backend's folder list merged into the local store: the backend is the authority for the folders
// it lists; nothing is compared, nothing is deleted locally, nothing is uploaded.

namespace {

/// The local id of a backend entry; none for an entry the backend marks deleted or whose id is no UUID.
std::optional<QUuid> mergeableId(const FolderResponse &entry)
{
    if (entry.deletedAt || !entry.swiftDataId)
        return std::nullopt;
    return Uuid::parse(*entry.swiftDataId);
}

/// The entry's parent; null (top level) when it has none or the text is no UUID.
QUuid parentOf(const FolderResponse &entry)
{
    return entry.parentFolderId ? Uuid::parse(*entry.parentFolderId).value_or(QUuid()) : QUuid();
}

void overwrite(Folder &folder, const FolderResponse &entry)
{
    folder.setName(entry.name);
    folder.setColorRaw(entry.color);
    folder.setParentFolderId(parentOf(entry));
    folder.setSortOrder(entry.sortOrder);
    folder.setCloudVersion(1);
}

Folder *received(const QUuid &id, const QUuid &userId, const FolderResponse &entry)
{
    const FolderColor color = folderColorFromRawValue(entry.color).value_or(FolderColor::indigo);
    auto *folder = new Folder(id, userId, entry.name, color, parentOf(entry), entry.sortOrder);
    folder->setCloudVersion(1);
    return folder;
}

} // namespace

QCoro::Task<void> FolderService::syncFromCloud()
{
    ConvexService *service = m_convexService;
    const QPointer<ModelContext> context = m_modelContext;
    const QUuid userId = m_currentUserId;
    if (!service || !context || userId.isNull())
        co_return;
    const QPointer<FolderService> self(this);
    std::function<QCoro::Task<QList<FolderResponse>>()> read = [service] { return service->getFolders(); };
    QList<FolderResponse> entries;
    try {
        entries = co_await withTimeout<QList<FolderResponse>>(m_syncTimeout, std::move(read));
    } catch (const std::exception &) {
        co_return; // time limit, sign-in, connection or decoding: the local folders stay as they are
    }
    if (self && context)
        mergeCloudFolders(entries, context, userId);
}

void FolderService::mergeCloudFolders(const QList<FolderResponse> &entries, ModelContext *context, const QUuid &userId)
{
    if (!context)
        return;
    QHash<QUuid, Folder *> known;
    FetchDescriptor<Folder> ofUser;
    ofUser.where(QStringLiteral("userId"), userId);
    try {
        for (Folder *folder : context->fetch(ofUser))
            known.insert(folder->id(), folder);
    } catch (const StoreError &) {
        return;
    }
    for (const FolderResponse &entry : entries) {
        const std::optional<QUuid> id = mergeableId(entry);
        if (!id)
            continue;
        if (Folder *folder = known.value(*id)) {
            overwrite(*folder, entry);
            continue;
        }
        Folder *folder = received(*id, userId, entry);
        context->insert(folder);
        known.insert(*id, folder); // a second entry with this id updates this folder: the last one wins
    }
    saveContext(context);
    loadFolders();
}
