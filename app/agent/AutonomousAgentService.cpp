/*
 * Runs a transcript through the model without the user's steps in between: it builds a system and
 * a user message, then lets the model call tools until it answers without a call or the step limit
 * is reached. processTranscript leads the run, systemText and loadSystemPrompt prepare the
 * instructions, and converse holds the exchange. One run at a time is allowed, and its state is
 * published through change signals. The service or its host may vanish during a wait, so members
 * are used again only after a check.
 */
#include "app/agent/AutonomousAgentService.h"

#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/agent/AgentHost.h"
#include "app/agent/AgentService.h"
#include "app/agent/ModelToolCalls.h"
#include "app/agent/TranscriptAgentTools.h"
#include "app/agent/TranscriptPrompt.h"
#include "app/backend/ConvexModels.h"
#include "app/llm/GroqService.h"
#include "platform/Clock.h"
#include "platform/DateText.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

namespace {
const QString processingTask = QStringLiteral("Processing transcript");

QString noPreferences()
{
    return QStringLiteral("USER PREFERENCES FOR TRANSCRIPT PROCESSING:\n- None set: process as you see fit.");
}

QJsonObject message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}
} // namespace

// The default preferences stand until others are set, so the prompt has text in that place from
// the start.
AutonomousAgentService::AutonomousAgentService(AgentHost &host, QObject *parent)
    : QObject(parent)
    , m_host(&host)
    , m_hostObject(host.object())
    , m_preferences(noPreferences)
{
}

void AutonomousAgentService::setSidebarAgent(AgentService *agent)
{
    m_sidebarAgent = agent;
}

// The raw pointer cannot tell that its host is gone, so it is handed out only while m_hostObject
// still tests true. Callers must expect null and ask again after a wait.
AgentHost *AutonomousAgentService::liveHost() const
{
    return m_hostObject ? m_host : nullptr;
}

QCoro::Task<QString> AutonomousAgentService::loadSystemPrompt()
{
    const QDateTime now = Clock::current().now();
    // The cache serves while its age is below the limit; at exactly the limit the prompt is
    // fetched again. Only a successful fetch sets the time, so the built-in prompt is never
    // cached.
    if (m_cachedSystemPrompt && m_lastPromptFetch
        && m_lastPromptFetch->msecsTo(now) < std::chrono::milliseconds(m_promptCacheDuration).count())
        co_return QString(*m_cachedSystemPrompt); // a copy: co_return moves from a member
    AgentHost *host = liveHost();
    if (!host)
        co_return TranscriptPrompt::builtInPrompt();
    const QPointer<AutonomousAgentService> self(this);
    std::optional<SystemPromptResponse> fetched;
    try {
        fetched = co_await ConvexModels::getActivePrompt(host->convexService(), promptName);
    } catch (...) {
        // The built-in prompt serves; the next run asks again.
    }
    // Checked before the members are written, because the service may have been destroyed during
    // the fetch.
    if (!self || !fetched)
        co_return TranscriptPrompt::builtInPrompt();
    m_cachedSystemPrompt = fetched->prompt;
    m_cachedPromptVersion = fetched->version;
    m_lastPromptFetch = Clock::current().now();
    co_return fetched->prompt;
}

QCoro::Task<QString> AutonomousAgentService::systemText(QString title, QUuid id, QString folderPath,
                                                        QSet<TranscriptProcessingOption> options)
{
    const QPointer<AutonomousAgentService> self(this);
    TranscriptPrompt::Context context{{}, title, id, folderPath, {}, {}, options, {}};
    // The library as it is when the run starts; the prompt is fetched afterwards.
    if (AgentHost *host = liveHost()) {
        for (const Document *document : host->documents().mid(0, TranscriptPrompt::listedDocumentLimit))
            context.documents.append({document->title(), document->id()});
        for (const Folder *folder : host->folders())
            context.folders.append({folder->name(), folder->id()});
    }
    // An unset function falls back to the same text as the constructor's default. It is read
    // before the wait, while the service surely exists.
    context.preferences = m_preferences ? m_preferences() : noPreferences();
    context.prompt = co_await loadSystemPrompt();
    co_return TranscriptPrompt::systemText(context);
}

