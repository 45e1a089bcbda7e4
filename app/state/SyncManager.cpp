#include "app/state/SyncManager.h"

#include "Models/Document.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexServiceError.h"
#include "app/state/DocumentBody.h"
#include "app/state/DocumentStorage.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Uuid.h"
#include "platform/store/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotimer.h>

#include "Models/NumberText.h"

#include <algorithm>
#include <cmath>
#include <vector>

const QString SyncManager::pendingDeletionsKey = QStringLiteral("FolivoPendingDeletions");
const QString SyncManager::tooLargePrefix = QStringLiteral("Too large to sync: ");

namespace {
/// How often a wait for running uploads looks again. (Awaiting a signal instead is unsafe: QCoro resumes through a
/// queued call, and a second emission before it is delivered calls into an awaiter that is gone.)
constexpr std::chrono::milliseconds settlePoll{5};

/// The backend's answer to an upload of a document it holds under another owner.
const QString notOursMessage = QStringLiteral("Document not found");
/// How the backend words its refusal of a body larger than it stores.
const QString tooLargeMessage = QStringLiteral("argument \"content\" is larger than");
/// The largest message the backend's connection takes, less room for the other fields of an upload.
constexpr qsizetype maxMessageBytes = 16 * 1024 * 1024 - 64 * 1024;

/// Why the backend would refuse the body for good; none when it fits. Measured as it travels: UTF-8 for the
/// backend's limit, JSON-escaped for the connection's (a text of control characters grows sixfold).
std::optional<QString> sizeRefusal(const QString &content)
{
    if (content.size() * 3 <= SyncManager::maxUploadBytes && content.size() * 6 <= maxMessageBytes)
        return std::nullopt;
    const qsizetype utf8 = content.toUtf8().size();
    const qsizetype escaped = QJsonDocument(QJsonArray{content}).toJson(QJsonDocument::Compact).size();
    if (utf8 <= SyncManager::maxUploadBytes && escaped <= maxMessageBytes)
        return std::nullopt;
    const double megabytes = double(std::max(utf8, escaped)) / (1024 * 1024);
    return SyncManager::tooLargePrefix
           + QStringLiteral("the text takes %1 MiB, more than the 8 MiB the backend stores.")
                 .arg(floatText(std::round(megabytes * 10) / 10));
}

/// The deletions of a JSON array whose items are an id string (the version the deletion was made on not known) or
/// an object {"id": <id string>, "version": <number>}; none when the data is anything else.
std::optional<QHash<QUuid, qint64>> decodeDeletions(const QByteArray &data)
{
    const QJsonDocument json = QJsonDocument::fromJson(data);
    if (!json.isArray())
        return std::nullopt;
    QHash<QUuid, qint64> deletions;
    for (const QJsonValue &item : json.array()) {
        const QJsonValue version = item.toObject().value(QLatin1String("version"));
        const std::optional<QUuid> id =
            Uuid::parse(item.isObject() ? item.toObject().value(QLatin1String("id")).toString() : item.toString());
        if (!id || (item.isObject() && !version.isDouble()))
            return std::nullopt;
        deletions.insert(*id, item.isObject() ? qint64(version.toDouble()) : 0);
    }
    return deletions;
}

QByteArray encodeDeletions(const QHash<QUuid, qint64> &deletions)
{
    QJsonArray array;
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it) {
        if (it.value() > 0)
            array.append(QJsonObject{{QStringLiteral("id"), Uuid::text(it.key())},
                                     {QStringLiteral("version"), double(it.value())}});
        else
            array.append(Uuid::text(it.key()));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
} // namespace

SyncManager::SyncManager(ConvexService &convexService, UserDefaults &defaults,
                         std::chrono::milliseconds uploadDebounce, QObject *parent)
    : QObject(parent), m_convexService(convexService), m_defaults(defaults), m_uploadDebounce(uploadDebounce)
{
    loadPendingDeletions();
}

SyncManager::~SyncManager()
{
    DocumentStorage::shared().writer().finishQuietly(this);
}

QString SyncManager::pendingDeletionsStorageKey() const
{
    if (!m_owner || m_owner->isNull())
        return pendingDeletionsKey;
    return pendingDeletionsKey + QLatin1Char('.') + Uuid::text(*m_owner);
}

void SyncManager::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_firstRetryDelay = first;
    m_longestRetryDelay = longest;
}

