/*
 * Holds a conversation with a chat-completions model and gets its answers. respond and
 * respondWithJson append the prompt to the transcript and start runRequestLoop, which builds the
 * messages from the transcript anew for each request, runs the tools a reply asks for and asks
 * again until a reply has text. The transcript is the state shared between answers, so whatever
 * the model must see has to be appended before the next request; RequestLoop holds what changes
 * within one answer. Since the session may be destroyed during a wait, the loop checks a guard
 * before it goes on using members.
 */
#include "llm-client/UniversalLanguageModelSession.h"

#include "llm-client/LLMClient.h"
#include "llm-client/LLMClientError.h"
#include "platform/Graphemes.h"

#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

using OpenAI::ChatMessage;
using OpenAI::JSONSchema;

namespace {

const QString jsonObjectFormat = QStringLiteral("json_object");
// buildMessages both writes this role and searches for it to find the message that takes the
// schema.
const QString systemRole = QStringLiteral("system");
/// The section of system instructions that explains tools; dropped when the
/// instructions ask for JSON instead.
const QString toolUsageMarker = QStringLiteral("TOOL USAGE:");
/// How many characters of a JSON answer its console line shows.
constexpr qsizetype shownJsonCharacters = 200;

void writeLine(const QString &text)
{
    LlmLog::line(QStringLiteral("llm-client: ") + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

qsizetype characterCount(const QString &text)
{
    return Graphemes::count(text);
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // left() counts UTF-16 units, so the number of characters is first turned into a string
    // offset; cutting at the count itself could split a character such as an emoji.
    return text.left(Graphemes::advance(text, 0, count));
}

GenerationError iterationLimit()
{
    return GenerationError::unexpectedResponse(
        QStringLiteral("Exceeded maximum iterations (%1). The model may be stuck in a tool-calling loop.")
            .arg(UniversalLanguageModelSession::maximumRequests));
}

/// Whether the server refused the request itself (rather than failing): only
/// then is a request with a response format worth repeating without it.
bool isRefusal(const LLMClientError &error)
{
    // Any other status, such as 500, is passed on to the caller without a second attempt.
    return error.code() == LLMClientError::Code::badServerResponse
           && (error.httpStatus() == 400 || error.httpStatus() == 422);
}

/// The session is gone while one of its answers was waiting; the answer ends.
void throwIfClosed(const QPointer<UniversalLanguageModelSession> &session)
{
    // QPointer becomes null when its QObject is destroyed, so this check belongs after a co_await
    // and before the next use of a member.
    if (!session)
        throw LLMClientError(LLMClientError::Code::cancelled,
                             QStringLiteral("The session was closed before the model answered."));
}

// Keeps the content and the calls of a reply but not its role or the calls' type; chatMessageOf
// fills these in again with fixed values when the reply is sent back.
Message messageOf(const ChatMessage &reply)
{
    Message message{reply.content, {}};
    for (const OpenAI::ToolCall &call : reply.tool_calls.value_or(QList<OpenAI::ToolCall>()))
        message.toolCalls.append({call.id, call.function.name, call.function.arguments});
    return message;
}

ChatMessage chatMessageOf(const Transcript::Response &response)
{
    ChatMessage chat{QStringLiteral("assistant"), response.message.content};
    if (!response.message.toolCalls.isEmpty()) {
        // The list is created only when there are calls; otherwise the member stays absent and no
        // "tool_calls" key is written.
        chat.tool_calls.emplace();
        for (const Message::ToolCall &call : response.message.toolCalls)
            chat.tool_calls->append({call.id, QStringLiteral("function"), {call.name, call.arguments}});
    }
    return chat;
}

/// The instructions without their tool section (from the marker up to and
/// including the blank line after it, or to the end), trimmed; unchanged when
/// they have no such section.
QString withoutToolUsage(const QString &instructions)
{
    const qsizetype start = instructions.indexOf(toolUsageMarker);
    if (start < 0)
        return instructions;
    // In "Be brief.\n\nTOOL USAGE: call x.\n\nUse metres." the section starts at 11 and the blank
    // line after it is at 30, so 30 + 2 - 11 = 21 characters go and "Be brief.\n\nUse metres."
    // remains.
    const qsizetype blankLine = instructions.indexOf(QLatin1String("\n\n"), start + toolUsageMarker.size());
    QString text = instructions;
    text.remove(start, blankLine < 0 ? text.size() - start : blankLine + 2 - start);
    return text.trimmed();
}

/// What the model gets back for a tool call that failed: a JSON object whose
/// "error" member is the failure's description.
QString errorFrame(const QString &description)
{
    // Building the object through QJsonDocument escapes quotes and line breaks in the description,
    // so any text gives valid JSON.
    const QJsonObject frame{{QStringLiteral("error"), description}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

/// Reads the arguments and runs the tool on a worker thread. Either failure
/// becomes ToolError::argumentDecodingFailed.
QFuture<std::any> runOnWorker(UniversalLanguageModelSession::Tool tool, QByteArray arguments)
{
    // QPromise can only be moved; the shared pointer keeps the closure copyable and the promise
    // alive until the worker has finished.
    auto promise = std::make_shared<QPromise<std::any>>();
    QFuture<std::any> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, tool = std::move(tool), arguments = std::move(arguments)] {
        try {
            promise->addResult(tool->run(arguments));
        } catch (...) {
            // An exception must not leave the pool's thread function, so it is stored in the
            // promise and thrown again where the future is awaited. The tool's argument type and
            // the original description go into its text.
            promise->setException(std::make_exception_ptr(ToolError::argumentDecodingFailed(
                QStringLiteral("JSON decoding error for ") + tool->argumentsType().name + QStringLiteral(": ")
                + describeError(std::current_exception()))));
        }
        // Reached on both paths, after the result or the exception has been stored, so that the
        // waiting coroutine can go on.
        promise->finish();
    });
    return future;
}

void logReply(int iteration, const ChatMessage &message, const QString &finishReason)
{
    const QList<OpenAI::ToolCall> calls = message.tool_calls.value_or(QList<OpenAI::ToolCall>());
    // Iterations count from 0 but are shown from 1.
    const QString cycle = QStringLiteral("Iteration %1").arg(iteration + 1);
    writeLine(cycle + QStringLiteral(" - Finish reason: ") + finishReason);
    writeLine(QStringLiteral("Message content: ") + message.content.value_or(QStringLiteral("nil")));
    writeLine(QStringLiteral("Message tool_calls: %1").arg(calls.size()));
    if (!calls.isEmpty()) {
        QStringList names;
        for (const OpenAI::ToolCall &call : calls)
            names.append(call.function.name);
        writeLine(QStringLiteral("Tool call names: ") + names.join(QStringLiteral(", ")));
    }
    writeLine(QStringLiteral("Message role: ") + message.role);
    writeLine(QStringLiteral("Message tool_call_id: ") + message.tool_call_id.value_or(QStringLiteral("nil")));
    const qsizetype characters = characterCount(message.content.value_or(QString()));
    // Tool calls come first here as in runRequestLoop: a reply with both calls and text is logged
    // as a tool request.
    if (!calls.isEmpty()) {
        writeLine(cycle + QStringLiteral(" - Model requested %1 tool call(s)").arg(calls.size()));
    } else if (characters > 0) {
        writeLine(cycle + QStringLiteral(" - Received response with content (%1 chars)").arg(characters));
    } else {
        writeLine(cycle + QStringLiteral(" - Response has no content and no tool calls (finish_reason: ") + finishReason
                  + QStringLiteral(")"));
        if (finishReason == QLatin1String("length"))
            writeLine(QStringLiteral("Warning - Model hit token limit. Consider increasing max_tokens."));
    }
}

} // namespace

/// The state of one answer's requests.
struct UniversalLanguageModelSession::RequestLoop
{
    /// Requests made before the current one.
    int iteration = 0;
    /// The tools of an earlier reply have run; tools are no longer offered.
    bool toolsCompleted = false;
    /// The server refused the response format; it is no longer asked for.
    bool responseFormatDisabled = false;
    // The format asked for in the current request. It is cleared after a refusal, while
    // runRequestLoop's own parameter keeps what the caller wanted.
    std::optional<QString> responseFormat;
    /// The tools offered in the current request; none once they have run.
    std::optional<QList<OpenAI::ToolDefinition>> tools;

    /// Counts the current request as made before the next one; throws when the answer has no request left.
    void next()
    {
        // Iterations run from 0 to maximumRequests - 1. With a limit of 5, a call during iteration
        // 4, the fifth request, throws instead of allowing a sixth.
        if (iteration >= maximumRequests - 1)
            throw iterationLimit();
        ++iteration;
    }

    void logStart(const QList<ChatMessage> &messages) const
    {
        writeLine(QStringLiteral("Iteration %1 - Tools: %2, ResponseFormat: %3, ToolsCompleted: %4, ToolsDisabled: "
                                 "false, ResponseFormatDisabled: %5")
                      .arg(iteration + 1)
                      .arg(tools ? tools->size() : 0)
                      .arg(responseFormat ? *responseFormat : QStringLiteral("none"), boolText(toolsCompleted),
                           boolText(responseFormatDisabled)));
        writeLine(QStringLiteral("Messages count: %1").arg(messages.size()));
        if (!messages.isEmpty())
            writeLine(QStringLiteral("First message role: %1, content length: %2")
                          .arg(messages.first().role)
                          .arg(characterCount(messages.first().content.value_or(QString()))));
    }
};

UniversalLanguageModelSession::UniversalLanguageModelSession(std::shared_ptr<LLMClient> client,
                                                             std::optional<QString> instructions,
                                                             const QList<Tool> &tools, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_transcript(std::move(instructions))
{
    // The name is the key under which executeToolCall looks up the tool for a call.
    for (const Tool &tool : tools)
        m_tools.insert(tool->name(), tool);
}

// Entries added after construction go through here, so that each one is announced; the signal
// comes after the append, when listeners can already read the entry.
void UniversalLanguageModelSession::append(Transcript::Entry entry)
{
    m_transcript.entries.append(std::move(entry));
    Q_EMIT transcriptChanged();
}

QCoro::Task<QString> UniversalLanguageModelSession::respond(QString prompt, GenerationOptions options)
{
    // The prompt has to be in the transcript before the loop starts, because buildMessages takes
    // the question from there and not from an argument. It stays there when the loop throws.
    append(Transcript::Prompt{std::move(prompt)});
    const ChatMessage reply = co_await runRequestLoop(std::move(options), std::nullopt, nullptr);
    // The loop returns only replies with text.
    append(Transcript::Response{messageOf(reply)});
    co_return *reply.content;
}

QCoro::Task<QString> UniversalLanguageModelSession::respondWithJson(QString prompt,
                                                                    JSONSchemaGenerator::TypeHandle type,
                                                                    GenerationOptions options)
{
    append(Transcript::Prompt{std::move(prompt)});
    writeLine(QStringLiteral("Starting structured output generation for ") + type.name);
    // Stays null when the generator throws; buildMessages then adds no schema text, and only the
    // response format asks for JSON.
    JSONSchema::Node schema;
    try {
        schema = JSONSchemaGenerator::generateSchema(type);
    } catch (const std::exception &) {
        // A type without a schema is still asked for as a JSON object.
    }
    const ChatMessage reply = co_await runRequestLoop(std::move(options), jsonObjectFormat, schema);
    append(Transcript::Response{messageOf(reply)});
    const QString content = *reply.content;
    writeLine(QStringLiteral("Received JSON content (%1 chars): ").arg(characterCount(content))
              + firstCharacters(content, shownJsonCharacters) + QStringLiteral("..."));
    // The text is returned as received: nothing here checks that it is JSON or fits the schema.
    co_return content;
}

GenerationError UniversalLanguageModelSession::decodingFailure(const std::exception_ptr &error, const QString &typeName,
                                                               const QString &content)
{
    // The error is kept for the record only. The exception for the caller is returned, not thrown,
    // so the caller has to throw it.
    append(Transcript::Error{error});
    const QString description = describeError(error);
    writeLine(QStringLiteral("Failed to decode JSON: ") + description);
    writeLine(QStringLiteral("JSON content was: ") + content);
    return GenerationError::decodingFailed(QStringLiteral("Failed to decode JSON into ") + typeName
                                           + QStringLiteral(": ") + description);
}

std::optional<QList<OpenAI::ToolDefinition>> UniversalLanguageModelSession::toolDefinitions() const
{
    // Without tools there is no list at all, rather than an empty one: makeRequest would set a
    // tool choice for an empty list, and the encoder would write it.
    if (m_tools.isEmpty())
        return std::nullopt;
    QList<OpenAI::ToolDefinition> definitions;
    for (const Tool &tool : m_tools)
        definitions.append(
            {QStringLiteral("function"),
             {tool->name(), tool->description(), JSONSchemaGenerator::generateSchema(tool->argumentsType())}});
    return definitions;
}

QList<ChatMessage> UniversalLanguageModelSession::buildMessages(const JSONSchema::Node &schema) const
{
    QList<ChatMessage> messages;
    // Messages follow the order of the entries, which keeps each tool result behind the reply that
    // asked for it. Error entries match no branch and are left out. A result carries the id of its
    // call, which is how the model matches the two.
    for (const Transcript::Entry &entry : m_transcript.entries) {
        if (const auto *instructions = std::get_if<Transcript::Instructions>(&entry))
            messages.append({systemRole, instructions->text});
        else if (const auto *prompt = std::get_if<Transcript::Prompt>(&entry))
            messages.append({QStringLiteral("user"), prompt->text});
        else if (const auto *response = std::get_if<Transcript::Response>(&entry))
            messages.append(chatMessageOf(*response));
        else if (const auto *result = std::get_if<Transcript::ToolResult>(&entry))
            messages.append({QStringLiteral("tool"), result->output, std::nullopt, result->id});
    }
    if (!schema)
        return messages;
    const QString jsonPrompt = QStringLiteral("You are a helpful assistant designed to output JSON. You must respond "
                                              "with valid JSON that matches the following schema:\n")
                               + QString::fromUtf8(Coding::toJson(schema, QJsonDocument::Indented));
    // Only the first system message takes the schema. The change is made to this copy, so the
    // transcript keeps the original instructions, tool section included, and the text is put
    // together again for each request.
    for (ChatMessage &message : messages) {
        if (message.role == systemRole) {
            message.content =
                withoutToolUsage(message.content.value_or(QString())) + QStringLiteral("\n\n") + jsonPrompt;
            return messages;
        }
    }
    // A session without instructions has no system message to extend, so the schema gets its own,
    // ahead of the conversation.
    messages.prepend({systemRole, jsonPrompt});
    return messages;
}

OpenAI::ChatCompletionRequest UniversalLanguageModelSession::makeRequest(const GenerationOptions &options,
                                                                         const RequestLoop &loop,
                                                                         QList<ChatMessage> messages) const
{
    // The model is the one in the options, else the host's default, else the literal "default".
    OpenAI::ChatCompletionRequest request{
        options.model.value_or(m_client->host().defaultModel().value_or(QStringLiteral("default"))),
        std::move(messages)};
    request.tools = loop.tools;
    // A tool choice is sent only along with tools; once the loop has cleared them, both keys
    // disappear from the request.
    if (loop.tools)
        request.tool_choice = QStringLiteral("auto");
    if (loop.responseFormat)
        request.response_format = OpenAI::ResponseFormat{*loop.responseFormat};
    request.temperature = options.temperature;
    request.max_tokens = options.maxTokens;
    return request;
}

QCoro::Task<ChatMessage> UniversalLanguageModelSession::runRequestLoop(GenerationOptions options,
                                                                       std::optional<QString> responseFormat,
                                                                       JSONSchema::Node schema)
{
    const QPointer<UniversalLanguageModelSession> guard(this);
    // This copy keeps the client alive through the wait even if the session, and its own pointer,
    // are destroyed meanwhile.
    const std::shared_ptr<LLMClient> client = m_client;
    // The values follow the field order of RequestLoop. The tool definitions are built once per
    // answer, not once per request.
    RequestLoop loop{0, false, false, responseFormat, toolDefinitions()};
    while (true) {
        // Rebuilt each round because the tool replies and results of the previous round have been
        // appended since.
        const QList<ChatMessage> messages = buildMessages(schema);
        loop.logStart(messages);
        OpenAI::ChatCompletionResponse response;
        try {
            response = co_await client->chatCompletion(makeRequest(options, loop, messages));
        } catch (const LLMClientError &error) {
            // Comes first, so that a closed session ends with the cancelled error whatever the
            // client reported.
            throwIfClosed(guard);
            if (!isRefusal(error))
                throw;
            // The request had no format, either from the start or since an earlier refusal, so
            // there is nothing left to drop and the refusal is final.
            if (!loop.responseFormat) {
                writeLine(QStringLiteral("400 error persists even with response_format disabled. Error: ")
                          + error.description());
                throw;
            }
            writeLine(QStringLiteral(
                "400 error when using response_format. Retrying without response_format, using JSON schema in "
                "prompt instead."));
            // The refused request counts towards the limit like any other, so this can throw
            // instead of repeating it.
            loop.next();
            loop.responseFormatDisabled = true;
            // This is what changes the next request; the flag above only shows up in the log. The
            // schema stays in the system message.
            loop.responseFormat.reset();
            continue;
        }
        throwIfClosed(guard);
        if (response.choices.isEmpty())
            throw GenerationError::unexpectedResponse(QStringLiteral("No choices returned from the model."));
        // Only the first choice is used. The reference points into response, which lives for the
        // whole round, so it stays valid across the tool calls below.
        const ChatMessage &reply = response.choices.first().message;
        const QString finishReason = response.choices.first().finish_reason.value_or(QStringLiteral("unknown"));
        logReply(loop.iteration, reply, finishReason);

        const QList<OpenAI::ToolCall> calls = reply.tool_calls.value_or(QList<OpenAI::ToolCall>());
        if (!calls.isEmpty()) {
            // Such calls are still run, and the loop goes on until the model answers or next()
            // throws.
            if (loop.toolsCompleted)
                writeLine(QStringLiteral("Model requested additional tool calls after tools were removed. This may "
                                         "indicate the model needs more context."));
            // The reply must be recorded before its results: the chat format expects each tool
            // message to follow the assistant message that holds the call.
            append(Transcript::Response{messageOf(reply)});
            // The calls run one after another in the order of the reply. A failing tool does not
            // stop the others, but an unknown one throws and ends the answer.
            for (const OpenAI::ToolCall &call : calls) {
                writeLine(QStringLiteral("Executing tool '") + call.function.name + QStringLiteral("'"));
                co_await executeToolCall(call);
            }
            loop.next();
            loop.toolsCompleted = true;
            // Without tools in the next request the model is led to answer from the results it now
            // has.
            loop.tools.reset();
            continue;
        }

        // Text of nothing but white space counts as no answer; any other text is returned
        // untrimmed. respond and respondWithJson rely on this when they dereference the content.
        if (!reply.content.value_or(QString()).trimmed().isEmpty())
            co_return reply;
        if (loop.tools && !loop.toolsCompleted) {
            const QString reason =
                QStringLiteral("Model returned empty response when tools were available. This suggests the model "
                               "may not support tool calling. Try without tools or use a different model. "
                               "Finish reason: ")
                + finishReason + QStringLiteral(".");
            writeLine(reason);
            throw GenerationError::unexpectedResponse(reason);
        }
        // The arg() call with several strings fills all places in one pass, so a "%1" within the
        // server's finish reason is not replaced. The format shown is the one the caller asked
        // for, even if it has since been dropped.
        throw GenerationError::unexpectedResponse(
            QStringLiteral("Response contained no content after %1 iteration(s). Has tool calls: false. Tool calls "
                           "completed: %2. Tools disabled: false. Response format requested: %3. Finish reason: %4.")
                .arg(QString::number(loop.iteration + 1), boolText(loop.toolsCompleted),
                     boolText(responseFormat.has_value()), finishReason));
    }
}

QCoro::Task<void> UniversalLanguageModelSession::executeToolCall(OpenAI::ToolCall call)
{
    const QPointer<UniversalLanguageModelSession> guard(this);
    // Refers into call, which the coroutine holds by value, so the name stays valid during the
    // wait.
    const QString &name = call.function.name;
    const Tool tool = m_tools.value(name);
    if (!tool) {
        const ToolError error = ToolError::toolNotFound(name);
        // The unknown tool is recorded and then thrown to the caller; no result goes back to the
        // model.
        append(Transcript::Error{std::make_exception_ptr(error)});
        throw error;
    }
    std::exception_ptr failure;
    QString output;
    try {
        const std::any result = co_await runOnWorker(tool, call.function.arguments.toUtf8());
        // The cancelled error thrown here matches neither catch below, so it leaves the method
        // instead of being reported as a tool failure.
        throwIfClosed(guard);
        output = QString::fromUtf8(tool->encodeOutput(result));
    } catch (const ToolError &) {
        failure = std::current_exception();
    } catch (const Coding::CodingError &) {
        failure = std::current_exception();
    }
    if (!failure) {
        append(Transcript::ToolResult{call.id, name, output});
        co_return;
    }
    // The failure is worded with the tool's name around the description of its cause, and the same
    // text serves both entries below.
    const ToolError failed = ToolError::executionFailed(QStringLiteral("Tool '") + name + QStringLiteral("' failed: ")
                                                        + describeError(failure));
    append(Transcript::Error{std::make_exception_ptr(failed)});
    // The Error entry is never sent, so the model learns of the failure from this result. It also
    // gives the call the answer that the next request needs under its id.
    append(Transcript::ToolResult{call.id, name, errorFrame(failed.description())});
}