QCoro::Task<void> AutonomousAgentService::processTranscript(Document *document, TranscriptData transcript,
                                                            QSet<TranscriptProcessingOption> options)
{
    AgentHost *host = liveHost();
    if (m_isWorking || !host || !document)
        co_return;
    // Set before the first wait, so that a second call arriving during the run finds the flag and
    // returns at once.
    setWorking(true);
    setCurrentTask(processingTask);
    setProgress(QStringLiteral("Analyzing content..."));
    const QPointer<AutonomousAgentService> self(this);

    auto tools = std::make_shared<TranscriptAgentTools>(*host, m_webSearchTimeout);
    // The tools can outlive the service while a call is in progress, so the hook holds a guarded
    // pointer and does nothing once the service is gone.
    tools->beforeFirstChange = [self](Document &changed, const QString &body) {
        if (self)
            self->keepCheckpoint(changed, body);
    };
    const QString userText =
        TranscriptPrompt::userText(transcript.text, transcript.duration, DateText::standard(transcript.recordedAt));
    // The document is read for the last time here, before the coroutine waits; nothing later
    // relies on the pointer.
    const QString system = co_await systemText(document->title(), document->id(), document->folderPath(), options);
    if (!self)
        co_return;
    const QJsonArray messages{message(QStringLiteral("system"), system), message(QStringLiteral("user"), userText)};
    const bool ended = co_await converse(messages, tools);
    if (!self)
        co_return;
    // Posted when converse returns true, which includes a run stopped by the step limit, but not
    // after a failed request or a lost host.
    if (ended)
        NotificationCenter::defaultCenter().post(QStringLiteral("DocumentDidUpdateExternally"));
    setWorking(false);
    setCurrentTask({});
    setProgress({});
}

// Messages and tools are held by value, so the growing conversation and the shared tools last
// through each wait.
QCoro::Task<bool> AutonomousAgentService::converse(QJsonArray messages, std::shared_ptr<TranscriptAgentTools> tools)
{
    const QPointer<AutonomousAgentService> self(this);
    const QJsonArray toolTable = TranscriptAgentTools::buildToolDefinitions();
    for (int step = 1; step <= maxSteps; ++step) {
        setProgress(QStringLiteral("Processing... (step %1)").arg(step));
        AgentHost *host = liveHost();
        if (!host)
            co_return false;
        QJsonObject reply;
        try {
            reply = co_await host->groq().chat(messages, toolTable);
        } catch (...) {
            if (self)
                setProgress(QStringLiteral("Error: ") + errorDescription(std::current_exception()));
            co_return false;
        }
        if (!self)
            co_return false;
        const ModelReply read = ModelReply::read(reply);
        // The model's own message must come before the results of its calls, as each result
        // answers a call in it.
        messages.append(read.message);
        if (!read.hasToolCalls()) {
            setProgress(QStringLiteral("Complete!"));
            co_return true;
        }
        for (const ModelToolCall &call : read.calls) {
            const std::optional<QJsonObject> arguments = call.argumentObject();
            // A call that cannot run is still answered: the next request must answer every call of the reply.
            if (!call.isWellFormed() || !arguments) {
                messages.append(toolResultMessage(call, invalidToolCallResult));
                continue;
            }
            setProgress(QStringLiteral("Executing: ") + call.name);
            const QString result = co_await tools->executeTool(call.name, *arguments);
            if (!self)
                co_return false;
            messages.append(toolResultMessage(call, result));
        }
    }
    // Reached when the step limit ends the run with the model still calling tools. It counts as
    // ended, since those tools may have changed documents.
    co_return true;
}

// Runs before the first change with the body as it was, so the sidebar agent has a state to go
// back to. Without a sidebar agent no checkpoint is made.
void AutonomousAgentService::keepCheckpoint(const Document &document, const QString &body)
{
    if (m_sidebarAgent)
        m_sidebarAgent->createCheckpoint(document.id(), body, document.title(), checkpointPreview);
}

// Like the two setters below, it stores the value before the signal, so listeners read the new
// one, and stays silent when nothing changes.
void AutonomousAgentService::setWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void AutonomousAgentService::setCurrentTask(const QString &task)
{
    if (m_currentTask == task)
        return;
    m_currentTask = task;
    Q_EMIT currentTaskChanged();
}

void AutonomousAgentService::setProgress(const QString &progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}
