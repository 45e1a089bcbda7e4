/*
 * Walks an image through the server: a user asks for an upload address, hands in bytes with the
 * token at its end, registers the storage id that comes back under a document, and asks for a
 * download address whose token yields the bytes. Rights and registration rules are tested through
 * the named queries and mutations, while the bytes go straight into and out of the ImageStore,
 * without an HTTP request. The tests move the fixture's clock by hand, often to the exact
 * millisecond at which something expires. They list the images folder to see which files were
 * kept.
 */
#include "SharingFixture.h"

#include "server/BackendError.h"
#include "server/ImageStore.h"
#include "support/SmallFilesystem.h"

#include <QDir>

namespace {
const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString carolUser = QStringLiteral("carol");
const QString baseUrl = QStringLiteral("http://127.0.0.1:8787");

using Status = ImageStore::UploadResult::Status;

// The PNG signature and the start of its first chunk (16 bytes) plus 7 bytes of text: 23 bytes
// that are recognised as a PNG although they hold no picture.
QByteArray pngBytes()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray("picture");
}

// The token is what follows the last slash, so this serves upload and download addresses alike. An
// address without a slash comes back whole.
QString lastSegment(const QString &url)
{
    return url.section(u'/', -1);
}
} // namespace

class ImageFunctionsTest : public SharingTest
{
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // Given with a trailing slash here and without one in
        // SweepRunsAtStartAndThenAtItsInterval; uploadToken() expects the same single slash after
        // both.
        core->setHttpBaseUrl(QUrl(baseUrl + u'/'));
        doc = addDocument(alice);
    }

    ImageStore &store() { return core->images(); }

    // Returns a value, so it can use EXPECT but not ASSERT: a wrong address is reported and the
    // test goes on with its last segment.
    QString uploadToken(const QString &user)
    {
        const QString url = mutate(user, QStringLiteral("images:generateUploadUrl")).toString();
        EXPECT_TRUE(url.startsWith(baseUrl + QStringLiteral("/api/storage/upload/"))) << url.toStdString();
        return lastSegment(url);
    }

    /// Uploads PNG bytes as the user; answers the storage id.
    QString upload(const QString &user)
    {
        // Each call takes a fresh token, since one upload spends it.
        const ImageStore::UploadResult result = store().acceptUpload(uploadToken(user), pngBytes());
        EXPECT_EQ(result.status, Status::stored);
        return result.storageId;
    }

    QJsonObject registration(const QString &storageId, const QString &imageId, double width = 640)
    {
        return {{QStringLiteral("storageId"), storageId},   {QStringLiteral("documentId"), doc},
                {QStringLiteral("imageId"), imageId},       {QStringLiteral("originalWidth"), width},
                {QStringLiteral("originalHeight"), 480.0},  {QStringLiteral("mimeType"), QStringLiteral("image/png")}};
    }

    QJsonValue imageUrl(const QString &user, const QString &imageId)
    {
        return query(user, QStringLiteral("images:getImageUrl"), {{QStringLiteral("imageId"), imageId}});
    }

    // insert() replaces the documentId that registration() has set to doc.
    void registerIn(const QString &user, const QString &documentId, const QString &storageId, const QString &id)
    {
        QJsonObject args = registration(storageId, id);
        args.insert(QStringLiteral("documentId"), documentId);
        mutate(user, QStringLiteral("images:registerUpload"), args);
    }

    /// The stored files, by storage id, sorted.
    QStringList storedFiles() const
    {
        // Hidden files count too, so a leftover whose name starts with a dot would fail a
        // comparison. A missing folder gives an empty list.
        return QDir(dataDir() + QStringLiteral("/images")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Storage ids have no order a test could rely on, so expected lists are sorted to match
    // storedFiles().
    static QStringList sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }

    // The parameter type converts coarser units by itself: ten minutes arrive as 600000, the plain
    // count that clock.advance() takes.
    static qint64 msOf(std::chrono::milliseconds duration) { return duration.count(); }

    QString doc;
    const QString imageId = QStringLiteral("6F1C2E1A-0B4D-4C55-9E3A-2F1D0C9B8A77");
};

