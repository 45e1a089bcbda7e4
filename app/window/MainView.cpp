#include "app/window/MainView.h"

#include "Models/Document.h"
#include "app/agent/AgentService.h"
#include "app/sidebar/AgentSidebarView.h"
#include "app/state/AppState.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int navigatorWidth = 280;
constexpr int editorWidth = 820;

QWidget *selectADocumentPlaceholder()
{
    auto *label = new QLabel(MainView::tr("Select a document"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
} // namespace

MainView::MainView(AppState &appState, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_navigator(new DocumentNavigator(appState))
    , m_editor(new DocumentEditorView(appState))
    , m_detail(new QStackedWidget)
{
    m_detail->addWidget(selectADocumentPlaceholder());
    m_detail->addWidget(m_editor);
    m_agentSidebar = new AgentSidebarView(appState);
    m_agentSidebar->setMinimumWidth(agentSidebarMinimumWidth);
    m_agentSidebar->setMaximumWidth(agentSidebarMaximumWidth);
    m_agentSidebar->hide();
    m_split = new QSplitter(Qt::Horizontal);
    m_split->addWidget(m_navigator);
    m_split->addWidget(makeDetailColumn());
    m_split->addWidget(m_agentSidebar);
    m_split->setStretchFactor(1, 1);
    m_split->setChildrenCollapsible(false);
    m_split->setSizes({navigatorWidth, editorWidth, 0});
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    connect(m_navigator, &DocumentNavigator::selectedDocumentChanged, this, &MainView::showDocument);
    observeApplicationState();
    observeNotifications();
}

QWidget *MainView::makeDetailColumn()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 4, 8, 0);
    toolbar->addStretch();
    m_agentButton = new QToolButton;
    m_agentButton->setObjectName(QStringLiteral("agentButton"));
    m_agentButton->setText(QStringLiteral("\u2726 ") + tr("Agent"));
    m_agentButton->setToolTip(tr("Show or hide the agent sidebar (Ctrl+Shift+A)"));
    m_agentButton->setCheckable(true);
    m_agentButton->setAutoRaise(true);
    m_agentButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_agentButton, &QToolButton::clicked, this, [this] { setShowAgentSidebar(!m_showAgentSidebar); });
    toolbar->addWidget(m_agentButton);
    layout->addLayout(toolbar);
    layout->addWidget(m_detail, 1);
    return column;
}

int MainView::idealAgentSidebarWidth() const
{
    const double stored = m_defaults.doubleValue(agentSidebarWidthKey, defaultAgentSidebarWidth);
    const double width = std::isfinite(stored) ? stored : defaultAgentSidebarWidth;
    return int(std::lround(std::clamp(width, double(agentSidebarMinimumWidth), double(agentSidebarMaximumWidth))));
}

void MainView::setShowAgentSidebar(bool show)
{
    if (show == m_showAgentSidebar)
        return;
    m_showAgentSidebar = show;
    m_agentButton->setChecked(show);
    m_agentSidebar->setVisible(show);
    if (show) {
        // The sidebar takes its ideal width from the editor's column.
        QList<int> sizes = m_split->sizes();
        const int width = idealAgentSidebarWidth();
        sizes[1] = std::max(0, sizes[1] - (width - sizes[2]));
        sizes[2] = width;
        m_split->setSizes(sizes);
    }
    Q_EMIT showAgentSidebarChanged();
}

void MainView::observeApplicationState()
{
    // Leaving the application mines the open document now and measures what changed for the writing profile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            return;
        m_appState.extractContext(m_navigator->selectedDocument());
        m_appState.extractFromDocuments();
    });
}

void MainView::showDocument(Document *document)
{
    // The document just left is mined for memories when it is due.
    if (m_shownDocument && m_shownDocument != document)
        m_appState.extractContextIfDue(m_shownDocument);
    m_shownDocument = document;
    m_editor->setDocument(document);
    m_detail->setCurrentWidget(document ? static_cast<QWidget *>(m_editor) : m_detail->widget(0));
    // The agent follows the shown document and places its pending edits in it.
    if (AgentService *agent = m_appState.agent())
        agent->setActiveDocument(document ? std::optional<QUuid>(document->id()) : std::nullopt);
}

void MainView::openDocument(const QUuid &id)
{
    for (Document *document : m_appState.documents()) {
        if (document->id() == id) {
            m_navigator->setSelectedDocument(document);
            return;
        }
    }
}

void MainView::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(QStringLiteral("OpenDocument"), this, [this](const Notification &notification) {
        openDocument(notification.userInfo.value(QStringLiteral("documentId")).toUuid());
    });
    center.observe(QStringLiteral("ToggleAgentSidebar"), this,
                   [this](const Notification &) { setShowAgentSidebar(!m_showAgentSidebar); });
    center.observe(QStringLiteral("ShowSearch"), this, [this](const Notification &) {
        window()->activateWindow();
        m_navigator->focusSearchField();
    });
}
