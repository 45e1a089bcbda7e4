/*
 * Tests the services the rest of the program stands on: coroutine tasks and their cancellation,
 * the replaceable clock, notifications, folder paths, stored settings and crash-proof file writes.
 * The asynchronous tests build on small timer coroutines that really suspend, and runTask() or
 * waitUntil() drives these from ordinary test code. The file tests work in the folders of the
 * TempFoldersTest fixture and compare contents, permission bits and directory listings, while the
 * full-disk test brings its own small filesystem.
 */
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "support/RunTask.h"
#include "support/SmallFilesystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <sys/stat.h>

// A type of its own below FolivoError, so that catching it shows that runTask() rethrows the very
// error the task threw and does not turn it into the base class.
class ServiceTestError : public FolivoError
{
public:
    ServiceTestError() : FolivoError(QStringLiteral("Something failed.")) {}
};

namespace {
// Suspends until a 1 ms timer fires, so it completes only while an event loop runs. The timer
// lives in the coroutine's frame and therefore outlasts the suspension.
QCoro::Task<int> answerLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    co_return 42;
}

// Awaits first, so that the error is thrown after a resumption and has to travel through the task
// instead of leaving the initial call.
QCoro::Task<int> failLater()
{
    co_await answerLater();
    throw ServiceTestError();
}

// Checks the token before it counts, so a token that is cancelled beforehand gives zero steps. The
// limit of 100 rounds ends the task normally if cancellation never arrives, which makes the test
// fail instead of hang.
QCoro::Task<void> stepUntilCancelled(CancellationToken token, int *steps)
{
    for (int i = 0; i < 100; ++i) {
        token.throwIfCancelled();
        ++*steps;
        co_await answerLater();
    }
}
} // namespace

TEST(RunTask, ReturnsTheValueAndRethrowsTheTasksOwnError)
{
    EXPECT_EQ(runTask(answerLater()), 42);
    try {
        runTask(failLater());
        FAIL() << "no error";
    } catch (const ServiceTestError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Something failed."));
        EXPECT_STREQ(error.what(), "Something failed.");
    }
}

TEST(LatestRequest, ANewerRequestCancelsTheRunningOne)
{
    LatestRequest requests;
    int firstSteps = 0;
    int secondSteps = 0;
    CancellationToken first = requests.begin();
    auto firstTask = stepUntilCancelled(first, &firstSteps);
    // A second step shows that the task has been suspended and resumed, so the next begin()
    // cancels work that is truly under way.
    ASSERT_TRUE(waitUntil([&] { return firstSteps >= 2; }));
    CancellationToken second = requests.begin();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    EXPECT_THROW(runTask(std::move(firstTask)), CancelledError);
    requests.cancel();
    // The token is already cancelled when this task starts, so its first check throws and
    // secondSteps stays 0.
    EXPECT_THROW(runTask(stepUntilCancelled(second, &secondSteps)), CancelledError);
    EXPECT_EQ(secondSteps, 0);
}

TEST(Clock, AnInstalledClockIsUsedUntilItsScopeEnds)
{
    ManualClock manual;
    {
        ScopedClock scoped(manual);
        EXPECT_EQ(Clock::current().now(), manual.now());
        manual.advance(1500);
        EXPECT_EQ(Clock::current().now(), manual.now());
    }
    // Were the manual clock still installed, both sides would read the same time and the
    // comparison would fail. The manual time has to lie more than a year behind the real one for
    // this to hold.
    EXPECT_GT(Clock::current().now(), manual.now().addYears(1));
}

TEST(NotificationCenter, DeliversOnlyTheObservedNameUntilTheReceiverGoes)
{
    NotificationCenter center;
    auto receiver = std::make_unique<QObject>();
    QStringList seen;
    center.observe(QStringLiteral("DocumentDidUpdateExternally"), receiver.get(), [&](const Notification &n) {
        seen << n.userInfo.value(QStringLiteral("documentId")).toString();
    });
    center.post(QStringLiteral("DocumentDidUpdateExternally"), nullptr, {{QStringLiteral("documentId"), QStringLiteral("A")}});
    center.post(QStringLiteral("DismissGhostText"));
    // Destroying the receiver ends its observation, so the post of "B" below must not reach the
    // lambda.
    receiver.reset();
    center.post(QStringLiteral("DocumentDidUpdateExternally"), nullptr, {{QStringLiteral("documentId"), QStringLiteral("B")}});
    EXPECT_EQ(seen, QStringList{QStringLiteral("A")});
}

class FoldersAndDefaultsTest : public TempFoldersTest
{
};

TEST_F(FoldersAndDefaultsTest, PathsFollowTheEnvironment)
{
    EXPECT_EQ(Paths::documentsDir(), QDir::cleanPath(documentsDir()));
    EXPECT_EQ(Paths::dataDir(), QDir::cleanPath(dataDir()));
}

