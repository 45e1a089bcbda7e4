/*
 * Runs the sidebar agent's conversation: a user message starts one run, which sends the chat to
 * the language model, executes the tools it asks for, feeds the results back and repeats until a
 * reply has no tool calls. Messages are kept in m_messages, from which each run rebuilds the
 * history, while a local chat array grows during the run. Everything after a co_await must first
 * check ended(), because the service, its host or the run may be gone by then. Clearing the
 * conversation cancels the run and empties the pending edits and checkpoints.
 */
#include "app/agent/AgentService.h"

#include "Models/Document.h"
#include "app/agent/AgentHost.h"
#include "app/agent/AgentPrompt.h"
#include "app/agent/AgentSystemText.h"
#include "app/agent/AgentToolTable.h"
#include "app/agent/SubagentService.h"
#include "app/backend/ConvexModels.h"
#include "app/llm/GroqService.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QSet>

/// One user message's run; clearing the conversation marks it cancelled, and it then adds nothing more.
struct AgentService::Run
{
    // The coroutine and the service share this object, so the flag can still be read after the
    // service has let go of it.
    bool cancelled = false;
};

namespace {
const QString shortenedMarker = QStringLiteral("\n...[shortened]");

AgentMessage message(AgentRole role, const QString &content, std::optional<QString> toolName = std::nullopt,
                     std::optional<QString> toolCallId = std::nullopt,
                     std::optional<QList<QVariantMap>> toolCalls = std::nullopt)
{
    return AgentMessage(QUuid::createUuid(), role, content, std::nullopt, std::move(toolName), std::move(toolCallId),
                        std::move(toolCalls), Clock::current().now());
}

// Attachments are written into the text only when it is sent; the stored message keeps them apart.
// A file "a.txt" holding "hi" adds the heading, then "File: a.txt", "Content:" and "hi" on lines
// of their own.
QString userContent(const AgentMessage &message)
{
    QString content = message.content;
    if (message.attachments && !message.attachments->isEmpty()) {
        content += QStringLiteral("\n\nATTACHED FILES:");
        for (const AgentAttachment &attachment : *message.attachments)
            content += QStringLiteral("\nFile: ") + attachment.name + QStringLiteral("\nContent:\n") + attachment.content;
    }
    return content;
}

// The cut falls between graphemes, so no visible character is split. The marker comes on top of
// the length, so a shortened text can be longer than the limit; a text that fits is returned
// unchanged.
QString shortened(const QString &text, qsizetype length)
{
    const qsizetype cut = Graphemes::advance(text, 0, length);
    return cut < text.size() ? text.first(cut) + shortenedMarker : text;
}

/// The id of a tool call; empty when it has none that is text.
QString callId(const QJsonObject &call)
{
    return call.value(QLatin1String("id")).toString();
}

/// A tool call the loop can run: its name and its arguments decoded to an object.
struct RunnableCall
{
    QString name;
    QJsonObject arguments;
};

// The arguments arrive as a string that itself holds JSON. An empty string fails to parse and
// "[1]" parses but is no object, so both give none, and the loop answers the call with an error.
std::optional<RunnableCall> runnable(const QJsonObject &call)
{
    const QJsonValue function = call.value(QLatin1String("function"));
    if (!function.isObject())
        return std::nullopt;
    const QJsonValue name = function.toObject().value(QLatin1String("name"));
    const QJsonValue arguments = function.toObject().value(QLatin1String("arguments"));
    if (!name.isString() || name.toString().isEmpty() || !arguments.isString())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument decoded = QJsonDocument::fromJson(arguments.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !decoded.isObject())
        return std::nullopt;
    return RunnableCall{name.toString(), decoded.object()};
}

// The id must be that of the call being answered; it is what ties the result to the call.
QJsonObject toolMessage(const QString &id, const QString &name, const QString &content)
{
    return {{QStringLiteral("role"), QStringLiteral("tool")},
            {QStringLiteral("tool_call_id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("content"), content}};
}

QJsonObject assistantMessage(const QString &content, const QJsonArray &calls)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    // The key is left out altogether when there are no calls, instead of being sent as an empty
    // array.
    if (!calls.isEmpty())
        message.insert(QStringLiteral("tool_calls"), calls);
    return message;
}

QList<QVariantMap> variantCalls(const QJsonArray &calls)
{
    QList<QVariantMap> maps;
    maps.reserve(calls.size());
    for (const QJsonValue &call : calls)
        maps.append(call.toObject().toVariantMap());
    return maps;
}
} // namespace

AgentService::AgentService(AgentHost &host, QObject *parent)
    : QObject(parent), m_host(&host), m_hostObject(host.object())
{
}

// A suspended run holds its own reference to the Run, so it sees this flag when it wakes up.
AgentService::~AgentService()
{
    if (m_run)
        m_run->cancelled = true;
}

// m_host is a plain pointer and would dangle once the host dies; the tracked object tells whether
// it may still be used. Ask again after each co_await instead of keeping the result.
AgentHost *AgentService::host() const
{
    return m_hostObject ? m_host : nullptr;
}

// Observable state.

void AgentService::setActiveDocumentId(const std::optional<QUuid> &id)
{
    if (m_activeDocumentId == id)
        return;
    m_activeDocumentId = id;
    Q_EMIT activeDocumentIdChanged();
}

void AgentService::appendMessage(AgentMessage message)
{
    m_messages.append(std::move(message));
    Q_EMIT messagesChanged();
}

void AgentService::appendNote(const QString &text)
{
    appendMessage(message(AgentRole::assistant, text));
}

void AgentService::setThinking(bool thinking)
{
    if (m_isThinking == thinking)
        return;
    m_isThinking = thinking;
    Q_EMIT isThinkingChanged();
}

void AgentService::setWorkingState(const AgentWorkingState &state)
{
    if (m_workingState == state)
        return;
    m_workingState = state;
    Q_EMIT workingStateChanged();
}

void AgentService::setStreaming(bool streaming)
{
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
}

void AgentService::setStreamingContent(const QString &content)
{
    if (m_streamingContent == content)
        return;
    m_streamingContent = content;
    Q_EMIT streamingContentChanged();
}

// Each setter signals only on a real change, so calling this on an idle service is silent.
void AgentService::resetWorkingState()
{
    setThinking(false);
    setWorkingState(AgentWorkingState::idle());
    setStreaming(false);
    setStreamingContent(QString());
}

// The conversation.

QCoro::Task<void> AgentService::sendMessage(QString text, std::optional<QList<AgentAttachment>> attachments)
{
    // One run at a time: a second one would interleave its replies with the first's tool calls.
    if (m_run)
        co_return;
    // Taken before the first co_await, since afterwards this may no longer exist and only self can
    // tell.
    const QPointer<AgentService> self(this);
    if (AgentHost *agentHost = host(); agentHost && m_activeDocumentId) {
        // A body that cannot be read is never snapshotted: restoring the snapshot would write over it.
        if (Document *document = agentHost->document(*m_activeDocumentId)) {
            if (const std::optional<QString> content = currentText(*document, *agentHost))
                createCheckpoint(document->id(), *content, document->title(), text);
        }
    }
    AgentMessage userMessage = message(AgentRole::user, text);
    userMessage.attachments = std::move(attachments);
    appendMessage(std::move(userMessage));
    setThinking(true);
    setWorkingState(AgentWorkingState::thinking());
    // Holding the run in m_run is what blocks a second sendMessage until this one ends or the
    // conversation is cleared.
    const auto run = std::make_shared<Run>();
    m_run = run;
    co_await runConversation(run);
    // The conversation may have been cleared and a new message sent meanwhile. m_run then belongs
    // to the newer run, whose state the older one must not reset.
    if (self && self->m_run == run) {
        self->m_run.reset();
        self->resetWorkingState();
    }
}

// The order matters: self is tested before it is used to reach the host. Check this after every
// co_await and before touching any member.
bool AgentService::ended(const QPointer<AgentService> &self, const std::shared_ptr<Run> &run)
{
    return !self || run->cancelled || !self->host();
}

QCoro::Task<void> AgentService::runConversation(std::shared_ptr<Run> run)
{
    const QPointer<AgentService> self(this);
    AgentHost *agentHost = host();
    if (!agentHost)
        co_return;
    // The listing and the focused document are read before the first suspension, so the system
    // message describes the documents as they were when the run started.
    const QString listing = AgentSystemText::documentListing(agentHost->documents());
    std::optional<AgentSystemText::FocusedDocument> focused;
    if (m_activeDocumentId) {
        if (const Document *document = agentHost->document(*m_activeDocumentId))
            focused = AgentSystemText::FocusedDocument{document->title(), Uuid::text(document->id()),
                                                       document->folderPath(), document->context(),
                                                       agentHost->documentText(*document)};
    }
    const QString profile = co_await agentHost->userProfileSummary();
    if (ended(self, run))
        co_return;
    const QString prompt = co_await loadSystemPrompt();
    if (ended(self, run))
        co_return;

    // The system message lives only in this local array and never enters m_messages, so it is
    // composed afresh for each run.
    QJsonArray chat{QJsonObject{
        {QStringLiteral("role"), QStringLiteral("system")},
        {QStringLiteral("content"),
         AgentSystemText::compose(prompt, AgentSystemText::focusedHeader(focused), listing, profile,
                                  AgentSystemText::focusedContent(focused))}}};
    // sendMessage has already stored the new user message, so the history ends with it and it is
    // not added separately.
    for (const QJsonValue &entry : historyMessages())
        chat.append(entry);
    const QJsonArray tools = agentToolDefinitions();

    // Each pass sends the whole chat so far. The loop ends on a reply without calls, on a failure,
    // when the run has ended, or at the cap.
    for (int request = 0; request < maxRequests; ++request) {
        QJsonObject reply;
        std::optional<QString> failure;
        // The failure is only written down here and reported further on, because a note may be
        // added only after the check that the service and the run still exist.
        try {
            reply = co_await host()->groq().chat(chat, tools, chatModel);
        } catch (...) {
            failure = errorDescription(std::current_exception());
        }
        if (ended(self, run))
            co_return;
        if (failure) {
            // The backend's own text names its command-line option, which a user of the embedded backend never sees.
            const bool noModel = failure->contains(QLatin1String("LLM_NOT_CONFIGURED"));
            appendNote(noModel ? noLanguageModelNote : QStringLiteral("Error: ") + *failure);
            co_return;
        }
        // A content that is null or missing reads as an empty string, as can happen when the model
        // only calls tools.
        const QString content = reply.value(QLatin1String("content")).toString();
        // Only calls with an id can be answered; the others are left out of the reply as stored and sent again.
        QJsonArray calls;
        for (const QJsonValue &call : reply.value(QLatin1String("tool_calls")).toArray()) {
            if (call.isObject() && !callId(call.toObject()).isEmpty())
                calls.append(call);
        }
        // No calls means this is the final answer; an empty one ends the run without adding a
        // message.
        if (calls.isEmpty()) {
            if (!content.isEmpty())
                appendMessage(message(AgentRole::assistant, content));
            co_return;
        }
        // The reply goes in ahead of its results, both in the chat and in the stored messages:
        // resultOf looks for a result only after its call.
        chat.append(assistantMessage(content, calls));
        appendMessage(message(AgentRole::assistant, content, std::nullopt, std::nullopt, variantCalls(calls)));
        // The calls run one after another, in the reply's order. One that cannot be run still gets
        // a result, the error text, so each call in the chat has an answer and the model can try
        // again.
        for (const QJsonValue &value : calls) {
            const QJsonObject call = value.toObject();
            const std::optional<RunnableCall> toRun = runnable(call);
            QString name = QStringLiteral("unknown");
            QString result = QStringLiteral("Error: Invalid tool call arguments");
            if (toRun) {
                name = toRun->name;
                setWorkingState(AgentWorkingState::executingTool(name));
                result = co_await executeTool(name, toRun->arguments);
                if (ended(self, run))
                    co_return;
            }
            // Within this run the model sees the full result; later runs get it shortened by
            // historyMessages.
            chat.append(toolMessage(callId(call), name, result));
            appendMessage(message(AgentRole::tool, result, name, callId(call)));
        }
        setWorkingState(AgentWorkingState::thinking());
    }
    // Reached only when each of the allowed requests came back with tool calls.
    appendNote(stoppedAtCapNotice);
}

// callAt and the returned value are indexes into m_messages, and sent holds the indexes already
// given to other calls.
std::optional<qsizetype> AgentService::resultOf(qsizetype callAt, const QString &callId,
                                                const QSet<qsizetype> &sent) const
{
    // A model may use the same id again in a later reply: a call's result is the first unsent one of its id after
    // it and before the next reply with calls or the next user message. Notes may stand between the results.
    for (qsizetype at = callAt + 1; at < m_messages.size(); ++at) {
        const AgentMessage &entry = m_messages.at(at);
        if (entry.role == AgentRole::user || (entry.role == AgentRole::assistant && entry.toolCalls
                                              && !entry.toolCalls->isEmpty()))
            return std::nullopt;
        if (entry.role == AgentRole::tool && entry.toolCallId == callId && !sent.contains(at))
            return at;
    }
    return std::nullopt;
}

// Rebuilds the chat from the stored messages. A call and its result are sent together or not at
// all, so a call left without a result is dropped here.
QJsonArray AgentService::historyMessages() const
{
    QJsonArray history;
    QSet<qsizetype> sent;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const AgentMessage &entry = m_messages.at(i);
        switch (entry.role) {
        case AgentRole::user:
            history.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                       {QStringLiteral("content"), userContent(entry)}});
            break;
        case AgentRole::assistant: {
            QJsonArray calls;
            QList<qsizetype> results;
            for (const QVariantMap &call : entry.toolCalls.value_or(QList<QVariantMap>())) {
                const QString id = call.value(QStringLiteral("id")).toString();
                // Two calls sharing an id in the message at 1, with results at 2 and 3, are
                // matched in turn: the first takes 2, which goes into sent, and the second then
                // finds 3.
                const std::optional<qsizetype> at = id.isEmpty() ? std::nullopt : resultOf(i, id, sent);
                if (at) {
                    calls.append(QJsonObject::fromVariantMap(call));
                    results.append(*at);
                    sent.insert(*at);
                }
            }
            // With no text and no answered call there is nothing to send; this break leaves the
            // switch, not the loop.
            if (entry.content.isEmpty() && calls.isEmpty())
                break;
            history.append(assistantMessage(entry.content, calls));
            for (qsizetype at : results) {
                const AgentMessage &result = m_messages.at(at);
                // toolCallId holds a value here, because resultOf matched it against a non-empty
                // id.
                history.append(toolMessage(*result.toolCallId, result.toolName.value_or(QStringLiteral("unknown")),
                                           shortened(result.content, earlierToolResultLength)));
            }
            break;
        }
        case AgentRole::tool:
            // Sent right after its call, or not at all when its call is not in the history.
            break;
        }
    }
    return history;
}

