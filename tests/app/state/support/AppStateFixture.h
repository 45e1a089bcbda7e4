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
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContext.h"

#include "support/RunTask.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHash>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class BackendClient;
class BackendServer;
class ConvexService;
class DefaultBackendConnector;
class ModelContainer;

namespace appstatefixture {
QCoro::Task<QString> bearerToken(BackendServer *server, QString userId);

/// A token the backend does not take (as one of a session it no longer accepts).
QCoro::Task<std::optional<QString>> refusedToken();

QCoro::Task<void> nothing();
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

    AppStateFixture();
    ~AppStateFixture() override;

    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<AppState> makeState(std::chrono::milliseconds loadTimeout = std::chrono::seconds(5));

    /// Replaces the fixture's backend, before anything was sent, with one whose language model is the endpoint at
    /// the address; the client is signed in to it as `userText` and the state must be made again.
    void useBackendWithModel(const QUrl &endpointUrl);

    void signInClient(const QString &userId);

    /// The sign-in client hands out tokens of the user the backend takes.
    void takeTokensAgain(const QString &userId = userText);

    /// The backend refuses every token the sign-in client hands out from now on, and the token of the connection
    /// it holds has run out: the next call logs in again and is refused.
    void refuseTokens();

    SignInUser user() const { return SignInUser{userText, userText + QStringLiteral("@example.com"), std::nullopt}; }
    QUuid owner() const { return deterministicUUID(userText); }
    ModelContext &context();

    /// Takes the user as signed in without any backend call or subscription: merges see only the lists a
    /// test hands them.
    void adoptUser() { state->setCurrentUser(user()); }

    /// A document put straight into the store with its body file (none: no file), as an earlier session
    /// would have left it; localVersion and version are `localVersion`.
    Document *storedDocument(const QString &title, const std::optional<QString> &body, qint64 localVersion = 1,
                             qint64 cloudVersion = 1, const QUuid &ownerId = {},
                             const QString &folderPath = QStringLiteral("/"));

    /// A live backend record of the user.
    static DocumentResponse cloudRecord(const std::optional<QString> &swiftDataId, const QString &title,
                                        const QString &content, qint64 version,
                                        const QString &folderPath = QStringLiteral("/"));
    static DocumentResponse cloudRecord(const Document &document, const QString &content, qint64 version);

    /// The body file's text; none when there is no file.
    static std::optional<QString> bodyFile(const Document &document);

    QList<Document *> storedDocuments();

    Document *storedDocument(const QUuid &id);

    Document *listed(const QString &title) const;

    /// A second client of the backend for the user, as another device of the user would hold.
    BackendClient &otherDeviceOf(const QString &userId);

    static void upsert(BackendClient &client, const QUuid &id, const QString &title, const QString &content,
                       qint64 version);

    /// A document of the other user (whose client becomes otherDevice) shared with `userText` at the permission
    /// ("read", "write") and accepted; answers its id text.
    QString sharedBy(const QString &ownerId, const QString &title, const QString &content,
                     const QString &permission);

    /// The backend's documents of the signed-in user by id.
    QHash<QUuid, DocumentResponse> backendDocuments();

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
