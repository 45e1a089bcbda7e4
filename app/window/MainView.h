#pragma once

#include <QPointer>
#include <QWidget>

class AgentSidebarColumn;
class AgentSidebarView;
class AppState;
class Document;
class DocumentEditorView;
class DocumentNavigator;
class KorvexTransition;
class QSplitter;
class QStackedWidget;
class QToolButton;
class UserDefaults;

/// The main window's content once a user is signed in: the document navigator beside the editor screen of the
/// selected document, or a placeholder while none is selected, and the agent sidebar as a column at the right,
/// hidden at first, shown and hidden by the "Agent" button and the "ToggleAgentSidebar" notification. The column
/// opens and closes along a spring, and the button's sparkle bounces each time it is shown or hidden.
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
    AgentSidebarColumn *agentSidebarColumn() const { return m_agentColumn; }
    QToolButton *agentButton() const { return m_agentButton; }
    /// How large the button's sparkle stands now: 1 at rest, more and less while it bounces.
    qreal agentSymbolScale() const;
    /// Whether the sparkle is bouncing.
    bool isAgentSymbolBouncing() const;
    /// Opens the document with the id when the library holds it.
    void openDocument(const QUuid &id);

    bool showAgentSidebar() const { return m_showAgentSidebar; }
    /// Opens or closes the sidebar's column along the spring; a change during a move turns the move where it stands.
    void setShowAgentSidebar(bool show);
    /// The sidebar's ideal width: the user default, within the column's bounds.
    int idealAgentSidebarWidth() const;

Q_SIGNALS:
    void showAgentSidebarChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeDetailColumn();
    /// Gives the sidebar's column the width the motion stands at, the editor's column the rest.
    void applyAgentSidebarWidth();
    /// Follows a step of the motion; at its end the column settles, shown or hidden.
    void followAgentSidebarMotion();
    void bounceAgentSymbol();
    void paintAgentSymbol();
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
    AgentSidebarColumn *m_agentColumn = nullptr;
    /// The column's width as it opens and closes.
    KorvexTransition *m_agentSidebarMotion = nullptr;
    /// The sparkle's bounce: 0 to 1 along a spring, which a sine turns into a swell and a small dip.
    KorvexTransition *m_agentSymbolBounce = nullptr;
    bool m_showAgentSidebar = false;
};
