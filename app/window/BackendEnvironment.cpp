#include "app/window/BackendEnvironment.h"

#include "app/llm/GroqService.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"
#include "server/BackendThread.h"
#include "server/LinkFetcher.h"
#include "server/LlmSettings.h"

#include <QDir>
#include <QHostAddress>
#include <QUrl>

const QString BackendEnvironment::localUserId = QStringLiteral("local-user");

namespace {
/// The embedded backend vouches for this address in the local user's session tokens.
const QString localUserEmail = QStringLiteral("local-user@folivo.localhost");

/// The http(s) origin of a deployment's WebSocket address: its accounts routes live there.
QUrl accountsOrigin(const QString &deployment)
{
    QUrl url(deployment);
    url.setScheme(url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    if (url.path().endsWith(QLatin1String("/ws")))
        url.setPath(url.path().chopped(3));
    return url;
}

QString configuredDeployment()
{
    const QString fromEnvironment = qEnvironmentVariable("FOLIVO_BACKEND_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return UserDefaults::standard().stringValue(QStringLiteral("backendUrl")).trimmed();
}

/// The language model and web search of the embedded backend: the settings "llmUrl", "llmModel" (the endpoint's
/// model for every request), "llmVisionModel" (its model for requests with a picture, before "llmModel") and
/// "searchUrl"; the endpoint's key only from the environment (FOLIVO_LLM_KEY), never from the settings file. Its
/// speech model likewise: "sttUrl", "sttModel" and FOLIVO_STT_KEY.
LlmSettings embeddedLanguageModel()
{
    const UserDefaults &defaults = UserDefaults::standard();
    LlmSettings settings;
    settings.url = QUrl(defaults.stringValue(QStringLiteral("llmUrl")).trimmed());
    settings.apiKey = qEnvironmentVariable("FOLIVO_LLM_KEY");
    settings.searchUrl = QUrl(defaults.stringValue(QStringLiteral("searchUrl")).trimmed());
    if (const QString model = defaults.stringValue(QStringLiteral("llmModel")).trimmed(); !model.isEmpty())
        settings.modelMap.insert(QStringLiteral("*"), model);
    if (const QString model = defaults.stringValue(QStringLiteral("llmVisionModel")).trimmed(); !model.isEmpty())
        settings.modelMap.insert(GroqService::visionModel, model);
    settings.sttUrl = QUrl(defaults.stringValue(QStringLiteral("sttUrl")).trimmed());
    settings.sttModel = defaults.stringValue(QStringLiteral("sttModel")).trimmed();
    settings.sttApiKey = qEnvironmentVariable("FOLIVO_STT_KEY");
    return settings;
}

QCoro::Task<std::optional<QString>> localSessionToken(BackendThread *backend)
{
    co_return co_await backend->issueSessionToken(BackendEnvironment::localUserId, localUserEmail);
}

/// The embedded backend over the data folder: its language model, its link fetches and its HTTP routes (the
/// images and the chat stream; no WebSocket) on a free loopback port. Made on the backend's thread.
BackendThread::Opener embeddedServer()
{
    const QString dataDir = QDir(Paths::dataDir()).filePath(QStringLiteral("backend"));
    const LlmSettings languageModel = embeddedLanguageModel();
    // "linkFetchAllowPrivate" lets the embedded backend read links to the local network (an intranet wiki).
    const LinkFetchSettings links{.allowPrivateAddresses =
                                      UserDefaults::standard().boolValue(QStringLiteral("linkFetchAllowPrivate"))};
    return [dataDir, languageModel, links] {
        auto server = std::make_unique<BackendServer>(dataDir, languageModel);
        LinkFetcher::configure(server->core(), links);
        server->listen(QHostAddress::LocalHost, 0, ListenOptions{.webSocket = false});
        return server;
    };
}
} // namespace

BackendEnvironment::BackendEnvironment() : m_deploymentUrl(configuredDeployment())
{
    if (m_deploymentUrl.isEmpty()) {
        m_embedded = std::make_unique<BackendThread>(embeddedServer());
        m_deploymentUrl = QStringLiteral("local:");
        signInLocalUser();
    } else {
        SignInClient::shared().configure(accountsOrigin(m_deploymentUrl));
    }
    m_connector = std::make_unique<DefaultBackendConnector>(m_embedded.get());
}

BackendEnvironment::~BackendEnvironment()
{
    SignInClient::shared().setTokenSource({});
}

void BackendEnvironment::signInLocalUser()
{
    SignInClient &signIn = SignInClient::shared();
    BackendThread *backend = m_embedded.get();
    signIn.setTokenSource([backend](const QString &) { return localSessionToken(backend); });
    signIn.setLoaded(true);
    signIn.completeSignIn(SignInUser{localUserId, localUserEmail, std::nullopt},
                          SignInSession{QStringLiteral("local-session")});
}
