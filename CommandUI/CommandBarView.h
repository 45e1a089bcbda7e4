#pragma once

#include <QUuid>
#include <QWidget>

class AnswerBlocks;
class ChatInputView;
class CommandBarState;
class HistoryToggle;
class KorvexCommandFacade;
class LayoutSpring;
class QLabel;
class QScrollArea;
class SpacedText;
class TypingIndicator;
class UserBubble;
struct KorvexAnimation;

/// The panel's content: the chat area over the input row, following the chat state: parts that stay are kept
/// and updated, parts that come and go enter and leave along their springs. Asks the panel for the height it
/// needs.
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
    void toggleHistory();
    void refresh();
    /// Shows the parts the state asks for, each coming and going along its animation.
    void showParts();
    /// Shows or hides the part: one coming in enters, one going leaves along the animation.
    void showPart(QWidget *part, bool shown, const KorvexAnimation &animation);
    void showHistoryToggle();
    void rebuildHistory();
    void showResponse();

    CommandBarState &m_state;
    KorvexCommandFacade &m_facade;
    QWidget *m_chatArea;
    HistoryToggle *m_historyToggle;
    QScrollArea *m_history;
    QWidget *m_current;
    UserBubble *m_bubble;
    QWidget *m_responseColumn;
    /// The response column beside its trailing spacer.
    QWidget *m_responseRow;
    QWidget *m_streaming;
    SpacedText *m_streamingText;
    TypingIndicator *m_streamingDots;
    QWidget *m_thinking;
    TypingIndicator *m_thinkingDots;
    QLabel *m_status;
    AnswerBlocks *m_answer = nullptr;
    QUuid m_answerId;
    ChatInputView *m_input;
    /// Moves the parts that stay to their new places as content comes and goes and a request starts or ends.
    LayoutSpring *m_layoutSpring;
    /// The content and loading flags the layout was last laid out for.
    bool m_laidOutWithContent = false;
    bool m_laidOutLoading = false;
    /// The spring of the change in hand: the history's while its toggle is pressed, else the content's.
    bool m_togglingHistory = false;
};
