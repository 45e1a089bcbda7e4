/*
 * Puts both remote ends of the image service under the test's control. An upload asks the backend
 * for an address, posts the bytes there and registers the storage id that comes back; a load tries
 * memory, then the disk, then a backend lookup followed by a download. Tests script the answers,
 * run a call and then look at the recorded requests, the backend calls and the cache folder to see
 * which way it went. The choice between keeping bytes and re-encoding them as PNG is also tested
 * on its own.
 */
#include "support/ServiceFixture.h"
#include "support/SmallFilesystem.h"

#include "app/backend/ConvexService.h"
#include "app/backend/ImageStorageService.h"
#include "app/backend/StorableImage.h"
#include "platform/backend/BackendClientError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

using namespace std::chrono_literals;

// The image storage service over a scripted backend and a scripted file storage: what it sends, how it
// reads the storage's answers, and which of its caches and sources a load uses.

namespace {

/// A picture of distinct pixels, so that a decoded copy can be compared pixel by pixel.
QImage testPicture()
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    const QRgb colours[] = {qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),
                            qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)};
    // Fills the rows from left to right: index 4 lands on x = 4 % 3 = 1 and y = 4 / 3 = 1.
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, colours[i]);
    return picture;
}

QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Without a writer for the format the bytes would stay empty and later checks would fail for a
    // confusing reason, so the format is named here.
    EXPECT_TRUE(picture.save(&buffer, format)) << format;
    return bytes;
}

QImage decoded(const QByteArray &bytes)
{
    // Bytes that do not decode give a null image, which then compares unequal to any real picture.
    return QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
}

bool samePixels(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n");

/// One request the storage received.
struct StorageRequest
{
    QByteArray method;
    QByteArray path;
    // Stays empty when the request has no such header.
    QByteArray contentType;
    QByteArray body;
};

/// An HTTP server on 127.0.0.1 that records every request and answers it with the scripted status and body.
class FakeStorage
{
public:
    FakeStorage()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time. The socket is also the context of its handler, which ends the connection
            // between them when the socket is destroyed.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Status and body are read when a request is answered, so a test can change them between
    // calls. The one reply serves uploads and downloads alike, whatever the path.
    int status = 200;
    QByteArray body;
    QList<StorageRequest> requests;

private:
    void read(QTcpSocket *socket)
    {
        // A request may arrive in several pieces, so they are collected per socket until the
        // headers and the whole body are there.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        StorageRequest request;
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // Header names are compared in lower case because HTTP does not distinguish their
            // case.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "content-type")
                request.contentType = value;
        }
        // The 4 is the blank line after the headers. With headers ending at 100 and a length of
        // 20, nothing is answered before 124 bytes are in.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        requests.append(request);
        // The buffer variable refers to this entry and must not be used after the removal; the
        // request already holds its own copy of the body.
        m_buffers.remove(socket);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes once the reply is written. Each connection carries one request, so no second one
        // has to be looked for in the buffer.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

std::exception_ptr backendFailure(const char *text)
{
    return std::make_exception_ptr(BackendClientError(QString::fromLatin1(text)));
}

const QString imageId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QCoro::Task<std::optional<QString>> ssoToken()
{
    co_return QStringLiteral("sso-token");
}

QCoro::Task<std::optional<QString>> noFreshToken()
{
    co_return std::nullopt;
}

} // namespace

class ImageStorageServiceTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cacheDir.isValid());
        // Scripts an upload that succeeds, so a test changes only the step it wants to see fail.
        backend->answer(QStringLiteral("images:generateUploadUrl"), storage.url(QStringLiteral("/upload/t1")));
        storage.body = R"({"storageId": "kg2abc"})";
    }

    void TearDown() override
    {
        // The image service was built on the base fixture's service, so it has to go before the
        // base class tears down.
        images.reset();
        ServiceFixture::TearDown();
    }

    // Calling this again gives a service with empty memory over the same folder, which is how
    // tests play a restart. The limit is a parameter for the test that lets the lookup time out.
    std::unique_ptr<ImageStorageService> makeImages(std::chrono::milliseconds lookupLimit = 5s)
    {
        return std::make_unique<ImageStorageService>(*service, cacheDir.path(), lookupLimit);
    }

    QCoro::Task<QString> upload(const QByteArray &bytes, const QString &mimeType = QStringLiteral("image/png"))
    {
        // The size of 640 by 480 differs on purpose from the picture's 3 by 2, so a registration
        // shows whether the caller's numbers were passed on.
        return images->uploadImage(bytes, QStringLiteral("DOC-1"), imageId, mimeType, 640, 480);
    }

    /// The backend knows the image and hands out the storage's download address for it.
    void serveDownload(const QByteArray &bytes, int status = 200)
    {
        // The record says PNG whatever bytes are served. A test serves a JPEG this way and it
        // still loads, so decoding does not depend on the recorded type.
        backend->answer(QStringLiteral("images:getImageUrl"),
                        QJsonObject{{"url", storage.url(QStringLiteral("/download/d1"))},
                                    {"originalWidth", 3.0},
                                    {"originalHeight", 2.0},
                                    {"mimeType", "image/png"}});
        storage.status = status;
        storage.body = bytes;
    }

    QList<BackendCall> registrations() const
    {
        QList<BackendCall> found;
        // Filtered by name so that other mutations made during an upload do not count as
        // registrations.
        for (const BackendCall &call : backend->callsOf(QStringLiteral("mutation"))) {
            if (call.name == QStringLiteral("images:registerUpload"))
                found.append(call);
        }
        return found;
    }

    // The address of an image is looked up through a subscription, so the number of subscriptions
    // is the number of times a load went to the backend.
    int lookups() const { return int(backend->callsOf(QStringLiteral("subscribe")).size()); }
    QString cacheFile(const QString &name) const { return QDir(cacheDir.path()).filePath(name); }

    QTemporaryDir cacheDir;
    FakeStorage storage;
    // Has to stay below cacheDir: members are initialised in the order they are declared, and
    // makeImages() reads the folder's path. It also needs the service of the base class to exist
    // by then.
    std::unique_ptr<ImageStorageService> images = makeImages();
};

