// The writing agent among the subagents: its tool-calling conversation and its three tools.

#include "app/agent/SubagentService.h"

#include "Models/Document.h"
#include "Models/DocumentDiff.h"
#include "app/agent/AgentHost.h"
#include "app/agent/AgentService.h"
#include "app/agent/FunctionToolSchema.h"
#include "app/agent/ModelToolCalls.h"
#include "app/llm/GroqService.h"
#include "platform/CanonicalSearch.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Uuid.h"

#include <QJsonDocument>

namespace {
const QString invalidArguments = QStringLiteral("Error: Invalid arguments");
const QString notConfigured = QStringLiteral("Error: Service not configured");
const QString cancelled = QStringLiteral("Error: Cancelled");

// Gives the argument only when it is a JSON string. A missing key, null or a number gives none,
// while an empty string is passed on as a value, so callers can tell "not given" from "empty".
std::optional<QString> text(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

ToolParameter plain(const QString &name)
{
    return {name, QStringLiteral("string"), std::nullopt};
}

QJsonObject message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}
} // namespace

// The tool names must match the ones executeWritingTool compares, and the parameter names must
// match the keys its handlers read. The last list of each tool repeats all its parameters, since
// the handlers refuse a call that lacks one.
QJsonArray SubagentService::writingToolDefinitions()
{
    return {
        functionTool(QStringLiteral("apply_edit"),
                     QStringLiteral("Apply an edit to a document using search-and-replace"),
                     {plain(QStringLiteral("document_id")), plain(QStringLiteral("original_snippet")),
                      plain(QStringLiteral("new_snippet")), plain(QStringLiteral("explanation"))},
                     {QStringLiteral("document_id"), QStringLiteral("original_snippet"), QStringLiteral("new_snippet"),
                      QStringLiteral("explanation")}),
        functionTool(QStringLiteral("replace_entire_document"), QStringLiteral("Replace entire document content"),
                     {plain(QStringLiteral("document_id")), plain(QStringLiteral("new_content")),
                      plain(QStringLiteral("explanation"))},
                     {QStringLiteral("document_id"), QStringLiteral("new_content"), QStringLiteral("explanation")}),
        functionTool(QStringLiteral("create_document"), QStringLiteral("Create a new document"),
                     {plain(QStringLiteral("title")), plain(QStringLiteral("content"))},
                     {QStringLiteral("title"), QStringLiteral("content")}),
    };
}

// Each round sends the whole message list, appends the model's reply and then one result for each
// tool call in it. The run succeeds only when a reply calls no tool; that reply's content is the
// result's text. The texts are taken by value because the coroutine can outlive the caller's
// arguments.
QCoro::Task<SubagentResult> SubagentService::runWritingAgent(QUuid id, QString task, std::optional<QString> context)
{
    const SubagentType type = SubagentType::writingAgent;
    // Reads only the coroutine's own parameters and locals, no member, so a result can still be
    // built after the service is gone.
    auto ending = [&](const QString &text, bool success, const QStringList &tools) {
        return SubagentResult{id, type, task, text, success, Clock::current().now(), tools};
    };
    if (!m_groq)
        co_return ending(notConfigured, false, {});
    // Turns null if the service is destroyed while the coroutine is suspended. It is handed to
    // stopped() after a wait, before m_groq or another member is used again.
    const QPointer<SubagentService> self(this);
    const QString prompt = co_await systemPrompt(type);
    QString user = QStringLiteral("Task: ") + task;
    if (context)
        user += QStringLiteral("\n\nContext:\n") + *context;
    QJsonArray messages{message(QStringLiteral("system"), prompt), message(QStringLiteral("user"), user)};
    const QJsonArray tools = writingToolDefinitions();
    QStringList toolsUsed;
    // Counts requests to the model, not tool calls: one reply may carry several calls and still
    // costs one round.
    for (int request = 1; request <= maxWritingRequests; ++request) {
        // A cleared conversation wants no more of this run: no card and no document may appear after it.
        if (stopped(self, id))
            co_return ending(cancelled, false, toolsUsed);
        // The check at the start was made before a wait, so it is repeated before each request.
        if (!m_groq)
            co_return ending(notConfigured, false, toolsUsed);
        QJsonObject reply;
        try {
            reply = co_await m_groq->chat(messages, tools, model(type));
        } catch (...) {
            // A failed request ends the run with its description as the text. This path uses
            // locals only, so it needs no stopped() check first.
            co_return ending(QStringLiteral("Error: ") + errorDescription(std::current_exception()), false, toolsUsed);
        }
        if (stopped(self, id))
            co_return ending(cancelled, false, toolsUsed);
        const ModelReply read = ModelReply::read(reply);
        // The reply goes in before the tool results below, because a result must follow the
        // message that made the call.
        messages.append(read.message);
        if (!read.hasToolCalls())
            co_return ending(read.content(), true, toolsUsed);
        for (const ModelToolCall &call : read.calls) {
            // A call that names no tool is answered all the same: the next request must answer every call.
            if (!call.isWellFormed()) {
                messages.append(toolResultMessage(call, invalidToolCallResult));
                continue;
            }
            // Recorded before the tool runs, so refused and unknown tools are listed too, and two
            // apply_edit calls give two entries.
            toolsUsed.append(call.name);
            // Absent arguments become an empty object, which parses; apply_edit then answers
            // "Error: Invalid arguments" instead of a parse failure.
            const QString outcome =
                co_await executeWritingTool(call.name, call.arguments.value_or(QStringLiteral("{}")));
            if (stopped(self, id))
                co_return ending(cancelled, false, toolsUsed);
            messages.append(toolResultMessage(call, outcome));
        }
    }
    // Reached when the last allowed reply still called tools. Those tools have run and nothing
    // here undoes their effects, but the model has not seen their results, so the run does not
    // count as a success.
    co_return ending(QStringLiteral("Max iterations reached"), false, toolsUsed);
}

