#pragma once

#include "app/backend/CollaborationValues.h"
#include "app/backend/ContextResponses.h"
#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexAuthMode.h"
#include "app/backend/DocumentResponses.h"
#include "app/backend/FolderResponse.h"
#include "app/backend/LiveFeed.h"
#include "app/backend/ModelNamesResponse.h"
#include "app/backend/ImageAndPromptResponses.h"
#include "app/backend/UserResponses.h"
#include "app/backend/WorkOSAuthProvider.h"
#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>

class ClerkAuthProvider;
class Document;

/// The application's single gateway to the backend. It owns one client per sign-in method (the
/// sign-in-service session token, the SSO token) and offers one method per backend function. Each client
/// keeps the moment of its own last login: a client is logged in before use unless it did so less than a
/// minute ago, so a client just built, or reached through a switch of mode, always logs in first; a call
/// runs on the client it logged in. Failures reach the caller unchanged: the client's BackendClientError
/// (also for a result that does not decode), the credential source's error, ConvexServiceError. One-shot
/// reads take the first value of a subscription and release it.
class ConvexService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConvexAuthMode authMode READ authMode NOTIFY authModeChanged)
    Q_PROPERTY(QDateTime lastAuthDate READ lastAuthDate NOTIFY lastAuthDateChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)

