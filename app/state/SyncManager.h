#pragma once

#include "app/state/BodyWriter.h"
#include "platform/Cancellation.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ConvexService;
class Document;

/// The one path by which a changed document body is saved: a save marks the document changed (update
/// time, localVersion), hands its body to the background writer (DocumentStorage::writer) and uploads the body
/// once its file holds it and no further save of that document came for the upload debounce. A document needs an upload while its cloudVersion is below its
/// localVersion; a failed upload is tried again after a growing delay, and the application queues every
/// such document again after a sign-in and whenever the backend connection comes back. Also keeps the
/// documents deleted locally whose backend deletion is not confirmed, per user: they are stored in the user
/// defaults under "FolivoPendingDeletions" and the owner's id ("FolivoPendingDeletions.<ID>"; the plain key
/// before any owner is set, taken over by the first owner) as a QByteArray holding the JSON text of an array whose
/// items are {"id": <upper-case id string>, "version": <the version the deletion was made on>}, or the plain id
/// string when that version is not known (also the form kept by earlier versions). A body that could not be written is never uploaded: the document stays dirty, its write
/// is tried again with the upload's retry delays, and unwrittenBodies says why. Used on the main thread only.
class SyncManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QHash<QUuid, QString> pendingContent READ pendingContent NOTIFY pendingContentChanged)
    Q_PROPERTY(QSet<QUuid> pendingDeletions READ pendingDeletions NOTIFY pendingDeletionsChanged)
    Q_PROPERTY(QHash<QUuid, QString> unwrittenBodies READ unwrittenBodies NOTIFY unwrittenBodiesChanged)
    Q_PROPERTY(QString sessionRefusal READ sessionRefusal NOTIFY sessionRefusalChanged)

