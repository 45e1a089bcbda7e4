/*
 * Checks what has to go right before the user can work: a store that cannot be read is put aside,
 * one instance holds a data folder, sign-ins run one after another, and the window shows the
 * sign-in screen. The store and instance tests use real files and local sockets in throwaway
 * folders. Several SingleInstance objects live in one process there: the first claim() on a data
 * folder wins, a later one returns false, and its request comes out as a signal of the first
 * object. That signal takes time, so a test sets up its spy first and then waits.
 */
#include "Components/SignInView.h"
#include "app/window/MainWindow.h"
#include "app/window/SignInQueue.h"
#include "app/window/SingleInstance.h"
#include "app/window/StoreRecovery.h"

#include "Models/Document.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <optional>

#include <unistd.h>


namespace {
using namespace std::chrono_literals;

// A failed open ends only this helper, not the calling test. The file is closed on return, so the
// bytes are written out by then.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}
} // namespace

TEST(StoreRecovery, AnUnreadableStoreIsMovedAsideAndANewOneMade)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("default.store"));
    const QByteArray garbage(4096, 'x');
    writeFile(store, garbage);

    std::unique_ptr<ModelContainer> container = StoreRecovery::open(store);

    ASSERT_TRUE(container);
    EXPECT_TRUE(container->mainContext()->fetch<Document>().isEmpty());
    const QStringList kept = filesIn(folder.path()).filter(QStringLiteral(".unreadable-"));
    ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
    QFile moved(folder.filePath(kept.first()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), garbage); // kept as it was, for the user or for support
}

TEST(StoreRecovery, AReadableStoreIsOpenedAsItIs)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("default.store"));
    // The first open makes the store, and reset() closes it at once, so the next open finds an
    // existing file that is no longer in use.
    StoreRecovery::open(store).reset();

    ASSERT_TRUE(StoreRecovery::open(store));

    EXPECT_TRUE(filesIn(folder.path()).filter(QStringLiteral(".unreadable-")).isEmpty());
}

TEST(StoreRecovery, AStoreThatCannotBeMovedAsideStopsWithAClearError)
{
    // The clock stands still, so the name worked out below and the one the recovery builds carry
    // the same second; with the real clock they could differ and the move would succeed.
    const ManualClock clock;
    const ScopedClock scoped(clock);
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("default.store"));
    const QByteArray garbage(4096, 'x');
    writeFile(store, garbage);
    // A file already under the name the store would be moved to: the move is refused, as it is for anyone.
    const QString aside = store + QStringLiteral(".unreadable-") + clock.now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    writeFile(aside, "earlier");

    try {
        StoreRecovery::open(store);
        FAIL() << "expected StoreRecoveryError";
    } catch (const StoreRecoveryError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("The document store could not be recovered")));
    }
    QFile kept(store);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
}

/// The session's runtime folder and the temporary folder, both throwaway ones, for the test's length.
class SingleInstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    }

    // The environment belongs to the whole process, so without this later tests would run with the
    // paths of deleted folders.
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", m_runtime);
        restore("TMPDIR", m_temporary);
    }

    /// The folder the socket once lived in without a runtime folder, which another user could make first.
    QString ownFolder() const { return temporary.filePath(QStringLiteral("folivo-%1").arg(getuid())); }

    QTemporaryDir data;
    QTemporaryDir runtime;
    QTemporaryDir temporary;

private:
    static void restore(const char *name, const std::optional<QByteArray> &value)
    {
        // No value means the variable was not set before; it is removed again, since a variable
        // set to nothing is not the same as a missing one.
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    static std::optional<QByteArray> saved(const char *name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }

    // These initialisers run during construction, before SetUp; reading the variables after its
    // qputenv calls would save the throwaway paths instead.
    std::optional<QByteArray> m_runtime = saved("XDG_RUNTIME_DIR");
    std::optional<QByteArray> m_temporary = saved("TMPDIR");
};

