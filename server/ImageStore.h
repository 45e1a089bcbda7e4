#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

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
class ImageStore
{
public:
    /// Largest upload accepted; the HTTP front may refuse longer bodies before reading them.
    static constexpr qint64 maxUploadBytes = 20 * 1024 * 1024;
    /// How long an upload or download token can be used.
    static constexpr std::chrono::minutes tokenLifetime{5};

    /// The outcome of an upload. HTTP answers: stored 200 with {"storageId": ...}; unknownToken 403;
    /// tooLarge 413; unsupportedType 415.
    struct UploadResult
    {
        enum class Status { stored, unknownToken, tooLarge, unsupportedType };
        Status status;
        QString storageId; // set when stored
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

    /// Keeps files in folder and rows in db (whose schema includes schema()).
    ImageStore(ServerDatabase &db, QString folder);

    /// The tables of stored bytes and registered images.
    static QStringList schema();

    /// A new upload token for the user.
    QString issueUploadToken(const QString &userId);
    /// Stores the body for the token's user when the token is valid, the body at most maxUploadBytes long
    /// and its bytes a PNG, JPEG, GIF or WebP image; the token is used up by any attempt. Throws BackendError
    /// when the bytes cannot be written.
    UploadResult acceptUpload(const QString &uploadToken, const QByteArray &body);

    /// Records an image the user uploaded under the user's image id (replacing the user's earlier record of
    /// that id). Throws BackendError for another user's upload or image id, a document the user may not
    /// write, or a size that is not positive.
    void registerImage(const QString &userId, const Registration &registration);
    /// The image when the user uploaded it or may read its document; none otherwise.
    std::optional<Image> findImage(const QString &userId, const QString &imageId);

    /// A new download token that lets the user fetch the image once.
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

    ServerDatabase &m_db;
    QString m_folder;
    QHash<QString, Ticket> m_uploadTickets;
    QHash<QString, Ticket> m_downloadTickets;
};
