// The application ends before its edits reach the backend; the next start finds them in the local store,
// lists them at once, also without a connection, and sends them once the backend can be reached.

#include "support/AppStateFixture.h"
#include "app/backend/DocumentResponses.h"
#include "support/Device.h"
#include "support/StandaloneBackend.h"

#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/store/ModelContainer.h"

#include <QJsonObject>
#include <QMap>

using namespace std::chrono_literals;

namespace {
QCoro::Task<QString> bearer(QString token)
{
    co_return token;
}

QCoro::Task<void> nothing()
{
    co_return;
}
} // namespace

/// The application over the embedded backend, ended and started again over the same store file and
/// Documents folder.
class RestartTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // The first run never gets to upload a save: its debounce outlasts the test.
        state = stateWithDebounce(1h);
    }

    std::unique_ptr<AppState> stateWithDebounce(std::chrono::milliseconds debounce)
    {
        return std::make_unique<AppState>(context(), *convex, AppStateOptions{defaults.get(), debounce, 5s});
    }

    /// Ends the running state with what it has not uploaded, as a killed application does, and starts a new
    /// one over the store file opened again and a new backend connection.
    void restart()
    {
        state.reset();
        waitUntil([] { return false; }, 10ms); // lets the stopped streams end
        convex.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
        state = stateWithDebounce(uploadDebounce);
    }
};

TEST_F(RestartTest, aTextSavedBeforeTheEndIsListedAtTheNextStartAndGoesUpWithoutAnotherSave)
{
    runTask(state->handleSignIn(user()));
    Document *document = state->createDocument(QStringLiteral("Notes"), QStringLiteral("first text"));
    const QUuid id = document->id();
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == 1; }));
    document->content = QStringLiteral("second text");
    state->sync().save(document, QStringLiteral("second text"));

    restart();
    QCoro::Task<void> signIn = state->handleSignIn(user());
    // Listed from the store before the backend has answered anything.
    Document *restarted = listed(QStringLiteral("Notes"));
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(restarted->id(), id);
    EXPECT_EQ(bodyFile(*restarted), QStringLiteral("second text"));
    runTask(std::move(signIn));

    ASSERT_TRUE(waitUntil([&] { return restarted->cloudVersion() == 2; }));
    EXPECT_EQ(backendDocuments().value(id).content, QStringLiteral("second text"));
    EXPECT_EQ(bodyFile(*restarted), QStringLiteral("second text"));
    EXPECT_EQ(state->documents(), QList<Document *>{restarted});
}

/// The application over a standalone backend process that is not always running.
class OfflineStartTest : public TempFoldersTest
{
protected:
    inline static const QString userText = QStringLiteral("user_offline_start");

    void SetUp() override
    {
        TempFoldersTest::SetUp();
        token = backend.mintToken(userText, Device::emailOf(userText));
        ASSERT_FALSE(token.isEmpty());
        ASSERT_TRUE(backend.start());
    }

    std::unique_ptr<Device> startDevice() { return std::make_unique<Device>(userText, backend.url(), token); }

    /// Ends the device as quitting does: what waits is sent for a moment (in vain while the backend is
    /// down), then the application goes.
    static void quit(std::unique_ptr<Device> device)
    {
        runTask(device->state().sync().flushUploads());
        device.reset();
        Device::settleAfterDevice();
    }

    /// Another device of the user writes a new document to the backend.
    void writeElsewhere(const QString &title, const QString &text)
    {
        DefaultBackendConnector connector;
        const QString session = token;
        const std::unique_ptr<BackendClient> client = connector.createClient(
            backend.url(), CredentialSource{[session] { return bearer(session); }, [session] { return bearer(session); },
                                            [] { return nothing(); }});
        runTask(client->login());
        runTask(client->mutation(QStringLiteral("documents:upsertDocument"),
                                 QJsonObject{{QStringLiteral("id"), Uuid::text(Uuid::random())},
                                             {QStringLiteral("title"), title},
                                             {QStringLiteral("content"), text},
                                             {QStringLiteral("folderPath"), QStringLiteral("/")},
                                             {QStringLiteral("version"), 1.0},
                                             {QStringLiteral("suggestionsDisabled"), false}}));
    }

    StandaloneBackend backend{QDir(dataDir()).filePath(QStringLiteral("backend"))};
    QString token;
};

TEST_F(OfflineStartTest, editsMadeWhileTheBackendIsDownSurviveAnOfflineStartAndGoUpOnceItIsBack)
{
    std::unique_ptr<Device> device = startDevice();
    device->state().createDocument(QStringLiteral("Notes"), QStringLiteral("first text"));
    ASSERT_TRUE(Device::waitFor([&] { return device->allUploaded(); }));
    backend.stop();
    device->state().createDocument(QStringLiteral("Written offline"), QStringLiteral("offline text"));
    device->edit(QStringLiteral("Notes"), QStringLiteral("second text"));
    quit(std::move(device));

    const QMap<QString, QString> expected{{QStringLiteral("Notes"), QStringLiteral("second text")},
                                          {QStringLiteral("Written offline"), QStringLiteral("offline text")}};
    device = startDevice(); // the backend is still down
    EXPECT_EQ(device->library(), expected);
    EXPECT_FALSE(device->allUploaded());

    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(Device::waitFor([&] { return device->allUploaded(); }));
    EXPECT_EQ(device->library(), expected);
    EXPECT_EQ(device->backendLibrary(), expected);
    device.reset();
    Device::settleAfterDevice();
}

TEST_F(OfflineStartTest, aDeviceStartedOfflineFollowsTheBackendOnceItIsBack)
{
    backend.stop();
    std::unique_ptr<Device> device = startDevice();
    ASSERT_TRUE(backend.start());

    writeElsewhere(QStringLiteral("From elsewhere"), QStringLiteral("elsewhere text"));
    EXPECT_TRUE(Device::waitFor([&] { return device->holds(QStringLiteral("From elsewhere"), "elsewhere text"); }));
    device.reset();
    Device::settleAfterDevice();
}
