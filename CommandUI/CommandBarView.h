#pragma once

#include <QWidget>

class ChatInputView;
class CommandBarState;
class KorvexCommandFacade;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class UserBubble;

/// The panel's content: the chat area over the input row, rebuilt from the chat state on each change; asks
/// the panel for the height it needs.
class CommandBarView : public QWidget
{
    Q_OBJECT
public:
    CommandBarView(CommandBarState &state, KorvexCommandFacade &facade, QWidget *parent = nullptr);

    ChatInputView *input() const { return m_input; }
    /// A fresh conversation with the input focused, as on each showing of the panel.
    void startConversation();
    /// Posts the height the current state needs.
    void requestHeight();

private:
    void send(const QString &text);
    void refresh();
    void rebuildHistory();
    void rebuildResponse();

    CommandBarState &m_state;
    KorvexCommandFacade &m_facade;
    QWidget *m_chatArea;
    QToolButton *m_historyToggle;
    QScrollArea *m_history;
    QWidget *m_current;
    UserBubble *m_bubble;
    QWidget *m_responseColumn;
    QVBoxLayout *m_responseLayout;
    ChatInputView *m_input;
};