namespace {
// Gives a marker text for a file that can't be opened, so that a missing file and an empty one
// compare differently.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Keeps the nine permission bits and drops the file type that st_mode also holds. If stat() fails,
// the test is marked failed and the zeroed struct yields 0.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 0777;
}
} // namespace

TEST_F(FoldersAndDefaultsTest, PrivateFolderIsMadeOrNarrowedToItsOwner)
{
    const QString made = QDir(dataDir()).filePath(QStringLiteral("new/nested"));
    ASSERT_TRUE(Paths::makePrivateFolder(made));
    EXPECT_EQ(modeOf(made), 0700u);

    const QString existing = QDir(dataDir()).filePath(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkdir(existing));
    // Opens the folder to others explicitly, because the umask may have withheld these bits from
    // mkdir. The 0005 checked below is read plus search for others.
    ASSERT_TRUE(QFile::setPermissions(existing, QFile::permissions(existing) | QFileDevice::ReadOther
                                                    | QFileDevice::ExeOther));
    ASSERT_EQ(modeOf(existing) & 0005, 0005u);
    ASSERT_TRUE(Paths::makePrivateFolder(existing));
    EXPECT_EQ(modeOf(existing), 0700u);

    // No folder can be made beneath a regular file, which gives a failure that doesn't depend on
    // the user's permissions.
    const QString file = QDir(dataDir()).filePath(QStringLiteral("a-file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    EXPECT_FALSE(Paths::makePrivateFolder(QDir(file).filePath(QStringLiteral("below"))));
}

TEST_F(FoldersAndDefaultsTest, DefaultsPersistAndSignalOnlyRealChanges)
{
    const QString file = QDir(dataDir()).filePath(QStringLiteral("settings.ini"));
    {
        UserDefaults defaults(file);
        QSignalSpy changed(&defaults, &UserDefaults::changed);
        EXPECT_EQ(defaults.doubleValue(QStringLiteral("editorZoomLevel"), 1.0), 1.0);
        defaults.setValue(QStringLiteral("editorZoomLevel"), 1.25);
        defaults.setValue(QStringLiteral("editorZoomLevel"), 1.25);
        defaults.setValue(QStringLiteral("FolivoPendingDeletions"), QStringList{QStringLiteral("A"), QStringLiteral("B")});
        defaults.remove(QStringLiteral("missing"));
        // Two signals from four calls: the first 1.25 and the list count, while setting 1.25 again
        // and removing a key that isn't there change nothing.
        EXPECT_EQ(changed.count(), 2);
        defaults.sync();
    }
    // A second instance on the same file, made after the first is gone, must find what that one
    // stored.
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("editorZoomLevel")), 1.25);
    EXPECT_EQ(reopened.stringListValue(QStringLiteral("FolivoPendingDeletions")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(reopened.boolValue(QStringLiteral("suggestionsEnabled"), true));
}


TEST_F(FoldersAndDefaultsTest, ADurableWriteReplacesTheWholeFileAndKeepsItsMode)
{
    const QString path = QDir(dataDir()).filePath(QStringLiteral("kept.md"));
    DurableFile::write(path, QByteArray("first, the longer one"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

    // Shorter than the first text on purpose: overwriting in place without truncating would leave
    // the tail of the longer one behind.
    DurableFile::write(path, QByteArray("second"));

    EXPECT_EQ(contentsOf(path), QByteArray("second"));
    // Owner read and write plus group read, as set above, is 0640. A replacement file would have a
    // mode of its own unless the write carried the old one over.
    EXPECT_EQ(modeOf(path), 0640u);
    // The listing also shows that no temporary stays behind after a completed write.
    EXPECT_EQ(QDir(dataDir()).entryList(QDir::Files), QStringList{QStringLiteral("kept.md")});
    const QString secret = QDir(dataDir()).filePath(QStringLiteral("secret.png"));
    DurableFile::write(secret, QByteArray("picture"), DurableFile::Access::ownerOnly);
    EXPECT_EQ(modeOf(secret), 0600u);
}

namespace {
// A failed ASSERT returns from this helper only, not from the test, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop there too.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

// What a crash leaves of a write: the first step done (a temporary beside the file), the rename not. At the next
// start the temporary goes and the file keeps the last text written whole.
TEST_F(FoldersAndDefaultsTest, TheTemporariesOfInterruptedWritesAreRemovedAndNothingElse)
{
    const QDir folder(dataDir());
    const QString body = folder.filePath(QStringLiteral("4F6A1C2E-0000-4000-8000-000000000001.md"));
    DurableFile::write(body, QByteArray("the last text written whole"));
    const QString interrupted = DurableFile::writeTemporary(body, QByteArray("a newer text, cut"));
    // A leftover is named by its target, a dot, 1 to 16 lower-case hexadecimal digits and ".tmp",
    // and the whole target name must match the pattern given. "Essay.md.1a2b.tmp" splits into
    // "Essay.md" and "1a2b" and goes; "notes.txt.1a2b.tmp" has the right form, but its target
    // fails ".*\.md", so it stays.
    struct Row
    {
        const char *name;
        QString path;
        bool removed;
    } rows[] = {
        {"an interrupted write's temporary", interrupted, true},
        {"one of a file that never was written", folder.filePath(QStringLiteral("new.md.0.tmp")), true},
        {"a hidden file's", folder.filePath(QStringLiteral(".hidden.md.ffffffffffffffff.tmp")), true},
        {"one in a subfolder", folder.filePath(QStringLiteral("Unsaved/owner/Essay.md.1a2b.tmp")), true},
        {"a name the target does not match", folder.filePath(QStringLiteral("notes.txt.1a2b.tmp")), false},
        {"no random part", folder.filePath(QStringLiteral("notes.md.tmp")), false},
        {"a random part that is not ours", folder.filePath(QStringLiteral("notes.md.final.tmp")), false},
        {"upper-case digits", folder.filePath(QStringLiteral("notes.md.1A2B.tmp")), false},
        {"seventeen digits", folder.filePath(QStringLiteral("notes.md.1ffffffffffffffff.tmp")), false},
        {"another ending", folder.filePath(QStringLiteral("notes.md.1a2b.temp")), false},
    };
    for (const Row &row : rows) {
        // The interrupted write's temporary already exists with its own contents; the other rows
        // need a file made for them.
        if (row.path != interrupted) {
            ASSERT_NO_FATAL_FAILURE(writeFile(row.path, QByteArray("left")));
        }
    }
    // Lies outside the data folder and is reached from it only through the link, so a removal that
    // followed links would delete files elsewhere.
    const QString linked = QDir(dataDir()).filePath(QStringLiteral("../Linked"));
    ASSERT_NO_FATAL_FAILURE(writeFile(QDir(linked).filePath(QStringLiteral("far.md.1.tmp")), QByteArray("left")));
    ASSERT_TRUE(QFile::link(linked, folder.filePath(QStringLiteral("link"))));

    const QStringList removed =
        DurableFile::removeLeftovers(dataDir(), QRegularExpression(QStringLiteral(".*\\.md")), DurableFile::Reach::folderAndBelow);

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QFile::exists(row.path), !row.removed);
        EXPECT_EQ(removed.contains(row.path), row.removed);
    }
    EXPECT_TRUE(QFile::exists(QDir(linked).filePath(QStringLiteral("far.md.1.tmp")))) << "a link is not followed";
    EXPECT_EQ(contentsOf(body), QByteArray("the last text written whole"));
}

TEST_F(FoldersAndDefaultsTest, RemovingLeftoversOfTheFolderAloneLeavesItsSubfolders)
{
    const QString own = QDir(dataDir()).filePath(QStringLiteral("a.md.1.tmp"));
    const QString below = QDir(dataDir()).filePath(QStringLiteral("sub/b.md.2.tmp"));
    ASSERT_NO_FATAL_FAILURE(writeFile(own, QByteArray("x")));
    ASSERT_NO_FATAL_FAILURE(writeFile(below, QByteArray("x")));

    // The pattern accepts any target name, so it is the reach alone that spares the file in the
    // subfolder.
    EXPECT_EQ(DurableFile::removeLeftovers(dataDir(), QRegularExpression(QStringLiteral(".+")), DurableFile::Reach::folder),
              QStringList{own});
    EXPECT_TRUE(QFile::exists(below));
}

TEST(DurableFile, OnAFullDiskTheWriteFailsAndLeavesTheOldFileOrNone)
{
    SmallFilesystem disk;
    // Where the small filesystem can't be set up, the test is skipped with the reason instead of
    // failing.
    if (!disk.unavailableReason().isEmpty())
        GTEST_SKIP() << disk.unavailableReason().toStdString();
    const QString old = QDir(disk.path()).filePath(QStringLiteral("old.md"));
    // Has to be written before fill(), while there is still room for it.
    DurableFile::write(old, QByteArray("the old text"));
    disk.fill();
    struct Row
    {
        const char *name;
        QString path;
        // What contentsOf() must return after the failed write. For the new file that is the
        // marker for no file, so even an empty file left behind would fail the row.
        QByteArray before;
    } rows[] = {
        {"replacing a file", old, QByteArray("the old text")},
        {"a new file", QDir(disk.path()).filePath(QStringLiteral("new.md")), QByteArray("<no file>")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DurableFile::write(row.path, QByteArray(8192, 'n'));
            ADD_FAILURE() << "the write was reported done";
        } catch (const DurableWriteError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("No space left on device"))) << error.what();
        }
        EXPECT_EQ(contentsOf(row.path), row.before);
    }
    // Nothing of the failed writes is left beside the files.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files), (QStringList{QStringLiteral("filler"), QStringLiteral("old.md")}));
}
