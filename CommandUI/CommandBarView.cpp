#include "CommandUI/CommandBarView.h"

#include "CommandUI/ChatViews.h"
#include "CommandUI/CommandBarNotifications.h"
#include "CommandUI/CommandBarState.h"
#include "CommandUI/CommandDesign.h"
#include "CommandUI/KorvexCommandFacade.h"
#include "CommandUI/PanelLayout.h"
#include "CommandUI/SymbolIcons.h"
#include "Components/EntranceEffect.h"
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

/// Brings a part of the view in, unless the part it lies in is itself coming in: Qt draws one effect inside
/// another badly, and the outer entrance carries the part with it.
void enter(QWidget *widget, const Entrance &entrance, const KorvexAnimation &animation)
{
    for (const QWidget *above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (above->graphicsEffect())
            return;
    }
    EntranceEffect::play(widget, entrance, animation);
}


void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once: it is deleted only on a later turn, and must not show until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QColor withTertiaryTint(const QPalette &palette)
{
    QColor tint = commandTertiaryLabel(palette);
    tint.setAlphaF(tint.alphaF() * 0.1f);
    return tint;
}

QWidget *leadingRow(QWidget *content, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1);
    layout->addSpacing(40);
    return row;
}

QWidget *trailingBubble(const QString &message, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(new UserBubble(message, row));
    return row;
}
} // namespace

CommandBarView::CommandBarView(CommandBarState &state, KorvexCommandFacade &facade, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_facade(facade)
    , m_chatArea(new QWidget(this))
    , m_historyToggle(new QToolButton(m_chatArea))
    , m_history(new QScrollArea(m_chatArea))
    , m_current(new QWidget(m_chatArea))
    , m_bubble(new UserBubble(QString(), m_current))
    , m_responseColumn(new QWidget(m_current))
    , m_responseLayout(new QVBoxLayout(m_responseColumn))
    , m_input(new ChatInputView(this))
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 8);
    m_historyToggle->setObjectName(QStringLiteral("historyToggle"));
    m_historyToggle->setAutoRaise(true);
    m_historyToggle->setFont(commandFont(11, QFont::Medium));
    header->addWidget(m_historyToggle);
    header->addStretch(1);
    auto *close = new QToolButton(m_chatArea);
    close->setObjectName(QStringLiteral("headerCloseButton"));
    close->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark"), 10, commandTertiaryLabel(palette()),
                                             devicePixelRatioF())));
    close->setIconSize(QSize(10, 10));
    close->setFixedSize(commandLength20, commandLength20);
    close->setAccessibleName(QStringLiteral("Close"));
    // A faint circle behind the cross, 20 by 20.
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: %1; }")
                             .arg(withTertiaryTint(palette()).name(QColor::HexArgb)));
    header->addWidget(close);

    m_history->setObjectName(QStringLiteral("history"));
    m_history->setWidgetResizable(true);
    m_history->setMaximumHeight(200);
    m_history->setFrameShape(QFrame::NoFrame);

    auto *currentLayout = new QVBoxLayout(m_current);
    currentLayout->setContentsMargins(16, 0, 16, 12);
    currentLayout->setSpacing(12);
    auto *bubbleRow = new QHBoxLayout;
    bubbleRow->addStretch(1);
    bubbleRow->addWidget(m_bubble);
    currentLayout->addLayout(bubbleRow);
    m_responseLayout->setContentsMargins(0, 0, 0, 0);
    m_responseLayout->setSpacing(8);
    currentLayout->addWidget(leadingRow(m_responseColumn, m_current));

    m_chatArea->setObjectName(QStringLiteral("chatArea"));
    auto *chat = new QVBoxLayout(m_chatArea);
    chat->setContentsMargins(0, 0, 0, 0);
    chat->setSpacing(0);
    chat->addLayout(header);
    chat->addWidget(m_history);
    chat->addWidget(m_current);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_chatArea, 1);
    root->addWidget(m_input);

    const auto hide = [this] { m_facade.hide(); };
    connect(close, &QToolButton::clicked, this, hide);
    connect(m_input, &ChatInputView::closeRequested, this, hide);
    connect(m_input, &ChatInputView::sendRequested, this, &CommandBarView::send);
    connect(m_historyToggle, &QToolButton::clicked, this, [this] {
        m_state.setHistoryExpanded(!m_state.isHistoryExpanded());
        if (m_state.isHistoryExpanded())
            enter(m_history, Entrance::fromTop(), historySpring());
        else
            enter(m_current, Entrance::fade(), historySpring());
    });
    connect(&m_state, &CommandBarState::isLoadingChanged, this,
            [this] { enter(m_responseColumn, Entrance::growing(0.95), contentSpring()); });
    connect(&m_state, &CommandBarState::currentUserMessageChanged, this, [this] {
        if (m_state.currentUserMessage())
            enter(m_bubble, Entrance::fromTrailingEdge(0.9), contentSpring());
    });
    for (auto signal : {&CommandBarState::streamingTextChanged, &CommandBarState::isLoadingChanged,
                        &CommandBarState::toolStatusChanged, &CommandBarState::currentResponseChanged,
                        &CommandBarState::currentUserMessageChanged, &CommandBarState::chatHistoryChanged,
                        &CommandBarState::isHistoryExpandedChanged}) {
        connect(&m_state, signal, this, &CommandBarView::refresh);
    }
    for (auto signal : {&CommandBarState::streamingTextChanged, &CommandBarState::isLoadingChanged,
                        &CommandBarState::currentResponseChanged, &CommandBarState::isHistoryExpandedChanged}) {
        connect(&m_state, signal, this, &CommandBarView::requestHeight);
    }
    m_facade.center().observe(CommandBarNotifications::focusInput, this, [this](const Notification &) { startConversation(); });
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
    const quint64 requestId = m_state.startQuery(text);
    m_input->field()->clear();
    m_state.setHistoryExpanded(false);
    m_facade.processNaturalLanguage(text, requestId);
    requestHeight();
}

