#pragma once

#include "CommandUI/ChatResponse.h"

#include <QList>
#include <QObject>

#include <optional>

/// The chat state of the command bar panel: the request in flight, its streamed text and status line, the
/// latest answer and the finished exchanges. The panel's view starts requests here; the controller writes
/// their progress, naming the request: updates of any request but the latest started are dropped, so that an
/// older run's answer never lands on a newer question. Main thread only.
class CommandBarState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY streamingTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> toolStatus READ toolStatus NOTIFY toolStatusChanged)
    Q_PROPERTY(std::optional<ChatResponse> currentResponse READ currentResponse NOTIFY currentResponseChanged)
    Q_PROPERTY(std::optional<QString> currentUserMessage READ currentUserMessage NOTIFY currentUserMessageChanged)
    Q_PROPERTY(QList<ChatExchange> chatHistory READ chatHistory NOTIFY chatHistoryChanged)
    Q_PROPERTY(bool isHistoryExpanded READ isHistoryExpanded WRITE setHistoryExpanded NOTIFY isHistoryExpandedChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    using QObject::QObject;

    /// The panel's one chat state, made on first use.
    static CommandBarState &shared();

    QString streamingText() const { return m_streamingText; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> toolStatus() const { return m_toolStatus; }
    std::optional<ChatResponse> currentResponse() const { return m_currentResponse; }
    std::optional<QString> currentUserMessage() const { return m_currentUserMessage; }
    QList<ChatExchange> chatHistory() const { return m_chatHistory; }
    bool isHistoryExpanded() const { return m_isHistoryExpanded; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    /// A response shown or a request running.
    bool hasResponse() const { return m_currentResponse.has_value() || m_isLoading; }
    /// A response, a running request or earlier exchanges.
    bool hasContent() const { return hasResponse() || !m_chatHistory.isEmpty(); }
    /// The id startQuery handed out last (0 before the first).
    quint64 latestRequestId() const { return m_latestRequestId; }

    void setHistoryExpanded(bool expanded);
    /// Every field back to its initial value, the history included. Requests already running stay
    /// superseded only by the next startQuery.
    void reset();
    /// reset, and every request already running is superseded: the session that asked has ended, so its answers
    /// reach nobody.
    void forgetSession();
    /// A new request with the user's message; returns its id, which the controller's updates carry.
    quint64 startQuery(const QString &userMessage);

    void setLoading(quint64 requestId, bool loading);
    void updateStreamingText(quint64 requestId, const QString &text);
    void updateToolStatus(quint64 requestId, const std::optional<QString> &status);
    /// Ends the request: the exchange joins the history when a user message is pending, the response becomes
    /// current and the request fields are cleared.
    void completeQuery(quint64 requestId, const ChatResponse &response);
    /// completeQuery with a fresh response whose error is the message.
    void failQuery(quint64 requestId, const QString &message);

Q_SIGNALS:
    void streamingTextChanged();
    void isLoadingChanged();
    void toolStatusChanged();
    void currentResponseChanged();
    void currentUserMessageChanged();
    void chatHistoryChanged();
    void isHistoryExpandedChanged();
    void errorMessageChanged();

private:
    bool isLatest(quint64 requestId) const { return requestId == m_latestRequestId; }
    void setStreamingText(const QString &text);
    void setIsLoading(bool loading);
    void setToolStatus(const std::optional<QString> &status);
    void setCurrentResponse(const std::optional<ChatResponse> &response);
    void setCurrentUserMessage(const std::optional<QString> &message);
    void setErrorMessage(const std::optional<QString> &message);

    QString m_streamingText;
    bool m_isLoading = false;
    std::optional<QString> m_toolStatus;
    std::optional<ChatResponse> m_currentResponse;
    std::optional<QString> m_currentUserMessage;
    QList<ChatExchange> m_chatHistory;
    bool m_isHistoryExpanded = false;
    std::optional<QString> m_errorMessage;
    quint64 m_latestRequestId = 0;
};
