/*
 * Lays out the agent sidebar and keeps it in step with the agent service: header, conversation
 * with the working indicator and the strip of edit cards, checkpoints, composer. Data flows one
 * way, as the agent's signals call slots that read its current state again and update the widgets.
 * User actions go back as calls on the agent, whose next signal then refreshes the view. Cards are
 * reused across updates by diff id, while checkpoint rows are rebuilt each time. The composer's
 * state lives in a separate object that this view owns.
 */
#include "app/sidebar/AgentSidebarView.h"

#include "Components/KorvexTokens.h"
#include "app/agent/AgentService.h"
#include "app/sidebar/AgentComposer.h"
#include "app/sidebar/CheckpointRow.h"
#include "app/sidebar/ComposerView.h"
#include "app/sidebar/ConversationView.h"
#include "app/sidebar/RichDiffCard.h"
#include "app/sidebar/SidebarStyle.h"
#include "app/sidebar/SidebarTexts.h"
#include "app/sidebar/ThinkingIndicator.h"
#include "app/state/AppState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace SidebarStyle;

namespace {
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(css(korvexTint(korvexIsDark(line->palette()), 0.12, 0.1))));
    return line;
}
} // namespace

AgentSidebarView::AgentSidebarView(AppState &appState, QWidget *parent, std::chrono::milliseconds cardActionDelay)
    : QWidget(parent)
    , m_appState(appState)
    , m_agent(appState.agent())
    , m_cardActionDelay(cardActionDelay)
    , m_composer(new AgentComposer(this))
{
    // The agent must exist here, as the constructor and the slots use it unchecked. The callbacks
    // given to buttons, cards and rows test it first, because they may run after it is gone.
    Q_ASSERT(m_agent);
    setObjectName(QStringLiteral("agentSidebar"));
    QVBoxLayout *layout = column(0, this);
    layout->addWidget(makeHeader());

    // The indicator row and the card strip are handed to the conversation view when it is
    // constructed, so both are built before it.
    m_indicatorHolder = new QWidget;
    QHBoxLayout *indicatorRow = row(0, m_indicatorHolder);
    indicatorRow->setContentsMargins(8, 0, 8, 0);
    m_indicator = new ThinkingIndicator(m_agent->workingState());
    indicatorRow->addWidget(m_indicator);
    indicatorRow->addStretch();
    auto *cards = new QWidget;
    m_cardRow = row(8, cards);
    m_cardRow->setAlignment(Qt::AlignVCenter);
    m_cardRow->setContentsMargins(4, 8, 4, 8);
    m_cardRow->addStretch();
    m_cardStrip = new QScrollArea;
    m_cardStrip->setObjectName(QStringLiteral("cardStrip"));
    m_cardStrip->setWidget(cards);
    // The inner widget follows the strip's size. Both scroll bars stay hidden, so the height has
    // to be fitted to the cards by fitCardStrip or they would be cut off.
    m_cardStrip->setWidgetResizable(true);
    m_cardStrip->setFrameShape(QFrame::NoFrame);
    m_cardStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardStrip->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns background filling on for the widget it receives.
    cards->setAutoFillBackground(false);
    m_conversation = new ConversationView({m_indicatorHolder, m_cardStrip});
    layout->addWidget(m_conversation, 1);
    layout->addWidget(makeCheckpointsSection());
    m_composerView = new ComposerView(*m_composer, appState);
    layout->addWidget(m_composerView);

    connect(m_agent, &AgentService::messagesChanged, this, &AgentSidebarView::showMessages);
    // Text and flag are announced separately but shown together, so both signals lead to one slot
    // that reads both.
    connect(m_agent, &AgentService::streamingContentChanged, this, &AgentSidebarView::showStreaming);
    connect(m_agent, &AgentService::isStreamingChanged, this, &AgentSidebarView::showStreaming);
    connect(m_agent, &AgentService::workingStateChanged, this, &AgentSidebarView::showWorkingState);
    connect(m_agent, &AgentService::pendingDiffsChanged, this, &AgentSidebarView::syncCards);
    connect(m_agent, &AgentService::diffRefused, this, &AgentSidebarView::showRefusal);
    connect(m_agent, &AgentService::checkpointsChanged, this, &AgentSidebarView::syncCheckpoints);
    // The list depends on the focused document as well as on the checkpoints, so a change of
    // either rebuilds it.
    connect(m_agent, &AgentService::activeDocumentIdChanged, this, &AgentSidebarView::syncCheckpoints);
    // Signals report only later changes; these calls bring in what the agent holds already and set
    // the first visibility of the indicator, the strip and the checkpoints.
    showMessages();
    showStreaming();
    showWorkingState();
    syncCards();
    syncCheckpoints();
}

AgentSidebarView::~AgentSidebarView() = default;

