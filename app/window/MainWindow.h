#pragma once

#include <QMainWindow>
#include <QPointer>

class AppState;
class MainView;
class QAction;
class QStackedWidget;
class OnboardingView;
class SettingsWindow;
class UserDefaults;

/// The application's one window: "Loading..." until the application state exists, then the main view for a
/// signed-in user or the sign-in screen; its menu bar carries the application's commands and its size and place
/// are remembered between runs.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// What the window shows.
    enum class Content { loading, signIn, main };

    explicit MainWindow(UserDefaults &defaults, QWidget *parent = nullptr);

    /// Shows the content; the main view is made for the application state the first time it is shown.
    void showContent(Content content, AppState *appState = nullptr);
    Content content() const { return m_content; }
    MainView *mainView() const { return m_mainView; }
    /// Drops the main view with everything it holds; the next main content is made anew.
    void discardMainView();
    /// Shows the window, brings it in front of the others and gives it the focus.
    void bringForward();
    /// Whether the backend reaches other users, so that documents can be shared; off until told.
    void setSharingAvailable(bool available);
    /// Opens the settings window, or brings the open one forward; nothing before the application state exists.
    void openSettings();
    /// Opens the settings at the "Updates" card.
    void checkForUpdates();
    /// The settings window while it is open.
    SettingsWindow *settingsWindow() const;
    /// The introduction shown over the whole window while the application state asks for it.
    OnboardingView *onboarding() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    /// Shows or removes the introduction as the application state asks.
    void followOnboarding();
    /// The window's title: the open document's, "Folivo" without one.
    void showDocumentTitle(const QString &title);
    void restoreGeometryFromDefaults();

    UserDefaults &m_defaults;
    QStackedWidget *m_pages;
    QWidget *m_loadingPage;
    /// The sign-in screen, made the first time it is shown.
    QWidget *m_signInPage = nullptr;
    MainView *m_mainView = nullptr;
    /// The application state once shown; the settings need it.
    QPointer<AppState> m_appState;
    /// One settings window at a time, made anew for each opening.
    QPointer<SettingsWindow> m_settings;
    QPointer<OnboardingView> m_onboarding;
    QAction *m_openSettings = nullptr;
    QAction *m_newDocument = nullptr;
    QAction *m_exportPDF = nullptr;
    QAction *m_inlineEdit = nullptr;
    QAction *m_toggleAgentSidebar = nullptr;
    Content m_content = Content::loading;
    bool m_sharingAvailable = false;
};
