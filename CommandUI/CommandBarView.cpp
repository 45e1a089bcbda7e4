/*
 * Builds the panel's widgets once in the constructor and then keeps them in step with
 * CommandBarState. State signals lead to refresh, which notes where the tracked parts stand, shows
 * or hides parts through showPart and lets the layout spring carry those that stay. User actions
 * run the other way: they change the state or call the facade, and the screen follows from the
 * signals. Heights are only asked for, by a notification on the facade's centre. The object names
 * set in the constructor also choose each part's entrance and exit, so both places must change
 * together.
 */
#include "CommandUI/CommandBarView.h"

#include "CommandUI/ChatViews.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/CommandDesign.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/LayoutSpring.h"
#include "CommandUI/PanelLayout.h"
#include "CommandUI/SymbolIcons.h"
#include "Components/EntranceEffect.h"
#include "Components/LeavingPicture.h"
#include "platform/NotificationCenter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

using namespace CommandDesign;

namespace {
/// The spring of the chat area's changes as content comes and goes and a request starts or ends.
KorvexAnimation contentSpring()
{
    return KorvexAnimation::spring(0.35, 0.8);
}

/// The spring of the history's opening and closing.
KorvexAnimation historySpring()
{
    return KorvexAnimation::spring(0.3, 0.8);
}

/// How each part comes in; every part leaves by fading, the history toggle by shrinking as it fades.
Entrance entranceOf(const QWidget *part)
{
    const QString name = part->objectName();
    if (name == QLatin1String("chatArea") || name == QLatin1String("history"))
        return Entrance::fromTop();
    if (name == QLatin1String("historyToggle"))
        return Entrance::growing(0.00001);
    if (name == QLatin1String("userBubble"))
        return Entrance::fromTrailingEdge(0.9);
    if (name == QLatin1String("responseColumn"))
        return Entrance::growing(0.95);
    // Reached by a part without one of the names above, such as m_current, which is named
    // currentExchange.
    return Entrance::fade();
}

Exit exitOf(const QWidget *part)
{
    return part->objectName() == QLatin1String("historyToggle") ? Exit::shrinking(0.00001) : Exit::fade();
}

/// Brings a part of the view in, unless the part it lies in is itself coming in: Qt draws one effect inside
/// another badly, and the outer entrance carries the part with it. For the same reason parts inside it that are
/// still on their way arrive at once.
void enter(QWidget *widget, const KorvexAnimation &animation)
{
    // Any graphics effect on an ancestor stops the entrance here, not just an EntranceEffect. The
    // widget still appears, because showPart has made it visible before calling.
    for (const QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (above->graphicsEffect())
            return;
    }
    // The search covers the whole subtree, not just direct children. Setting a null effect deletes
    // the old one, since a widget owns its graphics effect.
    for (QWidget *inside : widget->findChildren<QWidget *>()) {
        if (qobject_cast<EntranceEffect *>(inside->graphicsEffect()))
            inside->setGraphicsEffect(nullptr);
    }
    EntranceEffect::play(widget, entranceOf(widget), animation);
}

// Scales the alpha instead of replacing it: the tertiary label already has 0.26 of the text
// colour's alpha, so over opaque text the tint ends near 0.026.
QColor withTertiaryTint(const QPalette &palette)
{
    QColor tint = commandTertiaryLabel(palette);
    tint.setAlphaF(tint.alphaF() * 0.1f);
    return tint;
}

// Gives the content all the width but 40 at the end. Adding it to the layout reparents it to the
// row, so m_responseColumn, created under m_current, ends up inside m_responseRow.
QWidget *leadingRow(QWidget *content, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1);
    layout->addSpacing(40);
    return row;
}

/// One exchange of the history: the user's bubble at the trailing edge over the answer, 8 apart.
QWidget *historyEntry(const ChatExchange &exchange, QWidget *parent)
{
    auto *entry = new QWidget(parent);
    auto *layout = new QVBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(commandLength8);
    layout->addWidget(new UserBubble(exchange.userMessage, entry), 0, Qt::AlignRight);
    layout->addWidget(leadingRow(new ChatResponseView(exchange.response, false, QString(), entry), entry));
    return entry;
}

