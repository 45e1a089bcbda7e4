/*
 * Swaps a stack of pages as showContent asks: the loading page is made with the window, the
 * sign-in page and the main view on first need. The first application state handed to showContent
 * is kept, which unlocks the settings and starts following the state's wish for the introduction.
 * The menu actions are built once, and each showContent call enables those that work on the main
 * view or disables them. The title follows the editor while main content is shown, and the
 * window's geometry is read in the constructor and written on closing.
 */
#include "app/window/MainWindow.h"

#include "Models/Document.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "app/window/InlineReviewController.h"
#include "app/window/MainView.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/update/UpdateManager.h"
#include "app/settings/onboarding/OnboardingView.h"
#include "app/state/AppState.h"
#include "app/transcripts/TranscriptPreferences.h"
#include "Components/LeavingPicture.h"
#include "Components/SignInView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString geometryKey = QStringLiteral("mainWindowGeometry");
constexpr QSize defaultSize{1100, 720};

// Equal stretches above and below keep the widgets in the middle of the height. The layout makes
// them children of the page, which itself has no parent until the caller places it.
QWidget *centredPage(const QList<QWidget *> &widgets)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QWidget *widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QWidget *loadingPage()
{
    auto *busy = new QProgressBar;
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    busy->setRange(0, 0);
    busy->setMaximumWidth(160);
    busy->setTextVisible(false);
    return centredPage({busy, new QLabel(MainWindow::tr("Loading..."))});
}
} // namespace