void SyncManager::setOwner(const QUuid &owner)
{
    if (m_owner == owner)
        return;
    const bool first = !m_owner;
    m_owner = owner;
    setPendingDeletions(QHash<QUuid, qint64>());
    loadPendingDeletions();
    if (!first || owner.isNull() || !m_defaults.value(pendingDeletionsKey).isValid())
        return;
    // Deletions kept before they were kept per user are the first owner's.
    const std::optional<QHash<QUuid, qint64>> earlier =
        decodeDeletions(m_defaults.value(pendingDeletionsKey).toByteArray());
    m_defaults.remove(pendingDeletionsKey);
    if (earlier) {
        QHash<QUuid, qint64> all = *earlier;
        all.insert(m_deletionVersions);
        setPendingDeletions(all);
        savePendingDeletions();
    }
}

void SyncManager::save(Document *document, const QString &content)
{
    if (m_deleted.contains(document->id())) {
        // A deleted document's editor may still send a keystroke: it must not make a body file without a record.
        Log::line(QStringLiteral("Not saving a deleted document"));
        return;
    }
    document->setUpdatedAt(Clock::current().now());
    document->setLocalVersion(document->localVersion() + 1);
    document->setSyncRefusal(QString()); // a new text is tried again
    setPendingText(document->id(), content);
    m_notOurs.remove(document->id());
    m_uploads[document->id()].retryDelay = std::chrono::milliseconds(0);
    // Nothing goes up ahead of its body file: the upload wait starts again when the write lands.
    cancelUploadWait(document->id());
    m_writingSaves.insert(document->id());
    writeBody(document, content);
}

void SyncManager::writeBody(Document *document, const QString &content)
{
    const QUuid id = document->id();
    DocumentStorage::shared().writer().write(
        *document, content, this,
        [this, id](Document *written, const BodyWriter::Outcome &outcome) { bodyWritten(id, written, outcome); });
}

void SyncManager::bodyWritten(const QUuid &id, Document *document, const BodyWriter::Outcome &outcome)
{
    if (!document) {
        // A text left pending for a document that no longer exists would hold back the backend's updates of that
        // id for good.
        forget(id);
        return;
    }
    const bool newerFollows = DocumentStorage::shared().writer().isWriting(id);
    if (outcome.failure) {
        if (!newerFollows)
            m_writingSaves.remove(id); // the retry writes and uploads it
        noteUnwritten(document, outcome.content, *outcome.failure);
        scheduleRetry(document);
        return;
    }
    setUnwritten(id, std::nullopt);
    if (newerFollows)
        return; // the newer text reports when it lands
    const bool saved = m_writingSaves.remove(id);
    // The store records the hash of the text the file holds now, so that a restart takes it for one written here.
    Q_EMIT documentSaved(document);
    if (saved)
        startUploadWait(document, m_uploadDebounce);
}

bool SyncManager::writeNewBody(Document *document, const QString &content)
{
    if (writeBodyNow(document, content))
        return true;
    scheduleRetry(document);
    return false;
}

bool SyncManager::writeBodyNow(Document *document, const QString &content)
{
    try {
        DocumentStorage::shared().write(content, *document);
    } catch (const std::exception &error) {
        noteUnwritten(document, content, QString::fromUtf8(error.what()));
        return false;
    }
    setUnwritten(document->id(), std::nullopt);
    return true;
}

void SyncManager::noteUnwritten(Document *document, const QString &content, const QString &message)
{
    Log::line(QStringLiteral("Critical: Failed to save local file: ") + message);
    // A newer text on its way reports for itself; else this one is the document's newest, which reads must see.
    if (!DocumentStorage::shared().writer().isWriting(document->id())) {
        setPendingText(document->id(), content);
        DocumentStorage::shared().writer().keep(document->id(), content);
    }
    setUnwritten(document->id(), message);
    Q_EMIT saveFailed(document, message);
}

void SyncManager::setUnwritten(const QUuid &id, const std::optional<QString> &message)
{
    if (message ? m_unwritten.value(id) == *message && m_unwritten.contains(id) : !m_unwritten.contains(id))
        return;
    if (message) {
        m_unwritten.insert(id, *message);
    } else {
        m_unwritten.remove(id);
        DocumentStorage::shared().writer().keep(id, std::nullopt);
    }
    Q_EMIT unwrittenBodiesChanged();
}

void SyncManager::setSessionRefusal(const QString &refusal)
{
    if (m_sessionRefusal == refusal)
        return;
    m_sessionRefusal = refusal;
    Q_EMIT sessionRefusalChanged();
}

bool SyncManager::refuseForGood(Document *document, const QString &refusal)
{
    Log::line(QStringLiteral("Cloud sync refused: ") + refusal);
    document->setSyncRefusal(refusal);
    cancelUploadWait(document->id());
    m_notOurs.insert(document->id()); // not sent again until its next save
    Q_EMIT uploadRefusedForGood(document);
    return true;
}