// The colours are taken from the parent's palette at the time of the call. The tint is written
// into the style sheet as HexArgb because the plain colour name drops the alpha, which would give
// a solid circle.
QToolButton *headerCloseButton(QWidget *parent)
{
    auto *close = new QToolButton(parent);
    close->setObjectName(QStringLiteral("headerCloseButton"));
    close->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark"), 10, commandTertiaryLabel(parent->palette()),
                                             parent->devicePixelRatioF())));
    close->setIconSize(QSize(10, 10));
    close->setFixedSize(commandLength20, commandLength20);
    close->setAccessibleName(QStringLiteral("Close"));
    // A faint circle behind the cross, 20 by 20.
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; }")
                             .arg(withTertiaryTint(parent->palette()).name(QColor::HexArgb)));
    return close;
}
} // namespace

// Members are initialised in the order the header declares them, not in the order written here.
// Each part names an earlier one as its parent, and leadingRow needs a finished m_responseColumn,
// so a part must stay declared after the widget it lies in.
CommandBarView::CommandBarView(CommandBarState &state, KorvexCommandFacade &facade, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_facade(facade)
    , m_chatArea(new QWidget(this))
    , m_historyToggle(new HistoryToggle(m_chatArea))
    , m_history(new QScrollArea(m_chatArea))
    , m_current(new QWidget(m_chatArea))
    , m_bubble(new UserBubble(QString(), m_current))
    , m_responseColumn(new QWidget(m_current))
    , m_responseRow(leadingRow(m_responseColumn, m_current))
    , m_streaming(new QWidget(m_responseColumn))
    , m_streamingText(new SpacedText(QString(), m_streaming))
    , m_streamingDots(new TypingIndicator(m_streaming))
    , m_thinking(new QWidget(m_responseColumn))
    , m_thinkingDots(new TypingIndicator(m_thinking))
    , m_status(new QLabel(m_thinking))
    , m_input(new ChatInputView(this))
    , m_layoutSpring(new LayoutSpring(this, contentSpring(), this))
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 8);
    m_historyToggle->setObjectName(QStringLiteral("historyToggle"));
    header->addWidget(m_historyToggle);
    header->addStretch(1);
    QToolButton *close = headerCloseButton(m_chatArea);
    header->addWidget(close);

    m_history->setObjectName(QStringLiteral("history"));
    m_history->setWidgetResizable(true);
    m_history->setMaximumHeight(200);
    m_history->setFrameShape(QFrame::NoFrame);
    // The bar's own background shows through the list, inside its rounded outline.
    m_history->setAutoFillBackground(false);
    m_history->viewport()->setAutoFillBackground(false);

    m_bubble->setObjectName(QStringLiteral("userBubble"));
    m_responseColumn->setObjectName(QStringLiteral("responseColumn"));
    m_responseRow->setObjectName(QStringLiteral("responseRow"));
    m_current->setObjectName(QStringLiteral("currentExchange"));
    auto *currentLayout = new QVBoxLayout(m_current);
    currentLayout->setContentsMargins(16, 0, 16, 12);
    currentLayout->setSpacing(12);
    auto *bubbleRow = new QHBoxLayout;
    bubbleRow->addStretch(1);
    bubbleRow->addWidget(m_bubble);
    currentLayout->addLayout(bubbleRow);
    currentLayout->addWidget(m_responseRow);

    // The response column holds one of three: the streamed text over its dots, the dots beside the status, or
    // the answer's blocks. The first two are kept, so that their dots wave on while the text grows.
    auto *response = new QVBoxLayout(m_responseColumn);
    response->setContentsMargins(0, 0, 0, 0);
    response->setSpacing(8);
    auto *streaming = new QVBoxLayout(m_streaming);
    streaming->setContentsMargins(0, 0, 0, 0);
    streaming->setSpacing(8);
    m_streamingText->setObjectName(QStringLiteral("streamingText"));
    m_streamingText->setFont(commandFont(14));
    streaming->addWidget(m_streamingText);
    // Comes on top of the layout's spacing of 8, leaving 10 between the text and its dots.
    streaming->addSpacing(2);
    streaming->addWidget(m_streamingDots);
    response->addWidget(m_streaming);
    auto *thinking = new QHBoxLayout(m_thinking);
    thinking->setContentsMargins(0, 0, 0, 0);
    thinking->setSpacing(commandLength8);
    thinking->addWidget(m_thinkingDots);
    m_status->setObjectName(QStringLiteral("toolStatus"));
    // With QLabel's default format, a status that looks like markup would be rendered as rich
    // text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(commandFont(13));
    QPalette statusPalette = m_status->palette();
    // The faint colour is derived from the same palette entry it then overwrites, so this must run
    // once per palette: a second pass would fade the already faded text again.
    statusPalette.setColor(QPalette::WindowText, commandTertiaryLabel(statusPalette));
    m_status->setPalette(statusPalette);
    thinking->addWidget(m_status, 1);
    response->addWidget(m_thinking);

    m_chatArea->setObjectName(QStringLiteral("chatArea"));
    auto *chat = new QVBoxLayout(m_chatArea);
    chat->setContentsMargins(0, 0, 0, 0);
    chat->setSpacing(0);
    chat->addLayout(header);
    chat->addWidget(m_history);
    chat->addWidget(m_current);
    // Takes up spare height, so that the parts stay at the top when the chat area is taller than
    // they need.
    chat->addStretch(1);

    // The panel takes the heights the view asks for, and a window on its way to a new height cuts the chat area
    // rather than the input row: the chat area takes what the input row leaves, from the top.
    m_chatArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_chatArea, 1);
    root->addWidget(m_input);
    // The row is tracked, while the column inside it is what showPart brings in and out, so the
    // two animations act on different widgets.
    m_layoutSpring->track(m_bubble);
    m_layoutSpring->track(m_responseRow);

    const auto hide = [this] { m_facade.hide(); };
    connect(close, &QToolButton::clicked, this, hide);
    connect(m_input, &ChatInputView::closeRequested, this, hide);
    connect(m_input, &ChatInputView::sendRequested, this, &CommandBarView::send);
    connect(m_historyToggle, &QAbstractButton::clicked, this, &CommandBarView::toggleHistory);
    // This connection and the next must stay ahead of the loop that connects refresh. Qt calls
    // slots in the order they were connected, so the list is filled before showPart brings the
    // history in. A closed history is left alone here and filled on opening.
    connect(&m_state, &CommandBarState::chatHistoryChanged, this, [this] {
        if (m_state.isHistoryExpanded())
            rebuildHistory();
    });
    connect(&m_state, &CommandBarState::isHistoryExpandedChanged, this, [this] {
        if (m_state.isHistoryExpanded())
            rebuildHistory();
    });
    // One change of the state may send several of these signals and so run refresh several times.
    // That does no harm, because showPart returns at once for a part that is already as asked.
    for (auto signal : {&CommandBarState::streamingTextChanged, &CommandBarState::isLoadingChanged,
                        &CommandBarState::toolStatusChanged, &CommandBarState::currentResponseChanged,
                        &CommandBarState::currentUserMessageChanged, &CommandBarState::chatHistoryChanged,
                        &CommandBarState::isHistoryExpandedChanged}) {
        connect(&m_state, signal, this, &CommandBarView::refresh);
    }
    // Connected after refresh, so the parts are updated before the height is asked for. A change
    // of the tool status, the user message or the history list does not post a height by itself.
    for (auto signal : {&CommandBarState::streamingTextChanged, &CommandBarState::isLoadingChanged,
                        &CommandBarState::currentResponseChanged, &CommandBarState::isHistoryExpandedChanged}) {
        connect(&m_state, signal, this, &CommandBarView::requestHeight);
    }
    // Whoever posts focusInput also resets the chat state and clears the typed text, since
    // startConversation does all three.
    m_facade.center().observe(CommandBarNotifications::focusInput, this, [this](const Notification &) { startConversation(); });
    // The first showing puts every part where the state says, without motion.
    m_chatArea->setVisible(m_state.hasContent());
    // These set each part's own hidden flag, which showPart compares with the state. Parts that
    // already agree play no entrance in the refresh below.
    m_historyToggle->setVisible(m_state.chatHistory().size() >= 2);
    m_history->setVisible(m_state.isHistoryExpanded());
    m_current->setVisible(!m_state.isHistoryExpanded());
    m_bubble->setVisible(m_state.currentUserMessage().has_value());
    m_responseColumn->setVisible(m_state.hasResponse());
    // Recorded before the first refresh, so that it finds no difference and does not arm the
    // layout spring.
    m_laidOutWithContent = m_state.hasContent();
    m_laidOutLoading = m_state.isLoading();
    refresh();
}

