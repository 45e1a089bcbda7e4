/*
 * Keeps texts as files under an owner's id and checks where they land, who finds them again and
 * what happens when a folder cannot take them. UnsavedCopies::keep works through the folders of
 * places(), the first in the data folder and the last in the cache folder, and find reads the
 * copies back by owner. The tests steer these folders through FOLIVO_DATA_DIR and TMPDIR, and
 * block one by putting a plain file where a folder would have to be. Both variables hold for the
 * whole process, so a change must come before the calls that depend on it.
 */
#include "app/state/UnsavedCopies.h"

#include "platform/Paths.h"
#include "platform/Uuid.h"

#include "support/SmallFilesystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// 2023-11-14 22:13:20 UTC. A fixed time gives copies with the same title the same time too, so
// nothing but the code under test can keep their files apart.
const QDateTime quitTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

class UnsavedCopiesTest : public TempFoldersTest
{
protected:
    // Points TMPDIR at a folder of this test, so that QDir::tempPath() leads there and what a test
    // finds or plants in the temp folder is its own. The base goes first because tempDir() is
    // built from dataDir().
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        m_oldTemp = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(tempDir()));
        qputenv("TMPDIR", tempDir().toUtf8());
    }

    void TearDown() override
    {
        qputenv("TMPDIR", m_oldTemp);
        TempFoldersTest::TearDown();
    }

    // Beside the data folder, not in it. The ".." stays in the path, which is why paths are
    // cleaned before they are compared as text.
    QString tempDir() const { return QDir(dataDir()).filePath(QStringLiteral("../tmp")); }
    QString ownFolder(const QString &place) const { return QDir(place).filePath(Uuid::text(owner)); }

    // GoogleTest builds a new fixture for each test, so each test has an owner of its own.
    const QUuid owner = Uuid::random();

private:
    QByteArray m_oldTemp;
};
} // namespace

TEST_F(UnsavedCopiesTest, aCopyStaysInItsOwnersFolderWhateverItsTitle)
{
    // Titles that would do harm if used as file names unchanged: "../../outside" climbs out of the
    // folder, QDir::filePath returns an absolute path as it is, and 500 characters exceed the
    // usual limit of 255 bytes for a name.
    struct Row
    {
        const char *name;
        QString title;
    } rows[] = {
        {"a plain title", QStringLiteral("Essay")},
        {"a parent folder", QStringLiteral("../../outside")},
        {"an absolute path", QStringLiteral("/etc/passwd")},
        {"a hidden name", QStringLiteral(".hidden")},
        {"no title", QString()},
        {"control characters", QStringLiteral("line\none\ttab")},
        {"a very long title", QString(500, QLatin1Char('w'))},
    };
    const QString folder = QDir::cleanPath(ownFolder(UnsavedCopies::places().first()));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QList<UnsavedCopies::Copy> kept = UnsavedCopies::keep(owner, {{row.title, QStringLiteral("text"), {}}}, quitTime);
        ASSERT_EQ(kept.size(), 1);
        const QFileInfo file(kept.first().path);
        EXPECT_EQ(QDir::cleanPath(file.absolutePath()), folder);
        EXPECT_FALSE(file.fileName().startsWith(QLatin1Char('.'))) << file.fileName().toStdString();
        EXPECT_TRUE(file.exists());
    }
    // The rows share one owner and one time, so seven copies found means that no title's file
    // replaced another's.
    EXPECT_EQ(UnsavedCopies::find(owner).size(), qsizetype(std::size(rows)));
}

TEST_F(UnsavedCopiesTest, copiesAreFoundOnlyForTheirOwnerWithTheirTextAndTitle)
{
    const QString text = QStringLiteral("typed on a full disk: ünïcödé");
    // Same owner, title and time for both: the second must not overwrite the first.
    UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), text, {}}, {QStringLiteral("Essay"), QStringLiteral("second"), {}}},
                        quitTime);

    const QList<UnsavedCopies::Copy> found = UnsavedCopies::find(owner);
    ASSERT_EQ(found.size(), 2);
    // Sorted because the order in which copies are found is not part of what is tested.
    QStringList texts{found[0].text, found[1].text};
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("second"), text}));
    EXPECT_TRUE(found.first().title.startsWith(QStringLiteral("Essay "))) << found.first().title.toStdString();
    EXPECT_TRUE(UnsavedCopies::find(Uuid::random()).isEmpty());
}

