// Two devices of one user, each a process of its own with its own store, settings and Documents folder,
// reach one standalone backend over WebSockets; edits made on both converge. The test runs as the first
// device and starts this same test again as the second device, which it points at its backend.

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexService.h"
#include "app/state/AppState.h"
#include "app/state/SyncManager.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const QString userText = QStringLiteral("user_two_devices");
/// Set for the second device: the backend's address and the session token to use.
const char *const backendVariable = "FOLIVO_TWO_DEVICES_BACKEND";
const char *const tokenVariable = "FOLIVO_TWO_DEVICES_TOKEN";
constexpr std::chrono::seconds convergenceLimit{30};

/// Lets the streams of a device that is gone end and its clients be deleted.
void settleAfterDevice()
{
    waitUntil([] { return false; }, std::chrono::milliseconds(20));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QCoro::Task<std::optional<QString>> fixedToken(QString token)
{
    co_return token;
}

/// One device of the user: an application state over this process's data and Documents folders, signed
/// in to the backend at the address.
class Device
{
public:
    Device(const QString &backendUrl, const QString &token)
        : m_container(QDir(Paths::dataDir()).filePath(QStringLiteral("default.store")),
                      QList<EntitySchema>{Document::schema(), Folder::schema()}),
          m_defaults(QDir(Paths::dataDir()).filePath(QStringLiteral("settings.ini"))),
          m_convex(backendUrl, m_connector),
          m_state(*m_container.mainContext(), m_convex,
                  AppStateOptions{&m_defaults, std::chrono::milliseconds(10), std::chrono::seconds(10)})
    {
        SignInClient &signIn = SignInClient::shared();
        signIn.setTokenSource([token](const QString &) { return fixedToken(token); });
        signIn.setLoaded(true);
        const SignInUser user{userText, userText + QStringLiteral("@example.com"), std::nullopt};
        signIn.completeSignIn(user, SignInSession{QStringLiteral("session")});
        runTask(m_state.handleSignIn(user));
    }

    ~Device() { SignInClient::shared().setTokenSource({}); }

    AppState &state() { return m_state; }

    /// The titles of the listed documents, newest first.
    QStringList titles() const
    {
        QStringList listed;
        for (const Document *document : m_state.documents())
            listed.append(document->title());
        return listed;
    }

    Document *document(const QString &title) const
    {
        for (Document *document : m_state.documents()) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }

    /// Whether the listed document with the title has this body in its file.
    bool holds(const QString &title, const QString &body) const
    {
        const Document *found = document(title);
        if (!found)
            return false;
        QFile file(found->fileURL().toLocalFile());
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == body;
    }

    /// Edits the document's text the way the editor screen hands it on.
    void edit(const QString &title, const QString &body)
    {
        Document *edited = document(title);
        ASSERT_NE(edited, nullptr);
        edited->content = body;
        m_state.sync().save(edited, body);
    }

    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        return waitUntil(condition, convergenceLimit);
    }

private:
    DefaultBackendConnector m_connector;
    ModelContainer m_container;
    UserDefaults m_defaults;
    ConvexService m_convex;
    AppState m_state;
};
} // namespace

class TwoDevicesTest : public TempFoldersTest
{
protected:
    /// The second device's part: it runs in its own process, under its own temporary folders.
    void runSecondDevice()
    {
        followTheFirstDevice();
        settleAfterDevice();
    }

    void followTheFirstDevice()
    {
        // Its clock moves on by hand, so that documents it received count as old enough to be removed.
        ManualClock clock(QDateTime::currentDateTimeUtc());
        ScopedClock scopedClock(clock);
        Device second(qEnvironmentVariable(backendVariable), qEnvironmentVariable(tokenVariable));

        second.state().createDocument(QStringLiteral("From the second"), QStringLiteral("second v1"));
        ASSERT_TRUE(second.waitFor([&] { return second.holds(QStringLiteral("From the first"), "first v1"); }));
        Document *received = second.document(QStringLiteral("From the first"));
        clock.advance(std::chrono::milliseconds(AppState::recentInsertionAge).count() + 1000);

        second.edit(QStringLiteral("From the first"), QStringLiteral("first v2 by the second"));
        ASSERT_TRUE(second.waitFor(
            [&] { return second.holds(QStringLiteral("From the second"), "second v2 by the first"); }));

        // Deleted on the first device: gone here too, body file included.
        ASSERT_TRUE(second.waitFor([&] { return !second.document(QStringLiteral("From the first")); }));
        EXPECT_FALSE(QFile::exists(received->fileURL().toLocalFile()));
        EXPECT_EQ(second.titles(), QStringList{QStringLiteral("From the second")});
    }

    /// Starts this test again as the second device of the backend at the address.
    void startSecondDevice(QProcess &process, const QString &backendUrl, const QString &token)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(backendVariable), backendUrl);
        environment.insert(QString::fromLatin1(tokenVariable), token);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=TwoDevicesTest.editsOnBothDevicesConverge")});
    }
};

TEST_F(TwoDevicesTest, editsOnBothDevicesConverge)
{
    if (qEnvironmentVariableIsSet(backendVariable)) {
        runSecondDevice();
        return;
    }
    QTemporaryDir backendFolder;
    BackendServer server(backendFolder.path());
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    const QString backendUrl = QStringLiteral("ws://127.0.0.1:%1").arg(port);
    const QString token = server.issueSessionToken(userText);
    QProcess secondDevice;
    startSecondDevice(secondDevice, backendUrl, token);
    ASSERT_TRUE(secondDevice.waitForStarted());

    {
        Device first(backendUrl, token);
        first.state().createDocument(QStringLiteral("From the first"), QStringLiteral("first v1"));
        ASSERT_TRUE(first.waitFor([&] { return first.holds(QStringLiteral("From the second"), "second v1"); }));

        first.edit(QStringLiteral("From the second"), QStringLiteral("second v2 by the first"));
        ASSERT_TRUE(first.waitFor(
            [&] { return first.holds(QStringLiteral("From the first"), "first v2 by the second"); }));

        first.state().deleteDocument(first.document(QStringLiteral("From the first")));
        ASSERT_TRUE(first.waitFor([&] { return secondDevice.state() == QProcess::NotRunning; }));
        EXPECT_EQ(secondDevice.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(secondDevice.exitCode(), 0);

        EXPECT_EQ(first.titles(), QStringList{QStringLiteral("From the second")});
        EXPECT_TRUE(first.holds(QStringLiteral("From the second"), "second v2 by the first"));
        EXPECT_TRUE(first.state().sync().pendingDeletions().isEmpty());
    }
    settleAfterDevice();
}