// Upload.

TEST_F(ImageStorageServiceTest, anUploadPostsTheBytesAndRegistersThemUnderTheImageId)
{
    const QByteArray png = encoded(testPicture(), "PNG");

    // The caller gets the id that the storage chose, not the image id it passed in.
    EXPECT_EQ(runTask(upload(png)), QStringLiteral("kg2abc"));

    ASSERT_EQ(storage.requests.size(), 1);
    EXPECT_EQ(storage.requests[0].method, "POST");
    EXPECT_EQ(storage.requests[0].path, "/upload/t1");
    EXPECT_EQ(storage.requests[0].contentType, "image/png");
    EXPECT_EQ(storage.requests[0].body, png);
    ASSERT_EQ(registrations().size(), 1);
    EXPECT_EQ(registrations()[0].args, (QJsonObject{{"storageId", "kg2abc"},
                                                    {"documentId", "DOC-1"},
                                                    {"imageId", imageId},
                                                    {"originalWidth", 640.0},
                                                    {"originalHeight", 480.0},
                                                    {"mimeType", "image/png"}}));
    EXPECT_TRUE(QDir(cacheDir.path()).isEmpty()); // an upload fills no cache
}

TEST_F(ImageStorageServiceTest, theStoragesAnswerDecidesTheOutcome)
{
    struct Row
    {
        const char *name;
        int status;
        QByteArray body;
        // Empty for a row whose upload must succeed.
        std::optional<QString> failure;
    } rows[] = {
        {"201 with a storage id", 201, R"({"storageId": "kg201"})", std::nullopt},
        {"299 with a storage id", 299, R"({"storageId": "kg299"})", std::nullopt},
        {"199", 199, R"({"storageId": "kg199"})", QStringLiteral("Failed to upload image to storage")},
        {"300", 300, R"({"storageId": "kg300"})", QStringLiteral("Failed to upload image to storage")},
        {"415 (a type the storage refuses)", 415, "", QStringLiteral("Failed to upload image to storage")},
        {"507", 507, "Storage limit reached", QStringLiteral("Failed to upload image to storage")},
        {"no storage id", 200, R"({"id": "kg1"})", QStringLiteral("Invalid response from storage service")},
        {"a number as storage id", 200, R"({"storageId": 42})",
         QStringLiteral("Invalid response from storage service")},
        {"an array", 200, R"(["kg1"])", QStringLiteral("Invalid response from storage service")},
        {"no JSON", 200, "kg1", QStringLiteral("Invalid response from storage service")},
    };
    // The rows mark the limits of success: 201 and 299 pass while 199 and 300 fail although they
    // carry a storage id. A good status is not enough either, since the id must be a string inside
    // a JSON object.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Registrations are counted from this list, so those of earlier rows have to go.
        backend->calls.clear();
        storage.status = row.status;
        storage.body = row.body;

        const std::optional<QString> failure = failureOf(upload(encoded(testPicture(), "PNG")));

        EXPECT_EQ(failure, row.failure);
        EXPECT_EQ(registrations().size(), row.failure ? 0 : 1); // a failed storage step registers nothing
    }
}

