// Loading the backend's documents, the live subscription and the cloud merge.

#include "app/state/AppState.h"

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/GatewayPointer.h"
#include "app/backend/WithTimeout.h"
#include "app/collaboration/CollaborationService.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "platform/AsyncStream.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"
#include "platform/store/StoreError.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {
/// A body a merge writes into the document's body file; one that compares is written only if the file's text
/// calls for it (bodyReplaces). The body stays UTF-8 until the worker that writes it reads it.
struct MergeWrite
{
    QUuid id;
    Utf8Text content;
    bool compares = false;
    /// The hash of what the application last knew the body file to hold (Document::bodyHash). A file with another
    /// text holds a change nobody uploaded: it is not overwritten but handed back as displaced. For a new document
    /// any file at its path with another text is displaced.
    QString knownHash;
    bool isInsert = false;
};

/// The bodies of a merge on disk, waiting to be placed, and the writes (by index) that were not needed.
struct WrittenBodies
{
    PreparedBodies prepared;
    QSet<qsizetype> unchanged;
    /// The hash of each body written or found in place already.
    QHash<QUuid, QString> hashes;
    /// Texts found in body files that the merge would have overwritten without anybody having uploaded them.
    QHash<QUuid, QString> displaced;
    /// Body files that were not UTF-8, moved aside (their new paths).
    QStringList movedAside;
    /// New documents whose body file holds their text already.
    QSet<QUuid> inPlace;
};
} // namespace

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
    /// The body file's text decides whether the backend's body replaces it (bodyReplaces), read off the UI
    /// thread when the bodies are written.
    bool comparesBody = false;

    /// Its body goes with the merge's batches; a body that replaces a text kept as a conflict copy is written with
    /// its update instead.
    bool isBatched() const { return writesBody && !keepsLocalText; }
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
    /// Filled as the bodies are written: the hash of each body now in its file, the unsent texts found in body
    /// files instead of the expected ones (kept as conflict copies), and the unreadable files moved aside.
    QHash<QUuid, QString> bodyHashes;
    QHash<QUuid, QString> displaced;
    QStringList movedAside;

    /// The bodies written together, off the UI thread: those of the updates that write one, in their order, then
    /// those of the inserts. A body that replaces a local text kept as a conflict copy is written with its update.
    QList<MergeWrite> bodyWrites() const
    {
        QList<MergeWrite> writes;
        for (const PlannedUpdate &update : updates) {
            if (update.isBatched())
                writes.append({update.document->id(), update.record.content, update.comparesBody,
                               update.document->bodyHash(), false});
        }
        for (auto it = inserts.cbegin(); it != inserts.cend(); ++it)
            writes.append({it.key(), it->content, true, QString(), true});
        return writes;
    }

    /// Takes back the body writes (by their index in bodyWrites()) found to leave the body file as it is.
    void keepBodies(const QSet<qsizetype> &unchanged)
    {
        qsizetype write = 0;
        for (PlannedUpdate &update : updates) {
            if (update.isBatched() && unchanged.contains(write++))
                update.writesBody = false;
        }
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
    /// Local documents changed since the store was read: nothing is planned for them.
    QSet<const Document *> changed;
};

namespace {
/// How often a merge waiting for the one before it looks again.
constexpr std::chrono::milliseconds mergeWaitPoll{5};
/// A merge saves the store at least after this many changed records, so that each save is a short stretch of the
/// UI thread too.
constexpr int recordsPerSave = 500;

/// The UI thread's work of a merge in stretches of at most a given time, with the event loop running between
/// them: the window keeps answering while thousands of documents change.
class Stretches
{
public:
    Stretches(std::chrono::nanoseconds length, std::chrono::milliseconds pause) : m_length(length), m_pause(pause)
    {
        m_started.start();
    }