void CommandBarView::requestHeight()
{
    m_facade.center().post(CommandBarNotifications::requestHeight, nullptr,
                  {{QStringLiteral("height"), PanelLayout::requestedHeight(m_state)}});
}

void CommandBarView::refresh()
{
    const bool hasContent = m_state.hasContent();
    if (hasContent && m_chatArea->isHidden()) {
        m_chatArea->setVisible(true);
        enter(m_chatArea, Entrance::fromTop(), contentSpring());
    }
    m_chatArea->setVisible(hasContent);
    m_input->setCloseButtonShown(!hasContent);
    m_input->setLoading(m_state.isLoading());
    const qsizetype exchanges = m_state.chatHistory().size();
    if (exchanges >= 2 && m_historyToggle->isHidden()) {
        m_historyToggle->setVisible(true);
        enter(m_historyToggle, Entrance::growing(0.00001), contentSpring());
    }
    m_historyToggle->setVisible(exchanges >= 2);
    const bool expanded = m_state.isHistoryExpanded();
    m_historyToggle->setToolButtonStyle(expanded ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    m_historyToggle->setIcon(QIcon(SymbolIcons::pixmap(
        expanded ? QStringLiteral("chevron.down") : QStringLiteral("clock.arrow.circlepath"), 11,
        commandTertiaryLabel(palette()), devicePixelRatioF())));
    m_historyToggle->setText(expanded ? QString() : QString::number(exchanges));
    m_history->setVisible(m_state.isHistoryExpanded());
    m_current->setVisible(!m_state.isHistoryExpanded());
    m_bubble->setVisible(m_state.currentUserMessage().has_value());
    m_bubble->setMessage(m_state.currentUserMessage().value_or(QString()));
    if (m_state.isHistoryExpanded())
        rebuildHistory();
    rebuildResponse();
}

void CommandBarView::rebuildHistory()
{
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    const QList<ChatExchange> exchanges = m_state.chatHistory();
    for (qsizetype index = 0; index + 1 < exchanges.size(); ++index) {
        layout->addWidget(trailingBubble(exchanges.at(index).userMessage, list));
        layout->addWidget(
            leadingRow(new ChatResponseView(exchanges.at(index).response, false, QString(), list), list));
    }
    layout->addStretch(1);
    m_history->setWidget(list);
}

void CommandBarView::rebuildResponse()
{
    clear(m_responseLayout);
    const bool loading = m_state.isLoading();
    m_responseColumn->setVisible(loading || m_state.currentResponse());
    if (loading && !m_state.streamingText().isEmpty()) {
        auto *text = new SpacedText(m_state.streamingText(), m_responseColumn);
        text->setObjectName(QStringLiteral("streamingText"));
        text->setFont(commandFont(14));
        m_responseLayout->addWidget(text);
        m_responseLayout->addSpacing(2);
        m_responseLayout->addWidget(new TypingIndicator(m_responseColumn));
    } else if (loading) {
        auto *row = new QWidget(m_responseColumn);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(commandLength8);
        layout->addWidget(new TypingIndicator(row));
        auto *status = new QLabel(m_state.toolStatus().value_or(QStringLiteral("Thinking...")), row);
        status->setObjectName(QStringLiteral("toolStatus"));
        status->setFont(commandFont(13));
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, commandTertiaryLabel(palette));
        status->setPalette(palette);
        layout->addWidget(status, 1);
        m_responseLayout->addWidget(row);
    } else if (const std::optional<ChatResponse> response = m_state.currentResponse()) {
        m_responseLayout->addWidget(new AnswerBlocks(*response, m_responseColumn));
    }
}
