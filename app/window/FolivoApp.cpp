#include "app/window/FolivoApp.h"

#include "CommandIntent/IntentEngine.h"
#include "CommandUI/CommandBarPanel.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/CommandBarState.h"
#include "CommandVision/CapturePermission.h"
#include "CommandVision/CapturePermissionBox.h"
#include "CommandVision/NotedActiveWindow.h"
#include "CommandVision/VisionService.h"
#include "KorvexCommand/KorvexCommand.h"
#include "KorvexCoreAuth/KeychainService.h"
#include "KorvexCoreKit/KeychainError.h"
#include "app/backend/ConvexService.h"
#include "app/collaboration/CollaborationService.h"
#include "app/command-provider/FolivoCommandProvider.h"
#include "app/llm/GroqLLMAdapter.h"
#include "app/editor/FontWarmup.h"
#include "app/llm/GroqService.h"
#include "app/state/AppState.h"
#include "app/state/InterruptedWrites.h"
#include "app/window/BackendEnvironment.h"
#include "app/window/MainWindow.h"
#include "app/window/StoreRecovery.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "desktop/DesktopIntegration.h"
#include "platform/store/ModelContainer.h"
#include "server/BackendThread.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace {
/// The keyring item of the session secret.
const QString sessionKey = QStringLiteral("session");

QCoro::Task<std::optional<QString>> loadSecret()
{
    try {
        const QString secret = co_await KeychainService::shared().load(sessionKey);
        co_return secret.isEmpty() ? std::nullopt : std::optional<QString>(secret);
    } catch (const KeychainError &error) {
        if (error.kind() != KeychainError::Kind::itemNotFound)
            Log::line(QStringLiteral("The keyring could not be read: ") + error.message());
        co_return std::nullopt;
    }
}

QCoro::Task<void> saveSecret(QString secret)
{
    try {
        co_await KeychainService::shared().save(sessionKey, secret);
    } catch (const KeychainError &error) {
        Log::line(QStringLiteral("The session could not be kept in the keyring: ") + error.message());
    }
}

QCoro::Task<void> removeSecret()
{
    try {
        co_await KeychainService::shared().remove(sessionKey);
    } catch (const KeychainError &error) {
        // The server has ended the session all the same: a kept secret is refused at the next start.
        if (error.kind() != KeychainError::Kind::itemNotFound)
            Log::line(QStringLiteral("The session could not be removed from the keyring: ") + error.message());
    }
}

/// The session secret in the user's keyring. Without a keyring nothing is kept: the session lasts until quit.
SessionSecretStore keyringStore()
{
    return {loadSecret, saveSecret, removeSecret};
}

/// How long quitting waits for the uploads that are due; what does not go out by then is uploaded at the
/// next start.
constexpr std::chrono::milliseconds quitUploadWait{2000};

/// Sends the uploads and the shared text that wait for their debounce or a retry, and lets the running ones end,
/// for at most quitUploadWait. The event loop has stopped by now, so one is run here until they are done.
void finishUploads(AppState &state)
{
    QEventLoop loop;
    QCoro::Task<void> uploads = state.sync().flushUploads();
    QCoro::Task<void> shared = state.collaboration()->sendWaiting();
    const auto quitWhenDone = [&loop, &uploads, &shared] {
        if (uploads.isReady() && shared.isReady())
            loop.quit();
    };
    if (uploads.isReady() && shared.isReady())
        return;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, quitWhenDone);
    poll.start(10);
    QTimer::singleShot(quitUploadWait, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Keeps the texts that could not be written to their body files (a full disk) in last-resort copies and tells the
/// user where, before the process ends; the next sign-in takes them back as documents.
void keepUnwrittenTexts(AppState &state)
{
    const QStringList kept = state.keepUnwrittenTexts();
    if (kept.isEmpty())
        return;
    QMessageBox::warning(nullptr, QStringLiteral("Folivo"),
                         QApplication::translate("main", "Some changes could not be saved to disk. They were kept in:\n"
                                                         "%1\n\nFolivo restores them as documents at its next start.")
                             .arg(kept.join(QLatin1Char('\n'))));
}

/// The installation's store, opened once what writes cut short by a crash left is removed: nothing of this process
/// writes yet, and main() has claimed the installation, so no other process of it writes either.
std::unique_ptr<ModelContainer> openStore()
{
    InterruptedWrites::removeLeftovers();
    return StoreRecovery::open(ModelContainer::defaultStorePath());
}
} // namespace