    /// Starts a stretch, as after any wait that let the event loop run.
    void start() { m_started.restart(); }
    bool isOver() const { return std::chrono::nanoseconds(m_started.nsecsElapsed()) >= m_length; }
    std::chrono::nanoseconds left() const
    {
        return std::max(std::chrono::nanoseconds(0), m_length - std::chrono::nanoseconds(m_started.nsecsElapsed()));
    }
    /// Lets the event loop run, then starts the next stretch.
    QCoro::Task<void> pause()
    {
        co_await QCoro::sleepFor(m_pause);
        start();
    }

private:
    std::chrono::nanoseconds m_length;
    std::chrono::milliseconds m_pause;
    QElapsedTimer m_started;
};

/// Whether the backend's body replaces the body file's text (none: no readable file). An empty backend body
/// never replaces a local body that has text; an unchanged body is not rewritten.
bool bodyReplaces(const std::optional<QString> &body, const QString &content)
{
    const bool keepsLocalBody = content.isEmpty() && body && !body->isEmpty();
    return !keepsLocalBody && body != content;
}

/// Runs on a worker thread: reads the body files the comparing writes depend on, then writes the bodies that
/// replace theirs to temporaries and syncs them (PreparedBodies::prepare). `first` is the index of the first write
/// among the merge's. Shared for the same reason as DocumentStorage::prepare's result.
std::shared_ptr<WrittenBodies> writeBatch(const QList<MergeWrite> &writes, qsizetype first)
{
    auto written = std::make_shared<WrittenBodies>();
    QList<BodyWrite> replacing;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const MergeWrite &write = writes.at(i);
        const QString path = Document::fileURLFor(write.id).toLocalFile();
        const QByteArray utf8 = write.content.utf8();
        const QString content = QString::fromUtf8(utf8);
        if (write.compares) {
            const BodyFile file = inspectBodyFile(path);
            // A file that is there but cannot be read may hold the user's text: never replaced unseen. It is
            // left as it is, and the next merge tries again.
            if (file.state == BodyFile::State::unreadable)
                continue;
            if (file.state == BodyFile::State::notUtf8) {
                // Never replaced: moved aside first, so that whatever it holds can still be recovered.
                const std::optional<QString> aside = moveUnreadableAside(path);
                if (!aside)
                    continue;
                written->movedAside.append(*aside);
            } else if (file.state == BodyFile::State::text && file.text != content
                       && (write.isInsert || (!write.knownHash.isEmpty()
                                              && Document::bodyHashOf(file.text) != write.knownHash))) {
                written->displaced.insert(write.id, file.text);
                continue;
            } else if (!write.isInsert && file.state == BodyFile::State::text && !bodyReplaces(file.text, content)) {
                // The file holds the backend's text already, or keeps its own over an empty one. Its known hash
                // stands: a file that matched it still does.
                written->unchanged.insert(first + i);
                if (file.text == content && write.knownHash.isEmpty())
                    written->hashes.insert(write.id, Document::bodyHashOfUtf8(utf8));
                continue;
            } else if (write.isInsert && file.state == BodyFile::State::text) {
                // The same text is there already.
                written->hashes.insert(write.id, Document::bodyHashOfUtf8(utf8));
                written->inPlace.insert(write.id);
                continue;
            }
        }
        written->hashes.insert(write.id, Document::bodyHashOfUtf8(utf8));
        replacing.append({write.id, path, content});
    }
    written->prepared = PreparedBodies::prepare(replacing);
    return written;
}

