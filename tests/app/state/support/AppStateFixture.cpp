/*
 * Gives app state tests a whole setup in one process: a backend server, a connector and gateway to
 * it, a local store, settings and the AppState on top. SetUp builds these from the bottom up and
 * TearDown takes them apart from the top down, since the upper ones hold references or pointers to
 * the lower. Helpers put documents into the local store, act on the backend as another user's
 * device, or read back what either side holds. Asynchronous backend calls are run to their end
 * with runTask, so a test can check the result on the next line.
 */
#include "app/state/support/AppStateFixture.h"

#include "app/backend/ConvexSharing.h"
#include "app/backend/ConvexUsers.h"
#include "app/backend/DocumentResponses.h"
#include "app/state/DocumentStorage.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendServer.h"
#include "support/ServerSignIn.h"

namespace appstatefixture {
// The user id is taken by value because a coroutine keeps its parameters in its own frame, where a
// reference could outlive its string. The server is a bare pointer and has to outlive the task.
QCoro::Task<QString> bearerToken(BackendServer *server, QString userId)
{
    co_return server->issueSessionToken(userId, userId + QStringLiteral("@example.com"));
}

// Hands out a token rather than nullopt, so the refusal comes from the backend and not from a
// missing sign-in.
QCoro::Task<std::optional<QString>> refusedToken()
{
    co_return QStringLiteral("a token the backend no longer takes");
}

QCoro::Task<void> nothing()
{
    co_return;
}
} // namespace appstatefixture

// Constructor and destructor are defaulted here, where the included headers give the complete
// types that the unique_ptr members need for deletion.
AppStateFixture::AppStateFixture() = default;

AppStateFixture::~AppStateFixture() = default;

void AppStateFixture::SetUp()
{
    // Must come first: the server, store and settings below all take their paths from dataDir().
    TempFoldersTest::SetUp();
    server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend")));
    // Counts calls by mutation name; a name seen for the first time starts at 0.
    QObject::connect(&server->core(), &BackendCore::mutated, [this](const QString &name) { ++mutations[name]; });
    connector = std::make_unique<DefaultBackendConnector>(server.get());
    signInClient(userText);
    convex = makeTestGateway(QStringLiteral("local:"), *connector);
    container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                 QList<EntitySchema>{Document::schema(), Folder::schema()});
    defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
    state = makeState();
}

void AppStateFixture::TearDown()
{
    // Lets the backend calls nobody waits for finish before the backend goes.
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    state.reset();
    waitUntil([] { return false; }, std::chrono::milliseconds(10)); // lets the stopped streams end
    otherDevice.reset();
    convex.reset();
    // Runs the deletions still pending from deleteLater now, while the container, connector and
    // server exist, instead of in some later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    container.reset();
    defaults.reset();
    connector.reset();
    server.reset();
    signOutOfServer();
    TempFoldersTest::TearDown();
}

// The state works on the fixture's context, gateway and defaults without owning them, so it has to
// be gone before they are.
std::unique_ptr<AppState> AppStateFixture::makeState(std::chrono::milliseconds loadTimeout)
{
    return std::make_unique<AppState>(context(), *convex,
                                      AppStateOptions{defaults.get(), stateUploadDebounce, loadTimeout});
}

void AppStateFixture::useBackendWithModel(const QUrl &endpointUrl)
{
    LlmSettings settings;
    settings.url = endpointUrl;
    settings.modelMap = {{QStringLiteral("*"), QStringLiteral("endpoint-model")}};
    // Users go before what they use: the state before the gateway, the gateway before the
    // connector, the connector before its server. The state stays empty afterwards, so a test has
    // to call makeState before using it.
    state.reset();
    convex.reset();
    connector.reset();
    server = std::make_unique<BackendServer>(QDir(dataDir()).filePath(QStringLiteral("backend-llm")), settings);
    connector = std::make_unique<DefaultBackendConnector>(server.get());
    signInClient(userText);
    convex = makeTestGateway(QStringLiteral("local:"), *connector);
}

void AppStateFixture::signInClient(const QString &userId)
{
    signInToServer(*server, userId);
}

void AppStateFixture::takeTokensAgain(const QString &userId)
{
    useServerTokens(*server, userId);
}

void AppStateFixture::refuseTokens()
{
    // The source is replaced before the clock jumps 11 minutes, 660,000 ms, so a token asked for
    // after the jump is already a refused one.
    SignInClient::shared().setTokenSource([](const QString &) { return appstatefixture::refusedToken(); });
    clock.advance(11 * 60 * 1000);
}

ModelContext &AppStateFixture::context()
{
    return *container->mainContext();
}

