/*
 * Puts the navigator, the document area and the agent sidebar in one splitter and keeps them on
 * the same document. A selection in the navigator leads to showDocument, which passes the document
 * to the editor and the agent; a request to open one by id only changes that selection. The
 * sidebar opens and closes through setShowAgentSidebar, whose transition then drives the
 * splitter's widths step by step until followAgentSidebarMotion settles the column. A second
 * transition swells the button's sparkle on each switch.
 */
#include "app/window/MainView.h"

#include "Components/KorvexTokens.h"
#include "Components/KorvexTransition.h"
#include "Models/Document.h"
#include "app/agent/AgentService.h"
#include "app/sidebar/AgentSidebarView.h"
#include "app/state/AppState.h"
#include "app/window/AgentSidebarColumn.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/DocumentNavigator.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {
constexpr int navigatorWidth = 280;
constexpr int editorWidth = 820;
/// How much the sparkle swells at the top of its bounce.
constexpr qreal symbolSwell = 0.25;
/// The sparkle's glyph height as a share of the icon's.
constexpr qreal symbolHeight = 0.75;

/// The button's sparkle, drawn at the scale about its centre in an icon of the size.
QIcon sparkleIcon(qreal scale, const QColor &color, QSize size, qreal pixelRatio)
{
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    // A 16 pixel icon gets a 12 pixel glyph, which grows to 15 at the top of the swell and stays
    // within the icon's height. Qt needs a pixel size above 0.
    font.setPixelSize(std::max(1, int(size.height() * symbolHeight)));
    painter.setFont(font);
    painter.setPen(color);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    // Scales about the centre instead of the corner: at 1.25 in a 16 pixel icon, x = 4 moves to 8
    // + 1.25 * (4 - 8) = 3.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("\u2726"));
    return QIcon(pixmap);
}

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
    // The placeholder goes in first because showDocument finds it as widget 0.
    m_detail->addWidget(selectADocumentPlaceholder());
    m_detail->addWidget(m_editor);
    m_agentSidebar = new AgentSidebarView(appState);
    m_agentColumn = new AgentSidebarColumn(m_agentSidebar, agentSidebarMinimumWidth, agentSidebarMaximumWidth);
    m_agentColumn->hide();
    m_agentSidebarMotion = new KorvexTransition(korvexSpring(), 0, this);
    connect(m_agentSidebarMotion, &KorvexTransition::valueChanged, this, &MainView::followAgentSidebarMotion);
    // Rests at 1, where the sparkle has its natural size. It must exist before makeDetailColumn
    // runs, which paints the button.
    m_agentSymbolBounce = new KorvexTransition(korvexSpring(), 1, this);
    connect(m_agentSymbolBounce, &KorvexTransition::valueChanged, this, &MainView::paintAgentSymbol);
    m_split = new QSplitter(Qt::Horizontal);
    m_split->addWidget(m_navigator);
    m_split->addWidget(makeDetailColumn());
    m_split->addWidget(m_agentColumn);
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
    m_agentButton->setText(tr("Agent"));
    m_agentButton->setToolTip(tr("Show or hide the agent sidebar (Ctrl+Shift+A)"));
    m_agentButton->setCheckable(true);
    m_agentButton->setAutoRaise(true);
    m_agentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    paintAgentSymbol();
    // setChecked does not send clicked, so setShowAgentSidebar can set the button's state without
    // being called again.
    connect(m_agentButton, &QToolButton::clicked, this, [this] { setShowAgentSidebar(!m_showAgentSidebar); });
    toolbar->addWidget(m_agentButton);
    layout->addLayout(toolbar);
    layout->addWidget(m_detail, 1);
    return column;
}

int MainView::idealAgentSidebarWidth() const
{
    const double stored = m_defaults.doubleValue(agentSidebarWidthKey, defaultAgentSidebarWidth);
    // NaN would pass through clamp and has no meaningful rounding, so a value that is not finite
    // gives way to the default before both.
    const double width = std::isfinite(stored) ? stored : defaultAgentSidebarWidth;
    return int(std::lround(std::clamp(width, double(agentSidebarMinimumWidth), double(agentSidebarMaximumWidth))));
}