TEST_F(UnsavedCopiesTest, aDataFolderThatCannotBeWrittenSendsTheCopyToTheCacheFolder)
{
    // A file in the place of the data folder's copies folder: nothing can be made there.
    QFile blocker(UnsavedCopies::places().first());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QList<UnsavedCopies::Copy> kept =
        UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), QStringLiteral("text"), {}}}, quitTime);

    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QDir::cleanPath(QFileInfo(kept.first().path).absolutePath()),
              QDir::cleanPath(ownFolder(UnsavedCopies::places().last())));
    // The copy must also be found again in the fallback folder, not just written there.
    ASSERT_EQ(UnsavedCopies::find(owner).size(), 1);
    EXPECT_EQ(UnsavedCopies::find(owner).first().text, QStringLiteral("text"));
}

TEST_F(UnsavedCopiesTest, aPlaceOnAFullDiskKeepsNoCopyAndTheNextPlaceKeepsItWhole)
{
    SmallFilesystem disk;
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    // Filled before the data folder is pointed at it, so that the first place already has no room
    // when keep tries it.
    disk.fill();
    qputenv("FOLIVO_DATA_DIR", QDir(disk.path()).filePath(QStringLiteral("Data")).toUtf8());
    // Plain ASCII, one byte a character in UTF-8, so the file size can be compared with the number
    // of characters: 10,000 of each.
    const QString text(10'000, QLatin1Char('t'));
    struct Row
    {
        const char *name;
        bool cacheFolderBlocked;
    } rows[] = {{"the cache folder takes it", false}, {"no place takes it", true}};
    // The order of the rows matters: the second replaces the cache folder's place, with the copy
    // the first row left there, by a file.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The unnamed QFile closes at the end of the statement and leaves an empty file, under
        // which no folder can be made.
        if (row.cacheFolderBlocked)
            ASSERT_TRUE(QDir(UnsavedCopies::places().last()).removeRecursively()
                        && QFile(UnsavedCopies::places().last()).open(QIODevice::WriteOnly));

        const QList<UnsavedCopies::Copy> kept = UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), text, {}}}, quitTime);

        // Also holds when the folder was never made, as a missing folder lists no entries.
        EXPECT_TRUE(QDir(ownFolder(UnsavedCopies::places().first())).entryList(QDir::Files).isEmpty())
            << "a full disk holds no file of the copy, not even an empty one";
        if (row.cacheFolderBlocked) {
            EXPECT_TRUE(kept.isEmpty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(QDir::cleanPath(QFileInfo(kept.first().path).absolutePath()),
                  QDir::cleanPath(ownFolder(UnsavedCopies::places().last())));
        EXPECT_EQ(QFileInfo(kept.first().path).size(), text.size());
        ASSERT_EQ(UnsavedCopies::find(owner).size(), 1);
        EXPECT_EQ(UnsavedCopies::find(owner).first().text, text);
    }
}

namespace {
/// Two installations of the application (two data folders) under one user of this computer, both signed in as the
/// embedded backend's one user: they share the temp folder and the owner id.
class TwoInstallationsTest : public UnsavedCopiesTest
{
protected:
    /// Makes the installation of that data folder the running one; its own data folder cannot take a copy, so that
    /// its copies go to the cache folder, which the installations share.
    void runInstallation(const QString &name)
    {
        // The variable is set before places() is asked, so that the blocker lands in this
        // installation's data folder. On a return to an installation the blocker is still there
        // and counts as success. A failed assertion leaves just this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        const QString data = QDir(dataDir()).filePath(name);
        qputenv("FOLIVO_DATA_DIR", data.toUtf8());
        ASSERT_TRUE(QDir().mkpath(data));
        QFile blocker(UnsavedCopies::places().first());
        ASSERT_TRUE(blocker.exists() || blocker.open(QIODevice::WriteOnly));
    }

    QStringList foundTexts()
    {
        QStringList texts;
        for (const UnsavedCopies::Copy &copy : UnsavedCopies::find(owner))
            texts.append(copy.text);
        return texts;
    }
};
} // namespace

