// The operations on the document library: create, name, delete, move and open shared documents.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/ConvexSharing.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "app/state/FolderService.h"
#include "app/state/NewBodies.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"

#include <QPointer>
#include <QRegularExpression>

#include <limits>

namespace {
const QString untitledPrefix = QStringLiteral("Untitled");

/// The number that ends an untitled title ("Untitled 7", "Untitled draft -2"); none for any other title.
std::optional<qint64> untitledNumber(const QString &title)
{
    if (!title.startsWith(untitledPrefix))
        return std::nullopt;
    const QStringList parts = title.split(QLatin1Char(' '));
    if (parts.size() < 2 || parts.last().isEmpty())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(parts.last()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = parts.last().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

QCoro::Task<void> AppState::deleteInBackend(QUuid id, std::optional<qint64> version, QString title)
{
    const QPointer<AppState> self(this);
    try {
        co_await ConvexDocuments::deleteDocumentByUUID(m_convexService, Uuid::text(id), version);
    } catch (const ConvexServiceError &error) {
        if (!self || error.kind() != ConvexServiceError::Kind::documentChangedElsewhere)
            co_return;
        // Another device wrote a newer text after this one last saw the document: that text is not deleted,
        // and the next list brings the document back.
        m_sync->removePendingDeletion(id);
        m_sync->allowAgain(id);
        m_deletedHere.remove(id);
        tellUser(QStringLiteral("\"%1\" was changed on another device before your deletion reached it, so it was "
                                "kept.")
                     .arg(title));
        loadDocuments(); // brings the document back now; runs on by itself
        co_return;
    } catch (...) {
        co_return; // kept pending: sent again with the next connection
    }
    if (self)
        m_sync->removePendingDeletion(id);
}

void AppState::writeBodyQuietly(const QString &content, Document &document)
{
    try {
        DocumentStorage::shared().write(content, document);
    } catch (const std::exception &) {
        // The record stands without its body file until the next write.
    }
}

Document *AppState::listedDocument(const QUuid &id) const
{
    for (Document *document : m_documents) {
        if (document->id() == id)
            return document;
    }
    return nullptr;
}

void AppState::noteInserted(const Document &document)
{
    m_insertedAt.insert(document.id(), Clock::current().now());
}

QString AppState::nextUntitledTitle() const
{
    std::optional<qint64> largest;
    for (const Document *document : m_documents) {
        const std::optional<qint64> number = untitledNumber(document->title());
        if (number && (!largest || *number > *largest))
            largest = number;
    }
    const qint64 last = largest.value_or(0);
    // One more than the largest 64-bit number is still a number to show.
    const QString next = last == std::numeric_limits<qint64>::max() ? QString::number(quint64(last) + 1)
                                                                    : QString::number(last + 1);
    return untitledPrefix + QLatin1Char(' ') + next;
}

Document *AppState::createDocument(const std::optional<QString> &title, const std::optional<QString> &content)
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        return nullptr;
    const QString documentTitle = title ? *title : nextUntitledTitle();
    const QString body = content.value_or(QStringLiteral("# ") + documentTitle);
    auto *document = new Document(Uuid::random(), deterministicUUID(*userId), documentTitle, QStringLiteral("/"),
                                  QUuid(), 1, std::nullopt);
    document->content = body;
    document->pendingTitleSelection = !content.has_value();
    NewBodies::note(document->userId(), document->id()); // listed again should its record not reach the store
    m_modelContext.insert(document);
    noteInserted(*document);
    const bool written = m_sync->writeNewBody(document, body);
    saveContext(); // with the body's hash
    reloadDocuments();
    if (written)
        m_sync->syncNow(document, body); // uploaded once the store holds it, without the save debounce; nobody waits
    return document;
}

void AppState::deleteDocument(Document *document)
{
    const QUuid id = document->id();
    // Made on the version the backend last confirmed; an unsent document was never seen elsewhere.
    const std::optional<qint64> version =
        document->cloudVersion() > 0 ? std::optional<qint64>(document->cloudVersion()) : std::nullopt;
    const QString title = document->title();
    m_sync->addPendingDeletion(id, version);
    // A waiting upload of the document, or a retry of one, would bring it back.
    m_sync->forgetDeleted(id);
    removeLocally(*document);
    m_deletedHere.insert(id);
    saveContext();
    reloadDocuments();
    deleteInBackend(id, version, title); // runs on by itself
}

void AppState::resendPendingDeletions()
{
    for (const QUuid &id : m_sync->pendingDeletions())
        deleteInBackend(id, m_sync->pendingDeletionVersion(id), Uuid::text(id)); // runs on by itself
}

void AppState::deleteDocuments(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids) {
        if (Document *document = listedDocument(id))
            deleteDocument(document);
    }
}

void AppState::moveDocument(const QSet<QUuid> &ids, const QUuid &folderId)
{
    for (const QUuid &id : ids) {
        if (Document *document = listedDocument(id))
            moveOne(*document, folderId);
    }
    saveContext();
    reloadDocuments();
}

void AppState::moveOne(Document &document, const QUuid &folderId)
{
    document.setFolderId(folderId);
    document.setFolderPath(m_folderService->folderPath(folderId));
    document.setUpdatedAt(Clock::current().now());
    document.setLocalVersion(document.localVersion() + 1);
    // Saving an unreadable body as empty text would replace the stored and uploaded body: the move then
    // waits for the document's next save to go up.
    if (const std::optional<QString> body = readDocumentBody(document))
        m_sync->save(&document, *body);
}

QCoro::Task<Document *> AppState::openSharedDocument(QString documentId)
{
    if (const std::optional<QUuid> id = Uuid::parse(documentId)) {
        if (Document *listed = listedDocument(*id))
            co_return listed;
    }
    const QPointer<AppState> self(this);
    std::optional<SharedDocumentContent> shared;
    try {
        shared = co_await ConvexSharing::getSharedDocument(m_convexService, documentId);
    } catch (...) {
        co_return nullptr;
    }
    if (!self || !shared)
        co_return nullptr;
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        co_return nullptr;
    if (const std::optional<QUuid> id = Uuid::parse(shared->id)) {
        if (Document *listed = listedDocument(*id))
            co_return refreshSharedCopy(*listed, *shared);
        if (isHeldForAnotherUser(*id))
            co_return nullptr; // his record of it, which could not be kept aside, keeps its row and body file
    }
    co_return makeSharedCopy(*shared, *userId);
}

Document *AppState::refreshSharedCopy(Document &document, const SharedDocumentContent &shared)
{
    // A text that waits for its upload is the user's latest, and one the document's replica holds is the replica's
    // to merge: the refresh leaves both alone.
    if (m_sync->pendingContent().contains(document.id()) || m_collaboration->holdsText(Uuid::text(document.id())))
        return &document;
    // A copy saved here since it was made holds the user's own text, which the backend never took (the
    // document is someone else's): it is kept beside the fresh text.
    const bool savedHere = document.localVersion() > 1;
    if (savedHere) {
        const std::optional<QString> local = readDocumentBody(document);
        if (!local || (*local != shared.content && !keepConflictCopy(document, *local)))
            return &document;
    }
    try {
        DocumentStorage::shared().write(shared.content, document);
    } catch (const DocumentStorageError &) {
        return &document;
    }
    m_sync->forget(document.id());
    document.content = shared.content;
    document.setTitle(shared.title);
    document.setLocalVersion(1);
    document.setCloudVersion(0);
    saveContext();
    reloadDocuments();
    return &document;
}

Document *AppState::makeSharedCopy(const SharedDocumentContent &shared, const QString &userId)
{
    const QUuid id = Uuid::parse(shared.id).value_or(Uuid::random());
    auto *document = new Document(id, deterministicUUID(userId), shared.title, shared.folderPath, QUuid(), 1,
                                  std::nullopt);
    document->content = shared.content;
    document->setContext(shared.context);
    document->setCreatedAt(shared.createdAt);
    document->setUpdatedAt(shared.updatedAt);
    m_modelContext.insert(document);
    noteInserted(*document);
    saveContext();
    writeBodyQuietly(shared.content, *document);
    reloadDocuments();
    return document;
}
