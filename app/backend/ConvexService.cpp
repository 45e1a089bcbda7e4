#include "app/backend/ConvexService.h"

#include "ConvexClerk/ClerkAuthProvider.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/GatewayPointer.h"
#include "app/backend/LiveFeed.h"
#include "app/backend/WithTimeout.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <QPointer>

namespace {
const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);

/// The provider's credential source, which also keeps the provider alive for as long as a client holds it.
template <typename Provider>
CredentialSource sharedCredentialSource(std::shared_ptr<Provider> provider)
{
    const CredentialSource source = credentialSourceFrom(*provider);
    return CredentialSource{
        [provider, login = source.login] { return login(); },
        [provider, loginFromCache = source.loginFromCache] { return loginFromCache(); },
        [provider, logout = source.logout] { return logout(); },
    };
}

/// A client is released with deleteLater, so that a call that ends inside the client's own code never
/// deletes it under its feet.
std::shared_ptr<BackendClient> shared(std::unique_ptr<BackendClient> client)
{
    return std::shared_ptr<BackendClient>(client.release(), [](BackendClient *released) { released->deleteLater(); });
}

std::optional<QJsonObject> encoded(const std::optional<ConvexArguments> &args)
{
    if (!args)
        return std::nullopt;
    return convexEncodableArgs(*args);
}

/// Logs in without asking the user when possible; the cached login's error is dropped for the login's. A service
/// gone meanwhile ends it: its backend may have gone with it, so the client must open nothing more.
QCoro::Task<void> logIn(std::shared_ptr<BackendClient> client, QPointer<ConvexService> service)
{
    bool fromCache = true;
    try {
        co_await client->loginFromCache();
    } catch (...) {
        fromCache = false;
    }
    if (!service)
        throw CancelledError();
    if (!fromCache)
        co_await client->login();
}
} // namespace

ConvexService::ConvexService(QString deploymentUrl, BackendConnector &connector,
                             std::chrono::milliseconds fetchTimeout, QObject *parent)
    : QObject(parent),
      m_deploymentUrl(std::move(deploymentUrl)),
      m_connector(connector),
      m_clerkAuthProvider(std::make_shared<ClerkAuthProvider>(QStringLiteral("convex"), clerkSignInTimeout)),
      m_fetchTimeout(fetchTimeout),
      m_lastAuthDate(distantPast)
{
}

ConvexService::~ConvexService()
{
    // A login waiting for a sign-in holds its client, and through it the connector's backend, which may go with
    // this service: it ends here rather than resume on a later sign-in.
    m_clerkAuthProvider->endWaits();
}

std::shared_ptr<BackendClient> ConvexService::clerkClient()
{
    if (!m_clerk.client)
        buildClient(Role::clerk, sharedCredentialSource(m_clerkAuthProvider));
    return m_clerk.client;
}

std::shared_ptr<BackendClient> ConvexService::workosClient()
{
    if (!m_workos.client && m_workosAuthProvider)
        buildClient(Role::workos, sharedCredentialSource(m_workosAuthProvider));
    return m_workos.client;
}

void ConvexService::configureWorkOSAuth(WorkOSAuthProvider::TokenGetter tokenGetter,
                                        WorkOSAuthProvider::Reauthenticate reauth)
{
    m_workosAuthProvider = std::make_shared<WorkOSAuthProvider>(std::move(tokenGetter), std::move(reauth));
    dropClient(Role::workos);
    forgetLogins();
    setAuthMode(ConvexAuthMode::workos);
}

void ConvexService::useClerkAuth()
{
    setAuthMode(ConvexAuthMode::clerk);
    dropClient(Role::workos);
    m_workosAuthProvider.reset();
    forgetLogins();
}

void ConvexService::resetClients()
{
    dropClient(Role::clerk);
    dropClient(Role::workos);
}

std::shared_ptr<BackendClient> ConvexService::activeClient()
{
    if (m_authMode == ConvexAuthMode::workos) {
        if (auto client = workosClient())
            return client;
    }
    return clerkClient();
}

QCoro::Task<void> ConvexService::ensureClerkAuthenticated()
{
    co_await clerkSession();
}

QCoro::Task<void> ConvexService::ensureWorkOSAuthenticated()
{
    co_await workosSession();
}

QCoro::Task<void> ConvexService::ensureAuthenticated()
{
    co_await authenticatedClient();
}

void ConvexService::buildClient(Role role, CredentialSource source)
{
    // A new client has never logged in: its first use logs it in. Nothing is known lost before it connects.
    slot(role) = ClientSlot{shared(m_connector.createClient(m_deploymentUrl, std::move(source))), QDateTime()};
    m_hasConnected = false;
    setIsOffline(false);
    connect(slot(role).client.get(), &BackendClient::connectionStateChanged, this,
            [this](BackendClient::ConnectionState state) {
                const bool connected = state == BackendClient::ConnectionState::connected;
                // Offline from the loss of a connection until one is made again; the way to the first one is no loss.
                setIsOffline(!connected && m_hasConnected);
                if (connected) {
                    m_hasConnected = true;
                    Q_EMIT backendConnected();
                }
            });
    Q_EMIT clientsChanged();
}

