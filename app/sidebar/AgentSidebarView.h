#pragma once

#include "Models/AgentMessage.h"
#include "Models/DocumentCheckpoint.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <chrono>

class AgentComposer;
class AgentService;
class AppState;
class CheckpointRow;
class ComposerView;
class ConversationView;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RichDiffCard;
class ThinkingIndicator;

/// The panel beside the editor in which the user converses with the writing agent: a header with the clear
/// button, the conversation (one row per message with text, the working indicator while the agent works, and
/// a card per pending edit), the checkpoints of the focused document, and the composer. Everything but the
/// composer's state and the checkpoints' expansion belongs to the agent and survives the panel.
class AgentSidebarView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showCheckpoints READ showCheckpoints WRITE setShowCheckpoints NOTIFY showCheckpointsChanged)

public:
    AgentSidebarView(AppState &appState, QWidget *parent = nullptr,
                     std::chrono::milliseconds cardActionDelay = std::chrono::milliseconds(150));
    ~AgentSidebarView() override;

    AgentComposer &composer() const { return *m_composer; }
    ComposerView *composerView() const { return m_composerView; }
    QToolButton *clearButton() const { return m_clear; }
    ConversationView *conversation() const { return m_conversation; }
    /// The message rows, in conversation order.
    QList<QWidget *> messageRows() const;
    ThinkingIndicator *indicator() const { return m_indicator; }
    /// The cards of the pending edits, in list order.
    QList<RichDiffCard *> cards() const;
    /// The checkpoints section; hidden while the focused document has none.
    QWidget *checkpointsSection() const { return m_checkpointsSection; }
    QLabel *checkpointCount() const { return m_checkpointCount; }
    QList<CheckpointRow *> checkpointRows() const;
    bool showCheckpoints() const { return m_showCheckpoints; }
    void setShowCheckpoints(bool show);
    /// Puts the keyboard focus in the composer's input, as opening the sidebar does.
    void focusComposer();

    /// The focused document's checkpoints, newest first (equal times keep their stored order).
    static QList<DocumentCheckpoint> activeCheckpoints(const QList<DocumentCheckpoint> &checkpoints,
                                                       const std::optional<QUuid> &activeDocumentId);

Q_SIGNALS:
    void showCheckpointsChanged();

private:
    QWidget *makeHeader();
    QWidget *makeCheckpointsSection();
    void showMessages();
    void showStreaming();
    void showWorkingState();
    void syncCards();
    void showRefusal(const QUuid &diffId, const QString &reason);
    void fitCardStrip();
    void syncCheckpoints();

    AppState &m_appState;
    QPointer<AgentService> m_agent;
    std::chrono::milliseconds m_cardActionDelay;
    AgentComposer *m_composer;
    QToolButton *m_clear = nullptr;
    ConversationView *m_conversation = nullptr;
    QWidget *m_indicatorHolder = nullptr;
    ThinkingIndicator *m_indicator = nullptr;
    QScrollArea *m_cardStrip = nullptr;
    QHBoxLayout *m_cardRow = nullptr;
    QHash<QUuid, RichDiffCard *> m_cards;
    QWidget *m_checkpointsSection = nullptr;
    QToolButton *m_checkpointsToggle = nullptr;
    QLabel *m_checkpointCount = nullptr;
    QWidget *m_checkpointList = nullptr;
    QVBoxLayout *m_checkpointRows = nullptr;
    bool m_showCheckpoints = false;
    ComposerView *m_composerView = nullptr;
};
