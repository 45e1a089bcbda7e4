#pragma once

#include "app/window/SignInQueue.h"
#include "platform/signin/SignInClient.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <QList>

#include <chrono>
#include <memory>
#include <optional>

class AppState;
class BackendEnvironment;
class ConvexService;
class MainWindow;
class ModelContainer;
class UserDefaults;

/// The root of the application: the local store, the backend, the application state and the main window, and
/// the start-up that brings the signed-in user's library into the window.
class FolivoApp : public QObject
{
    Q_OBJECT

public:
    /// Opens the store (moving an unreadable one aside) and the backend, and shows the window with
    /// "Loading...". Throws FolivoError when the store or the embedded backend cannot be opened.
    explicit FolivoApp(UserDefaults &defaults, QObject *parent = nullptr);
    ~FolivoApp() override;

    /// Creates the application state and signs in the current user, if any; the window then shows the main
    /// view or the sign-in page.
    QCoro::Task<void> startUp();

    /// The pauses between the attempts to load the sign-in client at start-up (one attempt more than pauses).
    void setLoadRetryPauses(QList<std::chrono::milliseconds> pauses) { m_loadPauses = std::move(pauses); }

    AppState *appState() const { return m_appState.get(); }
    MainWindow &window() const { return *m_window; }

private:
    void handleUserChange();
    /// Loads the sign-in client (restoring a kept session), trying again after each pause; true once loaded.
    QCoro::Task<bool> loadSignIn();
    void showRootContent();

    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<BackendEnvironment> m_backend;
    std::unique_ptr<ConvexService> m_convexService;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<MainWindow> m_window;
    /// Sign-ins on the application state, one at a time.
    SignInQueue m_signIns;
    QList<std::chrono::milliseconds> m_loadPauses{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    bool m_loadingSignIn = false;
};