void CommandBarView::startConversation()
{
    m_state.reset();
    m_input->field()->clear();
    m_input->field()->setFocus(Qt::OtherFocusReason);
}

void CommandBarView::send(const QString &text)
{
    // Comes first because it hands out the id that the request carries to the facade.
    const quint64 requestId = m_state.startQuery(text);
    m_input->field()->clear();
    // The current exchange is hidden while the history is open, so the history closes to make room
    // for the new question.
    m_state.setHistoryExpanded(false);
    m_facade.processNaturalLanguage(text, requestId);
    // Makes sure a height goes out even if none of the signals wired to requestHeight fired above.
    requestHeight();
}

// The flag selects the history spring only for a refresh that runs inside setHistoryExpanded,
// through its signal. With a queued connection showParts would run after the flag is cleared and
// use the content spring.
void CommandBarView::toggleHistory()
{
    m_togglingHistory = true;
    m_state.setHistoryExpanded(!m_state.isHistoryExpanded());
    m_togglingHistory = false;
}

// The height is worked out from the state, not measured from the widgets, so it does not depend on
// a finished layout.
void CommandBarView::requestHeight()
{
    m_facade.center().post(CommandBarNotifications::requestHeight, nullptr,
                  {{QStringLiteral("height"), PanelLayout::requestedHeight(m_state)}});
}

