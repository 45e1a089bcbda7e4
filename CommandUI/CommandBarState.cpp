/*
 * Holds the chat state and lets only the newest request write its progress into it. startQuery
 * raises a counter and returns it as the request's id; later progress, completion and failure
 * calls carry that id back and are dropped once the counter has moved on. Completion turns the
 * pending user message and the response into a history entry, then clears the request fields.
 */
#include "CommandUI/CommandBarState.h"

#include "CommandUI/ObservedField.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

CommandBarState &CommandBarState::shared()
{
    // Never deleted, so it stays valid while static objects are destroyed at exit.
    static CommandBarState *const instance = new CommandBarState;
    return *instance;
}

void CommandBarState::setStreamingText(const QString &text)
{
    assignObserved(this, m_streamingText, text, &CommandBarState::streamingTextChanged);
}

void CommandBarState::setIsLoading(bool loading)
{
    assignObserved(this, m_isLoading, loading, &CommandBarState::isLoadingChanged);
}

void CommandBarState::setToolStatus(const std::optional<QString> &status)
{
    assignObserved(this, m_toolStatus, status, &CommandBarState::toolStatusChanged);
}

void CommandBarState::setCurrentResponse(const std::optional<ChatResponse> &response)
{
    assignObserved(this, m_currentResponse, response, &CommandBarState::currentResponseChanged);
}

void CommandBarState::setCurrentUserMessage(const std::optional<QString> &message)
{
    assignObserved(this, m_currentUserMessage, message, &CommandBarState::currentUserMessageChanged);
}

void CommandBarState::setErrorMessage(const std::optional<QString> &message)
{
    assignObserved(this, m_errorMessage, message, &CommandBarState::errorMessageChanged);
}

void CommandBarState::setHistoryExpanded(bool expanded)
{
    assignObserved(this, m_isHistoryExpanded, expanded, &CommandBarState::isHistoryExpandedChanged);
}

void CommandBarState::reset()
{
    setStreamingText(QString());
    setIsLoading(false);
    setToolStatus(std::nullopt);
    setCurrentResponse(std::nullopt);
    setCurrentUserMessage(std::nullopt);
    m_chatHistory.clear();
    Q_EMIT chatHistoryChanged();
    setHistoryExpanded(false);
    setErrorMessage(std::nullopt);
}

void CommandBarState::forgetSession()
{
    // Raised before the fields are cleared: with request 3 running the counter becomes 4, so a
    // late completeQuery for 3 fails isLatest and cannot refill the state.
    ++m_latestRequestId;
    reset();
}

// The previous answer and the history stay in place while the new request runs.
quint64 CommandBarState::startQuery(const QString &userMessage)
{
    ++m_latestRequestId;
    setCurrentUserMessage(userMessage);
    setStreamingText(QString());
    setIsLoading(true);
    setToolStatus(std::nullopt);
    setErrorMessage(std::nullopt);
    return m_latestRequestId;
}

void CommandBarState::setLoading(quint64 requestId, bool loading)
{
    if (isLatest(requestId))
        setIsLoading(loading);
}

void CommandBarState::updateStreamingText(quint64 requestId, const QString &text)
{
    if (isLatest(requestId))
        setStreamingText(text);
}

void CommandBarState::updateToolStatus(quint64 requestId, const std::optional<QString> &status)
{
    if (isLatest(requestId))
        setToolStatus(status);
}

void CommandBarState::completeQuery(quint64 requestId, const ChatResponse &response)
{
    if (!isLatest(requestId))
        return;
    // After a reset, or on a second completion with the same id, no message is pending: the
    // response still becomes current, but no exchange is recorded.
    if (m_currentUserMessage) {
        const QDateTime now = Clock::current().now();
        m_chatHistory.append(ChatExchange{Uuid::random(), *m_currentUserMessage, response, now});
        Q_EMIT chatHistoryChanged();
    }
    setCurrentResponse(response);
    setIsLoading(false);
    setCurrentUserMessage(std::nullopt);
    setStreamingText(QString());
    setToolStatus(std::nullopt);
}

void CommandBarState::failQuery(quint64 requestId, const QString &message)
{
    // Taking the normal completion path puts a failed exchange in the history too; the message
    // travels inside the response, and m_errorMessage stays as it was.
    completeQuery(requestId, ChatResponse{Uuid::random(), QString(), std::nullopt, message, Clock::current().now()});
}
