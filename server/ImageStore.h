#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class ServerDatabase;

/// The backend's image storage: image bytes kept as files in a folder of their own, named by server-made
/// storage ids, and the registration of each stored image under the application's image id.
///
/// Bytes come in and go out through the HTTP routes with single-use tickets that expire:
///   POST /api/storage/upload/<token>   body = the image bytes  -> acceptUpload(token, body)
///   GET  /api/storage/download/<token>                         -> takeDownload(token)
/// An upload token is bound to the user who asked for it; the upload becomes that user's. A download token
/// is bound to the user it was made for and is honoured only while that user may still see the image.
/// Tokens never appear in the log.
///
/// Stored bytes are kept while an image record uses them. An upload that no record uses an hour after it came
/// (never registered, or replaced) is removed by a sweep that runs at start and every few minutes; deleting a
/// document removes its images. Each user's uploads may take at most a storage limit.
class ImageStore
{
public:
    /// Largest upload accepted; the HTTP front may refuse longer bodies before reading them.
    static constexpr qint64 maxUploadBytes = 20 * 1024 * 1024;
    /// How long an upload or download token can be used.
    static constexpr std::chrono::minutes tokenLifetime{5};
    /// A download token is given again for the same user and image while it is unused and has at least this long
    /// left, so that a query's answer stays the same (and is not sent again) while nothing else changes.
    static constexpr std::chrono::milliseconds downloadTokenRenewal{std::chrono::milliseconds(tokenLifetime) / 2};
    /// How much each user's stored uploads may take together, unless set otherwise.
    static constexpr qint64 defaultStorageLimit = qint64(1) << 30; // 1 GiB
    /// How long an upload that no image record uses is kept: time for its registration to follow it.
    static constexpr std::chrono::hours unregisteredLifetime{1};
    /// How often uploads that outlived unregisteredLifetime are looked for.
    static constexpr std::chrono::minutes sweepInterval{5};

    /// Table names for the functions' reads and writes lists.
    static inline const QString imagesTable = QStringLiteral("images");
    static inline const QString blobsTable = QStringLiteral("image_blobs");

    /// The outcome of an upload. HTTP answers: stored 200 with {"storageId": ...}; unknownToken 403;
    /// tooLarge 413; unsupportedType 415; overStorageLimit 507 with the message.
    struct UploadResult
    {
        enum class Status { stored, unknownToken, tooLarge, unsupportedType, overStorageLimit };
        Status status;
        QString storageId; // set when stored
        QString message;   // set when over the storage limit
    };

    /// The bytes of a download and their type (sniffed from the bytes at upload).
    struct Download
    {
        QByteArray contentType;
        QByteArray body;
    };

    /// One image as a user may see it.
    struct Image
    {
        QString imageId;
        QString storageId;
        double originalWidth;
        double originalHeight;
        QString mimeType;
    };

    /// What "images:registerUpload" records.
    struct Registration
    {
        QString storageId;
        QString documentId;
        QString imageId;
        double originalWidth;
        double originalHeight;
    };

    /// Keeps files in folder and rows in db (whose schema includes schema() and indexes()), and sweeps both
    /// at once and then every sweepInterval.
    ImageStore(ServerDatabase &db, QString folder);

    /// The tables of stored bytes and registered images.
    static QStringList schema();
    /// The indexes that the per-user storage total, the sweep and document deletions look things up by.
    static QStringList indexes();

    /// How much each user's stored uploads may take together, in bytes.
    void setStorageLimit(qint64 bytes);
    /// How long an upload that no image record uses is kept.
    void setUnregisteredLifetime(std::chrono::milliseconds lifetime);
    /// How often the sweep runs.
    void setSweepInterval(std::chrono::milliseconds interval);

    /// A new upload token for the user.
    QString issueUploadToken(const QString &userId);
    /// The user of an upload token that may be used now; none for another. The token stays unused.
    std::optional<QString> uploadTokenUser(const QString &uploadToken) const;
    /// Stores the body for the token's user when the token is valid, the body at most maxUploadBytes long,
    /// its bytes a PNG, JPEG, GIF or WebP image and the user's uploads with it within the storage limit; the
    /// token is used up by any attempt. Throws BackendError when the bytes cannot be written.
    UploadResult acceptUpload(const QString &uploadToken, const QByteArray &body);

    /// Records an image the user uploaded under the user's image id (replacing the user's earlier record of
    /// that id). Throws BackendError for another user's upload or image id, a document the user may not
    /// write, or a size that is not positive.
    void registerImage(const QString &userId, const Registration &registration);
    /// The image when the user uploaded it or may read its document; none otherwise.
    std::optional<Image> findImage(const QString &userId, const QString &imageId);
    /// Removes the records of the document's images (whoever added them) and of the uploads that only they
    /// used, inside the caller's transaction. The files follow on a later turn of the event loop, once the
    /// removal is committed; a removal that is rolled back leaves them.
    void removeDocumentImages(const QString &documentId);

    /// Removes the uploads (records and files) that no image record uses and that are at least the unregistered
    /// lifetime old. Runs outside a transaction.
    void sweep();

    /// A download token that lets the user fetch the image once: the one given last for this user and image while
    /// it is unused and has at least downloadTokenRenewal left, else a new one.
    QString issueDownloadToken(const QString &userId, const QString &imageId);
    /// Uses up the token and gives the image's bytes; none when the token is unknown or expired, the image
    /// is gone, or its user may no longer see it.
    std::optional<Download> takeDownload(const QString &downloadToken);

private:
    struct Ticket
    {
        QString userId;
        QString imageId; // downloads only
        QDateTime expiresAt;
    };

    QString issue(QHash<QString, Ticket> &tickets, Ticket ticket);
    static std::optional<Ticket> take(QHash<QString, Ticket> &tickets, const QString &token);
    QString blobPath(const QString &storageId) const;
    QString storeBlob(const QString &userId, const QByteArray &contentType, const QByteArray &body);
    /// The message of an upload refused by the storage limit; none when the upload fits.
    std::optional<QString> storageLimitRefusal(const QString &userId, qint64 bytes);
    /// Removes the files of these uploads whose records are gone.
    void removeFilesWithoutRecord(const QStringList &storageIds);
    void sweepLogged();

    ServerDatabase &m_db;
    QString m_folder;
    QHash<QString, Ticket> m_uploadTickets;
    QHash<QString, Ticket> m_downloadTickets;
    /// The download token given last for each user and image ("<user id>\n<image id>").
    QHash<QString, QString> m_lastDownloadTokens;
    qint64 m_storageLimit = defaultStorageLimit;
    std::chrono::milliseconds m_unregisteredLifetime = unregisteredLifetime;
    QTimer m_sweepTimer;
};
