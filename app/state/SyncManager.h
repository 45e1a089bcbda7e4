#pragma once

#include "platform/Cancellation.h"
#include "platform/UserDefaults.h"

#include <QHash>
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

/// The one path by which a changed document body is saved: a save marks the document changed (update
/// time, localVersion), writes its body file at once and uploads the body once no further save of that
/// document came for the upload debounce. A document needs an upload while its cloudVersion is below its
/// localVersion. Also keeps the documents deleted locally whose backend deletion is not confirmed; they
/// are stored in the user defaults under "FolivoPendingDeletions" as a QByteArray holding the JSON text of
/// an array of upper-case id strings. Used on the main thread only.
class SyncManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QHash<QUuid, QString> pendingContent READ pendingContent NOTIFY pendingContentChanged)
    Q_PROPERTY(QSet<QUuid> pendingDeletions READ pendingDeletions NOTIFY pendingDeletionsChanged)

public:
    /// How long a document must go without a save before its body is uploaded.
    static constexpr std::chrono::milliseconds defaultUploadDebounce{300};
    /// The user-defaults key of the pending deletions.
    static const QString pendingDeletionsKey;

    /// Starts with nothing pending and reads the stored pending deletions.
    explicit SyncManager(ConvexService &convexService, UserDefaults &defaults = UserDefaults::standard(),
                         std::chrono::milliseconds uploadDebounce = defaultUploadDebounce, QObject *parent = nullptr);

    /// The body of each document handed to save or syncNow and not yet known to be uploaded.
    const QHash<QUuid, QString> &pendingContent() const { return m_pendingContent; }
    /// Ids of documents deleted locally whose backend deletion is not confirmed.
    const QSet<QUuid> &pendingDeletions() const { return m_pendingDeletions; }

    /// Marks the document changed, writes its body file and restarts the document's upload wait. The
    /// caller has set the document's in-memory text to content. Returns at once.
    void save(Document *document, const QString &content);
    /// Uploads the body now, cancelling the document's upload wait; changes neither the counters nor the
    /// body file. The pending text is dropped afterwards unless a newer save replaced it.
    QCoro::Task<void> syncNow(Document *document, QString content);
    /// Uploads the document with this body when its cloudVersion is below its localVersion; on success
    /// cloudVersion becomes the version the upload carried. A failure is logged, never thrown.
    QCoro::Task<void> syncToCloud(Document *document, QString content);
    /// Cancels the document's upload wait and drops its pending text, so that a deleted document is not
    /// uploaded again.
    void forget(const QUuid &id);

    /// Records a local deletion and stores the set.
    void addPendingDeletion(const QUuid &id);
    /// Forgets a deletion (an unknown id is no error) and stores the set.
    void removePendingDeletion(const QUuid &id);
    /// Replaces the set with the stored one when it reads as a JSON array of ids; else keeps it.
    void loadPendingDeletions();
    /// Stores the set.
    void savePendingDeletions();

Q_SIGNALS:
    void pendingContentChanged();
    void pendingDeletionsChanged();

private:
    /// The upload wait of one save: after the debounce, uploads the document's pending text unless the
    /// wait was cancelled or the manager or the document is gone.
    static QCoro::Task<void> uploadWhenQuiet(QPointer<SyncManager> manager, QPointer<Document> document, QUuid id,
                                             CancellationToken wait, std::chrono::milliseconds debounce);

    void startUploadWait(Document *document);
    void cancelUploadWait(const QUuid &id);
    void setPendingText(const QUuid &id, const QString &text);
    /// Drops the pending text when it is still the one given (a newer save keeps its own).
    void dropPendingTextIfUnchanged(const QUuid &id, const QString &text);
    void setPendingDeletions(const QSet<QUuid> &ids);

    ConvexService &m_convexService;
    UserDefaults &m_defaults;
    std::chrono::milliseconds m_uploadDebounce;
    /// The upload wait started by the last save of each document.
    QHash<QUuid, CancellationToken> m_uploadWaits;
    QHash<QUuid, QString> m_pendingContent;
    QSet<QUuid> m_pendingDeletions;
};
