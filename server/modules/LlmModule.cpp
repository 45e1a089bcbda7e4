#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/FunctionRegistry.h"
#include "server/LlmGateway.h"
#include "server/Migrations.h"
#include "server/ServerDatabase.h"
#include "server/ToolNameMap.h"
#include "server/modules/DocumentAccess.h"
#include "server/modules/Modules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

/// llm:chat, llm:inlineEdit, llm:completion, llm:classify,
/// llm:agenticDocumentSearch and llm:webSearch: the application's
/// language-model requests, answered through the configured chat-completions
/// endpoint and search endpoint (LlmGateway). Each counts against the caller's
/// daily limit of its kind and token budget; on a backend without an endpoint each fails with
/// "LLM_NOT_CONFIGURED: ...". The query llm:modelNames tells the settings which endpoint model
/// the backend sends for each of the application's model ids.

namespace {

const QString modelKey = QStringLiteral("model");
const QString messagesKey = QStringLiteral("messages");
const QString contentKey = QStringLiteral("content");
/// The model of the short requests when the caller names none.
const QString quickModel = QStringLiteral("llama-3.1-8b-instant");
/// The most results a web search answers with.
constexpr int maxSearchResults = 20;

QJsonObject message(const QString &role, const QString &content)
{
    return {{QStringLiteral("role"), role}, {contentKey, content}};
}

QJsonObject requestBody(const QString &model, const QJsonArray &messages)
{
    return {{modelKey, model}, {messagesKey, messages}};
}

/// A JSON text argument that must hold an array.
QJsonArray arrayArgument(const QJsonObject &args, const QString &name)
{
    const QJsonDocument document = QJsonDocument::fromJson(args.value(name).toString().toUtf8());
    if (!document.isArray())
        throw BackendError(QStringLiteral("\"%1\" must be a JSON array text").arg(name));
    return document.array();
}

QString textArgument(const QJsonObject &args, const QString &name)
{
    return args.value(name).toString();
}

/// The reply's text; an answer without one is a failure of the model.
QString contentOf(const OpenAI::ChatMessage &reply)
{
    if (!reply.content)
        throw BackendError(QStringLiteral("The language model answered without text."));
    return *reply.content;
}

/// The assistant message the application reads: "content" when the model wrote
/// text, "tool_calls" when it called tools (each {"id", "type", "function":
/// {"name", "arguments"}}, the arguments as the model wrote them).
QJsonObject chatResponse(const OpenAI::ChatMessage &reply, const ToolNameMap &names)
{
    QJsonObject response;
    if (reply.content)
        response.insert(contentKey, *reply.content);
    if (reply.tool_calls) {
        QJsonArray calls;
        for (const OpenAI::ToolCall &call : *reply.tool_calls)
            calls.append(QJsonObject{
                {QStringLiteral("id"), call.id},
                {QStringLiteral("type"), call.type},
                {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), names.decode(call.function.name)},
                                                         {QStringLiteral("arguments"), call.function.arguments}}}});
        response.insert(QStringLiteral("tool_calls"), calls);
    }
    return response;
}

/// The caller's request of a kind, as the gateway counts it.
LlmCaller callerOf(const CallContext &context, const QString &actionType)
{
    return {context.identity.subject, actionType};
}

QCoro::Task<QJsonValue> chat(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireConfigured(context.core);
    const QJsonArray messages = arrayArgument(args, messagesKey);
    const QJsonArray tools =
        args.contains(QLatin1String("tools")) ? arrayArgument(args, QStringLiteral("tools")) : QJsonArray();
    // Endpoints refuse names such as "folivo.read_document": they travel renamed and come back as they were.
    const ToolNameMap names = ToolNameMap::forRequest(messages, tools);
    QJsonObject body = requestBody(args.value(modelKey).toString(QStringLiteral("moonshotai/kimi-k2-instruct-0905")),
                                   names.encodeMessages(messages));
    // An empty tool list is not sent: several endpoints refuse one.
    if (!tools.isEmpty()) {
        body.insert(QStringLiteral("tools"), names.encodeTools(tools));
        body.insert(QStringLiteral("tool_choice"), QStringLiteral("auto"));
    }
    co_return chatResponse(co_await gateway.complete(body, callerOf(context, QStringLiteral("chat"))), names);
}

QCoro::Task<QJsonValue> inlineEdit(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireConfigured(context.core);
    QString system = QStringLiteral("You edit a passage of a document as the user instructs. "
                                    "Answer with the edited passage only: no "
                                    "explanation, no quotation marks, no code fences. Keep "
                                    "the passage's Markdown formatting.");
    if (const QString documentContext = textArgument(args, QStringLiteral("documentContext"));
        !documentContext.isEmpty())
        system += QStringLiteral("\n\nThe document around the passage:\n") + documentContext;
    const QJsonArray messages{
        message(QStringLiteral("system"), system),
        message(QStringLiteral("user"), QStringLiteral("Instruction: %1\n\nPassage:\n%2")
                                            .arg(textArgument(args, QStringLiteral("instruction")),
                                                 textArgument(args, QStringLiteral("text"))))};
    co_return contentOf(co_await gateway.complete(requestBody(args.value(modelKey).toString(quickModel), messages),
                                                  callerOf(context, QStringLiteral("inlineEdit"))));
}

