#pragma once

#include "CommandUI/ChatResponse.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <optional>

class QTimer;
class QToolButton;

/// Three dots that swell and brighten one after another while an answer is awaited.
class TypingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {26, 6}; }

    /// How far a dot is towards full size and strength (0 small and faint, 1 full), seconds after it was shown:
    /// 0.5 s up and 0.5 s down with an ease in and out, each dot 0.15 s behind the one before.
    static double dotProgress(int index, double elapsedSeconds);
    /// How long the dots have been waving: since the indicator was first shown.
    double phaseSeconds() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QTimer *m_timer;
    QElapsedTimer m_shown;
};

/// A selectable text with 3 points of extra space between its lines.
class SpacedText : public QLabel
{
    Q_OBJECT
public:
    SpacedText(const QString &text, QWidget *parent);
    QString plainText() const { return m_plainText; }
    void setPlainText(const QString &text);

private:
    QString m_plainText;
};

/// One response in its thinking, streaming or final state; an entry of the history list.
class ChatResponseView : public QWidget
{
    Q_OBJECT
public:
    enum class State { thinking, streaming, finalResponse, nothing };

    ChatResponseView(const std::optional<ChatResponse> &response, bool isLoading, const QString &streamingText,
                     QWidget *parent = nullptr);

    /// The state the inputs choose, loading first.
    static State stateFor(const std::optional<ChatResponse> &response, bool isLoading, const QString &streamingText);
};

/// The current exchange's answer: the confirmation card, the text and the error row, each when present.
class AnswerBlocks : public QWidget
{
    Q_OBJECT
public:
    explicit AnswerBlocks(const ChatResponse &response, QWidget *parent = nullptr);
};

/// The header's history toggle: the clock symbol and the number of exchanges while the history is collapsed, a
/// chevron while it is open, on a faint capsule.
class HistoryToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HistoryToggle(QWidget *parent = nullptr);

    void showHistory(bool expanded, qsizetype exchanges);
    /// The symbol shown now: "chevron.down" or "clock.arrow.circlepath".
    QString symbol() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_expanded = false;
};

/// The user's message on a rounded grey bubble, at the trailing edge.
class UserBubble : public QWidget
{
    Q_OBJECT
public:
    explicit UserBubble(const QString &message, QWidget *parent = nullptr);
    void setMessage(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

/// The input field: one to five lines; Return sends, Shift+Return breaks the line.
class ChatInputField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit ChatInputField(QWidget *parent = nullptr);
    QSize sizeHint() const override;

Q_SIGNALS:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitLines();
};

/// The input row: the field, a send button and, while the chat area is hidden, a close button.
class ChatInputView : public QWidget
{
    Q_OBJECT
public:
    explicit ChatInputView(QWidget *parent = nullptr);

    ChatInputField *field() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *closeButton() const { return m_close; }
    /// The symbol the send button shows now: "ellipsis" while loading, else "arrow.up.circle.fill".
    QString sendSymbol() const;
    void setLoading(bool loading);
    void setCloseButtonShown(bool shown);

Q_SIGNALS:
    /// The trimmed text is not empty and no request is loading.
    void sendRequested(const QString &trimmedText);
    void closeRequested();

private:
    void trySend();
    void showSendState();

    ChatInputField *m_field;
    QToolButton *m_send;
    QToolButton *m_close;
    QTimer *m_pulse;
    QElapsedTimer m_pulseClock;
    bool m_loading = false;
};
