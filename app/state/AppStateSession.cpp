#include "app/state/AppState.h"

#include "app/agent/AgentService.h"
#include "app/agent/SubagentService.h"
#include "app/backend/ConvexService.h"
#include "app/collaboration/CollaborationService.h"
#include "app/context/ContextEngineService.h"
#include "app/context/ContextExtractionService.h"
#include "app/llm/GroqService.h"
#include "app/state/DocumentStorage.h"
#include "app/state/FolderService.h"
#include "app/state/ModelSettings.h"
#include "app/state/SyncManager.h"
#include "app/suggestions/services/SuggestionService.h"
#include "platform/signin/SignInClient.h"

#include <exception>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>

namespace {
using namespace std::chrono_literals;
/// How often the sign-out looks whether the uploads it waits for are done.
constexpr auto uploadPoll = 10ms;

/// The SSO session's token while it is usable; none once the service is gone.
QCoro::Task<std::optional<QString>> ssoToken(QPointer<SSOAuthService> service)
{
    if (!service)
        co_return std::nullopt;
    co_return co_await service->validToken();
}

/// A fresh token for an SSO session whose token ran out: the session's secret traded for one, else a new sign-in
/// in the browser for the domain (one browser sign-in however many calls ask at once).
QCoro::Task<std::optional<QString>> renewSSOToken(QPointer<SSOAuthService> service, std::optional<QString> domain)
{
    if (!service)
        co_return std::nullopt;
    if (const std::optional<QString> token = co_await service->refreshToken())
        co_return token;
    if (!service || !domain)
        co_return std::nullopt;
    co_await service->signIn(*domain); // its failure text is the sign-in's own business
    co_return co_await ssoToken(service);
}
} // namespace

bool AppState::usesEmbeddedBackend() const
{
    return m_convexService.deploymentUrl() == QLatin1String("local:");
}

void AppState::followBackendConnection()
{
    connect(&m_convexService, &ConvexService::backendConnected, this, [this] {
        if (!m_isAuthenticated)
            return;
        restartEndedSubscription();
        sendUnsentChangesOnceListed();
    });
}

QCoro::Task<void> AppState::sendUnsentChangesOnceListed()
{
    const QPointer<AppState> self(this);
    const std::optional<QString> userId = currentUserId();
    if (!m_collaboration->hasSharedLists())
        co_await m_collaboration->loadSharedDocuments();
    if (self && currentUserId() == userId)
        sendUnsentChanges();
}

QCoro::Task<void> AppState::handleSSOSignIn(SSOAuthService *service)
{
    if (!service || !service->isAuthenticated() || !service->workosUserId())
        co_return;
    const QPointer<SSOAuthService> kept(service);
    if (m_ssoService != service) {
        if (m_ssoService)
            m_ssoService->deleteLater();
        service->setParent(this);
        m_ssoService = service;
        Q_EMIT ssoServiceChanged();
    }
    const std::optional<QString> domain = service->emailDomain();
    const auto token = [kept] { return ssoToken(kept); };
    m_convexService.configureWorkOSAuth(token, [kept, domain] { return renewSSOToken(kept, domain); });
    m_groq->setSsoTokenGetter(token);
    // The backend's records carry the token's subject, so that is the user's id here too. Made before the await:
    // g++ 12 mishandles temporaries inside a co_await operand.
    const SignInUser user{*service->workosUserId(), service->email().value_or(QString()), service->fullName()};
    co_await handleSignIn(user);
}

QCoro::Task<void> AppState::signOut()
{
    if (m_signingOut)
        co_return;
    m_signingOut = true;
    const QPointer<AppState> self(this);
    std::exception_ptr failure;
    try {
        co_await signOutOnce();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        m_signingOut = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AppState::signOutOnce()
{
    // What waits goes up while the session still vouches for it; what does not get there in time stays in the
    // store, unlisted, for this user's next sign-in.
    QCoro::Task<void> uploads = m_sync->flushUploads();
    QCoro::Task<void> shared = m_collaboration->sendWaiting();
    QElapsedTimer waited;
    waited.start();
    while ((!uploads.isReady() || !shared.isReady()) && waited.elapsed() < m_options.signOutUploadWait.count())
        co_await QCoro::sleepFor(uploadPoll);
    if (m_ssoService && m_ssoService->isAuthenticated()) {
        co_await signOutOfSSO();
        co_return;
    }
    try {
        co_await SignInClient::shared().signOut();
    } catch (const FolivoError &) {
        co_return; // still signed in: nothing is reset
    }
    // Whoever follows the sign-in client's user may have reset the session already.
    if (m_currentUser)
        co_await resetSession();
}

QCoro::Task<void> AppState::signOutOfSSO()
{
    const QPointer<SSOAuthService> service = m_ssoService;
    QCoro::Task<void> ended = service->signOut(); // forgets the session at once; the backend hears of it after
    m_ssoService = nullptr;
    Q_EMIT ssoServiceChanged();
    m_convexService.useClerkAuth();
    m_groq->setSsoTokenGetter({});
    if (m_currentUser)
        co_await resetSession();
    co_await std::move(ended);
    if (service)
        service->deleteLater();
}

QCoro::Task<void> AppState::resetSession()
{
    // The shared texts still waiting stay in their body files with their bases, as at quit, sent and merged at this
    // user's next sign-in under his own session; until someone signs in again nothing goes up at all, so a retry of
    // this user's can never leave under the next user's session.
    DocumentStorage::shared().writer().finishAll();
    keepWaitingSharedTextForNextStart();
    m_sync->setOwner(QUuid());
    m_keptSharedTexts.clear(); // they stay on disk for this user's next sign-in
    setCurrentUser(std::nullopt);
    setAuthenticated(false);
    stopDocumentSubscription();
    m_collaboration->reset();
    m_agent->clearConversation();
    m_subagentService->forgetResults();
    m_contextEngine->forgetUser();
    m_contextExtraction->forgetUser();
    m_suggestions->stopMonitoring();
    m_suggestions->clearSuggestions();
    m_folderService->setCurrentUserId({});
    m_folderService->setFolders({});
    ModelSettings::shared().forgetChoice();
    co_await clearLocalDocuments();
    m_convexService.resetClients();
    Q_EMIT sessionReset();
}
