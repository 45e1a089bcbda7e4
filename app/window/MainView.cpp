#include "app/window/MainView.h"

#include "Models/Document.h"
#include "app/state/AppState.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "platform/NotificationCenter.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>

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

MainView::MainView(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_navigator(new DocumentNavigator(appState))
    , m_editor(new DocumentEditorView(appState))
    , m_detail(new QStackedWidget)
{
    m_detail->addWidget(selectADocumentPlaceholder());
    m_detail->addWidget(m_editor);
    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_navigator);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({navigatorWidth, editorWidth});
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    connect(m_navigator, &DocumentNavigator::selectedDocumentChanged, this, &MainView::showDocument);
    observeApplicationState();
    observeNotifications();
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
    center.observe(QStringLiteral("ShowSearch"), this, [this](const Notification &) {
        window()->activateWindow();
        m_navigator->focusSearchField();
    });
}
