#include "app/state/FolderService.h"

#include "Models/Document.h"
#include "app/backend/ConvexFolders.h"
#include "app/backend/WithTimeout.h"
#include "platform/Uuid.h"
#include "platform/store/StoreError.h"

#include <QHash>

#include <exception>
#include <functional>

// The backend's folder list merged into the local store. The backend is the authority for the folders
// it lists, except over local changes it has not confirmed yet: those would be lost if the backend's older
// values overwrote them, and they go up with the folder's next upload. Nothing is uploaded here.

namespace {

/// The local id of a backend entry; none when its id is missing or no UUID.
std::optional<QUuid> localId(const FolderResponse &entry)
{
    return entry.swiftDataId ? Uuid::parse(*entry.swiftDataId) : std::nullopt;
}

bool hasUnsentChanges(const Folder &folder)
{
    return folder.cloudVersion() < folder.localVersion();
}

/// Whether the folder, or one of the user's documents in it, has changes the backend has not confirmed.
/// Such a folder outlives its deletion in the backend; an unreadable store keeps it too.
bool holdsUnsentChanges(const Folder &folder, ModelContext &context, const QUuid &userId)
{
    if (hasUnsentChanges(folder))
        return true;
    FetchDescriptor<Document> unsent;
    unsent.where(QStringLiteral("userId"), userId).where(QStringLiteral("folderId"), folder.id());
    unsent.predicate = [](const Document &document) { return document.cloudVersion() < document.localVersion(); };
    unsent.limit = 1;
    try {
        return !context.fetch(unsent).isEmpty();
    } catch (const StoreError &) {
        return true;
    }
}

/// The entry's parent; null (top level) when it has none or the text is no UUID.
QUuid parentOf(const FolderResponse &entry)
{
    return entry.parentFolderId ? Uuid::parse(*entry.parentFolderId).value_or(QUuid()) : QUuid();
}

/// Takes the entry's values; the folder now holds what the backend holds.
void overwrite(Folder &folder, const FolderResponse &entry)
{
    folder.setName(entry.name);
    folder.setColorRaw(entry.color);
    folder.setParentFolderId(parentOf(entry));
    folder.setSortOrder(entry.sortOrder);
    folder.setCloudVersion(folder.localVersion());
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
    std::function<QCoro::Task<QList<FolderResponse>>()> read = [service] {
        return ConvexFolders::getFolders(*service);
    };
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
        const std::optional<QUuid> id = localId(entry);
        if (!id)
            continue;
        Folder *folder = known.value(*id);
        if (entry.deletedAt) {
            // Its subfolders and documents stay: each deleted subfolder has an entry of its own, and the
            // document merge brings each document's new folder.
            if (folder && !holdsUnsentChanges(*folder, *context, userId)) {
                context->remove(folder);
                known.remove(*id);
            }
            continue;
        }
        if (!folder) {
            folder = received(*id, userId, entry);
            context->insert(folder);
            known.insert(*id, folder); // a second entry with this id updates this folder: the last one wins
        } else if (!hasUnsentChanges(*folder)) {
            overwrite(*folder, entry);
        }
    }
    saveContext(context);
    loadFolders();
}
