#pragma once

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexAuthMode.h"
#include "app/backend/LiveFeed.h"
#include "app/backend/WorkOSAuthProvider.h"
#include "platform/AsyncStream.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendConnector.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>

class ClerkAuthProvider;

/// The application's single gateway to the backend. It owns one client per sign-in method (the
/// sign-in-service session token, the SSO token) and runs the backend's functions on them. The typed call of
/// each function is a free function of its area over this gateway (ConvexDocuments, ConvexFolders, ...), so a
/// caller includes only the areas it calls, and a header that only hands the gateway on declares it. Each client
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
    /// The time limit of readOnceWithinLimit (getSharedDocument, getByPath, getProfileContext, getActivePrompt).
    std::chrono::milliseconds fetchTimeout() const { return m_fetchTimeout; }

    // The calls every backend function goes through; the typed calls are in the areas (ConvexDocuments,
    // ConvexFolders, ConvexUsers, ConvexSharing, ConvexContext, ConvexModels). Each logs the client of the
    // current mode in first. They are virtual so that a test can fake a backend function by subclassing the
    // gateway and overriding the call that function goes through, matching its name.

    /// The first value of the query, read through a subscription that is released at once; none when the
    /// subscription ends without a value.
    virtual QCoro::Task<std::optional<QJsonValue>> readOnce(QString name,
                                                            std::optional<ConvexArguments> args = std::nullopt);
    /// readOnce within fetchTimeout, authentication included; WithTimeout's error when it runs out.
    QCoro::Task<std::optional<QJsonValue>> readOnceWithinLimit(QString name,
                                                               std::optional<ConvexArguments> args = std::nullopt);
    /// Runs the mutation.
    virtual QCoro::Task<void> mutate(QString name, std::optional<ConvexArguments> args);
    /// Runs the mutation and gives its result.
    virtual QCoro::Task<QJsonValue> mutateWithResult(QString name, std::optional<ConvexArguments> args);
    /// One login for the whole list, also an empty one; then the mutation once for each argument set, one after
    /// the other on the client that logged in; stops at the first failure.
    virtual QCoro::Task<void> mutateEach(QString name, QList<ConvexArguments> argumentSets);
    /// Runs the action and gives its result.
    virtual QCoro::Task<QJsonValue> runAction(QString name, ConvexArguments args);
    /// Gives live streams the logged-in client of the current mode.
    LiveFeedConnect liveConnect();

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