/// The first list of the backend's documents. A subscription that ends before it delivers one fails:
/// taking that for an empty list would make the merge delete every uploaded document.
QCoro::Task<QList<DocumentResponse>> firstDocumentList(GatewayPointer convexService)
{
    if (!convexService)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    AsyncStream<QList<DocumentResponse>> lists = ConvexDocuments::subscribeToDocuments(*convexService);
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
        [convexService = GatewayPointer(&m_convexService)] { return firstDocumentList(convexService); };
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
    subscription->lists.emplace(ConvexDocuments::subscribeToDocuments(m_convexService));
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
    // Reading the store and planning are two stretches of the UI thread. A document changed in between is left
    // for the next list, as one changed while the bodies are written.
    QList<ReadState> read;
    read.reserve(local.size());
    for (const Document *document : std::as_const(local))
        read.append(readState(*document));
    const QPointer<AppState> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    if (currentUserId() == userId) {
        QSet<const Document *> changed;
        for (qsizetype i = 0; i < local.size(); ++i) {
            if (!local.at(i)->modelContext() || readState(*local.at(i)) != read.at(i))
                changed.insert(local.at(i));
        }
        MergePlan plan = planMerge(records, local, changed, owner, userId);
        // The bodies go to disk first, off the UI thread; the store records the new versions only once they
        // are there, so a crash never leaves a record that claims a body its file does not hold.
        const std::optional<QSet<QUuid>> landed = co_await writeBodies(plan, userId);
        if (!self)
            co_return;
        for (const QString &aside : std::as_const(plan.movedAside))
            tellUser(QStringLiteral("A document's text could not be read as UTF-8 and was moved to %1.").arg(aside));
        if (landed)
            co_await applyMerge(plan, *landed, owner, userId);
        if (!self)
            co_return;
        // Reading the list again is a stretch of its own, after the last save.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    reloadDocuments();
    setLoadingDocuments(false);
}

AppState::ReadState AppState::readState(const Document &document) const
{
    return {document.localVersion(), document.cloudVersion(), m_sync->pendingContent().contains(document.id())};
}

AppState::MergePlan AppState::planMerge(const QList<DocumentResponse> &records, const QList<Document *> &local,
                                        const QSet<const Document *> &changed, const QUuid &owner,
                                        const QString &userId)
{
    CloudIndex index;
    index.changed = changed;
    index.localById.reserve(local.size());
    index.localByTitleAndPath.reserve(local.size());
    for (Document *document : local) {
        if (!index.localById.contains(document->id()))
            index.localById.insert(document->id(), document);
        std::pair<QString, QString> titleAndPath{document->title(), document->folderPath()};
        if (!index.localByTitleAndPath.contains(titleAndPath))
            index.localByTitleAndPath.insert(std::move(titleAndPath), document);
    }
    index.ids.reserve(records.size());
    index.titlesAndPaths.reserve(records.size());
    MergePlan plan;
    for (const DocumentResponse &record : records) {
        if (record.userId != userId || record.deletedAt)
            continue;
        const std::optional<QUuid> cloudId = cloudIdOf(record);
        if (cloudId)
            index.ids.insert(*cloudId);
        index.titlesAndPaths.insert({record.title, record.folderPath});
        planCloudRecord(record, cloudId, index, owner, plan);
    }
    planRemovals(local, index, plan);
    return plan;
}

QCoro::Task<std::optional<QSet<QUuid>>> AppState::writeBodies(MergePlan &plan, QString userId)
{
    const QList<MergeWrite> writes = plan.bodyWrites();
    QHash<QUuid, QList<const PlannedUpdate *>> updatesById;
    for (const PlannedUpdate &update : std::as_const(plan.updates)) {
        if (update.isBatched())
            updatesById[update.document->id()].append(&update);
    }
    // Each body is checked against its document just before its rename, in the same stretch: a document changed
    // before its turn keeps its own body, and an edit after its turn replaces the backend's body as any save does.
    const auto mayReplace = [&](const QUuid &id) {
        if (plan.inserts.contains(id))
            return true;
        // A text on its way to the body file would land over the backend's one.
        if (DocumentStorage::shared().writer().isWriting(id))
            return false;
        const QList<const PlannedUpdate *> updates = updatesById.value(id);
        return std::any_of(updates.cbegin(), updates.cend(),
                           [this](const PlannedUpdate *update) { return isStillAsPlanned(*update); });
    };
    const QPointer<AppState> self(this);
    Stretches stretches(m_options.mergeStretch, m_options.mergePause);
    QSet<qsizetype> unchanged;
    QSet<QUuid> inPlace;
    std::vector<QCoro::Task<QSet<QUuid>>> syncs;
    const qsizetype perBatch = std::max<qsizetype>(1, m_options.mergeBodiesPerBatch);
    QFuture<std::shared_ptr<WrittenBodies>> next = QtConcurrent::run(writeBatch, writes.mid(0, perBatch), 0);
    for (qsizetype first = 0; first == 0 || first < writes.size(); first += perBatch) {
        const std::shared_ptr<WrittenBodies> written = co_await next;
        if (!self || currentUserId() != userId)
            co_return std::nullopt; // signed out or another user: the bodies not placed yet are dropped
        const qsizetype following = first + perBatch;
        if (following < writes.size())
            next = QtConcurrent::run(writeBatch, writes.mid(following, perBatch), following);
        unchanged.unite(written->unchanged);
        plan.bodyHashes.insert(written->hashes);
        plan.displaced.insert(written->displaced);
        plan.movedAside.append(written->movedAside);
        inPlace.unite(written->inPlace);
        stretches.start();
        while (!written->prepared.place(mayReplace, stretches.left())) {
            co_await stretches.pause();
            if (!self || currentUserId() != userId)
                co_return std::nullopt;
        }
        syncs.push_back(DocumentStorage::shared().syncPlaced(std::move(written->prepared)));
    }
    QSet<QUuid> landed;
    for (QCoro::Task<QSet<QUuid>> &sync : syncs)
        landed.unite(co_await std::move(sync));
    if (!self)
        co_return std::nullopt;
    plan.keepBodies(unchanged);
    landed.unite(inPlace); // a new document whose file held its text already needs no write
    co_return landed;
}

QCoro::Task<void> AppState::applyMerge(const MergePlan &plan, QSet<QUuid> landed, QUuid owner, QString userId)
{
    const QList<QUuid> inserted = plan.inserts.keys();
    const qsizetype steps = plan.updates.size() + inserted.size() + plan.removals.size();
    const QPointer<AppState> self(this);
    Stretches stretches(m_options.mergeStretch, m_options.mergePause);
    bool changed = plan.confirmedUploads;
    int unsaved = 0;
    for (qsizetype step = 0; step < steps; ++step) {
        if (stretches.isOver() || unsaved >= recordsPerSave) {
            // Every stretch ends with its changes saved.
            if (changed)
                saveContext();
            changed = false;
            unsaved = 0;
            co_await stretches.pause();
            if (!self || currentUserId() != userId)
                co_return;
        }
        if (applyStep(plan, inserted, step, landed, owner)) {
            changed = true;
            ++unsaved;
        }
    }
    if (changed)
        saveContext();
}

bool AppState::applyStep(const MergePlan &plan, const QList<QUuid> &inserted, qsizetype step, const QSet<QUuid> &landed,
                         const QUuid &owner)
{
    if (step < plan.updates.size()) {
        const PlannedUpdate &update = plan.updates.at(step);
        if (!isStillAsPlanned(update))
            return false;
        const QUuid id = update.document->id();
        if (update.keepsLocalText)
            return takeCloudTextKeepingCopy(update, m_sync->latestText(*update.document));
        if (const auto displaced = plan.displaced.constFind(id); displaced != plan.displaced.constEnd())
            return takeCloudTextKeepingCopy(update, *displaced);
        if (update.writesBody && !landed.contains(id))
            return false;
        if (const auto hash = plan.bodyHashes.constFind(id); hash != plan.bodyHashes.constEnd())
            update.document->setBodyHash(*hash);
        return applyUpdate(update);
    }
    step -= plan.updates.size();
    if (step < inserted.size()) {
        const QUuid &id = inserted.at(step);
        if (const auto displaced = plan.displaced.constFind(id); displaced != plan.displaced.constEnd())
            return insertKeepingCopy(plan.inserts.value(id), id, owner, *displaced);
        if (!landed.contains(id))
            return false;
        applyInsert(plan.inserts.value(id), id, owner)->setBodyHash(plan.bodyHashes.value(id));
        return true;
    }
    const PlannedUpdate &removal = plan.removals.at(step - inserted.size());
    return isStillAsPlanned(removal) && removeGoneFromCloud(*removal.document);
}

void AppState::removeOtherUsersDocuments(QList<Document *> &local, const QUuid &owner)
{
    m_heldForOthers.clear();
    local.removeIf([&](Document *document) {
        if (document->userId() == owner)
            return false;
        if (waitsForItsOwner(*document)) {
            m_heldForOthers.insert(document->id());
            return true; // it holds text of its owner's: it waits, out of this merge, for him
        }
        removeLocally(*document);
        return true;
    });
}

void AppState::planCloudRecord(const DocumentResponse &record, const std::optional<QUuid> &cloudId,
                               const CloudIndex &index, const QUuid &owner, MergePlan &plan)
{
    Document *match =
        cloudId ? index.localById.value(*cloudId) : index.localByTitleAndPath.value({record.title, record.folderPath});
    if (!match)
        planInsert(record, cloudId, owner, plan);
    else if (!index.changed.contains(match))
        planUpdate(*match, record, plan);
}

void AppState::planUpdate(Document &document, const DocumentResponse &record, MergePlan &plan)
{
    // A shared document whose text its replica holds (open, or with the user's text not stored yet) takes the
    // backend's text from the replica only, which merges it: the list neither replaces nor copies it. A text saved
    // here before the document was shared goes to the replica first.
    handUploadToReplica(document);
    const QString sharedId = Uuid::text(document.id());
    if (m_collaboration->holdsText(sharedId)) {
        m_collaboration->receiveStoredText(sharedId, record.content, record.version);
        return;
    }
    if (m_keptSharedTexts.contains(document.id()))
        return; // its replica takes the kept text back once the sharing lists are in, and merges this one then

    PlannedUpdate update{&document, record, document.localVersion(), document.cloudVersion(),
                         m_sync->pendingContent().contains(document.id())};
    if (!hasUnsentChanges(document)) {
        // A local document as new as the backend's wins.
        if (document.localVersion() >= record.version)
            return;
        // Whether the body file holds the backend's body already is read with the writes, off the UI thread.
        update.writesBody = true;
        update.comparesBody = true;
        plan.updates.append(std::move(update));
        return;
    }
    // Unsent local changes made on the backend's current version go up as they are.
    if (record.version <= document.cloudVersion())
        return;
    if (m_sync->isOwnUpload(document, record.version, record.content)) {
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
    plan.updates.append(std::move(update));
}

void AppState::planInsert(const DocumentResponse &record, const std::optional<QUuid> &cloudId, const QUuid &,
                          MergePlan &plan)
{
    const QUuid id = cloudId.value_or(Uuid::random());
    if (m_sync->pendingDeletions().contains(id) || m_deletedHere.contains(id))
        return; // deleted here: the backend's list is older than the deletion
    if (m_heldForOthers.contains(id))
        return; // another user's record of it, which could not be kept aside, would lose its row and body file
    plan.inserts.insert(id, record);
}

bool AppState::takeCloudTextKeepingCopy(const PlannedUpdate &update, const std::optional<QString> &text)
{
    Document &document = *update.document;
    if (!text || !keepConflictCopy(document, *text))
        return false; // without its copy on disk the local text must stay where it is
    try {
        DocumentStorage::shared().write(update.record.content, document);
    } catch (const DocumentStorageError &) {
        return false; // the copy is saved already; the document keeps its text
    }
    return applyUpdate(update);
}

bool AppState::insertKeepingCopy(const DocumentResponse &record, const QUuid &id, const QUuid &owner,
                                 const QString &text)
{
    Document *document = applyInsert(record, id, owner);
    if (!keepConflictCopy(*document, text)) {
        m_modelContext.remove(document); // the file keeps its text; the next list tries again
        return false;
    }
    try {
        DocumentStorage::shared().write(record.content, *document);
    } catch (const DocumentStorageError &) {
        // The record stands; its file still holds the text that its copy holds too, until the next list.
    }
    return true;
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
        if (update.writesBody) {
            document.content = record.content;
            announceExternalUpdate(document);
        }
    }
    document.setContext(record.context);
    document.setFolderId(folderIdOf(record));
    document.setUpdatedAt(fromMilliseconds(record.updatedAt));
    return true;
}

Document *AppState::applyInsert(const DocumentResponse &record, const QUuid &id, const QUuid &owner)
{
    auto *document =
        new Document(id, owner, record.title, record.folderPath, folderIdOf(record), record.version, record.context);
    document->setCreatedAt(fromMilliseconds(record.createdAt));
    document->setUpdatedAt(fromMilliseconds(record.updatedAt));
    document->setCloudVersion(record.version);
    m_modelContext.insert(document);
    noteInserted(*document);
    return document;
}

void AppState::planRemovals(const QList<Document *> &local, const CloudIndex &index, MergePlan &plan) const
{
    const QDateTime now = Clock::current().now();
    for (Document *document : local) {
        if (index.changed.contains(document) || !isSettledAndOld(*document, now) || isKeptBySharing(*document))
            continue;
        if (index.ids.contains(document->id())
            || index.titlesAndPaths.contains({document->title(), document->folderPath()}))
            continue;
        plan.removals.append({document,
                              {},
                              document->localVersion(),
                              document->cloudVersion(),
                              m_sync->pendingContent().contains(document->id())});
    }
}

bool AppState::isKeptBySharing(const Document &document) const
{
    // Someone else's document shared with the user is never in the user's own list; one whose text its replica
    // holds is not the list's to remove either.
    const QString id = Uuid::text(document.id());
    return (m_collaboration->isShared(id) && !m_collaboration->isOwner(id)) || m_collaboration->holdsText(id)
           || m_keptSharedTexts.contains(document.id());
}

bool AppState::removeGoneFromCloud(Document &document)
{
    // Confirmed by the backend while the bodies were written: the list predates that upload.
    if (!isSettledAndOld(document, Clock::current().now()) || isKeptBySharing(document))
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