MainWindow::MainWindow(UserDefaults &defaults, QWidget *parent)
    : QMainWindow(parent)
    , m_defaults(defaults)
    , m_pages(new QStackedWidget)
    , m_loadingPage(loadingPage())
{
    setWindowTitle(QStringLiteral("Folivo"));
    // The first widget added to an empty stack becomes the current one, so "Loading..." shows
    // before any call of showContent.
    m_pages->addWidget(m_loadingPage);
    setCentralWidget(m_pages);
    buildMenus();
    restoreGeometryFromDefaults();
    // The command bar's settings and inline-edit commands reach the window as notifications.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(QStringLiteral("ShowSettingsWindow"), this, [this](const Notification &) { openSettings(); });
    // Going through the action keeps its enabled state in force: while the main view is not shown,
    // triggering the disabled action does nothing.
    center.observe(QStringLiteral("ShowInlineAI"), this, [this](const Notification &) { m_inlineEdit->trigger(); });
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    m_newDocument = file->addAction(tr("New Document"), QKeySequence::New, this, [this] {
        if (m_mainView)
            m_mainView->navigator()->createDocument();
    });
    // Stays off until showContent shows the main view. The handler still checks m_mainView, which
    // is null before the first main content and after discardMainView.
    m_newDocument->setEnabled(false);
    m_exportPDF = file->addAction(tr("Export as PDF…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this, [this] {
        if (m_mainView)
            m_mainView->editor()->showPDFExportSettings();
    });
    m_exportPDF->setEnabled(false);
    file->addSeparator();
    m_openSettings = file->addAction(tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                                     &MainWindow::openSettings);
    m_openSettings->setEnabled(false);
    file->addSeparator();
    file->addAction(tr("Quit"), QKeySequence::Quit, qApp, &QApplication::quit);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    m_inlineEdit = edit->addAction(tr("Inline Edit"), QKeySequence(Qt::CTRL | Qt::Key_K), this, [this] {
        if (m_mainView)
            m_mainView->editor()->inlineReview()->openInlinePrompt();
    });
    m_inlineEdit->setEnabled(false);
    QMenu *view = menuBar()->addMenu(tr("&View"));
    // Only posts the notification, so the menu needs no path to the sidebar inside the main view.
    m_toggleAgentSidebar = view->addAction(tr("Toggle Agent Sidebar"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                                           this, [] {
                                               NotificationCenter::defaultCenter().post(
                                                   QStringLiteral("ToggleAgentSidebar"));
                                           });
    m_toggleAgentSidebar->setEnabled(false);
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Check for Updates..."), this, &MainWindow::checkForUpdates);
}

void MainWindow::openSettings()
{
    if (!m_appState)
        return;
    // The QPointer turns null once the settings window is destroyed, so the next opening makes a
    // new one, while an existing one is only brought forward.
    if (!m_settings) {
        m_settings = new SettingsWindow(*m_appState, m_defaults, TranscriptPreferences::shared(), this);
        m_settings->show();
    }
    m_settings->raise();
    m_settings->activateWindow();
}

OnboardingView *MainWindow::onboarding() const
{
    return m_onboarding;
}

void MainWindow::followOnboarding()
{
    // The introduction fades in over the window and out again along one spring that never overshoots.
    const KorvexAnimation fade = KorvexAnimation::spring(0.3, 1.0);
    // Compares what the state wants with whether the pager exists, so a repeated call with nothing
    // changed does nothing.
    const bool wanted = m_appState && m_appState->showOnboarding();
    if (!wanted) {
        if (m_onboarding) {
            // A picture of the pager does the fading, so the pager itself can be hidden at once.
            LeavingPicture::play(m_onboarding, Exit::fade(), fade);
            m_onboarding->hide();
            // Deleted later because this can run inside the pager's own callback, by way of the
            // state's change signal; deleting at once would destroy an object whose code is still
            // running.
            m_onboarding->deleteLater();
        }
        // Cleared by hand, since the QPointer would stay set until the deferred deletion and a new
        // request before then would find the old pager.
        m_onboarding = nullptr;
        return;
    }
    if (m_onboarding)
        return;
    // What the window showed leaves as a picture over the pager, so the pager fades in without an effect over
    // it (its pages' parts come in through effects of their own).
    const QPixmap before = isVisible() ? grab() : QPixmap();
    const QPointer<AppState> state = m_appState;
    // The pager is not closed here: the callback clears the flag, and followOnboarding removes the
    // pager when the state reports the change. The QPointer makes a call after the state's end
    // harmless.
    const auto hide = [state] {
        if (state)
            state->setShowOnboarding(false);
    };
    m_onboarding = new OnboardingView({.reduceMotion = OnboardingView::reduceMotionWanted(m_defaults)}, hide, hide,
                                      this);
    // Over everything in the window, the menu bar included.
    m_onboarding->setGeometry(rect());
    m_onboarding->show();
    m_onboarding->raise();
    if (!before.isNull())
        LeavingPicture::play(before, rect(), this, Exit::fade(), fade);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The pager lies in no layout, so its size has to be carried along by hand.
    if (m_onboarding)
        m_onboarding->setGeometry(rect());
}

SettingsWindow *MainWindow::settingsWindow() const
{
    return m_settings;
}

void MainWindow::checkForUpdates()
{
    openSettings();
    // Without an application state openSettings returns without making a window.
    if (!m_settings)
        return;
    m_settings->showUpdates();
    if (m_appState && m_appState->updateManager())
        m_appState->updateManager()->checkForUpdates(true);
}

void MainWindow::showContent(Content content, AppState *appState)
{
    // Set first, because showDocumentTitle below reads it.
    m_content = content;
    // A state is taken only while none is held, so the signal is connected once per state and
    // later calls may pass the same state again.
    if (appState && !m_appState) {
        m_appState = appState;
        m_openSettings->setEnabled(true);
        connect(appState, &AppState::showOnboardingChanged, this, &MainWindow::followOnboarding);
        // The signal reports changes only, so a wish already present in the state has to be read
        // once here.
        followOnboarding();
    }
    // Needs the state passed in this call, not the one kept earlier.
    if (content == Content::main && !m_mainView && appState) {
        m_mainView = new MainView(*appState, m_defaults);
        m_pages->addWidget(m_mainView);
        // The value may have been told before this view existed, or to a view since discarded.
        m_mainView->navigator()->setSharingAvailable(m_sharingAvailable);
        // The editor screen carries the open document's title; the window, its task-bar entry and the window
        // switcher show it.
        connect(m_mainView->editor(), &QWidget::windowTitleChanged, this, &MainWindow::showDocumentTitle);
    }
    if (content == Content::signIn && !m_signInPage) {
        m_signInPage = new SignInView;
        m_pages->addWidget(m_signInPage);
    }
    // Main content without a main view counts as not ready: the commands stay off and the loading
    // page shows.
    const bool main = content == Content::main && m_mainView;
    m_newDocument->setEnabled(main);
    m_exportPDF->setEnabled(main);
    m_inlineEdit->setEnabled(main);
    m_toggleAgentSidebar->setEnabled(main);
    // Brings the title in line with the new content. With a document "Notes" open, changing to
    // sign-in gives "Folivo", and returning to main gives "Notes" again.
    showDocumentTitle(m_mainView ? m_mainView->editor()->windowTitle() : QString());
    m_pages->setCurrentWidget(main                         ? static_cast<QWidget *>(m_mainView)
                              : content == Content::signIn ? m_signInPage
                                                           : m_loadingPage);
}

void MainWindow::showDocumentTitle(const QString &title)
{
    // The editor can change its title while another page is in front; that title must not reach
    // the window.
    const bool documentShown = m_content == Content::main && !title.isEmpty();
    setWindowTitle(documentShown ? title : QStringLiteral("Folivo"));
}

void MainWindow::discardMainView()
{
    if (!m_mainView)
        return;
    // Removing the page from the stack does not delete it, hence the deferred deletion after it.
    m_pages->removeWidget(m_mainView);
    m_mainView->deleteLater();
    // Cleared before showContent runs, so the loading page is chosen, the document commands are
    // disabled and the next main content builds a new view.
    m_mainView = nullptr;
    if (m_content == Content::main)
        showContent(Content::loading);
}

void MainWindow::bringForward()
{
    // A plain show would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::restoreGeometryFromDefaults()
{
    const QByteArray saved = QByteArray::fromBase64(m_defaults.stringValue(geometryKey).toLatin1());
    // Nothing saved, as on a first run, or data Qt refuses leads to 1100 by 720.
    if (saved.isEmpty() || !restoreGeometry(saved))
        resize(defaultSize);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The geometry is binary, so it is kept as Base64 text, which restoreGeometryFromDefaults
    // decodes.
    m_defaults.setValue(geometryKey, QString::fromLatin1(saveGeometry().toBase64()));
    m_defaults.sync();
    QMainWindow::closeEvent(event);
}

void MainWindow::setSharingAvailable(bool available)
{
    // Remembered even without a main view; showContent passes it on when it makes one.
    m_sharingAvailable = available;
    if (m_mainView)
        m_mainView->navigator()->setSharingAvailable(available);
}