TEST_F(ImageFunctionsTest, UploadRegisterAndDownloadOnce)
{
    const QString storageId = upload(alice);
    mutate(alice, QStringLiteral("images:registerUpload"), registration(storageId, imageId));

    QJsonObject answer = imageUrl(alice, imageId).toObject();
    const QString url = answer.take(QStringLiteral("url")).toString();
    EXPECT_TRUE(url.startsWith(baseUrl + QStringLiteral("/api/storage/download/"))) << url.toStdString();
    // take() has removed the url, which differs from run to run, so the whole rest can be compared
    // and an unexpected extra field would fail.
    EXPECT_EQ(answer, (QJsonObject{{QStringLiteral("originalWidth"), 640},
                                   {QStringLiteral("originalHeight"), 480},
                                   {QStringLiteral("mimeType"), QStringLiteral("image/png")}}));

    const std::optional<ImageStore::Download> download = store().takeDownload(lastSegment(url));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body, pngBytes());
    EXPECT_EQ(download->contentType, QByteArray("image/png"));
    // The first download spent the token. The file itself stays, under its storage id, as the next
    // check shows.
    EXPECT_FALSE(store().takeDownload(lastSegment(url)));
    EXPECT_EQ(QDir(dataDir() + QStringLiteral("/images")).entryList(QDir::Files), QStringList{storageId});
}

TEST_F(ImageFunctionsTest, AnUploadAFullDiskCannotTakeFailsAndLeavesNoFile)
{
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString folder = dataDir() + QStringLiteral("/images");
    // The folder has to go first because QFile::link() does not replace an existing name. The link
    // then puts just the images on the small disk.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(disk.path(), folder));
    // Uploaded while there is still room: it shows that the link works and gives the listing below
    // a file that must survive the failure.
    const QString first = upload(alice);
    disk.fill();

    EXPECT_THROW(store().acceptUpload(uploadToken(alice), pngBytes()), BackendError);

    EXPECT_EQ(storedFiles(), sorted({QStringLiteral("filler"), first})) << "no empty file is kept as an image";
}

TEST_F(ImageFunctionsTest, TypeIsSniffedFromTheBytes)
{
    // webp and wave share their first eight bytes and differ in the next four, so "RIFF" alone
    // must not decide. Their length of 16 is passed because the literals contain zero bytes, where
    // a plain C string would end. The short png has 7 bytes, one less than the signature.
    const struct
    {
        const char *name;
        QByteArray bytes;
        Status status;
        QByteArray type;
    } cases[] = {
        {"png", pngBytes(), Status::stored, "image/png"},
        {"jpeg", QByteArray::fromHex("ffd8ffe000104a464946"), Status::stored, "image/jpeg"},
        {"gif87a", QByteArray("GIF87a...."), Status::stored, "image/gif"},
        {"gif89a", QByteArray("GIF89a...."), Status::stored, "image/gif"},
        {"webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), Status::stored, "image/webp"},
        {"wave", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), Status::unsupportedType, {}},
        {"svg", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), Status::unsupportedType, {}},
        {"png cut short", pngBytes().left(7), Status::unsupportedType, {}},
        {"empty", QByteArray(), Status::unsupportedType, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ImageStore::UploadResult result = store().acceptUpload(uploadToken(alice), c.bytes);
        EXPECT_EQ(result.status, c.status);
        if (result.status != Status::stored)
            continue;
        // Every stored case is registered under the same image id. The same user may do that
        // again, and the new upload takes the place of the former, so the query below answers with
        // the type of this case.
        mutate(alice, QStringLiteral("images:registerUpload"), registration(result.storageId, imageId));
        EXPECT_EQ(imageUrl(alice, imageId)[QStringLiteral("mimeType")], QString::fromLatin1(c.type));
    }
    // Five of the nine cases are stored. Replacing an image does not delete its former file at
    // once, and refused bytes leave none.
    EXPECT_EQ(QDir(dataDir() + QStringLiteral("/images")).entryList(QDir::Files).size(), 5);
}

