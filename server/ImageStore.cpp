/*
 * Keeps uploaded images as files in one folder, named by storage id, with two database tables
 * beside them: image_blobs records the stored files and images records their use in documents. An
 * upload goes from issueUploadToken through acceptUpload, which writes file and record, to
 * registerImage, which ties it to a document. A download goes from issueDownloadToken to
 * takeDownload. Tickets live in memory only, so a restart voids them. A timed sweep removes blobs
 * that no images row refers to, and a file whose blob had a record is deleted only once that
 * record is gone.
 */
#include "server/ImageStore.h"

#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"
#include "server/BackendError.h"
#include "server/ServerDatabase.h"
#include "server/modules/DocumentAccess.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <cmath>

namespace {
// Must stay a multiple of 4, because randomToken fills the buffer as quint32 words: 32 bytes are 8
// words and give a token of 43 base64url characters.
constexpr qsizetype tokenBytes = 32;

QDateTime now()
{
    return Clock::current().now();
}

QString randomToken()
{
    QByteArray bytes(tokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The type of image the bytes hold, from their leading signature; none for anything else.
std::optional<QByteArray> sniffedImageType(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("image/png");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    // A WebP file is a RIFF container: "RIFF" in bytes 0 to 3, a length in bytes 4 to 7, then
    // "WEBP" in bytes 8 to 11, which is why 12 bytes are needed.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("image/webp");
    return std::nullopt;
}

bool isPositiveSize(double value)
{
    // The comparison alone already refuses NaN, zero and negative numbers; isfinite is needed to
    // refuse infinity.
    return std::isfinite(value) && value > 0;
}

QString dataSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes);
}

QStringList storageIds(QSqlQuery query)
{
    QStringList ids;
    while (query.next())
        ids.append(query.value(0).toString());
    return ids;
}

/// Runs housekeeping from the event loop, where a failure can only be logged.
template <typename Body>
void logFailure(const QString &what, Body body)
{
    // Only BackendError is caught; an exception of another type passes on to the caller.
    try {
        body();
    } catch (const BackendError &error) {
        Log::line(QStringLiteral("[ImageStore] %1 failed: %2").arg(what, error.message()));
    }
}
} // namespace

ImageStore::ImageStore(ServerDatabase &db, QString folder) : m_db(db), m_folder(std::move(folder))
{
    if (!Paths::makePrivateFolder(m_folder))
        Log::line(QStringLiteral("[ImageStore] Could not make %1 private").arg(m_folder));
    // The timer is also the connection's context object, so the lambda that captures this cannot
    // run once the timer member is destroyed.
    QObject::connect(&m_sweepTimer, &QTimer::timeout, &m_sweepTimer, [this] { sweepLogged(); });
    m_sweepTimer.start(sweepInterval);
    // Sweeping at once removes uploads whose time ran out while the application was not running.
    // It queries both image tables, so they are expected to exist before the store is constructed.
    sweepLogged();
}

QStringList ImageStore::schema()
{
    // Several images rows may share one storageId. No foreign key ties the tables together, so the
    // removal code itself has to keep them consistent.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS image_blobs (storageId TEXT PRIMARY KEY, userId TEXT NOT NULL, "
                       "contentType TEXT NOT NULL, byteSize INTEGER NOT NULL, createdAt REAL NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS images (imageId TEXT PRIMARY KEY, userId TEXT NOT NULL, "
                       "documentId TEXT NOT NULL, storageId TEXT NOT NULL, originalWidth REAL NOT NULL, "
                       "originalHeight REAL NOT NULL, createdAt REAL NOT NULL)"),
    };
}