public:
    /// How long a document must go without a save before its body is uploaded.
    static constexpr std::chrono::milliseconds defaultUploadDebounce{300};
    /// The wait before the first retry of a failed upload; each further failure doubles it.
    static constexpr std::chrono::milliseconds defaultFirstRetryDelay{1000};
    /// The longest wait between retries of a failed upload.
    static constexpr std::chrono::milliseconds defaultLongestRetryDelay{300'000};
    /// The user-defaults key of the pending deletions (before any owner; an owner's adds its id).
    static const QString pendingDeletionsKey;
    /// The prefix of the backend's permanent refusal of a document too large to store.
    static const QString tooLargePrefix;
    /// The largest body the backend takes, in bytes of its escaped form on the wire.
    static constexpr qsizetype maxUploadBytes = 8 * 1024 * 1024;

    /// Starts with nothing pending and reads the stored pending deletions.
    explicit SyncManager(ConvexService &convexService, UserDefaults &defaults = UserDefaults::standard(),
                         std::chrono::milliseconds uploadDebounce = defaultUploadDebounce, QObject *parent = nullptr);
    /// Waits for the body writes it handed in, which then report to nobody.
    ~SyncManager() override;

    /// The body of each document handed to save or syncNow and not yet known to be uploaded.
    const QHash<QUuid, QString> &pendingContent() const { return m_pendingContent; }
    /// Ids of the owner's documents deleted locally whose backend deletion is not confirmed.
    const QSet<QUuid> &pendingDeletions() const { return m_pendingDeletions; }
    /// The documents whose last saved body could not be written, with the file system's message.
    const QHash<QUuid, QString> &unwrittenBodies() const { return m_unwritten; }
    /// Why uploads stall: the backend's refusal of this device's session token (a clock far off, a token it no longer
    /// takes), as the last failed upload met it; empty once the backend answers an upload, and after forgetAll. The
    /// texts stay pending meanwhile.
    const QString &sessionRefusal() const { return m_sessionRefusal; }
    /// Sets sessionRefusal as another road to the backend met it (the shared texts' sends); empty: it answered.
    void setSessionRefusal(const QString &refusal);

    /// Sets the waits between retries of a failed upload (tests shorten them).
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    /// Only documents of this owner (the signed-in user's derived id) are uploaded from now on; a null id
    /// lets none go up. Before the first call nothing is restricted. Reads the owner's pending deletions.
    void setOwner(const QUuid &owner);
    /// The owner set last; none before the first setOwner.
    std::optional<QUuid> owner() const { return m_owner; }
    /// Documents whose texts take another road than the upload (shared ones, which their replicas send): they are
    /// never uploaded; when the upload of one comes due it is announced with uploadHandedOn instead.
    void setOtherRoad(std::function<bool(const Document &)> test) { m_otherRoad = std::move(test); }

    /// Marks the document changed and hands its body to the background writer; the document's upload wait starts
    /// again once the body file holds it. The caller has set the document's in-memory text to content. Returns
    /// at once, before the disk. A failed write is announced with saveFailed; the text then waits, and is
    /// written again before any upload.
    void save(Document *document, const QString &content);
    /// Hands the body to the background writer, with no upload after it; on failure the document is listed in
    /// unwrittenBodies (saveFailed) and its text kept pending until a retry writes it.
    void writeBody(Document *document, const QString &content);
    /// Uploads the body now, cancelling the document's upload wait; changes neither the counters nor the
    /// body file. The pending text is dropped afterwards unless a newer save replaced it.
    QCoro::Task<void> syncNow(Document *document, QString content);
    /// Uploads the document with this body when its cloudVersion is below its localVersion and it belongs
    /// to the owner; on success cloudVersion becomes the version the upload carried. A failure is logged
    /// and tried again later, never thrown; a refusal because the text changed elsewhere is announced with
    /// uploadRefused instead.
    QCoro::Task<void> syncToCloud(Document *document, QString content);
    /// Starts the upload wait of every listed document whose cloudVersion is below its localVersion, with
    /// the text of its body file, as a save does (the retry delays start over).
    void queueUnsent(const QList<Document *> &documents);
    /// Lets the background writer finish first (blocking), then uploads at once every document whose upload
    /// waits (for its debounce, a retry or its body file) and finishes when those uploads and the ones already
    /// running have ended.
    QCoro::Task<void> flushUploads();
    /// Writes a new document's first body on this thread. A failure is listed, reported and kept as a save's is,
    /// and the retry writes and uploads the text: false then, and the caller uploads nothing yet.
    bool writeNewBody(Document *document, const QString &content);
    /// Cancels the document's upload wait and drops its pending text and its mark of a body not written (the
    /// caller has written the body, or the document is gone).
    void forget(const QUuid &id);
    /// Forgets the document and never uploads it again, not even a retry of an upload already on its way: the
    /// backend would take an upload of a deleted document made on its last version for an edit made elsewhere.
    void forgetDeleted(const QUuid &id);
    /// Takes back forgetDeleted: the backend kept the document after all.
    void allowAgain(const QUuid &id) { m_deleted.remove(id); }
    /// Cancels every waiting upload and retry and drops every pending text.
    void forgetAll();

    /// The document's latest text: its pending text, else its body file (a retry, or an upload queued after a
    /// restart); none when neither can be had.
    std::optional<QString> latestText(const Document &document) const;
    /// Whether the backend's record of the document, at this version with this text, is an upload of ours
    /// whose success has not reached us (its answer is still on the way, or was lost with the connection).
    bool isOwnUpload(const Document &document, qint64 version, const QString &content) const;
    /// Records that the backend holds the document at this version, as a successful upload would.
    void confirmUpload(Document *document, qint64 version);
    /// Records the backend's answer to the upload sent at sentVersion: the version it holds now.
    void confirmAnswered(Document *document, qint64 sentVersion, qint64 answeredVersion);

    /// Records a local deletion, made on the version when known, and stores the set.
    void addPendingDeletion(const QUuid &id, std::optional<qint64> version = std::nullopt);
    /// The version a pending deletion was made on; none when not known.
    std::optional<qint64> pendingDeletionVersion(const QUuid &id) const;
    /// Forgets a deletion (an unknown id is no error) and stores the set.
    void removePendingDeletion(const QUuid &id);
    /// Replaces the set with the stored one when it reads as a JSON array of deletions; else keeps it.
    void loadPendingDeletions();
    /// Stores the set.
    void savePendingDeletions();

Q_SIGNALS:
    void pendingContentChanged();
    void pendingDeletionsChanged();
    /// The backend refused an upload of the document made on baseVersion: its text changed elsewhere since.
    void uploadRefused(Document *document, qint64 baseVersion);
    /// The backend refused an upload of the document because another device deleted it; content is the text
    /// that was refused.
    void uploadRefusedAsDeleted(Document *document, const QString &content);
    /// The backend holds the document under another owner (the user's copy of a document shared with them) and
    /// refused this text of it; the document is not sent again until its next save.
    void uploadRefusedAsNotOurs(Document *document, const QString &content);
    /// The document's upload came due, but its text takes another road (setOtherRoad): it is to be handed on there.
    void uploadHandedOn(Document *document);
    /// The backend will never take the document as it is (Document::syncRefusal says why); retries stopped.
    void uploadRefusedForGood(Document *document);
    /// A body could not be written (message: the file system's); the document stays dirty.
    void saveFailed(Document *document, const QString &message);
    void unwrittenBodiesChanged();
    void sessionRefusalChanged();
    /// An upload is about to go out; the document records it (Document::sentVersion) for the store to keep.
    void uploadSending(Document *document);
    /// A save marked the document changed (its localVersion rose) and its body file holds its text.
    void documentSaved(Document *document);
    /// The backend confirmed a version of the document: its cloudVersion rose from previousCloudVersion.
    void uploadConfirmed(Document *document, qint64 previousCloudVersion);

private:
    /// One upload sent and not yet confirmed: its version and a hash of its text.
    struct SentUpload
    {
        qint64 version;
        size_t textHash;
        bool operator==(const SentUpload &other) const = default;
    };
    /// The upload state of one document.
    struct Upload
    {
        QPointer<Document> document;
        CancellationToken wait;
        bool waiting = false;
        std::chrono::milliseconds retryDelay{0};
    };

    /// The upload wait of one document: after the delay, uploads the document's pending text (or, for a
    /// retry, its body file) unless the wait was cancelled or the manager or the document is gone.
    static QCoro::Task<void> uploadAfter(QPointer<SyncManager> manager, QPointer<Document> document, QUuid id,
                                         CancellationToken wait, std::chrono::milliseconds delay);
    QCoro::Task<void> uploadLatest(QPointer<Document> document);
    /// A failed upload is tried again later, unless the backend holds the document under another owner.
    void uploadFailed(const QUuid &id, Document *document, const QString &failure, const QString &content);
    bool mayUpload(const Document &document) const;
    /// Whether the store holds the document's record as it stands (one in no store counts as held).
    static bool isRecorded(const Document &document);

    /// The writer's report of a body: a written save starts its upload wait unless a newer text follows it.
    void bodyWritten(const QUuid &id, Document *document, const BodyWriter::Outcome &outcome);
    /// Writes the body file on this thread (a retry, after the background writes of the document); on failure
    /// as noteUnwritten. True when written.
    bool writeBodyNow(Document *document, const QString &content);
    /// Lists the document in unwrittenBodies and keeps its text pending unless a newer one is on its way.
    void noteUnwritten(Document *document, const QString &content, const QString &message);

    void startUploadWait(Document *document, std::chrono::milliseconds delay);
    void cancelUploadWait(const QUuid &id);
    void scheduleRetry(Document *document);
    void noteSent(const QUuid &id, qint64 version, const QString &content);
    void setPendingText(const QUuid &id, const QString &text);
    /// Drops the pending text when it is still the one given (a newer save keeps its own).
    void dropPendingTextIfUnchanged(const QUuid &id, const QString &text);
    void setPendingDeletions(const QHash<QUuid, qint64> &deletions);
    /// Where the owner's pending deletions are kept.
    QString pendingDeletionsStorageKey() const;
    void setUnwritten(const QUuid &id, const std::optional<QString> &message);
    /// A refusal that no retry can change: the document is marked and not tried again until its next save.
    bool refuseForGood(Document *document, const QString &refusal);

    ConvexService &m_convexService;
    UserDefaults &m_defaults;
    std::chrono::milliseconds m_uploadDebounce;
    std::chrono::milliseconds m_firstRetryDelay = defaultFirstRetryDelay;
    std::chrono::milliseconds m_longestRetryDelay = defaultLongestRetryDelay;
    std::optional<QUuid> m_owner;
    QHash<QUuid, Upload> m_uploads;
    /// Documents whose upload runs now, counted per document.
    QHash<QUuid, int> m_running;
    /// Uploads sent per document and not yet confirmed, oldest first.
    QHash<QUuid, QList<SentUpload>> m_sent;
    /// Documents the backend holds under another owner (a copy of a document shared with the user): they
    /// are not sent again until their next save.
    QSet<QUuid> m_notOurs;
    /// Documents deleted here.
    QSet<QUuid> m_deleted;
    QHash<QUuid, QString> m_pendingContent;
    /// Documents whose text on its way to the body file came from a save: their upload waits for the write.
    QSet<QUuid> m_writingSaves;
    QSet<QUuid> m_pendingDeletions;
    /// The pending deletions with the version each was made on (0: not known).
    QHash<QUuid, qint64> m_deletionVersions;
    QHash<QUuid, QString> m_unwritten;
    QString m_sessionRefusal;
    std::function<bool(const Document &)> m_otherRoad;
};