TEST_F(ImageFunctionsTest, UploadTokenIsSingleUseShortLivedAndSizeCapped)
{
    const QString used = uploadToken(alice);
    EXPECT_EQ(store().acceptUpload(used, pngBytes()).status, Status::stored);
    EXPECT_EQ(store().acceptUpload(used, pngBytes()).status, Status::unknownToken);
    EXPECT_EQ(store().acceptUpload(QStringLiteral("made-up"), pngBytes()).status, Status::unknownToken);

    const QString late = uploadToken(alice);
    // A token whose age equals its lifetime has already expired; there is no last valid
    // millisecond at the limit itself.
    clock.advance(std::chrono::milliseconds(ImageStore::tokenLifetime).count());
    EXPECT_EQ(store().acceptUpload(late, pngBytes()).status, Status::unknownToken);

    QByteArray atLimit = pngBytes();
    // Padding keeps the PNG start, so the type check passes and size alone decides: exactly
    // maxUploadBytes is accepted, one byte more is not.
    atLimit.resize(ImageStore::maxUploadBytes, 'x');
    EXPECT_EQ(store().acceptUpload(uploadToken(alice), atLimit).status, Status::stored);
    const QString refused = uploadToken(alice);
    EXPECT_EQ(store().acceptUpload(refused, atLimit + 'x').status, Status::tooLarge);
    EXPECT_EQ(store().acceptUpload(refused, pngBytes()).status, Status::unknownToken); // used up by the refusal
}

TEST_F(ImageFunctionsTest, RegistrationBelongsToTheUploaderAndTheDocumentsWriters)
{
    const QString alicesUpload = upload(alice);
    const QString bobsUpload = upload(bob);
    const QString bobsImage = QStringLiteral("0D6A7E44-2C3B-4F1E-8D7C-6B5A4F3E2D1C");
    // Bob has no right to the document either, yet the upload is what he is told about, so
    // ownership of the upload is checked first. The message is the same as for an upload that no
    // longer exists.
    EXPECT_EQ(mutationError(bob, QStringLiteral("images:registerUpload"), registration(alicesUpload, bobsImage)),
              QStringLiteral("The upload was not found."));
    // With an upload of his own he passes that check, and now the missing write access decides.
    EXPECT_EQ(mutationError(bob, QStringLiteral("images:registerUpload"), registration(bobsUpload, bobsImage)),
              QStringLiteral("You may not add images to this document."));
    EXPECT_EQ(mutationError(alice, QStringLiteral("images:registerUpload"), registration(alicesUpload, imageId, 0)),
              QStringLiteral("The image size must be positive."));

    // The refused zero width did not use up the upload: the same storage id registers now.
    mutate(alice, QStringLiteral("images:registerUpload"), registration(alicesUpload, imageId));
    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("write"));
    // Bob may write by now, but the id names alice's image. A user can replace an image of their
    // own this way, not someone else's.
    EXPECT_EQ(mutationError(bob, QStringLiteral("images:registerUpload"), registration(bobsUpload, imageId)),
              QStringLiteral("The image id is already in use."));
    mutate(bob, QStringLiteral("images:registerUpload"), registration(bobsUpload, bobsImage));
    EXPECT_TRUE(imageUrl(alice, bobsImage).isObject());
}

TEST_F(ImageFunctionsTest, ImageIsVisibleOnlyToThoseWhoMayReadItsDocument)
{
    mutate(alice, QStringLiteral("images:registerUpload"), registration(upload(alice), imageId));
    // Without read access the answer is null, just as for an unknown id, so it does not reveal
    // that the image exists.
    EXPECT_TRUE(imageUrl(bob, imageId).isNull());
    EXPECT_TRUE(imageUrl(alice, QStringLiteral("unknown")).isNull());

    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("read"));
    const QString token = lastSegment(imageUrl(bob, imageId)[QStringLiteral("url")].toString());
    // One millisecond past the point where a token is still handed out again, so the next query
    // has to make a new one.
    clock.advance(msOf(ImageStore::tokenLifetime - ImageStore::downloadTokenRenewal) + 1);
    const QString lateToken = lastSegment(imageUrl(bob, imageId)[QStringLiteral("url")].toString());
    EXPECT_NE(token, lateToken);

    // The download token is bound to bob: once he leaves the document it is worthless.
    mutate(bob, QStringLiteral("sharing:leaveDocument"), onDocument(doc));
    // The token has not expired yet, so its age cannot be the reason for the refusal.
    EXPECT_FALSE(store().takeDownload(token));

    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("read"));
    // Bob can read again, so a missing right does not explain this refusal; lateToken is now
    // exactly tokenLifetime old.
    clock.advance(std::chrono::milliseconds(ImageStore::tokenLifetime).count());
    EXPECT_FALSE(store().takeDownload(lateToken));
}