QCoro::Task<QJsonValue> completion(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireConfigured(context.core);
    QString system = QStringLiteral("You continue the user's text where the cursor stands. "
                                    "Answer with the few words that come next "
                                    "(at most one sentence), and nothing else. Answer with "
                                    "nothing when no continuation fits.");
    if (const QString userContext = textArgument(args, QStringLiteral("userContext")); !userContext.isEmpty())
        system += QStringLiteral("\n\nAbout the writer:\n") + userContext;
    QString prompt = QStringLiteral("Text before the cursor:\n") + textArgument(args, QStringLiteral("textBefore"));
    if (const QString after = textArgument(args, QStringLiteral("textAfter")); !after.isEmpty())
        prompt += QStringLiteral("\n\nText after the cursor:\n") + after;
    const QJsonArray messages{message(QStringLiteral("system"), system), message(QStringLiteral("user"), prompt)};
    QJsonObject body = requestBody(args.value(modelKey).toString(quickModel), messages);
    body.insert(QStringLiteral("max_tokens"), 48);
    const OpenAI::ChatMessage reply = co_await gateway.complete(body, callerOf(context, QStringLiteral("completion")));
    co_return reply.content.value_or(QString());
}

QCoro::Task<QJsonValue> classify(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireConfigured(context.core);
    const QString system = QStringLiteral("Classify the user's request to a writing application. "
                                          "Answer with a JSON object {\"type\": one of "
                                          "\"simple_action\" (a command such as creating, opening "
                                          "or formatting), \"document_query\" (a question "
                                          "about the user's documents) or \"conversational\" "
                                          "(anything else), \"confidence\": a number from 0 to 1}.");
    const QJsonArray messages{message(QStringLiteral("system"), system),
                              message(QStringLiteral("user"), textArgument(args, QStringLiteral("query")))};
    const QJsonObject answer =
        co_await gateway.completeJson(requestBody(quickModel, messages), callerOf(context, QStringLiteral("classify")));
    const QJsonValue type = answer.value(QLatin1String("type"));
    const QJsonValue confidence = answer.value(QLatin1String("confidence"));
    if (!type.isString() || !confidence.isDouble())
        throw BackendError(QStringLiteral("The language model's classification could not be read."));
    co_return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("confidence"), confidence}};
}

/// The document ids ("ID: ...") of a document listing, in upper case.
QSet<QString> listedDocumentIds(const QString &documentContext)
{
    static const QRegularExpression idLine(QStringLiteral("^ID: *(\\S+)"), QRegularExpression::MultilineOption);
    QSet<QString> ids;
    for (auto it = idLine.globalMatch(documentContext); it.hasNext();)
        ids.insert(it.next().captured(1).toUpper());
    return ids;
}

/// Whether the caller may see the document: one the backend does not hold (not
/// synchronised yet) is the caller's own listing; one it holds must be the
/// caller's or shared with the caller.
bool callerMaySee(CallContext &context, const QString &documentId)
{
    ServerDatabase &db = context.db;
    const QString user = context.identity.subject;
    const QStringList spellings{documentId, documentId.toLower(), documentId.toUpper()};
    for (const QString &spelling : spellings) {
        if (documentRole(db, spelling, user) != DocumentRole::none)
            return true;
    }
    const auto stored = [&](const QString &spelling) {
        return db.scalar(QStringLiteral("SELECT 1 FROM documents WHERE swiftDataId = ?"), {spelling}).isValid();
    };
    return std::none_of(spellings.cbegin(), spellings.cend(), stored);
}

QCoro::Task<QJsonValue> agenticDocumentSearch(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireConfigured(context.core);
    const QString documentContext = textArgument(args, QStringLiteral("documentContext"));
    const QString system = QStringLiteral("You find the documents that match the user's request in "
                                          "the listing below. Answer with a JSON object "
                                          "{\"results\": [{\"documentId\": the document's ID "
                                          "exactly as listed, \"reason\": one short sentence, "
                                          "\"confidence\": a number from 0 to 1}]}, best match "
                                          "first; an empty list when nothing matches.\n\n")
                           + documentContext;
    const QJsonArray messages{message(QStringLiteral("system"), system),
                              message(QStringLiteral("user"), textArgument(args, QStringLiteral("query")))};
    const QJsonObject answer = co_await gateway.completeJson(requestBody(quickModel, messages),
                                                             callerOf(context, QStringLiteral("documentSearch")));
    if (!answer.value(QLatin1String("results")).isArray())
        throw BackendError(QStringLiteral("The language model's search results could not be read."));
    const QSet<QString> listed = listedDocumentIds(documentContext);
    QJsonArray results;
    for (const QJsonValue &value : answer.value(QLatin1String("results")).toArray()) {
        const QJsonObject result = value.toObject();
        const QJsonValue id = result.value(QLatin1String("documentId"));
        const QJsonValue confidence = result.value(QLatin1String("confidence"));
        // Only documents of the caller's listing, and none the backend knows as
        // another user's.
        if (!id.isString() || !listed.contains(id.toString().toUpper()) || !callerMaySee(context, id.toString()))
            continue;
        results.append(
            QJsonObject{{QStringLiteral("documentId"), id},
                        {QStringLiteral("reason"), result.value(QLatin1String("reason")).toString()},
                        {QStringLiteral("confidence"), confidence.isDouble() ? confidence.toDouble() : 0.0}});
    }
    co_return results;
}

