// Loading the backend's documents, the live subscription and the cloud merge.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/WithTimeout.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "platform/AsyncStream.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <functional>

/// A running live subscription. Stopping it drops the stream, which ends the wait for the next list.
struct AppState::DocumentSubscription
{
    std::optional<AsyncStream<QList<DocumentResponse>>> lists;
    bool stopped = false;
    /// Its stream failed or ended; it waits to be started again.
    bool ended = false;

    void stop()
    {
        stopped = true;
        lists.reset();
    }
};

/// One planned update of a local document from the backend's record, with the document's state when it was
/// planned: a document changed while the bodies are written is left for the next list.
struct AppState::PlannedUpdate
{
    QPointer<Document> document;
    DocumentResponse record;
    qint64 localVersion = 0;
    qint64 cloudVersion = 0;
    bool textWaited = false;
    /// The backend's body replaces the body file.
    bool writesBody = false;
    /// The document's unsent text differs from the backend's: it is kept as a conflict copy first.
    bool keepsLocalText = false;
};

/// What a merge will change once the bodies are on disk.
struct AppState::MergePlan
{
    QList<PlannedUpdate> updates;
    /// Documents only the backend has, by their new id; of two records with one id the later wins.
    QHash<QUuid, DocumentResponse> inserts;
    /// Documents the backend no longer lists, as they were when planned: removed only if nothing changed since.
    QList<PlannedUpdate> removals;
    /// Some document learnt that an upload of ours arrived (its answer was lost or is on the way).
    bool confirmedUploads = false;

