/*
 * Sends pictures the whole way and back. The fixture starts a server on a local port, signs a user
 * in, and creates the user and a document for the pictures to belong to. An upload stores the
 * bytes and registers them under an image id; a load turns that id back into pixels, from the disk
 * cache if the picture is there. Building a second service over the same cache folder stands for a
 * restart of the app.
 */
#include "support/TestDocument.h"

#include "app/backend/ConvexDocuments.h"
#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/ImageStorageService.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>

// The image storage service against the embedded backend's real functions and HTTP storage routes.

namespace {
const QString userId = QStringLiteral("user_images");
const QString email = QStringLiteral("images@example.com");

// The server is a parameter so that the coroutine keeps its own copy of the pointer and does not
// depend on the lambda that called it.
QCoro::Task<std::optional<QString>> mintToken(BackendServer *server)
{
    co_return server->issueSessionToken(userId, email);
}

QImage testPicture()
{
    // Red grows with x and green with y, so no two pixels are alike: (2, 1), for example, is 120,
    // 80, 200.
    QImage picture(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            picture.setPixel(x, y, qRgb(60 * x, 80 * y, 200));
    }
    return picture;
}

QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// QImage's comparison also looks at the pixel format, which a decoder may choose differently, so
// both sides are converted first.
bool samePixels(const QImage &a, const QImage &b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class ImageStorageEndToEndTest : public TempFoldersTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the server below stores its data under dataDir().
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        server->listen(QHostAddress::LocalHost, 0); // serves the storage routes
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        SignInClient &signIn = SignInClient::shared();
        BackendServer *backend = server.get();
        // The sign-in has to be complete before the service makes its first call, which is the one
        // that creates the user.
        signIn.setTokenSource([backend](const QString &) { return mintToken(backend); });
        signIn.setLoaded(true);
        signIn.completeSignIn(SignInUser{userId, email, std::nullopt}, SignInSession{QStringLiteral("session-images")});
        convex = std::make_unique<ConvexService>(QStringLiteral("local:"), *connector);
        runTask(ConvexUsers::ensureUser(*convex, userId, email, std::nullopt));
        const QUuid id = Uuid::random();
        const TestDocument document(id, QStringLiteral("Pictures"), QStringLiteral("/"), {}, 1, std::nullopt, false);
        // Uploads are registered for this document, and deleting it later is how a test makes the
        // backend forget a picture.
        runTask(ConvexDocuments::upsertDocument(*convex, document.document(), QStringLiteral("# Pictures")));
        documentId = Uuid::text(id);
        images = makeImages();
    }

    void TearDown() override
    {
        // Goes from the top down: the image service was built on the service, that on the
        // connector, and that on the server.
        images.reset();
        convex.reset();
        QCoreApplication::sendPostedEvents();
        // No event loop runs here, so objects waiting for deleteLater() are deleted by hand while
        // the connector and the server still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        connector.reset();
        server.reset();
        // The sign-in client is shared by the whole process, so its session and token source are
        // taken back before the next test.
        SignInClient::shared().signOut();
        SignInClient::shared().setTokenSource({});
        TempFoldersTest::TearDown();
    }

    // Uses the same folder each time: a new service starts with an empty memory cache but finds
    // the files of the one before.
    std::unique_ptr<ImageStorageService> makeImages()
    {
        return std::make_unique<ImageStorageService>(*convex, QDir(dataDir()).filePath(QStringLiteral("cache")));
    }

    // The width can be changed so that a test can send 0, which the backend refuses at
    // registration.
    QCoro::Task<QString> upload(const QByteArray &bytes, const QString &imageId, double width = 640)
    {
        // The editor labels every picture "image/png", whatever its format.
        return images->uploadImage(bytes, documentId, imageId, QStringLiteral("image/png"), width, 480);
    }

    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::unique_ptr<ConvexService> convex;
    std::unique_ptr<ImageStorageService> images;
    QString documentId;
};

TEST_F(ImageStorageEndToEndTest, picturesTheStorageDoesNotKeepArriveAsPngAndLoadBackWithTheirPixels)
{
    struct Row
    {
        const char *format;
        QString storedType;
    } rows[] = {
        {"TIFF", QStringLiteral("image/png")},
        {"BMP", QStringLiteral("image/png")},
        {"PNG", QStringLiteral("image/png")},
        {"WEBP", QStringLiteral("image/webp")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.format);
        const QString imageId = Uuid::text(Uuid::random());

        EXPECT_FALSE(runTask(upload(encoded(testPicture(), row.format), imageId)).isEmpty());

        const std::optional<ImageUrlResponse> record = runTask(ConvexModels::getImageUrl(*convex, imageId));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->mimeType, row.storedType);
        // The record keeps the size the caller gave, 640 by 480, and not the 4 by 3 pixels of the
        // picture itself.
        EXPECT_EQ(record->originalWidth, 640);
        EXPECT_EQ(record->originalHeight, 480);
        const QImage loaded = runTask(images->loadImage(imageId));
        EXPECT_EQ(loaded.size(), testPicture().size());
        // WebP may lose detail when it is written, so for that row just the size is compared.
        if (row.storedType == QStringLiteral("image/png")) {
            EXPECT_TRUE(samePixels(loaded, testPicture()));
        }
        EXPECT_TRUE(QFile::exists(QDir(images->diskCacheDirectory()).filePath(imageId)));
    }
}

TEST_F(ImageStorageEndToEndTest, aDownloadedPictureIsServedFromTheDiskAfterARestartEvenOnceTheBackendForgotIt)
{
    const QString imageId = Uuid::text(Uuid::random());
    runTask(upload(encoded(testPicture(), "PNG"), imageId));
    // This load is what writes the disk file, since an upload does not fill the cache.
    runTask(images->loadImage(imageId));
    runTask(ConvexDocuments::deleteDocumentByUUID(*convex, documentId)); // takes the document's images with it
    // Makes sure that the load below can't be answered by the backend.
    ASSERT_FALSE(runTask(ConvexModels::getImageUrl(*convex, imageId)));

    images = makeImages();

    EXPECT_TRUE(samePixels(runTask(images->loadImage(imageId)), testPicture()));
}

TEST_F(ImageStorageEndToEndTest, refusalsOfTheBackendReachTheCaller)
{
    {
        SCOPED_TRACE("an id nobody registered");
        EXPECT_EQ(failureOf(images->loadImage(Uuid::text(Uuid::random()))),
                  QStringLiteral("Image not found in storage"));
    }
    {
        SCOPED_TRACE("bytes that are no picture: the storage refuses them");
        const QString imageId = Uuid::text(Uuid::random());
        // Nothing can decode these bytes, so they are sent unchanged under "image/png" and it is
        // the storage that turns them down.
        EXPECT_EQ(failureOf(upload("plain text", imageId)), QStringLiteral("Failed to upload image to storage"));
        EXPECT_FALSE(runTask(ConvexModels::getImageUrl(*convex, imageId)));
    }
    {
        SCOPED_TRACE("a registration the backend refuses after the bytes were stored");
        const QString imageId = Uuid::text(Uuid::random());
        // The width of 0 passes the upload step and fails only at the registration, so the
        // backend's own text must arrive and no record may exist.
        EXPECT_EQ(failureOf(upload(encoded(testPicture(), "PNG"), imageId, 0)),
                  QStringLiteral("The image size must be positive."));
        EXPECT_FALSE(runTask(ConvexModels::getImageUrl(*convex, imageId)));
    }
}
