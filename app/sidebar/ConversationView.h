#pragma once

#include "Models/AgentMessage.h"

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QUuid>

class KorvexTransition;
class QVBoxLayout;

/// The scrolling conversation of the agent sidebar: one row per message with text, in order, then the widgets
/// that follow the rows (the working indicator, the card strip). Rows are kept while their messages stay, so a
/// new message adds one row; the newest message is scrolled into view when the conversation grows or the
/// streamed text changes. Only the last assistant message's row shows the streamed text.
class ConversationView : public QScrollArea
{
    Q_OBJECT

public:
    /// Rows stand in pages of this many, so that a new row lays out its page and the list of pages, not every
    /// row of a long conversation.
    static constexpr int rowsPerPage = 32;

    /// A view whose rows stand above the trailing widgets, which it takes.
    explicit ConversationView(const QList<QWidget *> &trailing, QWidget *parent = nullptr);

    /// Shows the conversation: rows for the messages with text, kept for the messages already shown.
    void setMessages(const QList<AgentMessage> &messages);
    /// The agent's streamed text and whether it streams.
    void setStreaming(const QString &content, bool isStreaming);

    /// The rows, in conversation order.
    QList<QWidget *> rows() const;
    /// The row of the message with the id; null when it has none.
    QWidget *rowOf(const QUuid &messageId) const { return m_rows.value(messageId); }

    /// The messages with text, in order: those whose content is only white space take no row.
    static QList<AgentMessage> visibleMessages(const QList<AgentMessage> &messages);

private:
    QWidget *makeRow(const AgentMessage &message);
    void appendRow(QWidget *row);
    void removeLastRow();
    void showStreaming();
    /// Gives the content the height its rows want at the viewport's width now, as the scroll area would once its
    /// posted layout request comes, so that the newest row's place is known before the scroll starts.
    void fitContent();
    void scrollToNewest();

    QVBoxLayout *m_content;
    /// The pages of rows, in order; every page but the last is full.
    QList<QWidget *> m_pages;
    QList<AgentMessage> m_messages;
    QString m_streamingContent;
    bool m_isStreaming = false;
    /// The rows by message id, and the ids in the order they stand.
    QHash<QUuid, QWidget *> m_rows;
    QList<QUuid> m_rowOrder;
    /// The message whose row shows the streamed text.
    QUuid m_streamingRow;
    /// Whether the conversation was shown once: the rows it started with come in without moving.
    bool m_populated = false;
    KorvexTransition *m_scrollMotion;
};
