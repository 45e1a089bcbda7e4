// Loading the backend's documents, the live subscription and the cloud merge.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/WithTimeout.h"
#include "app/state/DocumentStorage.h"
#include "platform/AsyncStream.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QPointer>

#include <cmath>
#include <functional>

/// A running live subscription. Stopping it drops the stream, which ends the wait for the next list.
struct AppState::DocumentSubscription
{
    std::optional<AsyncStream<QList<DocumentResponse>>> lists;
    bool stopped = false;

    void stop()
    {
        stopped = true;
        lists.reset();
    }
};

/// The backend's live records of the user, looked up by parsed id and by title and folder path.
struct AppState::CloudIndex
{
    QSet<QUuid> ids;
    QSet<std::pair<QString, QString>> titlesAndPaths;
    /// The user's local documents by id and by title and folder path; the first in store order wins.
    QHash<QUuid, Document *> localById;
    QHash<std::pair<QString, QString>, Document *> localByTitleAndPath;
};

namespace {
/// The first list of the backend's documents. A subscription that ends before it delivers one fails:
/// taking that for an empty list would make the merge delete every uploaded document.
QCoro::Task<QList<DocumentResponse>> firstDocumentList(QPointer<ConvexService> convexService)
{
    if (!convexService)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    AsyncStream<QList<DocumentResponse>> lists = convexService->subscribeToDocuments();
    std::optional<QList<DocumentResponse>> first = co_await lists.next();
    if (!first)
        throw ConvexServiceError(ConvexServiceError::Kind::invalidResponse);
    co_return std::move(*first);
}

QDateTime fromMilliseconds(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(milliseconds), Qt::UTC);
}

QUuid folderIdOf(const DocumentResponse &record)
{
    return record.folderId ? Uuid::parse(*record.folderId).value_or(QUuid()) : QUuid();
}

std::optional<QUuid> cloudIdOf(const DocumentResponse &record)
{
    return record.swiftDataId ? Uuid::parse(*record.swiftDataId) : std::nullopt;
}
} // namespace

QCoro::Task<void> AppState::loadDocuments()
{
    if (!m_isAuthenticated)
        co_return;
    setLoadingDocuments(true);
    const QPointer<AppState> self(this);
    std::function<QCoro::Task<QList<DocumentResponse>>()> read =
        [convexService = QPointer<ConvexService>(&m_convexService)] { return firstDocumentList(convexService); };
    QCoro::Task<QList<DocumentResponse>> timed =
        withTimeout<QList<DocumentResponse>>(m_options.documentLoadTimeout, std::move(read));
    std::optional<QList<DocumentResponse>> records;
    try {
        records = co_await std::move(timed);
    } catch (...) {
        // A failed, late or empty-handed read changes nothing.
    }
    if (!self)
        co_return;
    if (records)
        mergeCloudDocuments(*records);
    setLoadingDocuments(false);
}

void AppState::startDocumentSubscription()
{
    const bool replacing = m_documentSubscription != nullptr;
    if (replacing)
        m_documentSubscription->stop();
    auto subscription = std::make_shared<DocumentSubscription>();
    subscription->lists.emplace(m_convexService.subscribeToDocuments());
    m_documentSubscription = subscription;
    if (!replacing)
        Q_EMIT documentSubscriptionChanged();
    followDocuments(subscription); // runs on by itself; stopping the subscription ends it
}

void AppState::stopDocumentSubscription()
{
    if (!m_documentSubscription)
        return;
    m_documentSubscription->stop();
    m_documentSubscription.reset();
    Q_EMIT documentSubscriptionChanged();
}

QCoro::Task<void> AppState::followDocuments(std::shared_ptr<DocumentSubscription> subscription)
{
    try {
        while (!subscription->stopped) {
            const std::optional<QList<DocumentResponse>> records = co_await subscription->lists->next();
            // A stopped subscription may belong to a state that is gone: touch nothing then.
            if (!records || subscription->stopped)
                co_return;
            mergeCloudDocuments(*records);
        }
    } catch (...) {
        // A failed subscription ends silently; the next sign-in or load brings the list again.
    }
}