Document *AppStateFixture::storedDocument(const QString &title, const std::optional<QString> &body, qint64 localVersion,
                                          qint64 cloudVersion, const QUuid &ownerId, const QString &folderPath)
{
    // A null ownerId stands for the fixture's own user. Without a body no file is written, which
    // gives a record whose text is absent rather than empty.
    auto *document = new Document(Uuid::random(), ownerId.isNull() ? owner() : ownerId, title, folderPath, QUuid(),
                                  localVersion, std::nullopt);
    document->setCloudVersion(cloudVersion);
    if (body)
        DocumentStorage::shared().write(*body, *document);
    context().insert(document);
    context().save();
    return document;
}

std::optional<QString> AppStateFixture::bodyFile(const Document &document)
{
    DocumentStorage::shared().writer().finishAll(); // what the saves handed the writer is on the disk first
    QFile file(document.fileURL().toLocalFile());
    // A file that cannot be opened gives nullopt, while an empty file gives an empty text, so
    // tests can tell the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QList<Document *> AppStateFixture::storedDocuments()
{
    return context().fetch<Document>();
}

// Asks the store, not the state, and gives nullptr when no record has the id.
Document *AppStateFixture::storedDocument(const QUuid &id)
{
    FetchDescriptor<Document> descriptor;
    descriptor.where(QStringLiteral("id"), id);
    const QList<Document *> found = context().fetch(descriptor);
    return found.isEmpty() ? nullptr : found.first();
}

// Searches what the state lists, which can differ from the store. Of several documents with the
// same title the first is returned.
Document *AppStateFixture::listed(const QString &title) const
{
    for (Document *document : state->documents()) {
        if (document->title() == title)
            return document;
    }
    return nullptr;
}

// There is one slot for the other device: a further call replaces the client, and references
// returned earlier become invalid. The callbacks capture the server pointer and the id by value
// because they outlive this call; both token callbacks issue a new token for the same user.
BackendClient &AppStateFixture::otherDeviceOf(const QString &userId)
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

// The version is sent as a double, which holds whole numbers exactly up to 2^53. The document is
// always put in the root folder.
void AppStateFixture::upsert(BackendClient &client, const QUuid &id, const QString &title, const QString &content,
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

// Sets up an accepted share and returns the document's id as text. The order matters: the owner
// and the document exist first, then the fixture's user is registered under the email that the
// invitation names, and only then is the invitation sent and accepted through the user's own
// gateway.
QString AppStateFixture::sharedBy(const QString &ownerId, const QString &title, const QString &content,
                                  const QString &permission)
{
    BackendClient &owner = otherDeviceOf(ownerId);
    runTask(owner.mutation(QStringLiteral("users:ensureUser"),
                           QJsonObject{{QStringLiteral("clerkId"), ownerId},
                                       {QStringLiteral("email"), ownerId + QStringLiteral("@example.com")}}));
    const QUuid id = Uuid::random();
    upsert(owner, id, title, content, 6);
    runTask(ConvexUsers::ensureUser(*convex, userText, user().email, std::nullopt));
    runTask(owner.mutation(QStringLiteral("sharing:inviteCollaborator"),
                           QJsonObject{{QStringLiteral("documentId"), Uuid::text(id)},
                                       {QStringLiteral("email"), user().email},
                                       {QStringLiteral("permission"), permission}}));
    runTask(ConvexSharing::acceptInvitation(*convex, Uuid::text(id)));
    return Uuid::text(id);
}

// Only builds the response in memory; nothing reaches the backend. The backend id comes from the
// title, "Plan" giving "backend-Plan", so records that must differ need different titles. A
// nullopt swiftDataId gives a record without a local id.
DocumentResponse AppStateFixture::cloudRecord(const std::optional<QString> &swiftDataId, const QString &title,
                                              const QString &content, qint64 version, const QString &folderPath)
{
    DocumentResponse record;
    record._id = QStringLiteral("backend-") + title;
    record.swiftDataId = swiftDataId;
    record.userId = userText;
    record.title = title;
    record.content = content;
    record.folderPath = folderPath;
    record.version = version;
    record.createdAt = recordCreatedAtMs;
    record.updatedAt = recordUpdatedAtMs;
    return record;
}

// Takes id, title and folder from the local document, so the record stands for the same document
// with other content or another version.
DocumentResponse AppStateFixture::cloudRecord(const Document &document, const QString &content, qint64 version)
{
    return cloudRecord(Uuid::text(document.id()), document.title(), content, version, document.folderPath());
}

QHash<QUuid, DocumentResponse> AppStateFixture::backendDocuments()
{
    QHash<QUuid, DocumentResponse> byId;
    // Documents whose id is absent or does not parse go under the null QUuid. insert replaces an
    // existing entry, so of several such documents only the last remains.
    for (const DocumentResponse &document : gatewayDocuments(*convex))
        byId.insert(Uuid::parse(document.swiftDataId.value_or(QString())).value_or(QUuid()), document);
    return byId;
}