void ConvexService::setIsOffline(bool value)
{
    if (value == m_isOffline)
        return;
    m_isOffline = value;
    Q_EMIT isOfflineChanged();
}

void ConvexService::dropClient(Role role)
{
    ClientSlot &cached = slot(role);
    if (!cached.client)
        return;
    cached = ClientSlot();
    Q_EMIT clientsChanged();
}

void ConvexService::forgetLogins()
{
    m_clerk.loggedInAt = QDateTime();
    m_workos.loggedInAt = QDateTime();
}

void ConvexService::setAuthMode(ConvexAuthMode mode)
{
    if (m_authMode == mode)
        return;
    m_authMode = mode;
    Q_EMIT authModeChanged();
}

void ConvexService::recordLogin(Role role, const std::shared_ptr<BackendClient> &client)
{
    const QDateTime now = Clock::current().now();
    ClientSlot &cached = slot(role);
    if (cached.client == client) // a client dropped during its login is not stamped
        cached.loggedInAt = now;
    if (m_lastAuthDate != now) {
        m_lastAuthDate = now;
        Q_EMIT lastAuthDateChanged();
    }
}

bool ConvexService::loggedInRecently(Role role, const std::shared_ptr<BackendClient> &client) const
{
    const ClientSlot &cached = role == Role::clerk ? m_clerk : m_workos;
    if (cached.client != client || !cached.loggedInAt.isValid())
        return false;
    const qint64 elapsed = cached.loggedInAt.msecsTo(Clock::current().now());
    return elapsed < std::chrono::milliseconds(authDebounceInterval).count();
}

QCoro::Task<std::shared_ptr<BackendClient>> ConvexService::authenticatedClient()
{
    if (m_authMode == ConvexAuthMode::workos)
        co_return co_await workosSession();
    co_return co_await clerkSession();
}

QCoro::Task<std::shared_ptr<BackendClient>> ConvexService::clerkSession()
{
    co_return co_await loggedIn(Role::clerk, clerkClient());
}

QCoro::Task<std::shared_ptr<BackendClient>> ConvexService::workosSession()
{
    std::shared_ptr<BackendClient> client = workosClient();
    if (!client)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    co_return co_await loggedIn(Role::workos, std::move(client));
}

QCoro::Task<std::shared_ptr<BackendClient>> ConvexService::loggedIn(Role role, std::shared_ptr<BackendClient> client)
{
    if (loggedInRecently(role, client))
        co_return client;
    const QPointer<ConvexService> self(this);
    co_await logIn(client, self);
    if (!self)
        throw CancelledError();
    recordLogin(role, client);
    co_return client;
}

QCoro::Task<std::optional<QJsonValue>> ConvexService::readOnce(QString name, std::optional<ConvexArguments> args)
{
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    AsyncStream<QJsonValue> values = client->subscribe(name, encoded(args));
    co_return co_await values.next(); // leaving releases the subscription
}

QCoro::Task<std::optional<QJsonValue>> ConvexService::readOnceWithinLimit(QString name,
                                                                          std::optional<ConvexArguments> args)
{
    // Authentication and the read share the limit. Not a coroutine: GCC 12 destroys a lambda twice when
    // it is made inside a co_await operand.
    return withTimeout<std::optional<QJsonValue>>(
        m_fetchTimeout, [this, name = std::move(name), args = std::move(args)] { return readOnce(name, args); });
}

QCoro::Task<void> ConvexService::mutate(QString name, std::optional<ConvexArguments> args)
{
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    co_await client->mutation(name, encoded(args));
}

QCoro::Task<QJsonValue> ConvexService::mutateWithResult(QString name, std::optional<ConvexArguments> args)
{
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    co_return co_await client->mutationWithResult(name, encoded(args));
}

QCoro::Task<void> ConvexService::mutateEach(QString name, QList<ConvexArguments> argumentSets)
{
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    for (const ConvexArguments &args : argumentSets)
        co_await client->mutation(name, convexEncodableArgs(args));
}

QCoro::Task<QJsonValue> ConvexService::runAction(QString name, ConvexArguments args)
{
    const std::shared_ptr<BackendClient> client = co_await authenticatedClient();
    co_return co_await client->action(name, convexEncodableArgs(args));
}

LiveFeedConnect ConvexService::liveConnect()
{
    return [this] { return authenticatedClient(); };
}

// The weak reference's conversions need the whole gateway; they live here so that no other file of the backend
// has to include the gateway for them.
GatewayPointer::GatewayPointer(ConvexService *gateway)
    : m_gateway(gateway)
{
}

ConvexService *GatewayPointer::data() const
{
    return static_cast<ConvexService *>(m_gateway.data());
}
