#pragma once

#include <QCache>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class ConvexService;
class QUrl;

/// Keeps the bytes of image blocks: uploads a new block's picture to the backend's file storage and registers
/// it under the block's image id (the upper-case text of its UUID), and gives a block's picture back by that id
/// from a memory cache, a disk cache or a download, in that order. Main thread only; decoding, encoding and the
/// disk cache's files are handled on the thread pool, and two loads of one id that both miss the caches both
/// download (the later disk write wins).
///
/// Failures of its own are ImageStorageError; the backend's errors, the time-limit error of the image-URL lookup
/// and transport failures (a FolivoError with the network's text) reach the caller unchanged.
class ImageStorageService : public QObject
{
    Q_OBJECT
public:
    /// The name of the disk cache's folder inside the user's cache folder.
    static inline const QString diskCacheFolderName = QStringLiteral("ImageCache");
    /// How many pictures the memory cache holds; the least recently used go first.
    static constexpr int memoryCacheCountLimit = 100;
    /// How long the backend may take to say where a picture can be fetched.
    static constexpr std::chrono::milliseconds defaultLookupTimeout{10'000};
    /// How long an upload request may take.
    static constexpr std::chrono::milliseconds defaultUploadTimeout{60'000};

    /// Uses the disk cache in the user's cache folder.
    explicit ImageStorageService(ConvexService &convex, QObject *parent = nullptr);
    /// Uses the disk cache in the given folder (created when missing; a failure is ignored) and the given
    /// time limits.
    ImageStorageService(ConvexService &convex, QString diskCacheDirectory,
                        std::chrono::milliseconds lookupTimeout = defaultLookupTimeout,
                        std::chrono::milliseconds uploadTimeout = defaultUploadTimeout, QObject *parent = nullptr);

    /// The folder "ImageCache" in the application's cache folder (Paths::cacheDir).
    static QString defaultDiskCacheDirectory();
    /// The disk cache's file name of an id: the id with every "/" and ":" made "_", no extension.
    static QString diskCacheFileName(const QString &imageId);
    /// The folder of the disk cache.
    QString diskCacheDirectory() const { return m_diskCacheDirectory; }

    /// Stores the picture's bytes and registers them as the document's image under imageId, with the picture's
    /// size in points; gives the storage id. A picture in a format the storage does not keep is sent as PNG and
    /// registered as "image/png". Neither cache is filled.
    QCoro::Task<QString> uploadImage(QByteArray data, QString documentId, QString imageId, QString mimeType,
                                     double width, double height);
    /// The picture registered under imageId.
    QCoro::Task<QImage> loadImage(QString imageId);
    /// Writes the picture as the PNG disk cache entry of imageId, replacing one there; a failure is ignored.
    QCoro::Task<void> storeInDiskCache(QImage image, QString imageId);

private:
    QString diskCachePath(const QString &imageId) const;
    void remember(const QString &imageId, const QImage &image);
    QCoro::Task<QString> postToStorage(QUrl url, QByteArray data, QString mimeType);
    QCoro::Task<void> registerUpload(QString storageId, QString documentId, QString imageId, double width,
                                     double height, QString mimeType);
    QCoro::Task<QImage> download(QUrl url);

    ConvexService &m_convex;
    QNetworkAccessManager m_network;
    QCache<QString, QImage> m_memoryCache;
    QString m_diskCacheDirectory;
    std::chrono::milliseconds m_lookupTimeout;
    std::chrono::milliseconds m_uploadTimeout;
};
