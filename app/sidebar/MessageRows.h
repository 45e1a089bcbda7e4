#pragma once

#include "Models/AgentMessage.h"

#include <QWidget>

#include <optional>

class MarkdownTextView;
class QLabel;
class QToolButton;

/// The row of a user or assistant message: its text in a bubble (an assistant's as light markdown, anything
/// else as plain text), and below it one chip per attached file. A streaming text, when given, stands in place
/// of the message's content.
class StreamingMessageRow : public QWidget
{
    Q_OBJECT

public:
    StreamingMessageRow(const AgentMessage &message, const std::optional<QString> &streamingContent,
                        bool isStreaming, QWidget *parent = nullptr);

    const AgentMessage &message() const { return m_message; }
    std::optional<QString> streamingContent() const { return m_streamingContent; }
    bool isStreaming() const { return m_isStreaming; }
    /// The text the bubble shows.
    QString shownText() const;
    void setStreaming(const std::optional<QString> &streamingContent, bool isStreaming);

private:
    void showText();

    AgentMessage m_message;
    std::optional<QString> m_streamingContent;
    bool m_isStreaming;
    MarkdownTextView *m_markdown = nullptr;
    QLabel *m_plain = nullptr;
};

/// The row of a tool's result: the tool's title as a disclosure that shows the result text, collapsed at first.
class ToolCallRow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)

public:
    explicit ToolCallRow(const AgentMessage &message, QWidget *parent = nullptr);

    const AgentMessage &message() const { return m_message; }
    QString title() const;
    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void isExpandedChanged();

private:
    AgentMessage m_message;
    bool m_isExpanded = false;
    QToolButton *m_disclosure;
    QLabel *m_result;
};
