/*
 * Runs subagent conversations and files their outcomes. spawn and requestMoreDepth both go through
 * run, which registers the id, hands over to the type's own routine and stores what comes back.
 * The routines fetch their prompt through systemPrompt, which shares one cache among the types.
 * The service or a collaborator may vanish during any wait, so a guarded pointer to the service is
 * taken beforehand and checked before members are used again. configure has to come before the
 * first run, or the run ends as not configured.
 */
#include "app/agent/SubagentService.h"

#include "app/agent/AgentHost.h"
#include "app/agent/AgentService.h"
#include "app/agent/ContextShell.h"
#include "app/backend/ConvexModels.h"
#include "app/llm/GroqService.h"
#include "platform/Clock.h"
#include "platform/Error.h"

namespace {
// Also the result when a collaborator disappears in the middle of a run, not just when it was
// never set.
const QString notConfigured = QStringLiteral("Error: Service not configured");
// Serves both an explorer reply without text and a run that has used up its requests.
const QString explorerGaveUp = QStringLiteral("Max iterations reached without conclusion");

QJsonObject message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QString withContext(QString text, const std::optional<QString> &context)
{
    if (context)
        text += QStringLiteral("\n\nContext:\n") + *context;
    return text;
}

// The timestamp is taken here, so it marks when the outcome was made, not when the run began.
SubagentResult result(const QUuid &id, SubagentType type, const QString &task, const QString &text, bool success,
                      const QStringList &toolsUsed = {})
{
    return {id, type, task, text, success, Clock::current().now(), toolsUsed};
}

/// The failure of a model request as a run's result text.
QString requestFailure()
{
    // current_exception holds the error only while it is being handled, so this must be called
    // from inside a catch block.
    return QStringLiteral("Error: ") + errorDescription(std::current_exception());
}
} // namespace

// subagentTypeFromRawValue searches this list, so a new type has to be added here or its raw value
// will not be recognised.
QList<SubagentType> allSubagentTypes()
{
    return {SubagentType::contextExplorer, SubagentType::writingAgent, SubagentType::quickSummarizer};
}

QString rawValue(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("context_explorer");
    case SubagentType::writingAgent:
        return QStringLiteral("writing_agent");
    case SubagentType::quickSummarizer:
        return QStringLiteral("quick_summarizer");
    }
    // The switch names all three types; only a value outside the enumeration gets here.
    return {};
}

// Compares against rawValue itself instead of a second table, so both directions always agree.
// Case counts: "Context_Explorer" gives none.
std::optional<SubagentType> subagentTypeFromRawValue(const QString &text)
{
    for (SubagentType type : allSubagentTypes()) {
        if (rawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

QString displayName(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("Context Explorer");
    case SubagentType::writingAgent:
        return QStringLiteral("Writing Agent");
    case SubagentType::quickSummarizer:
        return QStringLiteral("Quick Summarizer");
    }
    return {};
}

QString model(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("openai/gpt-oss-20b");
    case SubagentType::writingAgent:
        return QStringLiteral("moonshotai/kimi-k2-instruct-0905");
    case SubagentType::quickSummarizer:
        return QStringLiteral("llama-3.1-8b-instant");
    }
    return {};
}

QString builtInPrompt(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral(
            "You are the Context Explorer - a fast agent that navigates the user's context filesystem.\n"
            "Navigate using shell commands: cd, ls, cat, pwd, grep, find.\n"
            "Return findings as JSON with: found, path, content, confidence, summary.");
    case SubagentType::writingAgent:
        return QStringLiteral("You are the Writing Agent - an expert document writer and editor.\n"
                              "Create, edit, and refine documents. Match user's writing style.\n"
                              "Use apply_edit for targeted changes, replace_entire_document for rewrites.");
    case SubagentType::quickSummarizer:
        return QStringLiteral("You are the Quick Summarizer - a fast agent for instant responses.\n"
                              "Provide concise summaries in 1-3 sentences. Use bullet points for lists.");
    }
    return {};
}

SubagentService::SubagentService(QObject *parent) : QObject(parent)
{
}

void SubagentService::configure(GroqService *groq, ConvexService *convex, AgentHost *host)
{
    m_groq = groq;
    m_convex = convex;
    m_host = host;
    // The host is held as a plain pointer that cannot notice its destruction; liveHost hands it
    // out only while this guarded object exists.
    m_hostObject = host ? host->object() : nullptr;
}

