#pragma once

#include "app/window/SignInQueue.h"
#include "platform/signin/SignInClient.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class AudioCapture;
class BackendEnvironment;
class KorvexCommand;
class BackendThread;
class ConvexService;
class FontWarmup;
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

    static constexpr qsizetype startUpLoadAttempts = 3;
    static constexpr qsizetype activationLoadAttempts = 2;

    /// The pauses between the attempts to load the sign-in client: the first before the second attempt, and so on.
    void setLoadRetryPauses(QList<std::chrono::milliseconds> pauses) { m_loadPauses = std::move(pauses); }

    /// Makes the recording service's microphone capture (none: the system's default input); set before startUp.
    void setAudioCapture(std::function<std::unique_ptr<AudioCapture>()> makeCapture)
    {
        m_makeAudioCapture = std::move(makeCapture);
    }

    AppState *appState() const { return m_appState.get(); }
    MainWindow &window() const { return *m_window; }
    /// The backend served in this process (on a thread of its own); none when the application reaches a backend
    /// elsewhere.
    BackendThread *embeddedBackend() const;

    /// Shows or hides the command bar (once the application state exists).
    void toggleCommandBar();
    KorvexCommand *commandBar() const { return m_commandBar.get(); }

    /// Once the event loop has stopped: sends the uploads and the shared text that wait, for at most
    /// two seconds, keeps the shared text that could not go as the user's own document and the texts that could
    /// not be written to their body files in last-resort copies, telling the user where.
    void finishBeforeQuit();

    /// What the application does when it comes to the front.
    void handleActivation() { retrySignInLoadIfNeeded(); } // runs on by itself

private:
    void handleUserChange();
    /// Loads the sign-in client (restoring a kept session) in at most that many attempts, pausing between them;
    /// true once loaded.
    QCoro::Task<bool> loadSignIn(qsizetype attempts);
    /// When the last load failed and nobody is signed in, loads once more (two attempts) and signs in the user
    /// it brings; one retry at a time.
    QCoro::Task<void> retrySignInLoadIfNeeded();
    void showRootContent();
    /// The command bar over the application state: its configuration, the language model, the desktop's hotkey.
    void startCommandBar();

    std::unique_ptr<ModelContainer> m_store;
    std::unique_ptr<BackendEnvironment> m_backend;
    std::unique_ptr<ConvexService> m_convexService;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<MainWindow> m_window;
    UserDefaults &m_defaults;
    std::unique_ptr<KorvexCommand> m_commandBar;
    /// Made once the start is done, so that the first document opened finds its fonts ready.
    std::unique_ptr<FontWarmup> m_fontWarmup;
    /// Sign-ins on the application state, one at a time.
    SignInQueue m_signIns;
    std::function<std::unique_ptr<AudioCapture>()> m_makeAudioCapture;
    QList<std::chrono::milliseconds> m_loadPauses{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    bool m_loadingSignIn = false;
    /// Every attempt of the last load failed.
    bool m_authLoadFailed = false;
    bool m_retryingAuth = false;
};