TEST_F(ImageStorageServiceTest, anUploadAddressThatIsNoUrlFailsBeforeAnyRequest)
{
    // The last address is one that QUrl accepts but that has no scheme or host, so parsing alone
    // would not turn it away.
    for (const QString &address : {QString(), QStringLiteral("not a url"), QStringLiteral("/relative/only")}) {
        SCOPED_TRACE(address.toStdString());
        backend->answer(QStringLiteral("images:generateUploadUrl"), address);

        EXPECT_EQ(failureOf(upload(encoded(testPicture(), "PNG"))), QStringLiteral("Invalid image URL"));
        EXPECT_TRUE(storage.requests.isEmpty());
    }
}

TEST_F(ImageStorageServiceTest, backendAndTransportFailuresReachTheCallerUnchanged)
{
    {
        SCOPED_TRACE("the upload address");
        backend->fail(QStringLiteral("images:generateUploadUrl"), backendFailure("No upload for you"));
        EXPECT_EQ(failureOf(upload(encoded(testPicture(), "PNG"))), QStringLiteral("No upload for you"));
        // Removes the scripted failure, otherwise the next block would never get past the address
        // step.
        backend->fail(QStringLiteral("images:generateUploadUrl"), nullptr);
    }
    {
        SCOPED_TRACE("the registration after the bytes were stored");
        backend->fail(QStringLiteral("images:registerUpload"), backendFailure("Document not writable"));
        EXPECT_EQ(failureOf(upload(encoded(testPicture(), "PNG"))), QStringLiteral("Document not writable"));
        // One request in total: the block above failed before it sent anything, and here the bytes
        // were stored before the registration was refused.
        EXPECT_EQ(storage.requests.size(), 1);
    }
    {
        SCOPED_TRACE("a storage nobody answers at");
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = gone.serverPort();
        // Listening and closing again yields a port that was free a moment ago, so a connection to
        // it is refused.
        gone.close();
        backend->answer(QStringLiteral("images:generateUploadUrl"),
                        QStringLiteral("http://127.0.0.1:%1/upload/t2").arg(closedPort));
        const std::optional<QString> failure = failureOf(upload(encoded(testPicture(), "PNG")));
        ASSERT_TRUE(failure);
        // The text comes from the network layer and not from the service, so only the telling word
        // is checked.
        EXPECT_TRUE(failure->contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << failure->toStdString();
    }
}

TEST_F(ImageStorageServiceTest, inSsoModeTheRegistrationGoesToTheSsoClient)
{
    // Creates the first client ahead of the SSO one, which therefore gets number 1. The number
    // recorded with the registration then tells which of the two made the call.
    service->clerkClient(); // client 0
    service->configureWorkOSAuth(ssoToken, noFreshToken);

    runTask(upload(encoded(testPicture(), "PNG")));

    ASSERT_EQ(registrations().size(), 1);
    EXPECT_EQ(registrations()[0].client, 1);
    EXPECT_EQ(service->activeClient(), service->workosClient());
}

TEST_F(ImageStorageServiceTest, aPictureInAFormatTheStorageDoesNotKeepIsSentAndRegisteredAsPng)
{
    // The caller says TIFF, but the request header and the registration must both name the format
    // that was really sent.
    runTask(upload(encoded(testPicture(), "TIFF"), QStringLiteral("image/tiff")));

    ASSERT_EQ(storage.requests.size(), 1);
    EXPECT_TRUE(storage.requests[0].body.startsWith(pngSignature));
    EXPECT_TRUE(samePixels(decoded(storage.requests[0].body), testPicture()));
    EXPECT_EQ(storage.requests[0].contentType, "image/png");
    ASSERT_EQ(registrations().size(), 1);
    EXPECT_EQ(registrations()[0].args->value("mimeType").toString(), QStringLiteral("image/png"));
}

struct PrepareCase
{
    const char *name;
    QByteArray bytes;
    bool keptAsIs;
    // Lets the test framework print the name of a failing case in place of its raw bytes.
    friend void PrintTo(const PrepareCase &c, std::ostream *out) { *out << c.name; }
};

/// A 1 by 1 GIF (Qt reads GIF but does not write it).
const QByteArray tinyGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);