FolivoApp::FolivoApp(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_store(openStore())
    , m_backend(std::make_unique<BackendEnvironment>())
    , m_convexService(std::make_unique<ConvexService>(m_backend->deploymentUrl(), m_backend->connector()))
    , m_window(std::make_unique<MainWindow>(defaults))
    , m_defaults(defaults)
    , m_signIns([this](SignInUser user) { return m_appState->handleSignIn(std::move(user)); })
{
    m_window->showContent(MainWindow::Content::loading);
    SignInClient &signIn = SignInClient::shared();
    signIn.setBrowserOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    if (!m_backend->embeddedBackend())
        signIn.setSecretStore(keyringStore());
    // The embedded backend reaches no other user: nothing can be shared there.
    m_window->setSharingAvailable(!m_backend->embeddedBackend());
    connect(&signIn, &SignInClient::userChanged, this, &FolivoApp::handleUserChange);
    // A start-up that could not reach the sign-in server tries again when the application comes to the front.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            handleActivation();
    });
    NotificationCenter::defaultCenter().observe(QStringLiteral("OpenMainWindow"), this,
                                                [this](const Notification &) { m_window->bringForward(); });
}

void FolivoApp::finishBeforeQuit()
{
    if (!m_appState)
        return;
    finishUploads(*m_appState); // also writes again the bodies that could not be written
    m_appState->keepWaitingSharedTextForNextStart(); // sent and merged at the next start
    keepUnwrittenTexts(*m_appState);
}

FolivoApp::~FolivoApp()
{
    // The command bar's model service is the application state's gateway; the window's views observe the
    // application state: both go first.
    m_commandBar.reset();
    m_window.reset();
    m_appState.reset();
}

QCoro::Task<void> FolivoApp::startUp()
{
    if (!m_appState) {
        AppStateOptions options;
        options.audioCapture = m_makeAudioCapture;
        m_appState = std::make_unique<AppState>(*m_store->mainContext(), *m_convexService, std::move(options));
        // Nothing of the signed-out user's window (search, selection, open document) reaches the next user.
        connect(m_appState.get(), &AppState::sessionReset, m_window.get(), &MainWindow::discardMainView);
        connect(m_appState.get(), &AppState::sessionReset, &CommandBarState::shared(), &CommandBarState::forgetSession);
        connect(m_appState.get(), &AppState::ssoServiceChanged, this, &FolivoApp::showRootContent);
        // The embedded backend streams chat answers from its own HTTP port.
        if (const BackendThread *backend = m_backend->embeddedBackend())
            m_appState->groq().setSiteUrl(backend->httpBaseUrl());
        startCommandBar();
    }
    co_await loadSignIn(startUpLoadAttempts);
    const std::optional<SignInUser> user = SignInClient::shared().user();
    showRootContent();
    if (user)
        co_await m_signIns.run(*user);
    if (!m_fontWarmup)
        m_fontWarmup = std::make_unique<FontWarmup>(QApplication::font(), QApplication::palette());
}

