// Keeping both texts when the backend's text moved on under a change that was not uploaded yet: the
// backend's text goes into the document, the local text into a new conflict copy beside it.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexSharing.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/DocumentStorage.h"
#include "app/state/NewBodies.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"

namespace {
QString conflictTitle(const QString &title)
{
    const QString when = Clock::current().now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return QStringLiteral("%1 (conflict %2)").arg(title, when);
}
} // namespace

bool AppState::hasUnsentChanges(const Document &document) const
{
    return document.cloudVersion() < document.localVersion() || m_sync->pendingContent().contains(document.id())
           || m_collaboration->holdsUnsentText(Uuid::text(document.id()));
}

bool AppState::keepConflictCopy(const Document &document, const QString &text)
{
    Document *copy = keepCopy(document, text, conflictTitle(document.title()));
    if (!copy)
        return false;
    announceCopy(document.title(), *copy,
                 QStringLiteral("\"%1\" was changed elsewhere too: your text is kept in \"%2\".")
                     .arg(document.title(), copy->title()));
    return true;
}

Document *AppState::keepUnsentSharedText(const QString &documentId, const QString &text,
                                         const std::optional<QString> &title, const QString &notice)
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        return nullptr;
    const Document *listed = listedDocument(Uuid::parse(documentId).value_or(QUuid()));
    // A document that left the lists already gives the copy its title only; the copy is the user's own.
    const Document standIn(Uuid::random(), deterministicUUID(*userId), title.value_or(QString()), QStringLiteral("/"),
                           QUuid(), 1, std::nullopt);
    const Document &original = listed ? *listed : standIn;
    const QString originalTitle = title.value_or(original.title());
    Document *copy = keepCopy(standIn.userId() == original.userId() ? original : standIn, text,
                              conflictTitle(originalTitle));
    if (copy)
        announceCopy(originalTitle, *copy, notice.arg(originalTitle, copy->title()));
    else
        Log::line(QStringLiteral("Could not keep the unsent text of \"%1\"").arg(originalTitle));
    return copy;
}

Document *AppState::keepCopy(const Document &document, const QString &text, const QString &title)
{
    auto *copy = new Document(Uuid::random(), document.userId(), title, document.folderPath(), document.folderId(), 1,
                              document.context());
    copy->content = text;
    NewBodies::note(copy->userId(), copy->id()); // listed again should its record not reach the store
    try {
        DocumentStorage::shared().write(text, *copy);
    } catch (const DocumentStorageError &) {
        delete copy;
        return nullptr;
    }
    m_modelContext.insert(copy);
    noteInserted(*copy);
    saveContext();
    m_sync->syncNow(copy, text); // uploaded like any new document; nobody waits for it
    return copy;
}

void AppState::keepTextOfDeletedDocument(Document &document, const QString &text)
{
    const QString title = document.title();
    Document *copy = keepCopy(document, text, title);
    if (!copy)
        return; // the deleted document stays here with its text until a copy can be written
    m_sync->forgetDeleted(document.id());
    m_deletedHere.insert(document.id());
    removeLocally(document);
    saveContext();
    reloadDocuments();
    announceCopy(title, *copy,
                 QStringLiteral("\"%1\" was deleted on another device while you edited it: your text is kept as a "
                                "new document.")
                     .arg(title));
}

void AppState::announceCopy(const QString &originalTitle, Document &copy, const QString &notice)
{
    Log::line(QStringLiteral("Kept a copy of \"%1\" as \"%2\"").arg(originalTitle, copy.title()));
    NotificationCenter::defaultCenter().post(conflictCopyNotification, &copy,
                                             {{QStringLiteral("copyId"), Uuid::text(copy.id())},
                                              {QStringLiteral("title"), originalTitle},
                                              {QStringLiteral("copyTitle"), copy.title()},
                                              {QStringLiteral("message"), notice}});
    Q_EMIT conflictCopyMade(originalTitle, copy.title(), notice);
}

void AppState::announceExternalUpdate(Document &document)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"), &document,
                                             {{QStringLiteral("documentId"), Uuid::text(document.id())}});
}

void AppState::takeCloudText(Document &document, const QString &text, const QString &title, qint64 version)
{
    m_sync->forget(document.id());
    document.content = text;
    document.setTitle(title);
    document.setLocalVersion(version);
    document.setCloudVersion(version);
    announceExternalUpdate(document);
}

QCoro::Task<void> AppState::resolveRefusedUpload(QPointer<Document> document, qint64 baseVersion)
{
    if (!document)
        co_return;
    if (m_collaboration->isShared(Uuid::text(document->id()))) {
        handUploadToReplica(*document); // shared meanwhile: its replica sends the text and merges it
        co_return;
    }
    const QPointer<AppState> self(this);
    std::optional<SharedDocumentContent> current;
    try {
        current = co_await ConvexSharing::getSharedDocument(m_convexService, Uuid::text(document->id()));
    } catch (...) {
        co_return; // the live list brings the backend's text, and the merge keeps both then
    }
    // Another path (the merge, a newer refusal) may have settled the document meanwhile.
    if (!self || !document || !current || document->cloudVersion() != baseVersion || current->version <= baseVersion)
        co_return;
    if (m_sync->isOwnUpload(*document, current->version, current->content)) {
        // An earlier upload of ours arrived and its answer was lost: the refused one goes up on top of it.
        m_sync->confirmUpload(document, current->version);
        m_sync->queueUnsent({document.data()});
        co_return;
    }
    const std::optional<QString> text = m_sync->latestText(*document);
    if (!text)
        co_return;
    if (*text != current->content && !keepConflictCopy(*document, *text))
        co_return;
    try {
        DocumentStorage::shared().write(current->content, *document);
    } catch (const DocumentStorageError &) {
        co_return; // the document keeps its text; its copy is safe too
    }
    takeCloudText(*document, current->content, current->title, current->version);
    saveContext();
    reloadDocuments();
}
