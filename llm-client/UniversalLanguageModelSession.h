#pragma once

#include "llm-client/GenerationOptions.h"
#include "llm-client/JSONSchema.h"
#include "llm-client/JSONSchemaGenerator.h"
#include "llm-client/JsonCoding.h"
#include "llm-client/LLMTool.h"
#include "llm-client/LanguageModelErrors.h"
#include "llm-client/LlmLog.h"
#include "llm-client/OpenAITypes.h"
#include "llm-client/Transcript.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class LLMClient;

/// One conversation with a chat-completions model: it keeps the transcript,
/// holds the tools the model may call, and answers a prompt with text or with a
/// value read from JSON. One answer may take several requests: the session sends
/// the whole transcript, runs the tools the reply asks for, records everything
/// and asks again without tools, until the model answers without tool calls; at
/// most maximumRequests requests per answer. Lives on the main thread; the tools
/// run on worker threads. Writes its progress as "llm-client: " lines to LlmLog.
class UniversalLanguageModelSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Transcript transcript READ transcript NOTIFY transcriptChanged)

public:
    using Tool = std::shared_ptr<const LLMToolBase>;

    /// The most requests one answer may take.
    static constexpr int maximumRequests = 10;

    /// Starts the transcript with the instructions, when given, and registers the
    /// tools by name; a later tool with the same name replaces an earlier one.
    UniversalLanguageModelSession(std::shared_ptr<LLMClient> client, std::optional<QString> instructions = {},
                                  const QList<Tool> &tools = {}, QObject *parent = nullptr);

    const std::shared_ptr<LLMClient> &client() const { return m_client; }
    /// The registered tools by name.
    const QMap<QString, Tool> &tools() const { return m_tools; }
    const Transcript &transcript() const { return m_transcript; }

    /// Answers the prompt with text. Throws the client's errors, GenerationError
    /// and ToolError (a call of an unregistered tool).
    QCoro::Task<QString> respond(QString prompt, GenerationOptions options = {});

    /// Answers the prompt with a T read from the model's JSON answer. Asks for a
    /// JSON object and puts T's schema into the system message; when the server
    /// refuses the JSON request (400 or 422), asks once more without it. Throws as
    /// the text answer does, and GenerationError (decodingFailed) for an answer
    /// that does not read as a T.
    template <Coding::Decodable T>
    QCoro::Task<T> respond(QString prompt, GenerationOptions options = {});

Q_SIGNALS:
    /// One signal per entry appended to the transcript.
    void transcriptChanged();

private:
    struct RequestLoop;

    /// The part of a JSON answer that does not depend on T: records the prompt,
    /// runs the request loop and returns the answer's content.
    QCoro::Task<QString> respondWithJson(QString prompt, JSONSchemaGenerator::TypeHandle type,
                                         GenerationOptions options);
    /// Records a JSON answer that did not read as the type and returns the error
    /// to throw.
    GenerationError decodingFailure(const std::exception_ptr &error, const QString &typeName, const QString &content);

    /// Sends requests until the model answers with text, running the tools its
    /// replies ask for; returns that reply.
    QCoro::Task<OpenAI::ChatMessage> runRequestLoop(GenerationOptions options, std::optional<QString> responseFormat,
                                                    OpenAI::JSONSchema::Node schema);
    /// Runs one tool call and records its result, or its failure as the result.
    /// Throws ToolError (toolNotFound) for a tool that is not registered.
    QCoro::Task<void> executeToolCall(OpenAI::ToolCall call);
    /// The definitions of all registered tools; none without tools.
    std::optional<QList<OpenAI::ToolDefinition>> toolDefinitions() const;
    /// The chat messages of the transcript; with a schema, the system message asks
    /// for JSON of that schema.
    QList<OpenAI::ChatMessage> buildMessages(const OpenAI::JSONSchema::Node &schema) const;
    OpenAI::ChatCompletionRequest makeRequest(const GenerationOptions &options, const RequestLoop &loop,
                                              QList<OpenAI::ChatMessage> messages) const;
    void append(Transcript::Entry entry);

    std::shared_ptr<LLMClient> m_client;
    QMap<QString, Tool> m_tools;
    Transcript m_transcript;
};

template <Coding::Decodable T>
QCoro::Task<T> UniversalLanguageModelSession::respond(QString prompt, GenerationOptions options)
{
    const JSONSchemaGenerator::TypeHandle type = JSONSchemaGenerator::TypeHandle::of<T>();
    const QString content = co_await respondWithJson(std::move(prompt), type, std::move(options));
    try {
        T value = Coding::fromJson<T>(content.toUtf8());
        LlmLog::line(QStringLiteral("llm-client: Successfully decoded ") + type.name);
        co_return value;
    } catch (const std::exception &) {
        throw decodingFailure(std::current_exception(), type.name, content);
    }
}
