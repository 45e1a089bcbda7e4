#pragma once

#include "Models/DeterministicUuid.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/support/TestGateway.h"
#include "app/state/AppState.h"
#include "app/state/DocumentStorage.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"

#include "support/RunTask.h"
#include "support/ServerSignIn.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>

#include <memory>

namespace appstatefixture {
inline QCoro::Task<QString> bearerToken(BackendServer *server, QString userId)
{
    co_return server->issueSessionToken(userId, userId + QStringLiteral("@example.com"));
}

/// A token the backend does not take (as one of a session it no longer accepts).
inline QCoro::Task<std::optional<QString>> refusedToken()
{
    co_return QStringLiteral("a token the backend no longer takes");
}

inline QCoro::Task<void> nothing()
{
    co_return;
}
} // namespace appstatefixture

/// An application state over a temporary store and Documents folder, reaching a real embedded backend as
/// `userText`, with a manual clock and a short upload debounce.
class AppStateFixture : public TempFoldersTest
{
protected:
    inline static const QString userText = QStringLiteral("user_library");
    static constexpr std::chrono::milliseconds uploadDebounce{10};
    /// The debounce the state is made with; a fixture whose texts must still wait when a merge runs raises it.
    std::chrono::milliseconds stateUploadDebounce = uploadDebounce;
    static constexpr double recordUpdatedAtMs = 1'700'000'000'000.0;
    static constexpr double recordCreatedAtMs = 1'600'000'000'000.0;

    void SetUp() override
    {
        TempFoldersTest::SetUp();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
        QObject::connect(&server->core(), &BackendCore::mutated, [this](const QString &name) { ++mutations[name]; });
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        signInClient(userText);
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
        state = makeState();
    }

    void TearDown() override
    {
        // Lets the backend calls nobody waits for finish before the backend goes.
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
        state.reset();
        waitUntil([] { return false; }, std::chrono::milliseconds(10)); // lets the stopped streams end
        otherDevice.reset();
        convex.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        defaults.reset();
        connector.reset();
        server.reset();
        signOutOfServer();
        TempFoldersTest::TearDown();
    }

    std::unique_ptr<AppState> makeState(std::chrono::milliseconds loadTimeout = std::chrono::seconds(5))
    {
        return std::make_unique<AppState>(context(), *convex,
                                          AppStateOptions{defaults.get(), stateUploadDebounce, loadTimeout});
    }

    /// Replaces the fixture's backend, before anything was sent, with one whose language model is the endpoint at
    /// the address; the client is signed in to it as `userText` and the state must be made again.
    void useBackendWithModel(const QUrl &endpointUrl)
    {
        LlmSettings settings;
        settings.url = endpointUrl;
        settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
        state.reset();
        convex.reset();
        connector.reset();
        server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend-llm")), settings);
        connector = std::make_unique<DefaultBackendConnector>(server.get());
        signInClient(userText);
        convex = makeTestGateway(QStringLiteral("local:"), *connector);
    }

    void signInClient(const QString &userId)
    {
        signInToServer(*server, userId);
    }

    /// The sign-in client hands out tokens of the user the backend takes.
    void takeTokensAgain(const QString &userId = userText)
    {
        useServerTokens(*server, userId);
    }

    /// The backend refuses every token the sign-in client hands out from now on, and the token of the connection
    /// it holds has run out: the next call logs in again and is refused.
    void refuseTokens()
    {
        SignInClient::shared().setTokenSource([](const QString &) { return appstatefixture::refusedToken(); });
        clock.advance(11 * 60 * 1000);
    }

    SignInUser user() const { return SignInUser{userText, userText + QStringLiteral("@example.com"), std::nullopt}; }
    QUuid owner() const { return deterministicUUID(userText); }
    ModelContext &context() { return *container->mainContext(); }

    /// Takes the user as signed in without any backend call or subscription: merges see only the lists a
    /// test hands them.
    void adoptUser() { state->setCurrentUser(user()); }

    /// A document put straight into the store with its body file (none: no file), as an earlier session
    /// would have left it; localVersion and version are `localVersion`.
    Document *storedDocument(const QString &title, const std::optional<QString> &body, qint64 localVersion = 1,
                             qint64 cloudVersion = 1, const QUuid &ownerId = {},
                             const QString &folderPath = QStringLiteral("/"))
    {
        auto *document = new Document(Uuid::random(), ownerId.isNull() ? owner() : ownerId, title, folderPath, QUuid(),
                                      localVersion, std::nullopt);
        document->setCloudVersion(cloudVersion);
        if (body)
            DocumentStorage::shared().write(*body, *document);
        context().insert(document);
        context().save();
        return document;
    }

    // The backend records' helpers are defined in AppStateFixtureRecords.h, which a test that builds or reads
    // records includes: the other tests of the fixture do not depend on the records' header.
    /// A live backend record of the user.
    static inline DocumentResponse cloudRecord(const std::optional<QString> &swiftDataId, const QString &title,
                                               const QString &content, qint64 version,
                                               const QString &folderPath = QStringLiteral("/"));
    static inline DocumentResponse cloudRecord(const Document &document, const QString &content, qint64 version);

    /// The body file's text; none when there is no file.
    static std::optional<QString> bodyFile(const Document &document)
    {
        QFile file(document.fileURL().toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

    QList<Document *> storedDocuments() { return context().fetch<Document>(); }

    Document *storedDocument(const QUuid &id)
    {
        FetchDescriptor<Document> descriptor;
        descriptor.where(QStringLiteral("id"), id);
        const QList<Document *> found = context().fetch(descriptor);
        return found.isEmpty() ? nullptr : found.first();
    }

    Document *listed(const QString &title) const
    {
        for (Document *document : state->documents()) {
            if (document->title() == title)
                return document;
        }
        return nullptr;
    }

    /// A second client of the backend for the user, as another device of the user would hold.
    BackendClient &otherDeviceOf(const QString &userId)
    {
        BackendServer *backend = server.get();
        otherDevice = connector->createClient(
            QStringLiteral("local:"),
            CredentialSource{[backend, userId] { return appstatefixture::bearerToken(backend, userId); },
                             [backend, userId] { return appstatefixture::bearerToken(backend, userId); },
                             [] { return appstatefixture::nothing(); }});
        runTask(otherDevice->login());
        return *otherDevice;
    }

    static void upsert(BackendClient &client, const QUuid &id, const QString &title, const QString &content,
                       qint64 version)
    {
        runTask(client.mutation(QStringLiteral("documents:upsertDocument"),
                                QJsonObject{{QStringLiteral("id"), Uuid::text(id)},
                                            {QStringLiteral("title"), title},
                                            {QStringLiteral("content"), content},
                                            {QStringLiteral("folderPath"), QStringLiteral("/")},
                                            {QStringLiteral("version"), double(version)},
                                            {QStringLiteral("suggestionsDisabled"), false}}));
    }

    /// The backend's documents of the signed-in user by id (AppStateFixtureRecords.h).
    inline QHash<QUuid, DocumentResponse> backendDocuments();

    ManualClock clock;
    ScopedClock scopedClock{clock};
    std::unique_ptr<BackendServer> server;
    std::unique_ptr<DefaultBackendConnector> connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
    std::unique_ptr<BackendClient> otherDevice;
    QHash<QString, int> mutations;
};
