#include "app/state/SyncManager.h"

#include "Models/Document.h"
#include "app/backend/ConvexService.h"
#include "app/state/DocumentStorage.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorotimer.h>

const QString SyncManager::pendingDeletionsKey = QStringLiteral("FolivoPendingDeletions");

namespace {
/// The ids of a JSON array of id strings; none when the data is anything else.
std::optional<QSet<QUuid>> decodeIds(const QByteArray &data)
{
    const QJsonDocument json = QJsonDocument::fromJson(data);
    if (!json.isArray())
        return std::nullopt;
    QSet<QUuid> ids;
    for (const QJsonValue &item : json.array()) {
        const std::optional<QUuid> id = Uuid::parse(item.toString());
        if (!id)
            return std::nullopt;
        ids.insert(*id);
    }
    return ids;
}

QByteArray encodeIds(const QSet<QUuid> &ids)
{
    QJsonArray array;
    for (const QUuid &id : ids)
        array.append(Uuid::text(id));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}
} // namespace

SyncManager::SyncManager(ConvexService &convexService, UserDefaults &defaults,
                         std::chrono::milliseconds uploadDebounce, QObject *parent)
    : QObject(parent), m_convexService(convexService), m_defaults(defaults), m_uploadDebounce(uploadDebounce)
{
    loadPendingDeletions();
}

void SyncManager::save(Document *document, const QString &content)
{
    document->setUpdatedAt(Clock::current().now());
    document->setLocalVersion(document->localVersion() + 1);
    try {
        DocumentStorage::shared().write(content, *document);
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("Critical: Failed to save local file: ") + QString::fromUtf8(error.what()));
    }
    setPendingText(document->id(), content);
    startUploadWait(document);
}

QCoro::Task<void> SyncManager::syncNow(Document *document, QString content)
{
    const QUuid id = document->id();
    cancelUploadWait(id);
    setPendingText(id, content);
    QPointer<SyncManager> self(this);
    co_await syncToCloud(document, content);
    if (self)
        self->dropPendingTextIfUnchanged(id, content);
}

QCoro::Task<void> SyncManager::syncToCloud(Document *document, QString content)
{
    if (document->cloudVersion() >= document->localVersion())
        co_return;
    QPointer<Document> uploaded(document);
    try {
        // The service reads every field and the local version before it first waits, and gives back that
        // version: a save made while this upload runs is never marked uploaded by it.
        const qint64 version = co_await m_convexService.upsertDocument(*document, content);
        if (uploaded)
            uploaded->setCloudVersion(version);
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("Cloud sync failed: ") + QString::fromUtf8(error.what()));
    }
}

void SyncManager::forget(const QUuid &id)
{
    cancelUploadWait(id);
    m_uploadWaits.remove(id);
    if (m_pendingContent.remove(id))
        Q_EMIT pendingContentChanged();
}

void SyncManager::addPendingDeletion(const QUuid &id)
{
    QSet<QUuid> ids = m_pendingDeletions;
    ids.insert(id);
    setPendingDeletions(ids);
    savePendingDeletions();
}

void SyncManager::removePendingDeletion(const QUuid &id)
{
    QSet<QUuid> ids = m_pendingDeletions;
    ids.remove(id);
    setPendingDeletions(ids);
    savePendingDeletions();
}

void SyncManager::loadPendingDeletions()
{
    const QVariant stored = m_defaults.value(pendingDeletionsKey);
    if (!stored.isValid())
        return;
    if (const std::optional<QSet<QUuid>> ids = decodeIds(stored.toByteArray()))
        setPendingDeletions(*ids);
}

void SyncManager::savePendingDeletions()
{
    m_defaults.setValue(pendingDeletionsKey, encodeIds(m_pendingDeletions));
}

QCoro::Task<void> SyncManager::uploadWhenQuiet(QPointer<SyncManager> manager, QPointer<Document> document, QUuid id,
                                               CancellationToken wait, std::chrono::milliseconds debounce)
{
    co_await QCoro::sleepFor(debounce);
    if (wait.isCancelled() || !manager)
        co_return;
    if (!document) {
        // A text left pending for a document that no longer exists would hold back the backend's updates
        // of that id for good.
        manager->forget(id);
        co_return;
    }
    const auto pending = manager->m_pendingContent.constFind(id);
    if (pending == manager->m_pendingContent.constEnd())
        co_return;
    const QString text = *pending;
    co_await manager->syncToCloud(document, text);
    if (manager)
        manager->dropPendingTextIfUnchanged(id, text);
}

void SyncManager::startUploadWait(Document *document)
{
    const QUuid id = document->id();
    cancelUploadWait(id);
    CancellationToken wait;
    m_uploadWaits.insert(id, wait);
    // A task nobody waits for: it holds the manager and the document weakly.
    uploadWhenQuiet(QPointer<SyncManager>(this), QPointer<Document>(document), id, wait, m_uploadDebounce);
}

void SyncManager::cancelUploadWait(const QUuid &id)
{
    const auto wait = m_uploadWaits.constFind(id);
    if (wait != m_uploadWaits.constEnd())
        wait->cancel();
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

void SyncManager::setPendingDeletions(const QSet<QUuid> &ids)
{
    if (ids == m_pendingDeletions)
        return;
    m_pendingDeletions = ids;
    Q_EMIT pendingDeletionsChanged();
}