QWidget *AgentSidebarView::makeHeader()
{
    auto *header = new QWidget;
    QHBoxLayout *layout = row(6, header);
    layout->setContentsMargins(16, 12, 16, 12);
    QLabel *title = plainLabel(tr("Agent"), korvexFont(KorvexTextStyle::title2, QFont::Bold));
    layout->addWidget(title);
    layout->addStretch();
    m_clear = new QToolButton;
    m_clear->setObjectName(QStringLiteral("clearConversation"));
    m_clear->setText(tr("Clear"));
    m_clear->setToolTip(tr("Clear conversation"));
    m_clear->setAccessibleName(tr("Clear conversation"));
    m_clear->setAutoRaise(true);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_agent)
            m_agent->clearConversation();
    });
    layout->addWidget(m_clear);
    return header;
}

QWidget *AgentSidebarView::makeCheckpointsSection()
{
    m_checkpointsSection = new QWidget;
    m_checkpointsSection->setObjectName(QStringLiteral("checkpoints"));
    QVBoxLayout *layout = column(0, m_checkpointsSection);
    layout->addWidget(divider());
    auto *group = new QWidget;
    QVBoxLayout *groupLayout = column(0, group);
    groupLayout->setContentsMargins(12, 8, 12, 8);
    auto *label = new QWidget;
    QHBoxLayout *labelRow = row(6, label);
    m_checkpointsToggle = new QToolButton;
    m_checkpointsToggle->setObjectName(QStringLiteral("checkpointsToggle"));
    m_checkpointsToggle->setAutoRaise(true);
    m_checkpointsToggle->setArrowType(Qt::RightArrow);
    m_checkpointsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_checkpointsToggle->setText(QStringLiteral("\u27F2  ") + tr("Checkpoints"));
    m_checkpointsToggle->setFont(korvexFont(KorvexTextStyle::subheadline, QFont::Medium));
    connect(m_checkpointsToggle, &QToolButton::clicked, this, [this] { setShowCheckpoints(!m_showCheckpoints); });
    labelRow->addWidget(m_checkpointsToggle);
    m_checkpointCount = plainLabel(QString(), korvexFont(KorvexTextStyle::caption2));
    m_checkpointCount->setObjectName(QStringLiteral("checkpointCount"));
    m_checkpointCount->setStyleSheet(QStringLiteral("#checkpointCount { color: white; background: %1; "
                                                    "border-radius: 7px; padding: 2px 6px; }")
                                         .arg(css(secondary(*this))));
    labelRow->addWidget(m_checkpointCount);
    labelRow->addStretch();
    groupLayout->addWidget(label);
    m_checkpointList = new QWidget;
    m_checkpointRows = column(6, m_checkpointList);
    m_checkpointRows->setContentsMargins(0, 8, 0, 8);
    // The hidden list and the right arrow above have to agree with the initial value of
    // m_showCheckpoints, because setShowCheckpoints returns early when the value does not change.
    m_checkpointList->setVisible(false);
    groupLayout->addWidget(m_checkpointList);
    layout->addWidget(group);
    return m_checkpointsSection;
}

void AgentSidebarView::setShowCheckpoints(bool show)
{
    if (show == m_showCheckpoints)
        return;
    m_showCheckpoints = show;
    // The arrow and the list are updated before the signal, so a listener finds the widgets in
    // their new state.
    m_checkpointsToggle->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
    m_checkpointList->setVisible(show);
    Q_EMIT showCheckpointsChanged();
}

// Picks the focused document's checkpoints, newest first: ones created at 9:00, 11:00 and 10:00
// come out as 11:00, 10:00, 9:00. Without a focused document the result is empty, which hides the
// section.
QList<DocumentCheckpoint> AgentSidebarView::activeCheckpoints(const QList<DocumentCheckpoint> &checkpoints,
                                                              const std::optional<QUuid> &activeDocumentId)
{
    QList<DocumentCheckpoint> active;
    if (!activeDocumentId)
        return active;
    for (const DocumentCheckpoint &checkpoint : checkpoints)
        if (checkpoint.documentId == *activeDocumentId)
            active.append(checkpoint);
    // Stable, so checkpoints with the same time keep the order in which the agent lists them.
    std::stable_sort(active.begin(), active.end(), [](const DocumentCheckpoint &a, const DocumentCheckpoint &b) {
        return a.createdAt > b.createdAt;
    });
    return active;
}

QList<QWidget *> AgentSidebarView::messageRows() const
{
    return m_conversation->rows();
}

void AgentSidebarView::showMessages()
{
    m_conversation->setMessages(m_agent->messages());
}

void AgentSidebarView::showStreaming()
{
    m_conversation->setStreaming(m_agent->streamingContent(), m_agent->isStreaming());
}

void AgentSidebarView::showWorkingState()
{
    const AgentWorkingState state = m_agent->workingState();
    m_indicator->setState(state);
    // The holder is hidden rather than the indicator alone, so its margins take no room while the
    // agent is idle.
    m_indicatorHolder->setVisible(state.kind != AgentWorkingState::Kind::idle);
}

// Reads the layout rather than the hash, which has no order, so the cards come in the order shown.
// The closing stretch has no widget and drops out at the cast.
QList<RichDiffCard *> AgentSidebarView::cards() const
{
    QList<RichDiffCard *> shown;
    for (int i = 0; i < m_cardRow->count(); ++i)
        if (auto *card = qobject_cast<RichDiffCard *>(m_cardRow->itemAt(i)->widget()))
            shown.append(card);
    return shown;
}

