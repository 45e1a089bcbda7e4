#pragma once

#include "CommandUI/ChatResponse.h"

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

/// Three dots that pulse one after another while an answer is awaited.
class TypingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 12}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_phase = 0;
};

/// One answer: the confirmation card, the text and the error row, each when present.
class ChatResponseView : public QWidget
{
    Q_OBJECT
public:
    explicit ChatResponseView(const ChatResponse &response, QWidget *parent = nullptr);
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
    void setLoading(bool loading);
    void setCloseButtonShown(bool shown);

Q_SIGNALS:
    /// The trimmed text is not empty and no request is loading.
    void sendRequested(const QString &trimmedText);
    void closeRequested();

private:
    void trySend();

    ChatInputField *m_field;
    QToolButton *m_send;
    QToolButton *m_close;
    bool m_loading = false;
};