QStringList ImageStore::indexes()
{
    // These serve, in order, the per-user sum in storageLimitRefusal, the search for remaining
    // uses of a blob, and the lookup of a document's images.
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS image_blobs_user ON image_blobs (userId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS images_storage ON images (storageId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS images_document ON images (documentId)"),
    };
}

void ImageStore::setStorageLimit(qint64 bytes)
{
    // Applies from the next upload on; blobs already stored stay even when they exceed a lowered
    // limit.
    m_storageLimit = bytes;
}

void ImageStore::setUnregisteredLifetime(std::chrono::milliseconds lifetime)
{
    m_unregisteredLifetime = lifetime;
}

void ImageStore::setSweepInterval(std::chrono::milliseconds interval)
{
    // Starting a running timer restarts it, so the next sweep comes one full new interval from
    // now.
    m_sweepTimer.start(interval);
}

// Callers leave expiresAt unset, as it is filled in here. Expired tickets are purged on each
// issue, so tickets that were never used do not pile up.
QString ImageStore::issue(QHash<QString, Ticket> &tickets, Ticket ticket)
{
    const QDateTime current = now();
    tickets.removeIf([&](QHash<QString, Ticket>::iterator entry) { return entry->expiresAt <= current; });
    ticket.expiresAt = current.addMSecs(std::chrono::milliseconds(tokenLifetime).count());
    const QString token = randomToken();
    tickets.insert(token, std::move(ticket));
    return token;
}

// Tokens work once: the ticket is erased before its expiry is examined, so an expired one is gone
// as well. It is copied first because erasing invalidates the iterator.
std::optional<ImageStore::Ticket> ImageStore::take(QHash<QString, Ticket> &tickets, const QString &token)
{
    const auto it = tickets.constFind(token);
    if (it == tickets.cend())
        return std::nullopt;
    Ticket ticket = it.value();
    tickets.erase(it);
    if (ticket.expiresAt <= now())
        return std::nullopt;
    return ticket;
}

QString ImageStore::issueUploadToken(const QString &userId)
{
    return issue(m_uploadTickets, Ticket{userId, {}, {}});
}

// Looks at the ticket without consuming it, so the same token can still be passed to acceptUpload
// afterwards.
std::optional<QString> ImageStore::uploadTokenUser(const QString &uploadToken) const
{
    const auto it = m_uploadTickets.constFind(uploadToken);
    if (it == m_uploadTickets.cend() || it->expiresAt <= now())
        return std::nullopt;
    return it->userId;
}

ImageStore::UploadResult ImageStore::acceptUpload(const QString &uploadToken, const QByteArray &body)
{
    // The token is spent before the body is examined, so an upload refused for its size, type or
    // storage limit needs a new token. The checks that need only the body run before the one that
    // queries the database.
    const std::optional<Ticket> ticket = take(m_uploadTickets, uploadToken);
    if (!ticket)
        return {UploadResult::Status::unknownToken, {}};
    if (body.size() > maxUploadBytes)
        return {UploadResult::Status::tooLarge, {}};
    const std::optional<QByteArray> contentType = sniffedImageType(body);
    if (!contentType)
        return {UploadResult::Status::unsupportedType, {}};
    if (const std::optional<QString> refusal = storageLimitRefusal(ticket->userId, body.size()))
        return {UploadResult::Status::overStorageLimit, {}, *refusal};
    return {UploadResult::Status::stored, storeBlob(ticket->userId, *contentType, body)};
}

std::optional<QString> ImageStore::storageLimitRefusal(const QString &userId, qint64 bytes)
{
    // SUM over no rows is NULL, which COALESCE turns into 0 for a user's first upload. Uploads
    // that were never registered count too, until the sweep removes them.
    const qint64 used =
        m_db.scalar(QStringLiteral("SELECT COALESCE(SUM(byteSize), 0) FROM image_blobs WHERE userId = ?"), {userId})
            .toLongLong();
    // Reaching the limit exactly is allowed: with a limit of 100 and 90 used, 10 more bytes pass
    // and 11 are refused.
    if (used + bytes <= m_storageLimit)
        return std::nullopt;
    return QStringLiteral("Storage limit reached: your images take %1 of %2, and this one needs %3.")
        .arg(dataSize(used), dataSize(m_storageLimit), dataSize(bytes));
}

QString ImageStore::blobPath(const QString &storageId) const
{
    return QDir(m_folder).filePath(storageId);
}

// Writes the file before the record, so that a record is not made for a file that failed to be
// written. Failure details go to the log, while the caller gets a BackendError with a general
// message.
QString ImageStore::storeBlob(const QString &userId, const QByteArray &contentType, const QByteArray &body)
{
    const QString storageId = Uuid::text(Uuid::random());
    const QString notStored = QStringLiteral("The image could not be stored.");
    if (!Paths::makePrivateFolder(m_folder)) {
        Log::line(QStringLiteral("[ImageStore] Could not make the folder %1").arg(m_folder));
        throw BackendError(notStored);
    }
    try {
        DurableFile::write(blobPath(storageId), body, DurableFile::Access::ownerOnly);
    } catch (const DurableWriteError &error) {
        Log::line(QStringLiteral("[ImageStore] ") + error.message());
        throw BackendError(notStored);
    }
    try {
        m_db.exec(QStringLiteral("INSERT INTO image_blobs (storageId, userId, contentType, byteSize, createdAt) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  {storageId, userId, QString::fromLatin1(contentType), body.size(),
                   double(now().toMSecsSinceEpoch())});
    } catch (...) {
        // Without its record the file would be invisible to the sweep, which finds files through
        // image_blobs, so it is removed here before the error goes on.
        QFile::remove(blobPath(storageId));
        throw;
    }
    return storageId;
}

void ImageStore::registerImage(const QString &userId, const Registration &registration)
{
    // An unknown storage id and another user's upload give the same error, so the caller cannot
    // tell whether a foreign id exists.
    const QVariant uploader = m_db.scalar(QStringLiteral("SELECT userId FROM image_blobs WHERE storageId = ?"),
                                          {registration.storageId});
    if (uploader.toString() != userId)
        throw BackendError(QStringLiteral("The upload was not found."));
    if (!isPositiveSize(registration.originalWidth) || !isPositiveSize(registration.originalHeight))
        throw BackendError(QStringLiteral("The image size must be positive."));
    // A document that has no row yet is accepted, so an image can be registered before its
    // document is stored. Once the row exists, write access is required.
    const bool documentExists = m_db.scalar(QStringLiteral("SELECT 1 FROM documents WHERE swiftDataId = ?"),
                                            {registration.documentId}).isValid();
    if (documentExists && documentRole(m_db, registration.documentId, userId) < DocumentRole::write)
        throw BackendError(QStringLiteral("You may not add images to this document."));
    // The upsert below would overwrite a row with the same image id whoever owns it, so the owner
    // has to be compared first.
    const QVariant holder = m_db.scalar(QStringLiteral("SELECT userId FROM images WHERE imageId = ?"),
                                        {registration.imageId});
    if (holder.isValid() && holder.toString() != userId)
        throw BackendError(QStringLiteral("The image id is already in use."));
    // Registering an image id again points it to the new blob and keeps the row's userId and
    // createdAt. If no other row uses the former blob, a later sweep collects it.
    m_db.exec(QStringLiteral("INSERT INTO images (imageId, userId, documentId, storageId, originalWidth, "
                             "originalHeight, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT (imageId) DO UPDATE SET documentId = excluded.documentId, "
                             "storageId = excluded.storageId, originalWidth = excluded.originalWidth, "
                             "originalHeight = excluded.originalHeight"),
              {registration.imageId, userId, registration.documentId, registration.storageId,
               registration.originalWidth, registration.originalHeight, double(now().toMSecsSinceEpoch())});
}

std::optional<ImageStore::Image> ImageStore::findImage(const QString &userId, const QString &imageId)
{
    // The inner join means that an images row whose blob record is gone counts as not found.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT i.userId, i.documentId, i.storageId, i.originalWidth, "
                                               "i.originalHeight, b.contentType FROM images i "
                                               "JOIN image_blobs b ON b.storageId = i.storageId WHERE i.imageId = ?"),
                                {imageId});
    if (!query.next())
        return std::nullopt;
    // The uploader sees the image whatever their role in the document; others need at least read
    // access. An image that is not visible is reported like a missing one.
    const bool visible = query.value(0).toString() == userId
                         || documentRole(m_db, query.value(1).toString(), userId) >= DocumentRole::read;
    if (!visible)
        return std::nullopt;
    return Image{imageId, query.value(2).toString(), query.value(3).toDouble(), query.value(4).toDouble(),
                 query.value(5).toString()};
}