TEST_F(ImageFunctionsTest, NoAddressesWithoutAnHttpFront)
{
    // With an empty base address no upload address can be formed, so the mutation fails.
    core->setHttpBaseUrl(QUrl());
    EXPECT_EQ(mutationError(alice, QStringLiteral("images:generateUploadUrl")),
              QStringLiteral("Image storage is not available."));
}

TEST_F(ImageFunctionsTest, SweepRemovesUploadsThatNoImageUsesOnceTheyAreOld)
{
    store().setUnregisteredLifetime(std::chrono::minutes(10));
    const QString replaced = upload(alice);
    const QString kept = upload(alice);
    const QString neverRegistered = upload(alice);
    mutate(alice, QStringLiteral("images:registerUpload"), registration(replaced, imageId));
    // Takes over the image id, which leaves the upload in replaced without an image.
    mutate(alice, QStringLiteral("images:registerUpload"), registration(kept, imageId));

    // The first three uploads are 599999 ms old here, one short of the limit, so the sweep must
    // keep them all.
    clock.advance(msOf(std::chrono::minutes(10)) - 1);
    const QString young = upload(alice);
    store().sweep();
    EXPECT_EQ(storedFiles(), sorted({replaced, kept, neverRegistered, young}));

    // Now they are 600000 ms old: replaced and neverRegistered go, kept stays because an image
    // uses it, and young is 1 ms old.
    clock.advance(1);
    store().sweep();
    EXPECT_EQ(storedFiles(), sorted({kept, young}));
    // The rows must go together with the files: kept and young are left.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM image_blobs")).toInt(), 2);
    EXPECT_EQ(mutationError(alice, QStringLiteral("images:registerUpload"), registration(neverRegistered, imageId)),
              QStringLiteral("The upload was not found."));
    EXPECT_TRUE(imageUrl(alice, imageId).isObject());
}

TEST_F(ImageFunctionsTest, SweepRunsAtStartAndThenAtItsInterval)
{
    const QString beforeRestart = upload(alice);
    clock.advance(msOf(ImageStore::unregisteredLifetime));
    // The old core has to be gone before the new one opens the same folder. Assigning directly
    // would build the second while the first is still alive.
    core.reset();
    core = std::make_unique<BackendCore>(dataDir());
    // Checked without waiting: the sweep at start must be done when the constructor returns.
    EXPECT_EQ(storedFiles(), QStringList());

    // The base address was set on the core that is gone, and uploadToken() needs one.
    core->setHttpBaseUrl(QUrl(baseUrl));
    const QString later = upload(alice);
    clock.advance(msOf(ImageStore::unregisteredLifetime));
    store().setSweepInterval(std::chrono::milliseconds(10));
    EXPECT_TRUE(waitUntil([&] { return storedFiles().isEmpty(); })) << later.toStdString();
}

TEST_F(ImageFunctionsTest, DeletingADocumentRemovesItsImagesAndTheBytesOnlyTheyUsed)
{
    const QString other = addDocument(alice, QStringLiteral("Other"));
    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("write"));
    const QString sharedBytes = upload(alice);
    const QString alicesBytes = upload(alice);
    const QString bobsBytes = upload(bob);
    const QString pending = upload(alice); // not registered yet: the deletion leaves it to the sweep
    const QString inBoth = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString inOther = QStringLiteral("22222222-2222-4222-8222-222222222222");
    const QString alicesImage = QStringLiteral("33333333-3333-4333-8333-333333333333");
    const QString bobsImage = QStringLiteral("44444444-4444-4444-8444-444444444444");
    registerIn(alice, doc, sharedBytes, inBoth);
    registerIn(alice, other, sharedBytes, inOther);
    registerIn(alice, doc, alicesBytes, alicesImage);
    registerIn(bob, doc, bobsBytes, bobsImage);

    // Only the owner's deletion removes the document, and with it its images.
    mutate(bob, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("uuid"), doc}});
    // Gives a removal that runs late time to show before the files are counted.
    settle();
    EXPECT_EQ(storedFiles(), sorted({sharedBytes, alicesBytes, bobsBytes, pending}));
    EXPECT_TRUE(imageUrl(bob, bobsImage).isObject());

    mutate(alice, QStringLiteral("documents:deleteDocumentByUUID"), {{QStringLiteral("uuid"), doc}});
    for (const QString &removed : {inBoth, alicesImage})
        EXPECT_TRUE(imageUrl(alice, removed).isNull());
    EXPECT_TRUE(imageUrl(bob, bobsImage).isNull());
    EXPECT_TRUE(imageUrl(alice, inOther).isObject());
    // Files may disappear after the mutation has answered, hence the wait. sharedBytes stays
    // because inOther still uses it.
    EXPECT_TRUE(waitUntil([&] { return storedFiles() == sorted({sharedBytes, pending}); }))
        << storedFiles().join(u' ').toStdString();
}