// Matches the cards to the pending diffs by id. With cards A and B and pending diffs B and C, B
// keeps its widget and thus its expanded or refused state, A is deleted and C is created. The row
// is then refilled in the agent's order.
void AgentSidebarView::syncCards()
{
    const QList<DocumentDiff> &pending = m_agent->pendingDiffs();
    QHash<QUuid, RichDiffCard *> kept;
    // Taking the surviving cards out of m_cards leaves exactly those whose diff is no longer
    // pending, which the next loop deletes. An id without a card yields null and is handled
    // further down.
    for (const DocumentDiff &diff : pending)
        if (RichDiffCard *card = m_cards.take(diff.id))
            kept.insert(diff.id, card);
    for (RichDiffCard *gone : std::as_const(m_cards))
        delete gone;
    m_cards = kept;
    // Deletes only the layout items, among them the old stretch; the kept card widgets live on and
    // are added again below.
    while (m_cardRow->count() > 0)
        delete m_cardRow->takeAt(0);
    for (const DocumentDiff &diff : pending) {
        RichDiffCard *card = m_cards.value(diff.id);
        if (!card) {
            // The callbacks may run long after this loop, so they hold a guarded pointer to the
            // agent and their own copy of the diff or its id, not the loop's reference.
            const QPointer<AgentService> agent = m_agent;
            card = new RichDiffCard(
                diff,
                [agent, diff] {
                    if (agent)
                        agent->acceptDiff(diff);
                },
                [agent, id = diff.id] {
                    if (agent)
                        agent->rejectPendingDiff(id);
                },
                nullptr, m_cardActionDelay);
            m_cards.insert(diff.id, card);
            // The strip is as tall as its tallest card, expanded or not.
            connect(card, &RichDiffCard::isExpandedChanged, this, &AgentSidebarView::fitCardStrip);
            // A refused edit's text may have come back since: Apply is offered again only when it would succeed.
            connect(card, &RichDiffCard::entered, this, [agent, card] {
                if (agent && !card->refusal().isEmpty())
                    card->setApplyEnabled(agent->refusalReason(card->diff()).isEmpty());
            });
        }
        // A new card has no parent until this call puts it under the strip's inner widget. Kept
        // cards are added here too, so the order follows the pending list.
        m_cardRow->addWidget(card);
    }
    // The stretch has to be last: it takes the spare width, so the cards stay together at the
    // start of the row.
    m_cardRow->addStretch();
    m_cardStrip->setVisible(!pending.isEmpty());
    fitCardStrip();
}

void AgentSidebarView::showRefusal(const QUuid &diffId, const QString &reason)
{
    // A refusal can name a diff that has no card here, and is then ignored.
    if (RichDiffCard *card = m_cards.value(diffId)) {
        // The reported reason is shown, but whether the edit would still be refused is asked again
        // now, since the document may have changed meanwhile. The added text can make the card
        // taller, hence the new fit.
        card->showRefusal(reason, m_agent->refusalReason(card->diff()).isEmpty());
        fitCardStrip();
    }
}

void AgentSidebarView::focusComposer()
{
    m_composerView->inputField()->setFocus(Qt::OtherFocusReason);
}

// A fixed height does not follow the content, so whatever changes a card's height has to end up
// here. Cards with height hints of 80 and 120 give 136: the taller one plus the row's margins of 8
// above and below.
void AgentSidebarView::fitCardStrip()
{
    m_cardStrip->widget()->adjustSize();
    m_cardStrip->setFixedHeight(m_cardStrip->widget()->sizeHint().height());
}

// Rows being replaced have already left the layout, so those still waiting for deletion are not
// returned.
QList<CheckpointRow *> AgentSidebarView::checkpointRows() const
{
    QList<CheckpointRow *> rows;
    for (int i = 0; i < m_checkpointRows->count(); ++i)
        if (auto *row = qobject_cast<CheckpointRow *>(m_checkpointRows->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

void AgentSidebarView::syncCheckpoints()
{
    const QList<DocumentCheckpoint> active = activeCheckpoints(m_agent->checkpoints(), m_agent->activeDocumentId());
    // A row may be the one whose Restore is being handled: it goes once that is done.
    while (QLayoutItem *item = m_checkpointRows->takeAt(0)) {
        // Deletion waits for the event loop, and until then the row is still a child of the list;
        // hiding it keeps it from showing among the new rows.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    const QPointer<AgentService> agent = m_agent;
    for (const DocumentCheckpoint &checkpoint : active) {
        auto *row = new CheckpointRow(checkpoint);
        // The checkpoint is captured by value because the local list ends with this function,
        // while the row can ask for a restore much later.
        connect(row, &CheckpointRow::restoreRequested, this, [agent, checkpoint] {
            if (agent)
                agent->restoreCheckpoint(checkpoint);
        });
        m_checkpointRows->addWidget(row);
    }
    m_checkpointCount->setText(SidebarTexts::countText(active.size()));
    // Hides the divider and the header too. The expanded flag is left alone, so an open list is
    // open again when checkpoints return.
    m_checkpointsSection->setVisible(!active.isEmpty());
}