void MainView::setShowAgentSidebar(bool show)
{
    if (show == m_showAgentSidebar)
        return;
    // A settled column moves from the width it stands at (the user may have dragged it); a column still moving
    // turns where it is, and its sidebar keeps the width it moves with.
    if (!m_agentColumn->isMoving()) {
        // Held back because a valueChanged here would run followAgentSidebarMotion while
        // m_showAgentSidebar still has its old value, and could settle the column before its move.
        const QSignalBlocker quiet(m_agentSidebarMotion);
        m_agentSidebarMotion->jumpTo(m_agentColumn->isVisible() ? m_split->sizes().at(2) : 0);
        m_agentColumn->beginMove(show ? idealAgentSidebarWidth() : m_agentColumn->width());
    }
    m_showAgentSidebar = show;
    m_agentButton->setChecked(show);
    // Shown for closing too: the column stays visible while it shrinks, and
    // followAgentSidebarMotion hides it at the end.
    m_agentColumn->show();
    if (show)
        m_agentSidebar->focusComposer();
    applyAgentSidebarWidth();
    // Opening aims at the column's moving width, closing at 0. If that width is 320 and the user
    // closes at 200 on the way up, the motion turns at 200 and runs down to 0.
    const int target = show ? m_agentColumn->movingWidth() : 0;
    if (m_agentSidebarMotion->value() == target) {
        // Turned back before its first step: there is nothing to move, and a move to where it stands would end
        // without a step to settle it.
        m_agentSidebarMotion->jumpTo(target);
        followAgentSidebarMotion();
    } else {
        m_agentSidebarMotion->setTarget(target);
    }
    bounceAgentSymbol();
    Q_EMIT showAgentSidebarChanged();
}

void MainView::applyAgentSidebarWidth()
{
    QList<int> sizes = m_split->sizes();
    const int width = std::max(0, int(std::lround(m_agentSidebarMotion->value())));
    // The detail column pays for the sidebar and the navigator keeps its width: 280, 820, 0 with
    // the motion at 320 become 280, 500, 320. Results below 0 count as 0.
    sizes[1] = std::max(0, sizes[1] - (width - sizes[2]));
    sizes[2] = width;
    m_split->setSizes(sizes);
}

void MainView::followAgentSidebarMotion()
{
    applyAgentSidebarWidth();
    // Only a motion at rest on its target settles the column; other steps just change the width.
    if (m_agentSidebarMotion->isRunning() || m_agentSidebarMotion->value() != m_agentSidebarMotion->target())
        return;
    m_agentColumn->endMove();
    m_agentColumn->setVisible(m_showAgentSidebar);
}

qreal MainView::agentSymbolScale() const
{
    // Half a sine wave on top of 1: a value of 0 gives 1, 0.5 gives 1.25 and 1 gives 1 again, so
    // the bounce starts and ends at the natural size.
    return 1 + symbolSwell * std::sin(std::numbers::pi * m_agentSymbolBounce->value());
}

bool MainView::isAgentSymbolBouncing() const
{
    return m_agentSymbolBounce->isRunning();
}

void MainView::bounceAgentSymbol()
{
    // Starts the bounce anew even while one is running. Signals from the next two calls are held
    // back in favour of the single paint below; the blocker ends with the function, so later steps
    // paint as usual.
    const QSignalBlocker quiet(m_agentSymbolBounce);
    m_agentSymbolBounce->jumpTo(0);
    m_agentSymbolBounce->setTarget(1);
    paintAgentSymbol();
}

void MainView::paintAgentSymbol()
{
    m_agentButton->setIcon(sparkleIcon(agentSymbolScale(), m_agentButton->palette().color(QPalette::ButtonText),
                                       m_agentButton->iconSize(), m_agentButton->devicePixelRatioF()));
}

void MainView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon is a finished pixmap with its colour and size drawn in, so a new palette or style
    // needs a new drawing.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintAgentSymbol();
}

void MainView::observeApplicationState()
{
    // Leaving the application mines the open document now and measures what changed for the writing profile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Any state but active counts, so losing the focus to another application is enough.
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
    // Replaced only after the check above, which needs the document shown before; choosing the
    // same one again mines nothing.
    m_shownDocument = document;
    m_editor->setDocument(document);
    m_detail->setCurrentWidget(document ? static_cast<QWidget *>(m_editor) : m_detail->widget(0));
    // The agent follows the shown document and places its pending edits in it.
    if (AgentService *agent = m_appState.agent())
        agent->setActiveDocument(document ? std::optional<QUuid>(document->id()) : std::nullopt);
}

// Goes through the navigator's selection instead of calling showDocument, so that the list and the
// editor agree. An id that matches no document changes nothing.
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
        // Activated first, since the search field gets the keyboard only in the active window.
        window()->activateWindow();
        m_navigator->focusSearchField();
    });
}