TEST_F(ImageFunctionsTest, StorageLimitRefusesTheUploadThatWouldPassIt)
{
    const qint64 imageBytes = pngBytes().size();
    // Room for 2 * 23 = 46 bytes. Two uploads fill it exactly and are accepted; a third would make
    // 69.
    store().setStorageLimit(2 * imageBytes);
    upload(alice);
    upload(alice); // exactly at the limit

    const ImageStore::UploadResult refused = store().acceptUpload(uploadToken(alice), pngBytes());
    EXPECT_EQ(refused.status, Status::overStorageLimit);
    EXPECT_EQ(refused.message, QStringLiteral("Storage limit reached: your images take %1 bytes of %2 bytes, and "
                                              "this one needs %3 bytes.")
                                   .arg(2 * imageBytes)
                                   .arg(2 * imageBytes)
                                   .arg(imageBytes));
    // Even 6 bytes are refused, as 46 + 6 = 52 is over the limit.
    EXPECT_EQ(store().acceptUpload(uploadToken(alice), "GIF89a").status, Status::overStorageLimit);
    upload(bob); // each user has a limit of their own

    // Uploads the sweep removes give their room back.
    clock.advance(msOf(ImageStore::unregisteredLifetime));
    // Nothing was registered, so alice's 46 bytes are freed and 23 fit again.
    store().sweep();
    upload(alice);
}

TEST_F(ImageFunctionsTest, AnImageAddressStaysTheSameWhileItsTokenIsUnusedAndFarFromItsEnd)
{
    mutate(alice, QStringLiteral("images:registerUpload"), registration(upload(alice), imageId));
    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("read"));
    // A null answer becomes an empty string here.
    const auto urlOf = [&](const QString &user) { return imageUrl(user, imageId)[QStringLiteral("url")].toString(); };

    const QString first = urlOf(bob);
    EXPECT_EQ(urlOf(bob), first);
    EXPECT_NE(urlOf(alice), first) << "each user has a token of their own";
    clock.advance(msOf(ImageStore::tokenLifetime - ImageStore::downloadTokenRenewal));
    EXPECT_EQ(urlOf(bob), first) << "exactly the renewal time left: still given";

    clock.advance(1);
    const QString renewed = urlOf(bob);
    EXPECT_NE(renewed, first);
    // The first token is one millisecond into its renewal time: no longer given out, but not
    // expired. Using it leaves the renewed address as it is.
    EXPECT_TRUE(store().takeDownload(lastSegment(first))) << "an older token still works until it expires";
    EXPECT_EQ(urlOf(bob), renewed);

    ASSERT_TRUE(store().takeDownload(lastSegment(renewed)));
    EXPECT_NE(urlOf(bob), renewed) << "a used token is never given again";
}

TEST_F(ImageFunctionsTest, OtherUsersWritesSendAFollowerOfAnImageAddressNothingNew)
{
    mutate(alice, QStringLiteral("images:registerUpload"), registration(upload(alice), imageId));
    share(doc, bob, QStringLiteral("bob@example.com"), QStringLiteral("read"));
    const auto followed = subscribe(bob, QStringLiteral("images:getImageUrl"), {{QStringLiteral("imageId"), imageId}});
    // The first answer must be in before carol writes, or it could not be told apart from an
    // update.
    ASSERT_TRUE(waitUntil([&] { return !followed->values.isEmpty(); }));

    const QString other = addDocument(carolUser);
    // Carol's uploads and registrations concern the same kind of data but another document, so
    // they may cause the query to run again without changing bob's answer.
    for (int write = 0; write < 3; ++write)
        registerIn(carolUser, other, upload(carolUser), Uuid::text(Uuid::random()));
    settle();
    // The answer contains a token. If each run of the query made a new one, every write by anyone
    // could send bob a new address.
    EXPECT_EQ(followed->values.size(), 1) << json(followed->values.last()).toStdString();
    EXPECT_TRUE(followed->errors.isEmpty());
}
