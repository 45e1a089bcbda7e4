#include "app/backend/ImageStorageService.h"

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ImageStorageError.h"
#include "app/backend/StorableImage.h"
#include "app/backend/WithTimeout.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/LaterDeleted.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <functional>
#include <memory>

namespace {
/// An address that can be requested: it parses strictly and is absolute.
std::optional<QUrl> requestableUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

/// Whether the finished reply is an HTTP reply with a status from 200 to 299. A transport failure (no answer,
/// a cut connection, the time limit) is thrown with the network's text.
bool isSuccessfulHttpReply(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return false;
    if (reply.error() != QNetworkReply::NoError)
        throw FolivoError(reply.errorString());
    return status.isValid();
}

/// The member "storageId" of the storage's JSON answer.
QString storageIdOf(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue storageId = document.object().value(QStringLiteral("storageId"));
    if (!document.isObject() || !storageId.isString())
        throw ImageStorageError(ImageStorageError::Kind::invalidResponse);
    return storageId.toString();
}

/// The picture in the file; a null image when there is no file or it does not decode.
QImage decodedFile(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

/// Replaces the file with the picture as PNG in one step, so that a reader never sees half a file. A picture that
/// cannot be kept whole (a full disk) is not kept: the next load downloads it again.
void writePng(const QImage &image, const QString &path)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return;
    try {
        DurableFile::write(path, png, DurableFile::Access::ownerOnly);
    } catch (const DurableWriteError &error) {
        Log::line(QStringLiteral("[ImageStorage] ") + error.message());
    }
}
} // namespace

ImageStorageService::ImageStorageService(ConvexService &convex, QObject *parent)
    : ImageStorageService(convex, defaultDiskCacheDirectory(), defaultLookupTimeout, defaultUploadTimeout, parent)
{
}

ImageStorageService::ImageStorageService(ConvexService &convex, QString diskCacheDirectory,
                                         std::chrono::milliseconds lookupTimeout,
                                         std::chrono::milliseconds uploadTimeout, QObject *parent)
    : QObject(parent)
    , m_convex(convex)
    , m_memoryCache(memoryCacheCountLimit)
    , m_diskCacheDirectory(std::move(diskCacheDirectory))
    , m_lookupTimeout(lookupTimeout)
    , m_uploadTimeout(uploadTimeout)
{
    // The cache holds the user's pictures, so only the user may read it; without the folder, cache writes
    // fail silently and loads fall through to the download.
    Paths::makePrivateFolder(m_diskCacheDirectory);
}

QString ImageStorageService::defaultDiskCacheDirectory()
{
    return QDir(Paths::cacheDir()).filePath(diskCacheFolderName);
}

QString ImageStorageService::diskCacheFileName(const QString &imageId)
{
    QString name = imageId;
    name.replace(u'/', u'_');
    name.replace(u':', u'_');
    return name;
}

QString ImageStorageService::diskCachePath(const QString &imageId) const
{
    return QDir(m_diskCacheDirectory).filePath(diskCacheFileName(imageId));
}

void ImageStorageService::remember(const QString &imageId, const QImage &image)
{
    m_memoryCache.insert(imageId, new QImage(image));
}

QCoro::Task<QString> ImageStorageService::uploadImage(QByteArray data, QString documentId, QString imageId,
                                                      QString mimeType, double width, double height)
{
    const StorableImage storable = co_await QtConcurrent::run(&StorableImages::prepare, data, mimeType);
    const QString uploadAddress = co_await ConvexModels::generateUploadUrl(m_convex);
    const std::optional<QUrl> uploadUrl = requestableUrl(uploadAddress);
    if (!uploadUrl)
        throw ImageStorageError(ImageStorageError::Kind::invalidUrl);
    const QString storageId = co_await postToStorage(*uploadUrl, storable.data, storable.mimeType);
    co_await registerUpload(storageId, documentId, imageId, width, height, storable.mimeType);
    co_return storageId;
}

QCoro::Task<QString> ImageStorageService::postToStorage(QUrl url, QByteArray data, QString mimeType)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_uploadTimeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, mimeType);
    const LaterDeleted<QNetworkReply> reply(m_network.post(request, data));
    co_await reply.get();
    if (!isSuccessfulHttpReply(*reply))
        throw ImageStorageError(ImageStorageError::Kind::uploadFailed);
    co_return storageIdOf(reply->readAll());
}

QCoro::Task<void> ImageStorageService::registerUpload(QString storageId, QString documentId, QString imageId,
                                                      double width, double height, QString mimeType)
{
    co_await m_convex.ensureAuthenticated();
    const ConvexArguments args{{QStringLiteral("storageId"), storageId},
                               {QStringLiteral("documentId"), documentId},
                               {QStringLiteral("imageId"), imageId},
                               {QStringLiteral("originalWidth"), width},
                               {QStringLiteral("originalHeight"), height},
                               {QStringLiteral("mimeType"), mimeType}};
    const std::shared_ptr<BackendClient> client = m_convex.activeClient();
    co_await client->mutation(QStringLiteral("images:registerUpload"), convexEncodableArgs(args));
}

QCoro::Task<QImage> ImageStorageService::loadImage(QString imageId)
{
    if (const QImage *cached = m_memoryCache.object(imageId))
        co_return *cached;
    const QImage fromDisk = co_await QtConcurrent::run(&decodedFile, diskCachePath(imageId));
    if (!fromDisk.isNull()) {
        remember(imageId, fromDisk);
        co_return fromDisk;
    }
    // Made outside the co_await operand: GCC 12 destroys a lambda twice when it is made inside one.
    ConvexService *convex = &m_convex;
    std::function<QCoro::Task<std::optional<ImageUrlResponse>>()> lookup = [convex, imageId] {
        return ConvexModels::getImageUrl(*convex, imageId);
    };
    const std::optional<ImageUrlResponse> record =
        co_await withTimeout<std::optional<ImageUrlResponse>>(m_lookupTimeout, std::move(lookup));
    if (!record)
        throw ImageStorageError(ImageStorageError::Kind::imageNotFound);
    const std::optional<QUrl> url = requestableUrl(record->url);
    if (!url)
        throw ImageStorageError(ImageStorageError::Kind::invalidUrl);
    const QImage image = co_await download(*url);
    remember(imageId, image);
    co_await storeInDiskCache(image, imageId);
    co_return image;
}

QCoro::Task<QImage> ImageStorageService::download(QUrl url)
{
    const LaterDeleted<QNetworkReply> reply(m_network.get(QNetworkRequest(url)));
    co_await reply.get();
    if (!isSuccessfulHttpReply(*reply))
        throw ImageStorageError(ImageStorageError::Kind::downloadFailed);
    const QImage image = co_await QtConcurrent::run(&StorableImages::decoded, reply->readAll());
    if (image.isNull())
        throw ImageStorageError(ImageStorageError::Kind::invalidImageData);
    co_return image;
}

QCoro::Task<void> ImageStorageService::storeInDiskCache(QImage image, QString imageId)
{
    co_await QtConcurrent::run(&writePng, image, diskCachePath(imageId));
}
