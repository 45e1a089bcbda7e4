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
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>


namespace {
using namespace std::chrono_literals;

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
    StoreRecovery::open(store).reset();

    ASSERT_TRUE(StoreRecovery::open(store));

    EXPECT_TRUE(filesIn(folder.path()).filter(QStringLiteral(".unreadable-")).isEmpty());
}

TEST(StoreRecovery, AStoreThatCannotBeMovedAsideStopsWithAClearError)
{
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

TEST(SingleInstance, ASecondLaunchAsksTheFirstToComeForward)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());

    EXPECT_TRUE(waitUntil([&] { return activations.count() == 1; }));
}

TEST(SingleInstance, TheToggleCommandReachesTheRunningInstance)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QSignalSpy toggles(&first, &SingleInstance::commandBarToggleRequested);

    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim(SingleInstance::Request::toggleCommandBar));

    EXPECT_TRUE(waitUntil([&] { return toggles.count() == 1; }));
    EXPECT_EQ(activations.count(), 0);
}

TEST(SingleInstance, InstancesOverOtherDataFoldersRunSideBySide)
{
    QTemporaryDir one;
    QTemporaryDir two;
    SingleInstance first(one.path());
    SingleInstance second(two.path());

    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(second.claim());
}

namespace {
/// A sign-in that takes a while and records how many run at once.
struct SlowSignIns
{
    QStringList started;
    int running = 0;
    int mostAtOnce = 0;

    SignInQueue::SignIn signIn()
    {
        return [this](SignInUser user) -> QCoro::Task<void> {
            started.append(user.id);
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await QCoro::sleepFor(30ms);
            --running;
        };
    }
};

QCoro::Task<void> both(QCoro::Task<void> first, QCoro::Task<void> second)
{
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
    window.show();

    window.showContent(MainWindow::Content::signIn);

    auto *screen = window.findChild<SignInView *>();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
}