class StorableImageCases : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(StorableImageCases, onlyFormatsTheStorageDoesNotKeepAreReencoded)
{
    // The made-up type can't come from looking at the bytes, so finding it again proves that the
    // caller's type was passed through.
    const StorableImage storable = StorableImages::prepare(GetParam().bytes, QStringLiteral("image/x-caller"));

    if (GetParam().keptAsIs) {
        EXPECT_EQ(storable.data, GetParam().bytes);
        EXPECT_EQ(storable.mimeType, QStringLiteral("image/x-caller"));
    } else {
        EXPECT_TRUE(storable.data.startsWith(pngSignature));
        // Works because the re-encoded cases are all made from testPicture() in formats that keep
        // its pixels. A new case of that kind has to start from the same picture.
        EXPECT_TRUE(samePixels(decoded(storable.data), testPicture()));
        EXPECT_EQ(storable.mimeType, QStringLiteral("image/png"));
    }
    EXPECT_TRUE(StorableImages::isStoredFormat(storable.data));
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    , StorableImageCases,
    ::testing::Values(PrepareCase{"png", encoded(testPicture(), "PNG"), true},
                      PrepareCase{"jpeg", encoded(testPicture(), "JPEG"), true},
                      PrepareCase{"gif", tinyGif, true},
                      PrepareCase{"webp", encoded(testPicture(), "WEBP"), true},
                      PrepareCase{"tiff", encoded(testPicture(), "TIFF"), false},
                      PrepareCase{"bmp", encoded(testPicture(), "BMP"), false},
                      PrepareCase{"ico", encoded(testPicture(), "ICO"), false}),
    [](const ::testing::TestParamInfo<PrepareCase> &info) { return std::string(info.param.name); });

TEST(StorableImages, bytesNothingDecodesGoAsTheyAre)
{
    const QByteArray text("just some text, no picture");

    const StorableImage storable = StorableImages::prepare(text, QStringLiteral("image/png"));

    EXPECT_EQ(storable.data, text);
    EXPECT_EQ(storable.mimeType, QStringLiteral("image/png"));
    // The one kind of input for which prepare() returns something other than a stored format; the
    // storage is left to judge it.
    EXPECT_FALSE(StorableImages::isStoredFormat(text));
}

// Load.

TEST_F(ImageStorageServiceTest, aDownloadedPictureIsCachedInMemoryAndOnDiskAsPng)
{
    serveDownload(encoded(testPicture(), "JPEG"));
    const QImage firstLoad = runTask(images->loadImage(imageId));
    ASSERT_FALSE(firstLoad.isNull());
    EXPECT_EQ(storage.requests.size(), 1);
    EXPECT_EQ(storage.requests[0].method, "GET");
    EXPECT_EQ(storage.requests[0].path, "/download/d1");

    QFile file(cacheFile(imageId));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    EXPECT_TRUE(onDisk.startsWith(pngSignature));
    // Compared with the first load and not with testPicture(), because the JPEG download has
    // already changed the pixels.
    EXPECT_TRUE(samePixels(decoded(onDisk), firstLoad));

    // A memory hit reads neither the disk nor the backend: a different file changes nothing.
    file.close();
    ASSERT_TRUE(QFile::remove(cacheFile(imageId)));
    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), firstLoad));
    // Still the single lookup and the single download of the first load.
    EXPECT_EQ(lookups(), 1);
    EXPECT_EQ(storage.requests.size(), 1);
}

TEST_F(ImageStorageServiceTest, afterARestartTheDiskServesThePictureWithoutTheBackend)
{
    serveDownload(encoded(testPicture(), "PNG"));
    runTask(images->loadImage(imageId));
    // The new service has nothing in memory, and with the recorded calls cleared, any trip to the
    // backend or the storage would show.
    images = makeImages();
    backend->calls.clear();
    storage.requests.clear();

    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), testPicture()));
    // With the file gone, the next load can succeed only if reading from the disk also filled the
    // memory cache.
    ASSERT_TRUE(QFile::remove(cacheFile(imageId)));
    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), testPicture())); // now from memory

    EXPECT_EQ(lookups(), 0);
    EXPECT_TRUE(storage.requests.isEmpty());
}

