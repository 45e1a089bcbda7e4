#include "app/window/FolivoApp.h"

#include "app/backend/ConvexService.h"
#include "app/state/AppState.h"
#include "app/window/BackendEnvironment.h"
#include "app/window/MainWindow.h"
#include "app/window/StoreRecovery.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContainer.h"

FolivoApp::FolivoApp(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_store(StoreRecovery::open(ModelContainer::defaultStorePath()))
    , m_backend(std::make_unique<BackendEnvironment>())
    , m_convexService(std::make_unique<ConvexService>(m_backend->deploymentUrl(), m_backend->connector()))
    , m_window(std::make_unique<MainWindow>(defaults))
    , m_signIns([this](SignInUser user) { return m_appState->handleSignIn(std::move(user)); })
{
    m_window->showContent(MainWindow::Content::loading);
    connect(&SignInClient::shared(), &SignInClient::signInCompleted, this, &FolivoApp::handleUserChange);
    NotificationCenter::defaultCenter().observe(QStringLiteral("OpenMainWindow"), this,
                                                [this](const Notification &) { m_window->bringForward(); });
}

FolivoApp::~FolivoApp()
{
    // The window's views observe the application state: they go first.
    m_window.reset();
    m_appState.reset();
}

QCoro::Task<void> FolivoApp::startUp()
{
    if (!m_appState)
        m_appState = std::make_unique<AppState>(*m_store->mainContext(), *m_convexService);
    const std::optional<SignInUser> user = SignInClient::shared().user();
    showRootContent();
    if (user)
        co_await m_signIns.run(*user);
}

void FolivoApp::handleUserChange()
{
    showRootContent();
    if (!m_appState)
        return; // the start-up signs in the user it finds
    if (const std::optional<SignInUser> user = SignInClient::shared().user())
        m_signIns.run(*user); // runs on by itself
}

void FolivoApp::showRootContent()
{
    if (!m_appState) {
        m_window->showContent(MainWindow::Content::loading);
        return;
    }
    const bool signedIn = SignInClient::shared().user().has_value();
    m_window->showContent(signedIn ? MainWindow::Content::main : MainWindow::Content::signIn, m_appState.get());
}