void AppState::mergeCloudDocuments(const QList<DocumentResponse> &records)
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        return;
    const QUuid owner = deterministicUUID(*userId);
    setLoadingDocuments(true);
    QList<Document *> local;
    try {
        local = m_modelContext.fetch<Document>();
    } catch (const StoreError &) {
        setLoadingDocuments(false);
        return;
    }
    removeOtherUsersDocuments(local, owner);

    CloudIndex index;
    for (Document *document : std::as_const(local)) {
        if (!index.localById.contains(document->id()))
            index.localById.insert(document->id(), document);
        const std::pair<QString, QString> titleAndPath{document->title(), document->folderPath()};
        if (!index.localByTitleAndPath.contains(titleAndPath))
            index.localByTitleAndPath.insert(titleAndPath, document);
    }
    bool changed = false;
    for (const DocumentResponse &record : records) {
        if (record.userId != *userId || record.deletedAt)
            continue;
        if (const std::optional<QUuid> id = cloudIdOf(record))
            index.ids.insert(*id);
        index.titlesAndPaths.insert({record.title, record.folderPath});
        changed |= applyCloudRecord(record, index, owner);
    }
    changed |= removeDocumentsGoneFromCloud(local, index);
    if (changed)
        saveContext();
    reloadDocuments();
    setLoadingDocuments(false);
}

void AppState::removeOtherUsersDocuments(QList<Document *> &local, const QUuid &owner)
{
    local.removeIf([&](Document *document) {
        if (document->userId() == owner)
            return false;
        DocumentStorage::shared().remove(*document);
        m_modelContext.remove(document);
        m_insertedAt.remove(document->id());
        return true;
    });
}

bool AppState::applyCloudRecord(const DocumentResponse &record, const CloudIndex &index, const QUuid &owner)
{
    const std::optional<QUuid> cloudId = cloudIdOf(record);
    Document *match = cloudId ? index.localById.value(*cloudId)
                              : index.localByTitleAndPath.value({record.title, record.folderPath});
    if (match)
        return updateFromCloud(*match, record);
    return insertFromCloud(record, cloudId, owner);
}

bool AppState::updateFromCloud(Document &document, const DocumentResponse &record)
{
    // A local document as new as the backend's, or whose text waits for upload, wins.
    if (document.localVersion() >= record.version || m_sync->pendingContent().contains(document.id()))
        return false;
    const std::optional<QString> body = readBody(document);
    document.setTitle(record.title);
    document.setContext(record.context);
    document.setFolderId(folderIdOf(record));
    document.setUpdatedAt(fromMilliseconds(record.updatedAt));
    document.setLocalVersion(record.version);
    document.setCloudVersion(record.version);
    // An empty backend body never replaces a local body that has text; an unchanged body is not rewritten.
    const bool keepsLocalText = record.content.isEmpty() && body && !body->isEmpty();
    if (!keepsLocalText && body != record.content)
        writeBodyQuietly(record.content, document);
    return true;
}

bool AppState::insertFromCloud(const DocumentResponse &record, const std::optional<QUuid> &cloudId, const QUuid &owner)
{
    const QUuid id = cloudId.value_or(Uuid::random());
    if (m_sync->pendingDeletions().contains(id) || m_deletedHere.contains(id))
        return false; // deleted here: the backend's list is older than the deletion
    auto *document = new Document(id, owner, record.title, record.folderPath, folderIdOf(record), record.version,
                                  record.context);
    document->setCreatedAt(fromMilliseconds(record.createdAt));
    document->setUpdatedAt(fromMilliseconds(record.updatedAt));
    document->setCloudVersion(record.version);
    m_modelContext.insert(document);
    noteInserted(*document);
    writeBodyQuietly(record.content, *document);
    return true;
}

bool AppState::removeDocumentsGoneFromCloud(const QList<Document *> &local, const CloudIndex &index)
{
    const QDateTime now = Clock::current().now();
    bool changed = false;
    for (Document *document : local) {
        if (!isSettledAndOld(*document, now))
            continue;
        if (index.ids.contains(document->id())
            || index.titlesAndPaths.contains({document->title(), document->folderPath()}))
            continue;
        DocumentStorage::shared().remove(*document);
        m_modelContext.remove(document);
        m_insertedAt.remove(document->id());
        changed = true;
    }
    return changed;
}

bool AppState::isSettledAndOld(const Document &document, const QDateTime &now) const
{
    // Uploaded up to its last change, with no text waiting: nothing of it exists only here.
    const bool uploaded = document.cloudVersion() != 0 && document.cloudVersion() == document.localVersion();
    if (!uploaded || m_sync->pendingContent().contains(document.id()))
        return false;
    const auto inserted = m_insertedAt.constFind(document.id());
    if (inserted == m_insertedAt.constEnd())
        return true;
    return inserted->msecsTo(now) >= std::chrono::milliseconds(recentInsertionAge).count();
}