QCoro::Task<QJsonValue> webSearch(CallContext context, QJsonObject args)
{
    LlmGateway &gateway = LlmGateway::requireSearchConfigured(context.core);
    const int maxResults = std::clamp(args.value(QLatin1String("maxResults")).toInt(5), 1, maxSearchResults);
    co_return co_await gateway.webSearch(textArgument(args, QStringLiteral("query")), maxResults,
                                         callerOf(context, QStringLiteral("webSearch")));
}

/// The most ids one llm:modelNames call may ask for.
constexpr qsizetype maxModelIds = 32;

/// {configured, names}: whether the backend has an endpoint, and the endpoint's model name for each
/// asked id its model map names (directly or through "*"). Ids the backend sends as they stand, or refuses,
/// are left out. Only names: the endpoint's address and key never leave the backend.
QJsonValue modelNames(CallContext &context, const QJsonObject &args)
{
    const QJsonArray ids = arrayArgument(args, QStringLiteral("ids"));
    if (ids.size() > maxModelIds)
        throw BackendError(QStringLiteral("At most %1 model ids can be asked for at once.").arg(maxModelIds));
    const LlmGateway *gateway = LlmGateway::of(context.core);
    const bool configured = gateway && gateway->settings().isConfigured();
    QJsonObject names;
    if (configured) {
        const QHash<QString, QString> &map = gateway->settings().modelMap;
        const auto fallback = map.constFind(QStringLiteral("*"));
        for (const QJsonValue &id : ids) {
            if (!id.isString())
                throw BackendError(QStringLiteral("\"ids\" must list texts"));
            if (const auto mapped = map.constFind(id.toString()); mapped != map.cend())
                names.insert(id.toString(), *mapped);
            else if (fallback != map.cend())
                names.insert(id.toString(), *fallback);
        }
    }
    return QJsonObject{{QStringLiteral("configured"), configured}, {QStringLiteral("names"), names}};
}

FunctionSpec action(const QString &name, QList<ArgSpec> args, ActionHandler handler)
{
    return FunctionSpec{name, FunctionKind::action, std::move(args), {}, std::move(handler)};
}

ArgSpec text(const QString &name, bool optional = false)
{
    return {name, ArgType::string, optional};
}

} // namespace

void registerLlmFunctions(FunctionRegistry &registry)
{
    // Each user's requests and tokens of a day by kind; days before yesterday are dropped.
    registry.addMigration(SchemaVersion::linksAndModelUsage,
                          {QStringLiteral("CREATE TABLE llm_usage (userId TEXT NOT NULL, day INTEGER NOT NULL, kind "
                                          "TEXT NOT NULL, requests INTEGER NOT NULL DEFAULT 0, tokens INTEGER NOT "
                                          "NULL DEFAULT 0, PRIMARY KEY (userId, day, kind))")});
    registry.add(action(QStringLiteral("llm:chat"),
                        {text(messagesKey), text(modelKey, true), text(QStringLiteral("tools"), true)}, chat));
    registry.add(action(QStringLiteral("llm:inlineEdit"),
                        {text(QStringLiteral("text")), text(QStringLiteral("instruction")), text(modelKey, true),
                         text(QStringLiteral("documentContext"), true)},
                        inlineEdit));
    registry.add(action(QStringLiteral("llm:completion"),
                        {text(QStringLiteral("textBefore")), text(modelKey, true),
                         text(QStringLiteral("textAfter"), true), text(QStringLiteral("userContext"), true)},
                        completion));
    registry.add(action(QStringLiteral("llm:classify"), {text(QStringLiteral("query"))}, classify));
    registry.add(action(QStringLiteral("llm:agenticDocumentSearch"),
                        {text(QStringLiteral("query")), text(QStringLiteral("documentContext"))},
                        agenticDocumentSearch));
    registry.add(action(QStringLiteral("llm:webSearch"),
                        {text(QStringLiteral("query")), {QStringLiteral("maxResults"), ArgType::number, true}},
                        webSearch));
    // The names are the backend's settings, fixed while it runs: the query names a table no mutation writes, so
    // that no write evaluates it again.
    registry.add({.name = QStringLiteral("llm:modelNames"),
                  .kind = FunctionKind::query,
                  .args = {text(QStringLiteral("ids"))},
                  .handler = modelNames,
                  .reads = {QStringLiteral("llm_model_names")}});
}
