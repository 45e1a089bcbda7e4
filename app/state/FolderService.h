#pragma once

#include "Models/Folder.h"
#include "Models/FolderColor.h"
#include "app/backend/FolderResponse.h"
#include "platform/store/ModelContext.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class ConvexService;
class Document;
class SyncManager;

/// The signed-in user's folder tree: the folders loaded from the local store and the operations that
/// create, rename, recolour and delete them. Every change is made in the store first, saved and loaded
/// again; the backend copy follows in a task nobody waits for. A folder whose cloudVersion is below its
/// localVersion has changes the backend has not confirmed: a failed upload leaves it so, silently, until
/// uploadUnsentFolders() sends it again.
///
/// The tree is read defensively, since the backend's parent links may be broken: a folder whose parent
/// is not loaded shows at the top level, and a loop of parent links is cut at one of its folders, which
/// then shows at the top level too. Every walk of the tree also stops at a folder it has already seen.
class FolderService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_PROPERTY(QList<Folder *> folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(ModelContext *modelContext READ modelContext WRITE setModelContext NOTIFY modelContextChanged)
    Q_PROPERTY(ConvexService *convexService READ convexService WRITE setConvexService NOTIFY convexServiceChanged)
    Q_PROPERTY(QUuid currentUserId READ currentUserId WRITE setCurrentUserId NOTIFY currentUserIdChanged)

public:
    /// How long syncFromCloud() waits for the backend's folder list.
    static constexpr std::chrono::milliseconds defaultSyncTimeout{10'000};

    /// An empty service without store, backend or user; syncTimeout bounds the backend read.
    explicit FolderService(std::chrono::milliseconds syncTimeout = defaultSyncTimeout, QObject *parent = nullptr);

    /// The current user's folders without a deletion mark, by ascending sortOrder.
    QList<Folder *> folders() const { return m_folders; }
    /// Replaces the list (the application state empties it at sign-out).
    void setFolders(const QList<Folder *> &folders);
    /// The main context of the local store; none: nothing is stored.
    ModelContext *modelContext() const { return m_modelContext; }
    /// Sets the store context (owned by the application state).
    void setModelContext(ModelContext *context);
    /// The backend gateway; none: backend calls are skipped.
    ConvexService *convexService() const { return m_convexService; }
    /// Sets the backend gateway (owned by the application state).
    void setConvexService(ConvexService *service);
    /// The signed-in user's derived id; null when nobody is signed in.
    QUuid currentUserId() const { return m_currentUserId; }
    /// Sets the signed-in user's derived id (null: signed out).
    void setCurrentUserId(const QUuid &userId);
    /// Uploads the documents that a folder deletion moves; none: they wait for their next save.
    void setSyncManager(SyncManager *syncManager);

    /// Takes the signed-in user's id text and loads that user's folders.
    void configure(const QString &userId);
    /// Loads the current user's folders without a deletion mark from the store.
    void loadFolders();

    /// The folders shown at the top level, by ascending sortOrder (stable).
    QList<Folder *> rootFolders() const;
    /// The folders shown under the folder, by ascending sortOrder (stable).
    QList<Folder *> children(const QUuid &folderId) const;
    /// One more than the largest sortOrder among the siblings under the parent (null: top level), 0 when
    /// there are none; stays at the largest value instead of overflowing.
    qint64 nextSortOrder(const QUuid &parentId) const;

    /// Creates, saves and uploads a folder under the parent (null: top level); none without store or user.
    Folder *createFolder(const QString &name, FolderColor color, const QUuid &parentId = {});
    /// Sets the given name and colour, marks the folder changed, saves and uploads it.
    void updateFolder(Folder *folder, const std::optional<QString> &name, std::optional<FolderColor> color);
    /// Moves the documents of the folder and its subtree to its parent, deletes the subtree locally and in
    /// the backend, and uploads the moved documents.
    void deleteFolder(Folder *folder);
    /// Deletes the folders below folderId (backend too), moving their documents to destination (null: top
    /// level); saves nothing. Returns the moved documents.
    QList<Document *> deleteSubfolders(const QUuid &folderId, const QUuid &destination);
    /// Points the current user's documents in folder `from` at `to` (null: top level) and marks them
    /// changed; saves and uploads nothing. Returns the moved documents.
    QList<Document *> moveDocuments(const QUuid &from, const QUuid &to);

    /// The folder's path in the tree as documents carry it ("/School/English"): the names from the top level down,
    /// each after a slash; "/" for the top level (a null id) and for a folder that is not loaded.
    QString folderPath(const QUuid &folderId) const;

    /// How many of the documents are in the folder or below it.
    qsizetype documentCount(const QUuid &folderId, const QList<Document *> &documents) const;
    /// The documents whose folderId equals the id (null: those without a folder), in list order.
    QList<Document *> documents(const QUuid &folderId, const QList<Document *> &documents) const;

    /// Reads the backend's folder list once within the time limit and merges it; never fails.
    QCoro::Task<void> syncFromCloud();
    /// Merges the backend's entries into the context under the user, then saves and reloads. A listed
    /// folder is inserted, or overwritten and marked confirmed unless it has unsent changes; an entry the
    /// backend marks deleted removes the folder unless it or one of the user's documents in it has unsent
    /// changes, and is never inserted. Ids that do not read as UUIDs are skipped.
    void mergeCloudFolders(const QList<FolderResponse> &entries, ModelContext *context, const QUuid &userId);
    /// Starts the upload of every folder of the current user with unsent changes; nothing without user,
    /// store or backend.
    void uploadUnsentFolders();

Q_SIGNALS:
    void foldersChanged();
    void modelContextChanged();
    void convexServiceChanged();
    void currentUserIdChanged();

private:
    /// The folders below folderId, depth first with siblings by sortOrder, each once.
    QList<Folder *> descendants(const QUuid &folderId) const;
    bool isLoaded(const QUuid &folderId) const;
    void saveContext(ModelContext *context);
    void startUpload(Folder *folder);
    void startDeletion(const QUuid &folderId);
    void startDocumentUploads(const QList<Document *> &documents);

    QList<Folder *> m_folders;
    /// Ids of the loaded folders shown at the top level: no parent, a parent not loaded, or the cut of a loop.
    QSet<QUuid> m_topLevelIds;
    ModelContext *m_modelContext = nullptr;
    ConvexService *m_convexService = nullptr;
    QUuid m_currentUserId;
    QPointer<SyncManager> m_syncManager;
    std::chrono::milliseconds m_syncTimeout;
};
