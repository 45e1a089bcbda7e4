#pragma once

#include "llm-client/Coding.h"
#include "llm-client/JSONSchema.h"

#include <QList>
#include <QString>

#include <optional>

/// The records exchanged with a chat-completions server, in the JSON shape of
/// the OpenAI interface. Optional fields are written only when present; null or
/// a missing member reads as absent. Members a record does not list are ignored
/// when reading.
namespace OpenAI {

struct FunctionCall
{
    QString name;
    /// The arguments as JSON text, not parsed here.
    QString arguments;

    void encode(Coding::Encoder &encoder) const;
    static FunctionCall decode(Coding::Decoder &decoder);
    bool operator==(const FunctionCall &) const = default;
};

struct ToolCall
{
    QString id;
    QString type;
    FunctionCall function;

    void encode(Coding::Encoder &encoder) const;
    static ToolCall decode(Coding::Decoder &decoder);
    bool operator==(const ToolCall &) const = default;
};

struct ChatMessage
{
    QString role;
    std::optional<QString> content = {};
    std::optional<QList<ToolCall>> tool_calls = {};
    std::optional<QString> tool_call_id = {};

    void encode(Coding::Encoder &encoder) const;
    static ChatMessage decode(Coding::Decoder &decoder);
    bool operator==(const ChatMessage &) const = default;
};

struct Function
{
    QString name;
    QString description;
    JSONSchema::Node parameters;

    void encode(Coding::Encoder &encoder) const;
    static Function decode(Coding::Decoder &decoder);
};

struct ToolDefinition
{
    QString type;
    Function function;

    void encode(Coding::Encoder &encoder) const;
    static ToolDefinition decode(Coding::Decoder &decoder);
};

struct ResponseFormat
{
    QString type;

    void encode(Coding::Encoder &encoder) const;
    static ResponseFormat decode(Coding::Decoder &decoder);
};

struct ChatCompletionRequest
{
    QString model;
    QList<ChatMessage> messages;
    std::optional<QList<ToolDefinition>> tools = {};
    std::optional<QString> tool_choice = {};
    std::optional<ResponseFormat> response_format = {};
    std::optional<double> temperature = {};
    std::optional<qint64> max_tokens = {};

    void encode(Coding::Encoder &encoder) const;
    static ChatCompletionRequest decode(Coding::Decoder &decoder);
};

struct Choice
{
    ChatMessage message;
    std::optional<QString> finish_reason = {};

    void encode(Coding::Encoder &encoder) const;
    static Choice decode(Coding::Decoder &decoder);
};

struct ChatCompletionResponse
{
    QList<Choice> choices;

    void encode(Coding::Encoder &encoder) const;
    static ChatCompletionResponse decode(Coding::Decoder &decoder);
};

} // namespace OpenAI