void SubagentService::setContextShell(ContextShell *shell)
{
    m_contextShell = shell;
}

void SubagentService::setSidebarAgent(AgentService *agent)
{
    m_sidebarAgent = agent;
}

AgentHost *SubagentService::liveHost() const
{
    return m_hostObject ? m_host : nullptr;
}

QCoro::Task<QString> SubagentService::systemPrompt(SubagentType type)
{
    const QString name = rawValue(type);
    // With 300 seconds of lifetime, a prompt fetched at 0 is still served at 400 if another type's
    // fetch at 250 renewed the shared time.
    const QDateTime now = Clock::current().now();
    // One fetch time serves every type: a fetch for one type renews the others' entries too.
    if (m_promptCacheTime && m_promptCacheTime->msecsTo(now) < std::chrono::milliseconds(m_promptCacheDuration).count()
        && m_cachedPrompts.contains(name))
        co_return m_cachedPrompts.value(name);
    // The built-in prompt is not put into the cache, so a later call asks the backend as soon as
    // there is one.
    if (!m_convex)
        co_return builtInPrompt(type);
    const QPointer<SubagentService> self(this);
    std::optional<SystemPromptResponse> fetched;
    try {
        fetched = co_await ConvexModels::getActivePrompt(*m_convex, name);
    } catch (...) {
        // The built-in prompt serves; nothing is cached.
    }
    // Neither builtInPrompt nor the type parameter needs the object, so this answer works even
    // after the service has gone.
    if (!self || !fetched)
        co_return builtInPrompt(type);
    m_cachedPrompts.insert(name, fetched->prompt);
    // The clock is read again because the fetch took time; the lifetime counts from the prompt's
    // arrival.
    m_promptCacheTime = Clock::current().now();
    co_return fetched->prompt;
}

QCoro::Task<SubagentResult> SubagentService::spawn(SubagentType type, QString task, std::optional<QString> context)
{
    co_return co_await run(QUuid::createUuid(), type, task, context);
}

QCoro::Task<std::optional<SubagentResult>> SubagentService::requestMoreDepth(QUuid subagentId, QString instruction)
{
    const auto earlier = m_results.constFind(subagentId);
    if (earlier == m_results.constEnd())
        co_return std::nullopt;
    // Everything needed is copied out of the stored result before the wait, since other runs may
    // change m_results meanwhile and invalidate the iterator. The continuation gets an id of its
    // own and leaves the earlier result in place; continuing it again gives a task starting
    // "Continue: Continue: ".
    const SubagentType type = earlier->type;
    const QString task = QStringLiteral("Continue: ") + earlier->task;
    const QString context = QStringLiteral("Previous result: ") + earlier->result
                            + QStringLiteral("\n\nAdditional instruction: ") + instruction;
    co_return co_await run(QUuid::createUuid(), type, task, context);
}

QCoro::Task<SubagentResult> SubagentService::run(QUuid id, SubagentType type, QString task,
                                                 std::optional<QString> context)
{
    const QPointer<SubagentService> self(this);
    // Registered before the first wait, so that cancelRunning can find the run.
    m_runningAgents.insert(id);
    SubagentResult outcome = result(id, type, task, notConfigured, false);
    switch (type) {
    case SubagentType::contextExplorer:
        outcome = co_await runContextExplorer(id, task, context);
        break;
    case SubagentType::writingAgent:
        outcome = co_await runWritingAgent(id, task, context);
        break;
    case SubagentType::quickSummarizer:
        outcome = co_await runQuickSummarizer(id, task, context);
        break;
    }
    if (self) {
        // remove tells whether the run was cancelled and clears the mark in the same step. A
        // cancelled outcome still goes back to the waiting caller but is not stored.
        if (!m_cancelledAgents.remove(id))
            m_results.insert(id, outcome);
        m_runningAgents.remove(id);
    }
    co_return outcome;
}

void SubagentService::cancelRunning()
{
    // Marks only the runs in progress now; later ones have new ids and are not affected.
    m_cancelledAgents.unite(m_runningAgents);
}

void SubagentService::forgetResults()
{
    // Without the cancellation, a run still in progress would store its result after the clearing.
    cancelRunning();
    m_results.clear();
}