// Errors are returned as text, like results, so the model reads them and can try again. The live
// host is checked once here for all handlers, which use it unchecked; this holds because nothing
// between the check and their return suspends.
QCoro::Task<QString> SubagentService::executeWritingTool(QString name, QString arguments)
{
    // Broken JSON gives a null document, which is not an object, so it is refused together with
    // arrays.
    const QJsonDocument parsed = QJsonDocument::fromJson(arguments.toUtf8());
    if (!liveHost() || !parsed.isObject())
        co_return QStringLiteral("Error: Failed to parse arguments");
    const QJsonObject object = parsed.object();
    if (name == u"apply_edit")
        co_return proposeEdit(object);
    if (name == u"replace_entire_document")
        co_return proposeReplacement(object);
    if (name == u"create_document")
        co_return createDocument(object);
    co_return QStringLiteral("Error: Unknown tool ") + name;
}

// Null when the value is not a string or not a UUID; callers must check. Relies on the host check
// in executeWritingTool.
Document *SubagentService::documentNamed(const QJsonValue &value) const
{
    if (!value.isString())
        return nullptr;
    const std::optional<QUuid> id = Uuid::parse(value.toString());
    return id ? liveHost()->document(*id) : nullptr;
}

// An empty return means the edit may go on, and only then is body filled. An empty document is no
// refusal: its text arrives as an empty body.
QString SubagentService::refusalToEdit(const Document &document, QString &body) const
{
    AgentHost *host = liveHost();
    if (!host->canEdit(document))
        return QStringLiteral("Error: Document is read-only.");
    const std::optional<QString> stored = host->documentText(document);
    if (!stored)
        return QStringLiteral("Error: The document's text could not be read.");
    body = *stored;
    return {};
}

// Changes no document itself: it hands a diff to the sidebar agent. An empty new_snippet is
// accepted and proposes deleting the original.
QString SubagentService::proposeEdit(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("document_id")));
    const std::optional<QString> original = text(arguments, QStringLiteral("original_snippet"));
    const std::optional<QString> replacement = text(arguments, QStringLiteral("new_snippet"));
    const std::optional<QString> explanation = text(arguments, QStringLiteral("explanation"));
    if (!document || !original || !replacement || !explanation)
        return invalidArguments;
    QString body;
    if (const QString refusal = refusalToEdit(*document, body); !refusal.isEmpty())
        return refusal;
    // An edit changes one place: a snippet found more than once would leave the user guessing which.
    const qsizetype found =
        original->isEmpty() || *original == *replacement ? 0 : CanonicalSearch::findAll(body, *original).size();
    // Zero also stands for an empty snippet and for a replacement equal to the original, for which
    // no search is made.
    if (found == 0)
        return QStringLiteral("Error: Original snippet not found");
    // With three matches the model is told "occurs 3 times" and can send a longer snippet that
    // fits one place.
    if (found > 1)
        return QStringLiteral("Error: Original snippet occurs %1 times in document. Include more surrounding text.")
            .arg(found);
    if (!m_sidebarAgent)
        return notConfigured;
    m_sidebarAgent->proposeDiff(
        DocumentDiff(Uuid::random(), document->id(), document->title(), *original, *replacement, *explanation));
    return QStringLiteral("Edit proposed: ") + *explanation;
}

// Needs no search, since the whole stored text is the diff's original side. The final true, which
// proposeEdit does not pass, sets this diff apart from a snippet edit.
QString SubagentService::proposeReplacement(const QJsonObject &arguments)
{
    Document *document = documentNamed(arguments.value(QStringLiteral("document_id")));
    const std::optional<QString> content = text(arguments, QStringLiteral("new_content"));
    const std::optional<QString> explanation = text(arguments, QStringLiteral("explanation"));
    if (!document || !content || !explanation)
        return invalidArguments;
    QString body;
    if (const QString refusal = refusalToEdit(*document, body); !refusal.isEmpty())
        return refusal;
    if (!m_sidebarAgent)
        return notConfigured;
    m_sidebarAgent->proposeDiff(
        DocumentDiff(Uuid::random(), document->id(), document->title(), body, *content, *explanation, true));
    return QStringLiteral("Full replacement proposed: ") + *explanation;
}

// Unlike the two proposals, this takes effect at once through the host. Empty texts are accepted;
// only missing or non-string ones are refused.
QString SubagentService::createDocument(const QJsonObject &arguments)
{
    const std::optional<QString> title = text(arguments, QStringLiteral("title"));
    const std::optional<QString> content = text(arguments, QStringLiteral("content"));
    if (!title || !content)
        return QStringLiteral("Error: Missing title or content");
    Document *document = liveHost()->createDocument(*title, *content);
    if (!document)
        return QStringLiteral("Error: Failed to create document");
    // The ID lets the model name the new document in a later apply_edit call.
    return QStringLiteral("Created document '") + *title + QStringLiteral("' with ID ") + Uuid::text(document->id());
}
