/*
 * Checks that the backend keeps its data folder private to its owner on a real file system. Each
 * test prepares the folder while no backend is open, opens one, and then reads the permission bits
 * of what lies there or the error that opening gave. The order matters: modes are changed between
 * closing and opening, since opening is the step that narrows them or refuses the key.
 */
#include "ModuleFunctionsFixture.h"

#include "server/ImageStore.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {
QByteArray pngBytes()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray("picture");
}

/// The permission bits of a file or folder, as chmod takes them.
unsigned modeOf(const QString &path)
{
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return 01000; // no such file: never a mode the checks expect
    // Drops the bits for the file type, so a folder and a file can be compared with plain modes
    // such as 0700.
    return status.st_mode & 0777;
}

// A failed ASSERT leaves only this helper; the test that called it goes on with the mode
// unchanged.
void setMode(const QString &path, unsigned mode)
{
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}
} // namespace

/// A backend over a data folder of its own ("backend" in the test's data folder), opened when the test says.
class PrivateDataFolder : public ModuleFunctionsTest
{
protected:
    void SetUp() override
    {
        ModuleFunctionsTest::SetUp();
        // Closes the backend of the base fixture, so that nothing is open until a test calls
        // open().
        core.reset();
    }

    QString folder() const { return QDir(dataDir()).filePath(QStringLiteral("backend")); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }
    QString keyPath() const { return path(QStringLiteral("session-signing.key")); }

    // The new backend is built before the old pointer is replaced, so a test that reopens the
    // folder resets core first.
    void open() { core = std::make_unique<BackendCore>(folder()); }

    /// Stores an image for a user; answers the path of its file.
    QString storeImage()
    {
        core->setHttpBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:8787")));
        ImageStore &images = core->images();
        const ImageStore::UploadResult result =
            images.acceptUpload(images.issueUploadToken(QStringLiteral("alice")), pngBytes());
        EXPECT_EQ(result.status, ImageStore::UploadResult::Status::stored);
        return path(QStringLiteral("images/") + result.storageId);
    }

    // Call it while the backend is open: SQLite keeps the -wal and -shm files beside an open
    // database and normally removes them on closing. A missing file gets 01000 from modeOf and
    // fails the check.
    void expectPrivate(const QString &imageFile)
    {
        EXPECT_EQ(modeOf(folder()), 0700u);
        EXPECT_EQ(modeOf(path(QStringLiteral("images"))), 0700u);
        for (const QString &file : {path(QStringLiteral("backend.sqlite")), path(QStringLiteral("backend.sqlite-wal")),
                                    path(QStringLiteral("backend.sqlite-shm")), keyPath(), imageFile}) {
            EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
        }
    }
};

TEST_F(PrivateDataFolder, ANewFolderAndEverythingInItAreTheOwnersAlone)
{
    open();
    expectPrivate(storeImage());
}

TEST_F(PrivateDataFolder, AFolderOpenToEveryoneIsNarrowedWhenOpened)
{
    open();
    storeImage();
    // Closed first, so that the next open() finds the widened modes as a newly started server
    // would.
    core.reset();
    for (const QString &folderPath : {folder(), path(QStringLiteral("images"))})
        setMode(folderPath, 0755);
    setMode(path(QStringLiteral("backend.sqlite")), 0644);
    QFile leftover(path(QStringLiteral("backend.sqlite-wal"))); // as a crash leaves it; empty, so SQLite reuses it
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    setMode(leftover.fileName(), 0644);

    open();
    expectPrivate(storeImage());
}

// One permission bit for the group or for others is enough for a refusal: 0640 leaves 040 and 0604
// leaves 04. 0600 and 0400 leave nothing, so the key is accepted.
TEST_F(PrivateDataFolder, SigningKeyThatOthersMayReadIsRefused)
{
    const struct
    {
        unsigned mode;
        bool refused;
    } cases[] = {{0644, true}, {0640, true}, {0604, true}, {0600, false}, {0400, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case starts from an empty folder, and the backend of an accepted case is closed
        // before its files are removed.
        core.reset();
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile key(keyPath());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        // The key exists before the backend opens, so opening has to judge this file and cannot
        // make a private one of its own.
        key.write(QByteArray(32, 'k'));
        key.close();
        setMode(keyPath(), c.mode);

        const QString refusal = QStringLiteral("The signing key %1 is readable by other users; make it private with "
                                               "chmod 600.")
                                    .arg(keyPath());
        EXPECT_EQ(errorOf([&] { open(); }), c.refused ? refusal : QStringLiteral("(no error)"));
    }
}