// Gives the backend's prompt, from the cache while it is fresh, and the built-in one when the
// backend has none or the read fails. A failure is logged and not thrown, so it does not stop the
// run.
QCoro::Task<QString> AgentService::loadSystemPrompt()
{
    const QDateTime now = Clock::current().now();
    if (m_cachedSystemPrompt && m_lastPromptFetch
        && m_lastPromptFetch->msecsTo(now) < std::chrono::milliseconds(promptCacheDuration).count())
        co_return QString(*m_cachedSystemPrompt);
    AgentHost *agentHost = host();
    if (!agentHost)
        co_return builtInAgentPrompt();
    const QPointer<AgentService> self(this);
    std::optional<SystemPromptResponse> response;
    try {
        response = co_await ConvexModels::getActivePrompt(agentHost->convexService(), promptName);
    } catch (...) {
        Log::line(QStringLiteral("[AgentService] Using the built-in prompt: ")
                  + errorDescription(std::current_exception()));
    }
    // The built-in prompt is not stored in the cache, so the next run asks the backend again.
    if (!response || !self)
        co_return builtInAgentPrompt();
    self->m_cachedSystemPrompt = response->prompt;
    self->m_cachedPromptVersion = response->version;
    // The time is taken after the reply, so the cache period counts from the prompt's arrival.
    self->m_lastPromptFetch = Clock::current().now();
    co_return QString(response->prompt);
}

void AgentService::clearConversation()
{
    // The cancelled run stops at its next ended() check. The working state is reset here because
    // sendMessage will no longer find its own run in m_run, and a new message can be sent at once.
    if (m_run) {
        m_run->cancelled = true;
        m_run.reset();
        resetWorkingState();
    }
    // The subagents a run started go on by themselves; left alone, their edits would come back as cards.
    if (AgentHost *agentHost = host(); agentHost && agentHost->subagentService())
        agentHost->subagentService()->cancelRunning();
    if (!m_messages.isEmpty()) {
        m_messages.clear();
        Q_EMIT messagesChanged();
    }
    setPendingDiffs({});
    setCheckpoints({});
    // With no edits left, this clears the inline diffs shown in the editor.
    syncPendingDiffsToEditor();
}
