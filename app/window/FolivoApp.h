#pragma once

#include "app/window/SignInQueue.h"
#include "platform/signin/SignInClient.h"

#include <QObject>

#include <qcoro/qcorotask.h>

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

    AppState *appState() const { return m_appState.get(); }
    MainWindow &window() const { return *m_window; }

private:
    void handleUserChange();
    void showRootContent();

    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<BackendEnvironment> m_backend;
    std::unique_ptr<ConvexService> m_convexService;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<MainWindow> m_window;
    /// Sign-ins on the application state, one at a time.
    SignInQueue m_signIns;
};