TEST_F(ImageStorageServiceTest, idsThatDifferOnlyInSlashesAndColonsShareOneDiskFile)
{
    EXPECT_EQ(ImageStorageService::diskCacheFileName(QStringLiteral("a/b:c")), QStringLiteral("a_b_c"));
    EXPECT_EQ(ImageStorageService::diskCacheFileName(imageId), imageId);

    serveDownload(encoded(testPicture(), "PNG"));
    runTask(images->loadImage(QStringLiteral("a/b:c")));
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("a_b_c"))));

    backend->calls.clear();
    // This id differs from the first, so memory has no entry for it, but it maps to the same name
    // a_b_c and finds that file.
    EXPECT_TRUE(samePixels(runTask(images->loadImage(QStringLiteral("a_b:c"))), testPicture()));
    EXPECT_EQ(lookups(), 0);
}

TEST_F(ImageStorageServiceTest, aCacheFileThatDoesNotDecodeIsReplacedByTheDownload)
{
    // Puts a damaged file where the cache expects the picture. The load must treat it as a miss
    // and not as a failure.
    QFile broken(cacheFile(imageId));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    serveDownload(encoded(testPicture(), "PNG"));

    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), testPicture()));

    EXPECT_EQ(lookups(), 1);
    // The file must now hold the download, otherwise each restart would have to fetch the picture
    // again.
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_TRUE(broken.readAll().startsWith(pngSignature));
}

TEST_F(ImageStorageServiceTest, aPictureAFullDiskCannotCacheIsShownAndLeavesNoCacheFile)
{
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    images = std::make_unique<ImageStorageService>(*service, disk.path(), 5s);
    // Filled after the service is built, so the shortage is met when the downloaded picture is
    // written.
    disk.fill();
    serveDownload(encoded(testPicture(), "PNG"));

    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), testPicture()));

    // The file that used up the space is the only one allowed to remain. An empty leftover under
    // the image's name would be found by a later load.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), QStringList{QStringLiteral("filler")})
        << "neither an empty cache file nor a temporary is left";
}

TEST_F(ImageStorageServiceTest, failedLoadsSayWhyAndFillNoCache)
{
    struct Row
    {
        const char *name;
        // Run just before the load of its row. The rows follow the steps of a load: the lookup,
        // its record, the address, the download and the decoding.
        std::function<void()> script;
        QString failure;
    } rows[] = {
        // First, while the backend has no answer scripted that a subscription would give before failing.
        {"a lookup the backend refuses",
         [this] { backend->fail(QStringLiteral("images:getImageUrl"), backendFailure("Lookup refused")); },
         QStringLiteral("Lookup refused")},
        {"no record for the id", [this] { backend->answer(QStringLiteral("images:getImageUrl"), QJsonValue::Null); },
         QStringLiteral("Image not found in storage")},
        {"a record whose url is none",
         [this] {
             const QJsonObject record{
                 {"url", "no url"}, {"originalWidth", 1.0}, {"originalHeight", 1.0}, {"mimeType", "image/png"}};
             backend->answer(QStringLiteral("images:getImageUrl"), record);
         },
         QStringLiteral("Invalid image URL")},
        {"a download answered 404", [this] { serveDownload(encoded(testPicture(), "PNG"), 404); },
         QStringLiteral("Failed to download image from storage")},
        {"a download that is no picture", [this] { serveDownload("<html>hello</html>"); },
         QStringLiteral("Invalid image data")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.script();

        EXPECT_EQ(failureOf(images->loadImage(imageId)), row.failure);

        // Lifts the failure of the first row so that the second load can succeed; for the other
        // rows it changes nothing.
        backend->fail(QStringLiteral("images:getImageUrl"), nullptr);
        EXPECT_TRUE(QDir(cacheDir.path()).isEmpty());
        backend->calls.clear();
        serveDownload(encoded(testPicture(), "PNG"));
        runTask(images->loadImage(imageId)); // nothing was cached: the next load asks again
        // Exactly one lookup, counted since the calls were cleared, shows that the failure was not
        // remembered either.
        EXPECT_EQ(lookups(), 1);
        // The successful load filled both caches, so memory and file are cleared for the next row,
        // which would otherwise never reach its scripted failure.
        images = makeImages();
        QFile::remove(cacheFile(imageId));
    }
}

TEST_F(ImageStorageServiceTest, aLookupThatOutlastsTheLimitFailsWithTheTimeLimitError)
{
    // No answer is scripted for the lookup, so only the limit of 30 ms can end the wait, and it
    // must do so before a download begins.
    images = makeImages(30ms); // the backend never answers the lookup

    EXPECT_EQ(failureOf(images->loadImage(imageId)), QStringLiteral("Operation timed out"));
    EXPECT_TRUE(storage.requests.isEmpty());
}