void CommandBarView::showPart(QWidget *part, bool shown, const KorvexAnimation &animation)
{
    // Asks isHidden, not isVisible: the latter is also false for a part whose parent is hidden,
    // and such a part would be taken for absent and brought in again.
    if (shown == !part->isHidden())
        return;
    if (shown) {
        part->setVisible(true);
        enter(part, animation);
        return;
    }
    // A part inside one that leaves goes with it, in its picture.
    if (LeavingPicture *leaving = LeavingPicture::play(part, exitOf(part), animation)) {
        if (part == m_chatArea)
            leaving->stackUnder(m_input);
    }
    // Runs after the picture is made, because a hidden part has nothing left to show. An entrance
    // still under way is dropped with its effect, so it cannot carry over to the next showing.
    part->setGraphicsEffect(nullptr);
    part->setVisible(false);
}

void CommandBarView::refresh()
{
    // Content coming or going and a request starting or ending move the parts that stay along the spring, from
    // where they stood before the first step of the change.
    m_layoutSpring->capture();
    // Only a flip of one of these two flags arms the spring, so text growing during a stream does
    // not. When one change brings several refreshes, the first arms it and the later ones find the
    // flags equal.
    if (m_state.hasContent() != m_laidOutWithContent || m_state.isLoading() != m_laidOutLoading)
        m_layoutSpring->arm();
    m_laidOutWithContent = m_state.hasContent();
    m_laidOutLoading = m_state.isLoading();
    showParts();
    m_layoutSpring->play();
}