void FolivoApp::startCommandBar()
{
    const DesktopIntegration desktop = DesktopIntegration::forPlatform(QGuiApplication::platformName());
    NotificationCenter &center = NotificationCenter::defaultCenter();
    CommandBarState &chat = CommandBarState::shared();
    const auto makePanel = [&chat](double width, double maxHeight, double verticalOffset) {
        return std::make_unique<CommandBarPanel>(width, maxHeight, verticalOffset, chat, KorvexCommandFacade::shared());
    };
    // The capture shows the window noted as the panel opened, before the panel took the focus.
    const auto noted = std::make_shared<NotedActiveWindow>(desktop.activeWindows);
    auto vision = std::make_unique<VisionService>(VisionService::Parts{
        desktop.capture, std::make_shared<CapturePermission>(m_defaults, CapturePermissionBox::ask),
        [noted] { return noted->lastNoted(); }});
    m_commandBar = std::make_unique<KorvexCommand>(
        KorvexCommand::Parts{center, chat, m_defaults, std::make_unique<IntentEngine>(), std::move(vision), noted,
                             desktop.hotkeys, makePanel, nullptr});
    m_commandBar->configure(CommandConfiguration::defaultConfiguration());
    m_commandBar->registerProvider(std::make_shared<FolivoCommandProvider>(m_appState.get()));
    m_commandBar->setLLMService(std::make_shared<GroqLLMAdapter>(m_appState->groq(), m_defaults),
                                IntentConfiguration::defaultConfiguration());
}

void FolivoApp::toggleCommandBar()
{
    if (m_commandBar)
        m_commandBar->togglePanel();
}

QCoro::Task<bool> FolivoApp::loadSignIn(qsizetype attempts)
{
    SignInClient &signIn = SignInClient::shared();
    if (signIn.isLoaded() || m_loadingSignIn)
        co_return signIn.isLoaded();
    m_loadingSignIn = true;
    QPointer<FolivoApp> self(this);
    const QList<std::chrono::milliseconds> pauses = m_loadPauses.mid(0, attempts - 1);
    for (qsizetype attempt = 0;; ++attempt) {
        try {
            co_await signIn.load();
            break;
        } catch (const SignInError &) {
            if (attempt >= pauses.size())
                break;
        }
        co_await QCoro::sleepFor(pauses.at(attempt));
        if (!self)
            co_return false;
    }
    m_loadingSignIn = false;
    m_authLoadFailed = !signIn.isLoaded();
    showRootContent();
    co_return signIn.isLoaded();
}

QCoro::Task<void> FolivoApp::retrySignInLoadIfNeeded()
{
    if (m_retryingAuth || SignInClient::shared().user() || !m_authLoadFailed)
        co_return;
    m_retryingAuth = true;
    QPointer<FolivoApp> self(this);
    co_await loadSignIn(activationLoadAttempts);
    if (!self)
        co_return;
    const std::optional<SignInUser> user = SignInClient::shared().user();
    if (user && m_appState)
        co_await m_signIns.run(*user);
    if (self)
        m_retryingAuth = false;
}

void FolivoApp::handleUserChange()
{
    showRootContent();
    if (!m_appState)
        return; // the start-up signs in the user it finds
    // A user lost after start (the session ended elsewhere) is signed out: what waits for the backend is sent
    // while it still can be, then the session is reset.
    if (const std::optional<SignInUser> user = SignInClient::shared().user())
        m_signIns.run(*user); // runs on by itself
    else if (m_appState->currentUser())
        m_appState->signOut(); // runs on by itself
}

void FolivoApp::showRootContent()
{
    if (!m_appState) {
        m_window->showContent(MainWindow::Content::loading);
        return;
    }
    // An enterprise sign-in keeps its session in its own service, beside the sign-in client's.
    const SSOAuthService *sso = m_appState->ssoService();
    const bool signedIn = SignInClient::shared().user().has_value() || (sso && sso->isAuthenticated());
    m_window->showContent(signedIn ? MainWindow::Content::main : MainWindow::Content::signIn, m_appState.get());
}

BackendThread *FolivoApp::embeddedBackend() const
{
    return m_backend ? m_backend->embeddedBackend() : nullptr;
}