TEST_F(SingleInstanceTest, ASecondLaunchAsksTheFirstToComeForward)
{
    SingleInstance first(data.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(data.path());
    EXPECT_FALSE(second.claim());

    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
}

TEST_F(SingleInstanceTest, TheToggleCommandReachesTheRunningInstance)
{
    SingleInstance first(data.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QSignalSpy toggles(&first, &SingleInstance::commandBarToggleRequested);

    SingleInstance second(data.path());
    EXPECT_FALSE(second.claim(SingleInstance::Request::toggleCommandBar));

    EXPECT_TRUE(waitUntil([&] { return toggles.count() == 1; }));
    // Counted after the toggle has arrived: the request replaces the plain activation and is not
    // sent on top of it.
    EXPECT_EQ(activations.count(), 0);
}

TEST_F(SingleInstanceTest, InstancesOverOtherDataFoldersRunSideBySide)
{
    QTemporaryDir other;
    SingleInstance first(data.path());
    SingleInstance second(other.path());

    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(second.claim());
}

struct SocketFolderCase
{
    const char *name;
    /// Whether the session has a runtime folder, and the mode it has.
    bool runtimeFolder;
    QFile::Permissions runtimeMode;
    /// Whether the socket lives in the runtime folder (else in the data folder).
    bool inRuntimeFolder;
};

// GoogleTest finds this by the argument's type; without it a failure would print the struct as raw
// bytes.
void PrintTo(const SocketFolderCase &c, std::ostream *os) { *os << c.name; }

class SocketFolders : public SingleInstanceTest, public testing::WithParamInterface<SocketFolderCase>
{
};

TEST_P(SocketFolders, TheSocketLivesInAFolderOnlyTheUserReaches)
{
    const SocketFolderCase &c = GetParam();
    // SetUp has already pointed the variable at the runtime folder, so a case either changes that
    // folder's mode or takes the variable away.
    if (c.runtimeFolder)
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), c.runtimeMode));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    SingleInstance first(data.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    const QString folder = c.inRuntimeFolder ? runtime.path() : data.path();
    EXPECT_EQ(QFileInfo(first.socketPath()).absolutePath(), folder);
    // Qt's permission flags use one hex digit per class, so 0x0077 covers group and others. A
    // folder with ReadOther (0x0004) and ExeOther (0x0001) would leave 0x0005 here and fail.
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFile::Permissions());
    EXPECT_FALSE(QFileInfo::exists(ownFolder()));
    SingleInstance second(data.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
}

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A runtime folder of mode 0700 takes the socket; with none it goes to the data folder, and one of
// mode 0705 is passed over for the data folder as well. The last argument turns the name into the
// test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketFolders,
    testing::Values(SocketFolderCase{"runtime_folder", true, ownerOnly, true},
                    SocketFolderCase{"no_runtime_folder", false, {}, false},
                    SocketFolderCase{"runtime_folder_open_to_others",
                                     true, ownerOnly | QFile::ReadOther | QFile::ExeOther, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverWhenTheTemporaryFolderIsTaken)
{
    qunsetenv("XDG_RUNTIME_DIR");
    // Another user could have made the folder first; this one is open to everyone.
    ASSERT_TRUE(QDir().mkdir(ownFolder()));
    // Set apart from mkdir, whose result depends on the umask. In Qt's flags 0x7777 is read, write
    // and execute for every class.
    ASSERT_TRUE(QFile::setPermissions(ownFolder(), QFile::Permissions::fromInt(0x7777)));
    SingleInstance first(data.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(data.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
    EXPECT_TRUE(QDir(ownFolder()).isEmpty());
}

TEST_F(SingleInstanceTest, TwoInstancesNeverShareADataFolder)
{
    auto first = std::make_unique<SingleInstance>(data.path());
    ASSERT_TRUE(first->claim());
    // The running instance cannot be reached (its socket is gone), but it still holds the data folder.
    ASSERT_TRUE(QLocalServer::removeServer(first->socketPath()));
    SingleInstance second(data.path());
    // Nobody answers at the socket, yet the claim must fail: what decides is the hold on the data
    // folder, not an answer.
    EXPECT_FALSE(second.claim());

    // Ending the first frees the folder. The second is still alive, so the third claim also shows
    // that a failed claim keeps no hold.
    first.reset();
    SingleInstance third(data.path());
    EXPECT_TRUE(third.claim());
}

TEST_F(SingleInstanceTest, AListenerOfAnotherUserIsReplacedNotAsked)
{
    // A listener at the socket's path that holds no lock of the data folder (another user's, were the folder
    // shared).
    QLocalServer foreign;
    ASSERT_TRUE(foreign.listen(SingleInstance(data.path()).socketPath()));

    SingleInstance launch(data.path());
    launch.trustedUser = getuid() + 1; // the listener, of this user, plays another user's
    EXPECT_TRUE(launch.claim());
    QSignalSpy activations(&launch, &SingleInstance::activationRequested);

    // The launch listens now: with its own user trusted again, the next launch reaches it.
    launch.trustedUser = getuid();
    SingleInstance next(data.path());
    EXPECT_FALSE(next.claim());
    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
    // The wait has run the event loop, so a launch that had connected to the old listener would
    // show up here.
    EXPECT_FALSE(foreign.hasPendingConnections());
}

TEST_F(SingleInstanceTest, TheRunningInstanceTurnsAwayLaunchesOfAnotherUser)
{
    SingleInstance running(data.path());
    running.trustedUser = getuid() + 1; // the launch, of this user, plays another user's
    ASSERT_TRUE(running.claim());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);
    QSignalSpy toggles(&running, &SingleInstance::commandBarToggleRequested);

    SingleInstance launch(data.path());
    EXPECT_FALSE(launch.claim(SingleInstance::Request::toggleCommandBar));
    // Both signals are watched, as a plain activation would be wrong too. False means the 50 ms
    // ran out without either, so a passing run takes the whole time.
    EXPECT_FALSE(waitUntil([&] { return !activations.isEmpty() || !toggles.isEmpty(); }, 50ms));
}

namespace {
/// A sign-in that takes a while and records how many run at once.
struct SlowSignIns
{
    QStringList started;
    int running = 0;
    // The highest value running has reached; 1 means that no two overlapped.
    int mostAtOnce = 0;

    // The returned function points at this object, so the object has to outlive the queue; the
    // tests declare it before the queue, which destroys it after.
    SignInQueue::SignIn signIn()
    {
        return [this](SignInUser user) -> QCoro::Task<void> {
            started.append(user.id);
            // Counts itself before comparing: a second sign-in starting during the first one's
            // wait makes running 2, and mostAtOnce keeps that 2.
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await QCoro::sleepFor(30ms);
            --running;
        };
    }
};

QCoro::Task<void> both(QCoro::Task<void> first, QCoro::Task<void> second)
{
    // QCoro tasks start when they are called, so both are under way already; awaiting them in turn
    // only waits for the end of each.
    co_await first;
    co_await second;
}
} // namespace

TEST(SignInQueue, TheSameUserAskedTwiceWhileSigningInIsSignedInOnce)
{
    SlowSignIns signIns;
    SignInQueue queue(signIns.signIn());
    const SignInUser user{QStringLiteral("u1"), QStringLiteral("u1@example.org"), std::nullopt};

    QCoro::Task<void> first = queue.run(user);
    // Asked for before the event loop runs again, so the first sign-in cannot have finished.
    QCoro::Task<void> second = queue.run(user);
    runTask(both(std::move(first), std::move(second)));

    EXPECT_EQ(signIns.started, QStringList{QStringLiteral("u1")});
}

TEST(SignInQueue, AnotherUserWaitsForTheRunningSignIn)
{
    SlowSignIns signIns;
    SignInQueue queue(signIns.signIn());

    QCoro::Task<void> first = queue.run({QStringLiteral("u1"), {}, std::nullopt});
    QCoro::Task<void> second = queue.run({QStringLiteral("u2"), {}, std::nullopt});
    runTask(both(std::move(first), std::move(second)));

    EXPECT_EQ(signIns.started, (QStringList{QStringLiteral("u1"), QStringLiteral("u2")}));
    EXPECT_EQ(signIns.mostAtOnce, 1);
}

TEST(MainWindow, WithoutASessionTheWindowShowsTheSignInScreen)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("window.ini")));
    MainWindow window(defaults);
    // A child widget counts as visible only when its window is shown, so isVisible() below depends
    // on this.
    window.show();

    window.showContent(MainWindow::Content::signIn);

    auto *screen = window.findChild<SignInView *>();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
}