void CommandBarView::showParts()
{
    // Used only for swapping the current exchange and the history; the other parts below take the
    // content spring.
    const KorvexAnimation spring = m_togglingHistory ? historySpring() : contentSpring();
    // The chat area goes first. When it enters, enter finds its effect above the parts inside, and
    // they come in with it without entrances of their own. When it leaves, its picture is made
    // before those parts change.
    showPart(m_chatArea, m_state.hasContent(), contentSpring());
    // The header's close button lies in the chat area, so the input row offers its own just while
    // there is no content.
    m_input->setCloseButtonShown(!m_state.hasContent());
    m_input->setLoading(m_state.isLoading());
    showHistoryToggle();
    const bool expanded = m_state.isHistoryExpanded();
    showPart(m_current, !expanded, spring);
    showPart(m_history, expanded, spring);
    // Without a message the bubble keeps its last text, so that it does not go blank as it leaves.
    if (const std::optional<QString> message = m_state.currentUserMessage())
        m_bubble->setMessage(*message);
    showPart(m_bubble, m_state.currentUserMessage().has_value(), contentSpring());
    showResponse();
}

void CommandBarView::showHistoryToggle()
{
    const qsizetype exchanges = m_state.chatHistory().size();
    m_historyToggle->showHistory(m_state.isHistoryExpanded(), exchanges);
    // Two is the least that gives a list with something in it, since rebuildHistory leaves out the
    // last exchange.
    showPart(m_historyToggle, exchanges >= 2, contentSpring());
}

// Builds the whole list anew each time. The scroll area takes ownership in setWidget and deletes
// the list it held before, so no pointer to an old entry may be kept.
void CommandBarView::rebuildHistory()
{
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    const QList<ChatExchange> exchanges = m_state.chatHistory();
    // Stops before the last exchange: three exchanges give entries 0 and 1, while one or none
    // gives an empty list.
    for (qsizetype index = 0; index + 1 < exchanges.size(); ++index)
        layout->addWidget(historyEntry(exchanges.at(index), list));
    layout->addStretch(1);
    // The layout must already be on the list here, as QScrollArea requires for a widget it is to
    // size and show.
    m_history->setWidget(list);
    // Has to follow setWidget, which turns the background fill on.
    list->setAutoFillBackground(false);
}

// Picks at most one content for the column. Loading without text shows the dots and the status,
// loading with text shows the stream, and a response after loading shows its blocks; with neither
// loading nor response the column leaves.
void CommandBarView::showResponse()
{
    const bool loading = m_state.isLoading();
    const std::optional<ChatResponse> response = m_state.currentResponse();
    const bool streaming = loading && !m_state.streamingText().isEmpty();
    if (streaming)
        m_streamingText->setPlainText(m_state.streamingText());
    m_status->setText(m_state.toolStatus().value_or(QStringLiteral("Thinking...")));
    m_streaming->setVisible(streaming);
    m_thinking->setVisible(loading && !streaming);
    // Empty while loading, so the previous answer goes as soon as a new request starts, even if
    // its response is still in the state.
    const std::optional<QUuid> answerId = !loading && response ? std::optional(response->id) : std::nullopt;
    // The id alone decides whether the blocks stay, which spares rebuilding them on each refresh.
    if (m_answer && (!answerId || *answerId != m_answerId)) {
        // Deletion waits for the event loop, so the old blocks are hidden now; otherwise the
        // layout would place them together with the new ones.
        m_answer->hide();
        m_answer->deleteLater();
        m_answer = nullptr;
    }
    if (answerId && !m_answer) {
        m_answer = new AnswerBlocks(*response, m_responseColumn);
        m_answerId = *answerId;
        m_responseColumn->layout()->addWidget(m_answer);
    }
    // Comes last, so that an entering column already has its content in place.
    showPart(m_responseColumn, loading || response, contentSpring());
}