QCoro::Task<void> SyncManager::syncNow(Document *document, QString content)
{
    const QUuid id = document->id();
    cancelUploadWait(id);
    setPendingText(id, content);
    QPointer<SyncManager> self(this);
    co_await syncToCloud(document, content);
    // A text its body file lacks stays pending: the retry writes it, and it is all there is of it.
    if (self && !self->m_unwritten.contains(id))
        self->dropPendingTextIfUnchanged(id, content);
}

QCoro::Task<void> SyncManager::syncToCloud(Document *document, QString content)
{
    const QUuid id = document->id();
    const QPointer<SyncManager> self(this);
    QPointer<Document> uploaded(document);
    // One upload of a document at a time: the next one must be made on the version the last one reached,
    // or the backend takes it for a change made elsewhere.
    while (self && uploaded && self->m_running.contains(id))
        co_await QCoro::sleepFor(settlePoll);
    // A document the backend has never confirmed goes up only once the store holds its record: a crash between the
    // two would leave the backend a document this device no longer lists, and its next list would take the text typed
    // here for another device's.
    while (self && uploaded && uploaded->cloudVersion() == 0 && !isRecorded(*uploaded))
        co_await QCoro::sleepFor(settlePoll);
    if (!self || !uploaded)
        co_return;
    // A save made while this upload waited carries a newer text, which its own upload sends: this one would claim the
    // document's new version for the older text.
    if (const auto newer = m_pendingContent.constFind(id); newer != m_pendingContent.constEnd() && *newer != content)
        co_return;
    if (document->cloudVersion() >= document->localVersion() || !mayUpload(*document))
        co_return;
    if (m_unwritten.contains(id))
        co_return; // the body file must hold the text before the backend does; the retry writes it first
    if (m_otherRoad && m_otherRoad(*document)) {
        Q_EMIT uploadHandedOn(document);
        co_return;
    }
    if (const std::optional<QString> refusal = sizeRefusal(content)) {
        refuseForGood(document, *refusal);
        co_return;
    }
    const qint64 baseVersion = document->cloudVersion();
    const qint64 sentVersion = document->localVersion();
    noteSent(id, sentVersion, content);
    document->setSentUpload(sentVersion, Document::bodyHashOf(content));
    Q_EMIT uploadSending(document);
    ++m_running[id];
    std::optional<QString> failure;
    try {
        // The service reads every field and the local version before it first waits, and gives back the
        // version the backend holds now: a save made while this upload runs is never marked uploaded by it.
        const qint64 version = co_await ConvexDocuments::upsertDocument(m_convexService, *document, content);
        if (self && uploaded)
            self->confirmAnswered(uploaded, sentVersion, version);
    } catch (const ConvexServiceError &error) {
        if (error.kind() == ConvexServiceError::Kind::documentDeletedElsewhere) {
            if (self && uploaded)
                Q_EMIT self->uploadRefusedAsDeleted(uploaded, content);
        } else if (error.kind() != ConvexServiceError::Kind::documentChangedElsewhere) {
            failure = error.message();
        } else if (self && uploaded) {
            Q_EMIT self->uploadRefused(uploaded, baseVersion);
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure && failure->contains(tooLargeMessage)) {
        if (self && uploaded)
            self->refuseForGood(uploaded, tooLargePrefix + *failure);
        failure.reset();
    }
    if (failure) {
        Log::line(QStringLiteral("Cloud sync failed: ") + *failure);
        if (self)
            self->uploadFailed(id, uploaded, *failure, content);
    } else if (self) {
        self->setSessionRefusal(QString()); // the backend answered: it takes the session again
    }
    if (!self)
        co_return;
    if (--self->m_running[id] == 0)
        self->m_running.remove(id);
}

void SyncManager::uploadFailed(const QUuid &id, Document *document, const QString &failure, const QString &content)
{
    if (ConvexServiceError::isSessionRefusal(failure))
        setSessionRefusal(failure);
    if (failure == notOursMessage) {
        m_notOurs.insert(id); // not ours to upload: tried again only after the next save
        // A text saved here is the user's: it is handed on to be kept, never dropped with the refusal.
        if (document)
            Q_EMIT uploadRefusedAsNotOurs(document, content);
    } else if (document && mayUpload(*document))
        scheduleRetry(document);
}

void SyncManager::queueUnsent(const QList<Document *> &documents)
{
    for (Document *document : documents) {
        if (document->cloudVersion() >= document->localVersion() || !mayUpload(*document))
            continue;
        if (m_notOurs.contains(document->id()))
            continue;
        m_uploads[document->id()].retryDelay = std::chrono::milliseconds(0);
        startUploadWait(document, m_uploadDebounce);
    }
}

QCoro::Task<void> SyncManager::flushUploads()
{
    // The texts typed last land first; their uploads then wait with the others.
    DocumentStorage::shared().writer().finishAll();
    QList<QPointer<Document>> due;
    for (auto it = m_uploads.begin(); it != m_uploads.end(); ++it) {
        if (!it->waiting)
            continue;
        it->wait.cancel();
        it->waiting = false;
        if (it->document)
            due.append(it->document);
    }
    const QPointer<SyncManager> self(this);
    std::vector<QCoro::Task<void>> uploads;
    for (const QPointer<Document> &document : std::as_const(due))
        uploads.push_back(uploadLatest(document)); // each runs from here on; they are awaited below
    for (QCoro::Task<void> &upload : uploads)
        co_await std::move(upload);
    while (self && !self->m_running.isEmpty())
        co_await QCoro::sleepFor(settlePoll);
}

void SyncManager::forget(const QUuid &id)
{
    setUnwritten(id, std::nullopt);
    cancelUploadWait(id);
    m_uploads.remove(id);
    m_sent.remove(id);
    m_writingSaves.remove(id);
    if (m_pendingContent.remove(id))
        Q_EMIT pendingContentChanged();
}

void SyncManager::forgetDeleted(const QUuid &id)
{
    forget(id);
    m_deleted.insert(id);
}

void SyncManager::forgetAll()
{
    for (const Upload &upload : std::as_const(m_uploads))
        upload.wait.cancel();
    m_uploads.clear();
    m_sent.clear();
    m_writingSaves.clear();
    m_notOurs.clear();
    setSessionRefusal(QString());
    if (m_pendingContent.isEmpty())
        return;
    m_pendingContent.clear();
    Q_EMIT pendingContentChanged();
}

bool SyncManager::isOwnUpload(const Document &document, qint64 version, const QString &content) const
{
    if (m_sent.value(document.id()).contains(SentUpload{version, qHash(content)}))
        return true;
    // An upload sent before a restart: its answer never came.
    return document.sentVersion() == version && document.sentHash() == Document::bodyHashOf(content);
}

void SyncManager::confirmAnswered(Document *document, qint64 sentVersion, qint64 answeredVersion)
{
    // The backend keeps the higher of its version and ours for a text it holds already: the counters follow it,
    // and a save made meanwhile stays above it.
    if (answeredVersion > sentVersion)
        document->setLocalVersion(document->localVersion() + (answeredVersion - sentVersion));
    confirmUpload(document, std::max(sentVersion, answeredVersion));
}

void SyncManager::confirmUpload(Document *document, qint64 version)
{
    const qint64 before = document->cloudVersion();
    document->setCloudVersion(std::max(before, version));
    if (document->sentVersion() != 0 && document->sentVersion() <= version)
        document->setSentUpload(0, QString());

    QList<SentUpload> &sent = m_sent[document->id()];
    sent.removeIf([&](const SentUpload &upload) { return upload.version <= version; });
    if (sent.isEmpty())
        m_sent.remove(document->id());
    if (const auto upload = m_uploads.find(document->id()); upload != m_uploads.end())
        upload->retryDelay = std::chrono::milliseconds(0);
    if (document->cloudVersion() != before)
        Q_EMIT uploadConfirmed(document, before);
}

void SyncManager::addPendingDeletion(const QUuid &id, std::optional<qint64> version)
{
    QHash<QUuid, qint64> deletions = m_deletionVersions;
    deletions.insert(id, version.value_or(0));
    setPendingDeletions(deletions);
    savePendingDeletions();
}

void SyncManager::removePendingDeletion(const QUuid &id)
{
    QHash<QUuid, qint64> deletions = m_deletionVersions;
    deletions.remove(id);
    setPendingDeletions(deletions);
    savePendingDeletions();
}

std::optional<qint64> SyncManager::pendingDeletionVersion(const QUuid &id) const
{
    const qint64 version = m_deletionVersions.value(id);
    return version > 0 ? std::optional<qint64>(version) : std::nullopt;
}

void SyncManager::loadPendingDeletions()
{
    const QVariant stored = m_defaults.value(pendingDeletionsStorageKey());
    if (!stored.isValid())
        return;
    if (const std::optional<QHash<QUuid, qint64>> deletions = decodeDeletions(stored.toByteArray()))
        setPendingDeletions(*deletions);
}

void SyncManager::savePendingDeletions()
{
    m_defaults.setValue(pendingDeletionsStorageKey(), encodeDeletions(m_deletionVersions));
}

QCoro::Task<void> SyncManager::uploadAfter(QPointer<SyncManager> manager, QPointer<Document> document, QUuid id,
                                           CancellationToken wait, std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    if (wait.isCancelled() || !manager)
        co_return;
    manager->m_uploads[id].waiting = false;
    if (!document) {
        // A text left pending for a document that no longer exists would hold back the backend's updates
        // of that id for good.
        manager->forget(id);
        co_return;
    }
    co_await manager->uploadLatest(document);
}

QCoro::Task<void> SyncManager::uploadLatest(QPointer<Document> document)
{
    if (!document)
        co_return;
    const std::optional<QString> text = latestText(*document);
    if (!text)
        co_return;
    const QUuid id = document->id();
    if (DocumentStorage::shared().writer().isWriting(id)) {
        m_writingSaves.insert(id); // its upload waits for the body file: the write's end starts it
        co_return;
    }
    if (m_unwritten.contains(id)) {
        if (!writeBodyNow(document, *text)) {
            scheduleRetry(document);
            co_return;
        }
        Q_EMIT documentSaved(document);
    }
    const QPointer<SyncManager> self(this);
    co_await syncToCloud(document, *text);
    if (self)
        self->dropPendingTextIfUnchanged(id, *text);
}

std::optional<QString> SyncManager::latestText(const Document &document) const
{
    const auto pending = m_pendingContent.constFind(document.id());
    if (pending != m_pendingContent.constEnd())
        return *pending;
    // A retry, or an upload queued after a restart: the body file holds the last saved text.
    return readDocumentBody(document);
}

bool SyncManager::isRecorded(const Document &document)
{
    const ModelContext *context = document.modelContext();
    return !context || context->isRecorded(&document);
}

bool SyncManager::mayUpload(const Document &document) const
{
    return (!m_owner || document.userId() == *m_owner) && !m_deleted.contains(document.id());
}

void SyncManager::startUploadWait(Document *document, std::chrono::milliseconds delay)
{
    const QUuid id = document->id();
    cancelUploadWait(id);
    Upload &upload = m_uploads[id];
    upload.document = document;
    upload.wait = CancellationToken();
    upload.waiting = true;
    // A task nobody waits for: it holds the manager and the document weakly.
    uploadAfter(QPointer<SyncManager>(this), QPointer<Document>(document), id, upload.wait, delay);
}

void SyncManager::cancelUploadWait(const QUuid &id)
{
    const auto upload = m_uploads.find(id);
    if (upload == m_uploads.end())
        return;
    upload->wait.cancel();
    upload->waiting = false;
}

void SyncManager::scheduleRetry(Document *document)
{
    Upload &upload = m_uploads[document->id()];
    if (upload.waiting)
        return; // a newer save's upload is on its way
    upload.retryDelay = upload.retryDelay.count() == 0 ? m_firstRetryDelay
                                                       : std::min(upload.retryDelay * 2, m_longestRetryDelay);
    startUploadWait(document, upload.retryDelay);
}

void SyncManager::noteSent(const QUuid &id, qint64 version, const QString &content)
{
    const SentUpload upload{version, qHash(content)};
    QList<SentUpload> &sent = m_sent[id];
    if (!sent.contains(upload))
        sent.append(upload);
}

void SyncManager::setPendingText(const QUuid &id, const QString &text)
{
    const auto current = m_pendingContent.constFind(id);
    if (current != m_pendingContent.constEnd() && *current == text)
        return;
    m_pendingContent.insert(id, text);
    Q_EMIT pendingContentChanged();
}

void SyncManager::dropPendingTextIfUnchanged(const QUuid &id, const QString &text)
{
    const auto current = m_pendingContent.constFind(id);
    if (current == m_pendingContent.constEnd() || *current != text)
        return;
    m_pendingContent.remove(id);
    Q_EMIT pendingContentChanged();
}

void SyncManager::setPendingDeletions(const QHash<QUuid, qint64> &deletions)
{
    if (deletions == m_deletionVersions)
        return;
    const bool idsChanged = deletions.size() != m_deletionVersions.size()
                            || std::any_of(deletions.keyBegin(), deletions.keyEnd(),
                                           [this](const QUuid &id) { return !m_deletionVersions.contains(id); });
    m_deletionVersions = deletions;
    if (!idsChanged)
        return;
    m_pendingDeletions = QSet<QUuid>(deletions.keyBegin(), deletions.keyEnd());
    Q_EMIT pendingDeletionsChanged();
}