void ImageStore::removeDocumentImages(const QString &documentId)
{
    // Shared by the SELECT and the DELETE so that both pick the same blobs. If blob A is used by
    // documents 1 and 2 and blob B by document 1 alone, removing document 1 releases B and keeps
    // A.
    const QString usedOnlyByTheDocument =
        QStringLiteral("FROM image_blobs WHERE storageId IN (SELECT storageId FROM images WHERE documentId = ?) "
                       "AND NOT EXISTS (SELECT 1 FROM images i WHERE i.storageId = image_blobs.storageId "
                       "AND i.documentId <> ?)");
    const QVariantList values{documentId, documentId};
    const QStringList released =
        storageIds(m_db.exec(QStringLiteral("SELECT storageId ") + usedOnlyByTheDocument, values));
    // Must run before the images rows are deleted, since its condition finds the blobs through
    // those rows. The ids were read beforehand because the records that hold them disappear here.
    m_db.exec(QStringLiteral("DELETE ") + usedOnlyByTheDocument, values);
    m_db.exec(QStringLiteral("DELETE FROM images WHERE documentId = ?"), {documentId});
    // The transaction is still open and may yet be rolled back: the files go on a later turn.
    QTimer::singleShot(0, &m_sweepTimer, [this, released] {
        logFailure(QStringLiteral("The removal of a document's images"), [&] { removeFilesWithoutRecord(released); });
    });
}