TEST_F(TwoInstallationsTest, eachFindsOnlyTheCopiesItKeptInTheSharedCacheFolder)
{
    ASSERT_NO_FATAL_FAILURE(runInstallation(QStringLiteral("first")));
    const QList<UnsavedCopies::Copy> kept =
        UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), QStringLiteral("the first's text"), {}}}, quitTime);
    ASSERT_EQ(kept.size(), 1);
    ASSERT_TRUE(kept.first().path.startsWith(QDir::cleanPath(Paths::cacheDir()))) << kept.first().path.toStdString();
    const QString place = UnsavedCopies::places().last();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(place).permissions() & others) << "the copies' folder is private";

    // The same owner now looks from another data folder: the first installation's copy lies in the
    // shared cache folder but must not show up.
    ASSERT_NO_FATAL_FAILURE(runInstallation(QStringLiteral("second")));
    EXPECT_TRUE(foundTexts().isEmpty());
    UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), QStringLiteral("the second's text"), {}}}, quitTime);
    EXPECT_EQ(foundTexts(), QStringList{QStringLiteral("the second's text")});

    // Going back shows that the second installation's keep, with the same owner, title and time,
    // left the first one's copy intact.
    ASSERT_NO_FATAL_FAILURE(runInstallation(QStringLiteral("first")));
    EXPECT_EQ(foundTexts(), QStringList{QStringLiteral("the first's text")});
}

TEST_F(TwoInstallationsTest, aCopyThatAnEarlierVersionLeftInTheSharedTempFolderIsLeftAlone)
{
    // Written by a version that named the temp folder's copies by the owner alone: which installation kept it
    // cannot be told, so none takes it back (and removes it).
    const QString old = QDir(QDir::tempPath()).filePath(QStringLiteral("Folivo Unsaved/") + Uuid::text(owner));
    ASSERT_TRUE(QDir().mkpath(old));
    const QString path = QDir(old).filePath(QStringLiteral("Essay 2023-11-14 22.13.20.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept by an earlier version");
    file.close();

    for (const char *installation : {"first", "second"}) {
        ASSERT_NO_FATAL_FAILURE(runInstallation(QLatin1String(installation)));
        EXPECT_TRUE(foundTexts().isEmpty()) << installation;
    }
    // Checked after both installations have looked: being passed over is not enough, the file must
    // still be there.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(UnsavedCopiesTest, noCopyIsEverKeptInTheSharedTempFolder)
{
    // Neither of this user's own places can take a copy: it is not left where anyone could have made the folder first.
    for (const QString &blocked : {QDir(dataDir()).filePath(QStringLiteral("Unsaved")), Paths::cacheDir()}) {
        // Clears the folder so that a file can take its name. For the cache this blocks the whole
        // folder, not just the copies' place in it.
        QDir(blocked).removeRecursively();
        QFile blocker(blocked);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    EXPECT_TRUE(
        UnsavedCopies::keep(owner, {{QStringLiteral("Essay"), QStringLiteral("text"), {}}}, quitTime).isEmpty());
    // Checks the whole temp folder, so a copy under any visible name would be noticed, as would an
    // empty folder made for one.
    EXPECT_TRUE(QDir(tempDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(UnsavedCopiesTest, copiesAnEarlierVersionKeptInTheTempFolderAreReadOnlyFromThisUsersOwnFolder)
{
    struct Row
    {
        const char *name;
        bool planted; // the folder at the earlier place's name is a link someone left there
        bool found;
    } rows[] = {{"this user's own folder", false, true}, {"a link planted in its place", true, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString place = UnsavedCopies::earlierPlace();
        ASSERT_TRUE(QDir(place).removeRecursively() || !QFile::exists(place));
        // Removes a file or link at that name, since QFile::link does not replace an existing
        // entry.
        QFile::remove(place);
        // Without a link the copy is written straight into the earlier place. With one it goes to
        // a folder elsewhere that the link leads to, so the same path reaches the same text in
        // both rows and just the link can make the result differ.
        const QString target = row.planted ? QDir(dataDir()).filePath(QStringLiteral("../elsewhere")) : place;
        const QString folder = QDir(target).filePath(Uuid::text(owner));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (row.planted)
            ASSERT_TRUE(QFile::link(QDir::cleanPath(target), place));
        QFile copy(QDir(folder).filePath(QStringLiteral("Essay 2023-11-14 22.13.20.md")));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("kept by an earlier version");
        copy.close();

        const QList<UnsavedCopies::Copy> found = UnsavedCopies::find(owner);

        ASSERT_EQ(found.size(), row.found ? 1 : 0);
        if (row.found)
            EXPECT_EQ(found.first().text, QStringLiteral("kept by an earlier version"));
        QFile::remove(copy.fileName());
    }
}
