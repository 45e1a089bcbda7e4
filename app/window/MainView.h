#pragma once

#include <QPointer>
#include <QWidget>

class AgentSidebarView;
class AppState;
class Document;
class DocumentEditorView;
class DocumentNavigator;
class QSplitter;
class QStackedWidget;
class QToolButton;
class UserDefaults;

/// The main window's content once a user is signed in: the document navigator beside the editor screen of the
/// selected document, or a placeholder while none is selected, and the agent sidebar as a column at the right,
/// hidden at first, shown and hidden by the "Agent" button and the "ToggleAgentSidebar" notification.
class MainView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showAgentSidebar READ showAgentSidebar WRITE setShowAgentSidebar NOTIFY showAgentSidebarChanged)

public:
    static constexpr int agentSidebarMinimumWidth = 300;
    static constexpr int agentSidebarMaximumWidth = 600;
    static constexpr double defaultAgentSidebarWidth = 380;
    /// The user default of the sidebar's ideal width; only read.
    static inline const QString agentSidebarWidthKey = QStringLiteral("agentSidebarWidth");

    MainView(AppState &appState, UserDefaults &defaults, QWidget *parent = nullptr);

    DocumentNavigator *navigator() const { return m_navigator; }
    DocumentEditorView *editor() const { return m_editor; }
    AgentSidebarView *agentSidebar() const { return m_agentSidebar; }
    QToolButton *agentButton() const { return m_agentButton; }
    /// Opens the document with the id when the library holds it.
    void openDocument(const QUuid &id);

    bool showAgentSidebar() const { return m_showAgentSidebar; }
    void setShowAgentSidebar(bool show);
    /// The sidebar's ideal width: the user default, within the column's bounds.
    int idealAgentSidebarWidth() const;

Q_SIGNALS:
    void showAgentSidebarChanged();

private:
    QWidget *makeDetailColumn();
    void showDocument(Document *document);
    void observeApplicationState();
    void observeNotifications();

    AppState &m_appState;
    UserDefaults &m_defaults;
    DocumentNavigator *m_navigator;
    QPointer<Document> m_shownDocument;
    DocumentEditorView *m_editor;
    QStackedWidget *m_detail;
    QSplitter *m_split = nullptr;
    QToolButton *m_agentButton = nullptr;
    AgentSidebarView *m_agentSidebar = nullptr;
    bool m_showAgentSidebar = false;
};
