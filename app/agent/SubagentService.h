#pragma once

#include "app/backend/GatewayPointer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AgentHost;
class AgentService;
class ContextShell;
class ConvexService;
class Document;
class GroqService;

/// The kinds of subagent the sidebar agent can start.
enum class SubagentType { contextExplorer, writingAgent, quickSummarizer };

/// Every type, in declaration order.
QList<SubagentType> allSubagentTypes();
/// "context_explorer", "writing_agent" or "quick_summarizer"; also the name of the type's backend prompt.
QString rawValue(SubagentType type);
/// The type whose raw value is exactly the text; none otherwise.
std::optional<SubagentType> subagentTypeFromRawValue(const QString &text);
/// "Context Explorer", "Writing Agent" or "Quick Summarizer".
QString displayName(SubagentType type);
/// The model every request of the type's runs asks.
QString model(SubagentType type);
/// The three lines the type's runs use when the backend has no prompt of that name.
QString builtInPrompt(SubagentType type);

/// The outcome of one subagent run.
struct SubagentResult
{
    QUuid id;
    SubagentType type;
    QString task;
    QString result;
    bool success = false;
    QDateTime timestamp;
    QStringList toolsUsed;
};

/// Runs short single-purpose conversations for the sidebar agent and keeps every result by its id, so that a
/// run can be continued later. The context explorer runs one shell command per reply against the context
/// filesystem (at most maxExplorerRequests requests); the writing agent proposes edits as pending edits of the
/// sidebar agent and creates documents at once (at most maxWritingRequests requests); the quick summarizer answers
/// in one request. Runs never throw: every failure ends in a result with success false. Main thread only; the
/// collaborators are held weakly.
class SubagentService : public QObject
{
    Q_OBJECT

public:
    /// Model requests of one context explorer run, at most.
    static constexpr int maxExplorerRequests = 10;
    /// Model requests of one writing agent run, at most.
    static constexpr int maxWritingRequests = 5;
    /// How long fetched prompts are used.
    static constexpr std::chrono::seconds defaultPromptCacheDuration{300};

    explicit SubagentService(QObject *parent = nullptr);

    /// Stores the collaborators, held weakly.
    void configure(GroqService *groq, ConvexService *convex, AgentHost *host);
    /// The context filesystem's shell the explorer drives; none (until the context engine exists): the explorer
    /// answers "Error: Service not configured".
    void setContextShell(ContextShell *shell);
    /// The sidebar agent, whose pending edits the writing agent's proposals join.
    void setSidebarAgent(AgentService *agent);
    /// Tests shorten the prompts' lifetime.
    void setPromptCacheDuration(std::chrono::milliseconds duration) { m_promptCacheDuration = duration; }

    /// Runs a new subagent of the type on the task and keeps its result; a failed run gives a result too.
    QCoro::Task<SubagentResult> spawn(SubagentType type, QString task, std::optional<QString> context);
    /// Runs a new subagent that continues the stored result with the id; none when no result has that id.
    QCoro::Task<std::optional<SubagentResult>> requestMoreDepth(QUuid subagentId, QString instruction);

    /// Ends every run in progress at its next wait: it proposes no edit, creates no document and keeps no result.
    /// Clearing the sidebar's conversation calls it, since every run here was started by that conversation.
    void cancelRunning();
    /// Ends the runs in progress as cancelRunning does and forgets every result: they belong to the signed-out user.
    void forgetResults();

    /// Every finished run by id.
    const QHash<QUuid, SubagentResult> &results() const { return m_results; }
    /// Ids of the runs in progress.
    const QSet<QUuid> &runningAgents() const { return m_runningAgents; }

    /// The type's system prompt: the backend's (kept for the cache duration), else the built-in one. Never fails.
    QCoro::Task<QString> systemPrompt(SubagentType type);
    /// True when the line's first space-separated word, lower-cased, is cd, ls, cat, pwd, grep or find.
    static bool isShellCommand(const QString &line);
    /// The tools the writing agent is offered, in order.
    static QJsonArray writingToolDefinitions();
    /// Carries out one call of the writing agent's tools; arguments is the call's JSON text. Never throws.
    QCoro::Task<QString> executeWritingTool(QString name, QString arguments);

private:
    QCoro::Task<SubagentResult> run(QUuid id, SubagentType type, QString task, std::optional<QString> context);
    QCoro::Task<SubagentResult> runContextExplorer(QUuid id, QString task, std::optional<QString> context);
    QCoro::Task<SubagentResult> runWritingAgent(QUuid id, QString task, std::optional<QString> context);
    QCoro::Task<SubagentResult> runQuickSummarizer(QUuid id, QString task, std::optional<QString> context);

    QString proposeEdit(const QJsonObject &arguments);
    QString proposeReplacement(const QJsonObject &arguments);
    QString createDocument(const QJsonObject &arguments);
    /// The listed document the argument names; none when absent, not a UUID or not listed.
    Document *documentNamed(const QJsonValue &value) const;
    /// Why the document's text cannot be proposed for change; empty when it can, with its text in body.
    QString refusalToEdit(const Document &document, QString &body) const;

    AgentHost *liveHost() const;
    /// Whether the run with the id was cancelled, or the service is gone.
    static bool stopped(const QPointer<SubagentService> &self, const QUuid &id);

    QPointer<GroqService> m_groq;
    GatewayPointer m_convex;
    AgentHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    QPointer<ContextShell> m_contextShell;
    QPointer<AgentService> m_sidebarAgent;
    QHash<QUuid, SubagentResult> m_results;
    QSet<QUuid> m_runningAgents;
    /// Runs in progress that were cancelled; each leaves the set when it ends.
    QSet<QUuid> m_cancelledAgents;
    QHash<QString, QString> m_cachedPrompts;
    std::optional<QDateTime> m_promptCacheTime;
    std::chrono::milliseconds m_promptCacheDuration = defaultPromptCacheDuration;
};