public:
    /// A client logged in more recently than this is not logged in again.
    static constexpr std::chrono::seconds authDebounceInterval{60};
    /// The time limit of the reads that race a timer in this layer.
    static constexpr std::chrono::milliseconds defaultFetchTimeout{10'000};
    /// How long a sign-in-service login waits for the user to sign in.
    static constexpr std::chrono::seconds clerkSignInTimeout{120};

    /// Builds no client and makes no request; the connector builds the clients on first use.
    ConvexService(QString deploymentUrl, BackendConnector &connector,
                  std::chrono::milliseconds fetchTimeout = defaultFetchTimeout, QObject *parent = nullptr);
    ~ConvexService() override;

    /// The sign-in-service client, built on first use.
    std::shared_ptr<BackendClient> clerkClient();
    /// The SSO client, built on first use; none without an SSO provider (configureWorkOSAuth).
    std::shared_ptr<BackendClient> workosClient();
    /// Switches to SSO mode with a provider made of the two functions; the next use builds a new SSO client.
    void configureWorkOSAuth(WorkOSAuthProvider::TokenGetter tokenGetter, WorkOSAuthProvider::Reauthenticate reauth);
    /// Switches to sign-in-service mode and forgets the SSO provider and client.
    void useClerkAuth();
    /// Drops both clients; each is built anew, and logged in, on its next use.
    void resetClients();
    /// The client of the current mode, falling back to the sign-in-service client (never absent).
    std::shared_ptr<BackendClient> activeClient();
    /// Logs the sign-in-service client in unless it logged in less than authDebounceInterval ago.
    QCoro::Task<void> ensureClerkAuthenticated();
    /// Logs the SSO client in unless it logged in recently; ConvexServiceError notAuthenticated without one.
    QCoro::Task<void> ensureWorkOSAuthenticated();
    /// Logs the client of the current mode in unless it logged in recently.
    QCoro::Task<void> ensureAuthenticated();

    /// The URL of the backend deployment.
    QString deploymentUrl() const { return m_deploymentUrl; }
    /// Which client serves calls.
    ConvexAuthMode authMode() const { return m_authMode; }
    /// The last successful login of either client; the distant past before the first.
    QDateTime lastAuthDate() const { return m_lastAuthDate; }
    /// True from the loss of the backend connection until it is made again.
    bool isOffline() const { return m_isOffline; }
    /// The time limit of getSharedDocument, getByPath, getProfileContext and getActivePrompt.
    std::chrono::milliseconds fetchTimeout() const { return m_fetchTimeout; }

    // Documents, users and model settings.

    /// Every list of the user's documents, live; ends with the error that stops it.
    AsyncStream<QList<DocumentResponse>> subscribeToDocuments();
    /// The user's documents.
    QCoro::Task<QList<DocumentResponse>> getDocuments();
    /// Uploads the document with this body. Every field, the body and the local version are taken at the
    /// call, so later edits cannot slip into this upload; gives the version the backend holds after it (the
    /// local version it uploaded, or a higher one when the backend held this text at a higher version). Fails
    /// with ConvexServiceError documentChangedElsewhere when the backend holds a different text that this
    /// edit was not made on, documentDeletedElsewhere when another device deleted the document.
    QCoro::Task<qint64> upsertDocument(const Document &document, const QString &content);
    /// Deletes the document with this id text; with a version, the deletion was made on that version and the
    /// backend refuses it (ConvexServiceError documentChangedElsewhere) when it holds newer text.
    QCoro::Task<void> deleteDocumentByUUID(const QString &uuid, std::optional<qint64> version = std::nullopt);
    /// Registers the signed-in user.
    QCoro::Task<void> ensureUser(const QString &clerkId, const QString &email, const std::optional<QString> &fullName);
    /// The user's model settings; none when there are none.
    QCoro::Task<std::optional<ModelSettingsResponse>> getModelSettings();
    /// Stores the settings given; absent ones are left as they are.
    QCoro::Task<void> updateModelSettings(const std::optional<QString> &inlineEditModel,
                                          const std::optional<QString> &agentModel,
                                          std::optional<bool> suggestionsEnabled);
    /// The backend's language-model names for the application's model ids ("llm:modelNames").
    QCoro::Task<ModelNamesResponse> getModelNames(QStringList ids);

    // Folders, memories and the user summary.

    /// The user's folders.
    QCoro::Task<QList<FolderResponse>> getFolders();
    /// Creates or updates the folder with this application id.
    virtual QCoro::Task<void> upsertFolder(const QString &swiftDataId, const QString &name, const QString &color,
                                           const std::optional<QString> &parentFolderId, qint64 sortOrder);
    /// Deletes the folder with this application id.
    virtual QCoro::Task<void> deleteFolder(const QString &swiftDataId);
    /// Stores the memories one after the other; stops at the first failure.
    virtual QCoro::Task<void> createMemory(QList<MemoryInput> memories);
    /// The backend's summary of the user; none when there is none.
    QCoro::Task<std::optional<UserSummaryResponse>> getUserSummary();
    /// Up to limit memories, of one type when given.
    QCoro::Task<QList<MemoryResponse>> getMemories(qint64 limit, std::optional<QString> type);

    // Sharing, invitations and collaborators; permission is the backend's text.

    /// Invites the address to the document.
    QCoro::Task<void> inviteCollaborator(const QString &documentId, const QString &email, const QString &permission);
    /// Accepts the invitation to the document.
    QCoro::Task<void> acceptInvitation(const QString &documentId);
    /// Declines the invitation to the document.
    QCoro::Task<void> declineInvitation(const QString &documentId);
    /// Changes a collaborator's permission.
    QCoro::Task<void> updateCollaboratorPermission(const QString &documentId, const QString &collaboratorUserId,
                                                   const QString &permission);
    /// Removes a collaborator from the document.
    QCoro::Task<void> removeCollaborator(const QString &documentId, const QString &collaboratorUserId);
    /// Leaves a document shared with the user.
    QCoro::Task<void> leaveDocument(const QString &documentId);
    /// Stops sharing the document.
    QCoro::Task<void> stopSharing(const QString &documentId);
    /// The documents the user shares with others.
    QCoro::Task<QList<SharedDocumentInfo>> getSharedByMe();
    /// The documents others share with the user.
    QCoro::Task<QList<SharedDocumentInfo>> getSharedWithMe();
    /// The invitations the user has not answered.
    QCoro::Task<QList<ShareInvitation>> getPendingInvitations();
    /// The collaborators of the document, its owner excepted.
    QCoro::Task<QList<Collaborator>> getCollaborators(QString documentId);
    /// A document shared with the user, within fetchTimeout; none when there is no such document.
    QCoro::Task<std::optional<SharedDocumentContent>> getSharedDocument(QString documentId);
    /// The shared document's text, live; null values of the backend are skipped.
    AsyncStream<DocumentContentUpdate> subscribeToDocumentContent(const QString &documentId);
    /// Writes the shared document's text (and its title, when given); gives the version stored. With the version
    /// the edit started from, a text changed elsewhere meanwhile is refused with "Document changed elsewhere".
    QCoro::Task<qint64> updateSharedContent(QString documentId, QString content,
                                            std::optional<qint64> baseVersion = std::nullopt,
                                            std::optional<QString> title = std::nullopt);

    // Presence.

    /// Announces the user's cursor, selection and typing in the document; absent values are not sent.
    QCoro::Task<void> updatePresence(const QString &documentId, std::optional<qint64> cursorPosition,
                                     std::optional<qint64> selectionStart, std::optional<qint64> selectionEnd,
                                     std::optional<bool> isTyping);
    /// Renews the user's presence in the document.
    QCoro::Task<void> heartbeat(const QString &documentId);
    /// Withdraws the user's presence from the document.
    QCoro::Task<void> leavePresence(const QString &documentId);
    /// Who is in the document, live.
    AsyncStream<QList<CollaboratorPresence>> subscribeToPresence(const QString &documentId);

    // Personal context.

    /// Up to limit children of the path.
    QCoro::Task<QList<ContextNodeResponse>> listChildren(QString parentPath, qint64 limit);
    /// The node at the path, within fetchTimeout; none when there is none.
    QCoro::Task<std::optional<ContextNodeResponse>> getByPath(QString path);
    /// Up to limit nodes under the prefix whose title or content contains the search text (ignoring case),
    /// scored 1.0, 0.9, 0.8, ... in the backend's order.
    QCoro::Task<QList<ContextSearchResultResponse>> listByPrefix(QString searchText, QString pathPrefix,
                                                                 qint64 limit);
    /// Writes the node at the path (its missing ancestors become directories); the caller's own nodes only.
    virtual QCoro::Task<void> upsertNode(QString path, QString parentPath, QString nodeType, QString title,
                                         QString content);
    /// Up to limit nodes related to the path.
    QCoro::Task<QList<ContextNodeResponse>> findRelated(QString path, qint64 limit);
    /// The user's profile context, within fetchTimeout; none when there is none.
    QCoro::Task<std::optional<ProfileContextResponse>> getProfileContext();

    // Image storage, system prompts and web search.

    /// An address to upload a new image to.
    QCoro::Task<QString> generateUploadUrl();
    /// Where the stored image can be fetched; none for an unknown id.
    QCoro::Task<std::optional<ImageUrlResponse>> getImageUrl(QString imageId);
    /// The active prompt of the name, within fetchTimeout; none when there is none.
    QCoro::Task<std::optional<SystemPromptResponse>> getActivePrompt(QString name);
    /// The backend's web search results as one text.
    QCoro::Task<QString> webSearch(QString query, qint64 maxResults);

Q_SIGNALS:
    void authModeChanged();
    void lastAuthDateChanged();
    /// A cached client was built or dropped.
    void clientsChanged();
    /// A client's connection to the backend was established, at first or again after a loss.
    void backendConnected();
    void isOfflineChanged();

private:
    enum class Role { clerk, workos };
    /// A cached client and the moment it last logged in (invalid: never).
    struct ClientSlot
    {
        std::shared_ptr<BackendClient> client;
        QDateTime loggedInAt;
    };

    ClientSlot &slot(Role role) { return role == Role::clerk ? m_clerk : m_workos; }
    void buildClient(Role role, CredentialSource source);
    void dropClient(Role role);
    void setIsOffline(bool value);
    void forgetLogins();
    void setAuthMode(ConvexAuthMode mode);
    void recordLogin(Role role, const std::shared_ptr<BackendClient> &client);
    bool loggedInRecently(Role role, const std::shared_ptr<BackendClient> &client) const;

    QCoro::Task<std::shared_ptr<BackendClient>> authenticatedClient();
    QCoro::Task<std::shared_ptr<BackendClient>> clerkSession();
    QCoro::Task<std::shared_ptr<BackendClient>> workosSession();
    QCoro::Task<std::shared_ptr<BackendClient>> loggedIn(Role role, std::shared_ptr<BackendClient> client);

    QCoro::Task<std::optional<QJsonValue>> readOnce(QString name, std::optional<ConvexArguments> args = std::nullopt);
    QCoro::Task<std::optional<QJsonValue>> readOnceWithinLimit(QString name,
                                                               std::optional<ConvexArguments> args = std::nullopt);
    QCoro::Task<void> mutate(QString name, std::optional<ConvexArguments> args);
    QCoro::Task<QJsonValue> mutateWithResult(QString name, std::optional<ConvexArguments> args);
    QCoro::Task<QJsonValue> runAction(QString name, ConvexArguments args);
    QCoro::Task<qint64> sendDocument(ConvexArguments args, qint64 version);
    /// Gives live streams the logged-in client of the current mode.
    LiveFeedConnect liveConnect();

    ClientSlot m_clerk;
    ClientSlot m_workos;
    QString m_deploymentUrl;
    BackendConnector &m_connector;
    std::shared_ptr<ClerkAuthProvider> m_clerkAuthProvider;
    std::shared_ptr<WorkOSAuthProvider> m_workosAuthProvider;
    ConvexAuthMode m_authMode = ConvexAuthMode::clerk;
    std::chrono::milliseconds m_fetchTimeout;
    QDateTime m_lastAuthDate;
    bool m_hasConnected = false;
    bool m_isOffline = false;
};