void ImageStore::sweep()
{
    // The age condition gives a client time to call registerImage after its upload. With a
    // lifetime of 3000 ms and the clock at 10000, only unused blobs created at 7000 or earlier go.
    const QString unused = QStringLiteral("FROM image_blobs WHERE createdAt <= ? AND NOT EXISTS "
                                          "(SELECT 1 FROM images i WHERE i.storageId = image_blobs.storageId)");
    const QVariantList cutoff{double(now().toMSecsSinceEpoch() - m_unregisteredLifetime.count())};
    const QStringList expired = storageIds(m_db.exec(QStringLiteral("SELECT storageId ") + unused, cutoff));
    m_db.exec(QStringLiteral("DELETE ") + unused, cutoff);
    removeFilesWithoutRecord(expired);
}

void ImageStore::removeFilesWithoutRecord(const QStringList &storageIds)
{
    for (const QString &storageId : storageIds) {
        if (m_db.scalar(QStringLiteral("SELECT 1 FROM image_blobs WHERE storageId = ?"), {storageId}).isValid())
            continue; // its removal was rolled back
        QFile file(blobPath(storageId));
        // A file that is already absent also makes remove() fail, but that is the wanted outcome
        // and is not logged.
        if (!file.remove() && file.exists())
            Log::line(QStringLiteral("[ImageStore] Could not remove %1: %2").arg(file.fileName(), file.errorString()));
    }
}

void ImageStore::sweepLogged()
{
    logFailure(QStringLiteral("The sweep of unused uploads"), [this] { sweep(); });
}

QString ImageStore::issueDownloadToken(const QString &userId, const QString &imageId)
{
    // The line break keeps the two ids apart: without a separator, "a" with "bc" and "ab" with "c"
    // would share a key.
    const QString key = userId + u'\n' + imageId;
    const QString last = m_lastDownloadTokens.value(key);
    const auto ticket = m_downloadTickets.constFind(last);
    // The last token is handed out again while it is unused and has at least downloadTokenRenewal
    // left. One that takeDownload has consumed is no longer among the tickets, so a new one is
    // issued.
    if (ticket != m_downloadTickets.cend()
        && now().msecsTo(ticket->expiresAt) >= std::chrono::milliseconds(downloadTokenRenewal).count())
        return last;
    const QString token = issue(m_downloadTickets, Ticket{userId, imageId, {}});
    // Runs after issue, which has just purged expired tickets, so entries for spent and expired
    // tokens leave this table as well.
    m_lastDownloadTokens.removeIf(
        [&](QHash<QString, QString>::iterator entry) { return !m_downloadTickets.contains(entry.value()); });
    m_lastDownloadTokens.insert(key, token);
    return token;
}

std::optional<ImageStore::Download> ImageStore::takeDownload(const QString &downloadToken)
{
    const std::optional<Ticket> ticket = take(m_downloadTickets, downloadToken);
    if (!ticket)
        return std::nullopt;
    // Access is checked here and not when the token is issued, so a role withdrawn in between
    // already blocks the download. The token is spent even when this check or the reading of the
    // file fails.
    const std::optional<Image> image = findImage(ticket->userId, ticket->imageId);
    if (!image)
        return std::nullopt;
    QFile file(blobPath(image->storageId));
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("[ImageStore] Could not read %1: %2").arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    return Download{image->mimeType.toLatin1(), file.readAll()};
}
