/*
 * Reads a model's chat reply into text, tool calls and reasoning, and sorts tool names and queries
 * by fixed word lists. A reply goes from parseResponse through readCall, which flattens the
 * arguments to a map of texts, and then through takeReasoning, which lifts the reasoning out of
 * that map. Malformed calls are skipped without an error, so a reply with nothing usable gives a
 * response without text or calls. The word list functions need no model and depend on their
 * argument alone.
 */
#include "CommandIntent/IntentEngine.h"

#include "platform/Uuid.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <iterator>

namespace {
// The argument map holds only strings, so other values are flattened. Null gives a null string;
// arrays and objects keep their structure as compact JSON.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // The shortest digits that read back as the same double, so 0.1 stays "0.1" without a
        // rounding tail.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

QMap<QString, QString> argumentMap(const QJsonObject &object)
{
    QMap<QString, QString> arguments;
    // A key with a null value stays in the map with empty text, so it can still be told from an
    // absent one.
    for (auto it = object.begin(); it != object.end(); ++it)
        arguments.insert(it.key(), textOf(it.value()));
    return arguments;
}

// The raw text is kept even when it is no JSON object; the argument map then stays empty.
void readTextArguments(const QString &text, ParsedToolCall &call)
{
    call.argumentsJson = text;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject())
        call.arguments = argumentMap(document.object());
}

/// One tool call entry; none when it has no function with a text name. Map arguments are read only
/// where the caller allows them.
std::optional<ParsedToolCall> readCall(const QJsonObject &entry, bool mapArguments)
{
    const QJsonValue function = entry.value(QLatin1String("function"));
    const QJsonValue name = function.toObject().value(QLatin1String("name"));
    if (!function.isObject() || !name.isString())
        return std::nullopt;
    ParsedToolCall call;
    const QJsonValue id = entry.value(QLatin1String("id"));
    // A missing or non-text id is replaced by a random one, so the call can still be referred to.
    call.id = id.isString() ? id.toString() : Uuid::text(Uuid::random());
    call.functionName = name.toString();
    // Stays in place when the arguments are absent, of another type, or a map the caller does not
    // allow; the call is returned all the same.
    call.argumentsJson = QStringLiteral("{}");
    const QJsonValue arguments = function.toObject().value(QLatin1String("arguments"));
    if (arguments.isString()) {
        readTextArguments(arguments.toString(), call);
    } else if (arguments.isObject() && mapArguments) {
        call.arguments = argumentMap(arguments.toObject());
        call.argumentsJson = QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact));
    }
    return call;
}

// Taking the entry out keeps it from reaching the command as an argument, though argumentsJson
// still holds it. With several calls the last reasoning wins.
void takeReasoning(ParsedToolCall &call, LLMIntentResponse &response)
{
    if (call.arguments.contains(QStringLiteral("reasoning")))
        response.reasoning = call.arguments.take(QStringLiteral("reasoning"));
}
} // namespace

LLMIntentResponse IntentEngine::parseResponse(const QJsonObject &reply)
{
    LLMIntentResponse response;
    const QJsonValue content = reply.value(QLatin1String("content"));
    if (content.isString() && !content.toString().isEmpty())
        response.textContent = content.toString();
    for (const QJsonValue &entry : reply.value(QLatin1String("tool_calls")).toArray()) {
        if (!entry.isObject())
            continue;
        if (std::optional<ParsedToolCall> call = readCall(entry.toObject(), true)) {
            takeReasoning(*call, response);
            response.toolCalls.append(*call);
        }
    }
    const QJsonValue single = reply.value(QLatin1String("tool_call"));
    // The single form counts only when the list gave no usable call, so a reply with both forms
    // does not yield the call twice.
    if (response.toolCalls.isEmpty() && single.isObject()) {
        if (std::optional<ParsedToolCall> call = readCall(single.toObject(), false)) {
            takeReasoning(*call, response);
            response.toolCalls.append(*call);
        }
    }
    return response;
}

bool IntentEngine::isReadTool(const QString &name)
{
    static const char *const words[] = {"list_bookmarks", "search_bookmarks", "list_history",
                                        "search_history", "read_page",        "fetch_url",
                                        "list_documents", "search_documents", "read_document"};
    // A substring is enough, so a prefixed name such as "velto.list_history" matches
    // "list_history". Case matters.
    for (const char *word : words) {
        if (name.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QueryType IntentEngine::heuristicClassification(const QString &query)
{
    static const char *const actionWords[] = {"create", "make",  "save",   "add", "write",  "draft",
                                              "note:",  "remind", "new",   "modify", "update", "append"};
    static const char *const documentWords[] = {"what's in", "what is in",      "show me",         "list my",
                                                "search",    "find",            "read",            "my notes",
                                                "my documents", "what did i write", "what do i have", "summarize my"};
    const QString lowered = query.toLower();
    const auto holds = [&lowered](const char *word) { return lowered.contains(QLatin1String(word)); };
    // Action words are tested first and win: "find my list and add milk" holds both "find" and
    // "add" and gives simpleAction.
    if (std::any_of(std::begin(actionWords), std::end(actionWords), holds))
        return QueryType::simpleAction;
    if (std::any_of(std::begin(documentWords), std::end(documentWords), holds))
        return QueryType::documentQuery;
    return QueryType::conversational;
}