    QList<BodyWrite> bodyWrites() const
    {
        QList<BodyWrite> writes;
        for (const PlannedUpdate &update : updates) {
            if (update.writesBody)
                writes.append({update.document->id(), update.document->fileURL().toLocalFile(), update.record.content});
        }
        for (auto it = inserts.cbegin(); it != inserts.cend(); ++it)
            writes.append({it.key(), Document::fileURLFor(it.key()).toLocalFile(), it->content});
        return writes;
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
/// How often a merge waiting for the one before it looks again.
constexpr std::chrono::milliseconds mergeWaitPoll{5};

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
        co_await mergeCloudDocuments(std::move(*records));
    if (self)
        self->setLoadingDocuments(false);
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
    const QPointer<AppState> self(this);
    try {
        while (!subscription->stopped) {
            std::optional<QList<DocumentResponse>> records = co_await subscription->lists->next();
            // A stopped subscription may belong to a state that is gone: touch nothing then.
            if (!records || subscription->stopped)
                break;
            m_subscriptionRetryDelay = std::chrono::milliseconds(0);
            co_await mergeCloudDocuments(std::move(*records));
        }
    } catch (...) {
        // Dropped: the subscription is started again below.
    }
    if (subscription->stopped || !self)
        co_return;
    // A subscription that failed or ended (no connection at start, a lost session) is started again after a
    // growing delay, or as soon as a connection is made: otherwise the library would stop following the
    // backend until the next start.
    subscription->ended = true;
    const std::chrono::milliseconds delay = nextSubscriptionRetryDelay();
    co_await QCoro::sleepFor(delay);
    if (self && !subscription->stopped && self->m_documentSubscription == subscription)
        self->startDocumentSubscription();
}

std::chrono::milliseconds AppState::nextSubscriptionRetryDelay()
{
    m_subscriptionRetryDelay = m_subscriptionRetryDelay.count() == 0
        ? m_options.subscriptionFirstRetryDelay
        : std::min(m_subscriptionRetryDelay * 2, m_options.subscriptionLongestRetryDelay);
    return m_subscriptionRetryDelay;
}

void AppState::restartEndedSubscription()
{
    if (m_documentSubscription && m_documentSubscription->ended && !m_documentSubscription->stopped)
        startDocumentSubscription();
}

QCoro::Task<void> AppState::mergeCloudDocuments(QList<DocumentResponse> records)
{
    const std::optional<QString> userId = currentUserId();
    if (!userId)
        co_return;
    const QPointer<AppState> self(this);
    // Waits by looking again now and then: awaiting a signal through QCoro is unsafe when it is emitted twice
    // before the queued resumption is delivered.
    while (self && self->m_merging)
        co_await QCoro::sleepFor(mergeWaitPoll);
    if (!self)
        co_return;
    m_merging = true;
    co_await runMerge(std::move(records), *userId);
    if (!self)
        co_return;
    m_merging = false;
}

QCoro::Task<void> AppState::runMerge(QList<DocumentResponse> records, QString userId)
{
    if (currentUserId() != userId)
        co_return; // signed out or another user while this merge waited for the one before
    const QUuid owner = deterministicUUID(userId);
    setLoadingDocuments(true);
    QList<Document *> local;
    try {
        local = m_modelContext.fetch<Document>();
    } catch (const StoreError &) {
        setLoadingDocuments(false);
        co_return;
    }
    removeOtherUsersDocuments(local, owner);
    const MergePlan plan = planMerge(records, local, owner, userId);

    // The bodies go to disk first, off the UI thread; the store records the new versions only once they
    // are there, so a crash never leaves a record that claims a body its file does not hold.
    const QPointer<AppState> self(this);
    PreparedBodies bodies = co_await DocumentStorage::shared().prepare(plan.bodyWrites());
    if (!self)
        co_return;
    if (currentUserId() == userId && applyMerge(plan, bodies.commit(bodiesToKeep(plan)), owner))
        saveContext();
    reloadDocuments();
    setLoadingDocuments(false);
}

AppState::MergePlan AppState::planMerge(const QList<DocumentResponse> &records, const QList<Document *> &local,
                                       const QUuid &owner, const QString &userId)
{
    CloudIndex index;
    for (Document *document : local) {
        if (!index.localById.contains(document->id()))
            index.localById.insert(document->id(), document);
        const std::pair<QString, QString> titleAndPath{document->title(), document->folderPath()};
        if (!index.localByTitleAndPath.contains(titleAndPath))
            index.localByTitleAndPath.insert(titleAndPath, document);
    }
    MergePlan plan;
    for (const DocumentResponse &record : records) {
        if (record.userId != userId || record.deletedAt)
            continue;
        if (const std::optional<QUuid> id = cloudIdOf(record))
            index.ids.insert(*id);
        index.titlesAndPaths.insert({record.title, record.folderPath});
        planCloudRecord(record, index, owner, plan);
    }
    planRemovals(local, index, plan);
    return plan;
}

QSet<QUuid> AppState::bodiesToKeep(const MergePlan &plan)
{
    QSet<QUuid> keep;
    for (const PlannedUpdate &update : plan.updates) {
        if (!update.writesBody || !isStillAsPlanned(update))
            continue;
        if (update.keepsLocalText) {
            const std::optional<QString> text = m_sync->latestText(*update.document);
            if (!text || !keepConflictCopy(*update.document, *text))
                continue; // without its copy on disk the local text must stay where it is
        }
        keep.insert(update.document->id());
    }
    for (auto it = plan.inserts.cbegin(); it != plan.inserts.cend(); ++it)
        keep.insert(it.key());
    return keep;
}

bool AppState::applyMerge(const MergePlan &plan, const QSet<QUuid> &landed, const QUuid &owner)
{
    bool changed = plan.confirmedUploads;
    for (const PlannedUpdate &update : plan.updates) {
        if (!isStillAsPlanned(update) || (update.writesBody && !landed.contains(update.document->id())))
            continue;
        changed |= applyUpdate(update);
    }
    for (auto it = plan.inserts.cbegin(); it != plan.inserts.cend(); ++it) {
        if (landed.contains(it.key())) {
            applyInsert(*it, it.key(), owner);
            changed = true;
        }
    }
    for (const PlannedUpdate &removal : plan.removals) {
        if (isStillAsPlanned(removal))
            changed |= removeGoneFromCloud(*removal.document);
    }
    return changed;
}

void AppState::removeOtherUsersDocuments(QList<Document *> &local, const QUuid &owner)
{
    local.removeIf([&](Document *document) {
        if (document->userId() == owner)
            return false;
        if (document->cloudVersion() < document->localVersion())
            return true; // unsent: it waits, out of this merge, for its owner
        removeLocally(*document);
        return true;
    });
}

void AppState::planCloudRecord(const DocumentResponse &record, const CloudIndex &index, const QUuid &owner,
                               MergePlan &plan)
{
    const std::optional<QUuid> cloudId = cloudIdOf(record);
    Document *match = cloudId ? index.localById.value(*cloudId)
                              : index.localByTitleAndPath.value({record.title, record.folderPath});
    if (match)
        planUpdate(*match, record, plan);
    else
        planInsert(record, cloudId, owner, plan);
}

void AppState::planUpdate(Document &document, const DocumentResponse &record, MergePlan &plan)
{
    PlannedUpdate update{&document, record, document.localVersion(), document.cloudVersion(),
                         m_sync->pendingContent().contains(document.id())};
    if (!hasUnsentChanges(document)) {
        // A local document as new as the backend's wins.
        if (document.localVersion() >= record.version)
            return;
        const std::optional<QString> body = readDocumentBody(document);
        // An empty backend body never replaces a local body that has text; an unchanged body is not rewritten.
        const bool keepsLocalBody = record.content.isEmpty() && body && !body->isEmpty();
        update.writesBody = !keepsLocalBody && body != record.content;
        plan.updates.append(update);
        return;
    }
    // Unsent local changes made on the backend's current version go up as they are.
    if (record.version <= document.cloudVersion())
        return;
    if (m_sync->isOwnUpload(document.id(), record.version, record.content)) {
        m_sync->confirmUpload(&document, record.version);
        plan.confirmedUploads = true;
        return;
    }
    // The backend's text moved on under the unsent change: both texts are kept.
    const std::optional<QString> text = m_sync->latestText(document);
    if (!text)
        return; // a local text that cannot be read cannot be kept: nothing replaces it
    update.writesBody = *text != record.content;
    update.keepsLocalText = update.writesBody;
    plan.updates.append(update);
}

void AppState::planInsert(const DocumentResponse &record, const std::optional<QUuid> &cloudId, const QUuid &,
                          MergePlan &plan)
{
    const QUuid id = cloudId.value_or(Uuid::random());
    if (m_sync->pendingDeletions().contains(id) || m_deletedHere.contains(id))
        return; // deleted here: the backend's list is older than the deletion
    plan.inserts.insert(id, record);
}

bool AppState::isStillAsPlanned(const PlannedUpdate &update) const
{
    const Document *document = update.document;
    return document && document->modelContext() && document->localVersion() == update.localVersion
        && document->cloudVersion() == update.cloudVersion
        && m_sync->pendingContent().contains(document->id()) == update.textWaited;
}

bool AppState::applyUpdate(const PlannedUpdate &update)
{
    Document &document = *update.document;
    const DocumentResponse &record = update.record;
    if (update.keepsLocalText || hasUnsentChanges(document)) {
        takeCloudText(document, record.content, record.title, record.version);
    } else {
        document.setTitle(record.title);
        document.setLocalVersion(record.version);
        document.setCloudVersion(record.version);
    }
    document.setContext(record.context);
    document.setFolderId(folderIdOf(record));
    document.setUpdatedAt(fromMilliseconds(record.updatedAt));
    return true;
}

void AppState::applyInsert(const DocumentResponse &record, const QUuid &id, const QUuid &owner)
{
    auto *document = new Document(id, owner, record.title, record.folderPath, folderIdOf(record), record.version,
                                  record.context);
    document->setCreatedAt(fromMilliseconds(record.createdAt));
    document->setUpdatedAt(fromMilliseconds(record.updatedAt));
    document->setCloudVersion(record.version);
    m_modelContext.insert(document);
    noteInserted(*document);
}

void AppState::planRemovals(const QList<Document *> &local, const CloudIndex &index, MergePlan &plan) const
{
    const QDateTime now = Clock::current().now();
    for (Document *document : local) {
        if (!isSettledAndOld(*document, now))
            continue;
        if (index.ids.contains(document->id())
            || index.titlesAndPaths.contains({document->title(), document->folderPath()}))
            continue;
        plan.removals.append({document, {}, document->localVersion(), document->cloudVersion(),
                              m_sync->pendingContent().contains(document->id())});
    }
}

bool AppState::removeGoneFromCloud(Document &document)
{
    // Confirmed by the backend while the bodies were written: the list predates that upload.
    if (!isSettledAndOld(document, Clock::current().now()))
        return false;
    removeLocally(document);
    return true;
}

bool AppState::isSettledAndOld(const Document &document, const QDateTime &now) const
{
    // Uploaded up to its last change, with no text waiting: nothing of it exists only here.
    if (document.cloudVersion() == 0 || hasUnsentChanges(document))
        return false;
    const auto inserted = m_insertedAt.constFind(document.id());
    if (inserted == m_insertedAt.constEnd())
        return true;
    return inserted->msecsTo(now) >= std::chrono::milliseconds(recentInsertionAge).count();
}