// Static, and given the guarded pointer, so that it can be asked after the service has been
// destroyed.
bool SubagentService::stopped(const QPointer<SubagentService> &self, const QUuid &id)
{
    return !self || self->m_cancelledAgents.contains(id);
}

bool SubagentService::isShellCommand(const QString &line)
{
    // Only the space separates words: a tab after the command word makes no command.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    // An empty or all-space line has no first word, so the line itself is compared and matches
    // nothing. "  LS -la" counts as a command, since only this copy is lower-cased.
    const QString command = (words.isEmpty() ? line : words.first()).toLower();
    static const QStringList commands = {QStringLiteral("cd"),  QStringLiteral("ls"),   QStringLiteral("cat"),
                                         QStringLiteral("pwd"), QStringLiteral("grep"), QStringLiteral("find")};
    return commands.contains(command);
}

QCoro::Task<SubagentResult> SubagentService::runContextExplorer(QUuid id, QString task, std::optional<QString> context)
{
    const SubagentType type = SubagentType::contextExplorer;
    if (!m_groq || !m_contextShell)
        co_return result(id, type, task, notConfigured, false);
    const QPointer<SubagentService> self(this);
    const QString prompt = co_await systemPrompt(type);
    QJsonArray messages{message(QStringLiteral("system"), prompt),
                        message(QStringLiteral("user"), withContext(QStringLiteral("Task: ") + task, context))};
    // Becomes the result's toolsUsed, on failures too, so a caller sees how far the run got.
    QStringList commands;
    // If even the tenth reply is a command, it is still carried out, but no request is left to
    // read its output and the run ends as given up.
    for (int request = 1; request <= maxExplorerRequests; ++request) {
        // Checked on each round because the prompt, the request and the command before it were all
        // waits.
        if (!self || !m_groq || !m_contextShell)
            co_return result(id, type, task, notConfigured, false, commands);
        QJsonObject reply;
        try {
            reply = co_await m_groq->chat(messages, std::nullopt, model(type));
        } catch (...) {
            co_return result(id, type, task, requestFailure(), false, commands);
        }
        const QJsonValue content = reply.value(QStringLiteral("content"));
        if (!content.isString() || content.toString().isEmpty())
            co_return result(id, type, task, explorerGaveUp, false, commands);
        const QString text = content.toString();
        // Trimming the whole reply first lets a command follow leading blank lines: "\nls
        // /notes\ncat a" runs just "ls /notes". split returns at least one part, so first() has an
        // element.
        const QString firstLine = text.trimmed().split(u'\n').first();
        // A reply that does not open with a command is the final answer and is returned whole,
        // untrimmed.
        if (!isShellCommand(firstLine))
            co_return result(id, type, task, text, true, commands);
        commands.append(firstLine);
        if (!self || !m_contextShell)
            co_return result(id, type, task, notConfigured, false, commands);
        const QString output = co_await m_contextShell->run(firstLine);
        // The full reply joins the conversation, including lines that were not run, followed by
        // the output as a user message; the next request sends both.
        messages.append(message(QStringLiteral("assistant"), text));
        messages.append(message(QStringLiteral("user"), QStringLiteral("Command output:\n") + output));
    }
    co_return result(id, type, task, explorerGaveUp, false, commands);
}

QCoro::Task<SubagentResult> SubagentService::runQuickSummarizer(QUuid id, QString task, std::optional<QString> context)
{
    const SubagentType type = SubagentType::quickSummarizer;
    if (!m_groq)
        co_return result(id, type, task, notConfigured, false);
    const QPointer<SubagentService> self(this);
    const QString prompt = co_await systemPrompt(type);
    // Fetching the prompt was a wait, so the service and the model connection are checked again
    // before the request.
    if (!self || !m_groq)
        co_return result(id, type, task, notConfigured, false);
    const QJsonArray messages{message(QStringLiteral("system"), prompt),
                              message(QStringLiteral("user"), withContext(task, context))};
    try {
        const QJsonObject reply = co_await m_groq->chat(messages, std::nullopt, model(type));
        // No member is used after this wait, so the service needs no further check here or in the
        // handler.
        co_return result(id, type, task, reply.value(QStringLiteral("content")).toString(), true);
    } catch (...) {
        co_return result(id, type, task, requestFailure(), false);
    }
}
