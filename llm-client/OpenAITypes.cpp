/*
 * Turns the chat-completions records into JSON and back, one encode/decode pair per record, with
 * each pair using the same keys. Both directions open a keyed container and go through the Coding
 * helpers; a member that is itself a record goes through its own pair, so encoding a request
 * descends through messages and tool calls to the function call. Required members use the plain
 * helpers and optional ones the IfPresent helpers, and the two sides must agree on which is which.
 * The decoders fill the structs by position, so their values must stay in the order in which the
 * header declares the fields.
 */
#include "llm-client/OpenAITypes.h"

using Coding::decode;
using Coding::decodeIfPresent;
using Coding::encode;
using Coding::encodeIfPresent;

namespace OpenAI {

namespace {
// These keys each occur in more than one record; sharing them keeps the spelling the same in every
// reader and writer.
const QString typeKey = QStringLiteral("type");
const QString functionKey = QStringLiteral("function");
const QString nameKey = QStringLiteral("name");
} // namespace

void FunctionCall::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    // The Coding:: prefix is needed: inside a member function named encode, the plain name finds
    // the member and hides the free function.
    Coding::encode(*container, nameKey, name);
    // The arguments are JSON text inside a JSON string, so their quotes are escaped: {"n":1} is
    // sent as "{\"n\":1}".
    Coding::encode(*container, QStringLiteral("arguments"), arguments);
}

FunctionCall FunctionCall::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // Both fields are strings, so swapping these two lines would still compile and exchange name
    // and arguments.
    return {Coding::decode<QString>(*container, nameKey),
            Coding::decode<QString>(*container, QStringLiteral("arguments"))};
}

void ToolCall::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("id"), id);
    Coding::encode(*container, typeKey, type);
    Coding::encode(*container, functionKey, function);
}

ToolCall ToolCall::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // id and type are both strings too; only their position tells them apart.
    return {Coding::decode<QString>(*container, QStringLiteral("id")), Coding::decode<QString>(*container, typeKey),
            Coding::decode<FunctionCall>(*container, functionKey)};
}

void ChatMessage::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("role"), role);
    // Absent and empty differ here: a message without content leaves the key out, while an empty
    // string is still written.
    encodeIfPresent(*container, QStringLiteral("content"), content);
    encodeIfPresent(*container, QStringLiteral("tool_calls"), tool_calls);
    encodeIfPresent(*container, QStringLiteral("tool_call_id"), tool_call_id);
}

ChatMessage ChatMessage::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // content and tool_call_id have the same type, so the compiler would not notice if their
    // places were exchanged.
    return {Coding::decode<QString>(*container, QStringLiteral("role")),
            decodeIfPresent<QString>(*container, QStringLiteral("content")),
            decodeIfPresent<QList<ToolCall>>(*container, QStringLiteral("tool_calls")),
            decodeIfPresent<QString>(*container, QStringLiteral("tool_call_id"))};
}

void Function::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, nameKey, name);
    Coding::encode(*container, QStringLiteral("description"), description);
    // The schema is a required member on both sides, unlike the optional members of the request.
    Coding::encode(*container, QStringLiteral("parameters"), parameters);
}

Function Function::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    return {Coding::decode<QString>(*container, nameKey),
            Coding::decode<QString>(*container, QStringLiteral("description")),
            Coding::decode<JSONSchema::Node>(*container, QStringLiteral("parameters"))};
}

void ToolDefinition::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, typeKey, type);
    Coding::encode(*container, functionKey, function);
}

ToolDefinition ToolDefinition::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    return {Coding::decode<QString>(*container, typeKey), Coding::decode<Function>(*container, functionKey)};
}

void ResponseFormat::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, typeKey, type);
}

ResponseFormat ResponseFormat::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    return {Coding::decode<QString>(*container, typeKey)};
}

void ChatCompletionRequest::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("model"), model);
    Coding::encode(*container, QStringLiteral("messages"), messages);
    // An empty list still counts as present and would be written, so a caller that offers no tools
    // must leave this unset.
    encodeIfPresent(*container, QStringLiteral("tools"), tools);
    // Only the string form of the choice can be held, such as "auto".
    encodeIfPresent(*container, QStringLiteral("tool_choice"), tool_choice);
    encodeIfPresent(*container, QStringLiteral("response_format"), response_format);
    encodeIfPresent(*container, QStringLiteral("temperature"), temperature);
    encodeIfPresent(*container, QStringLiteral("max_tokens"), max_tokens);
}

ChatCompletionRequest ChatCompletionRequest::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    return {Coding::decode<QString>(*container, QStringLiteral("model")),
            Coding::decode<QList<ChatMessage>>(*container, QStringLiteral("messages")),
            decodeIfPresent<QList<ToolDefinition>>(*container, QStringLiteral("tools")),
            decodeIfPresent<QString>(*container, QStringLiteral("tool_choice")),
            decodeIfPresent<ResponseFormat>(*container, QStringLiteral("response_format")),
            decodeIfPresent<double>(*container, QStringLiteral("temperature")),
            decodeIfPresent<qint64>(*container, QStringLiteral("max_tokens"))};
}

void Choice::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("message"), message);
    encodeIfPresent(*container, QStringLiteral("finish_reason"), finish_reason);
}

Choice Choice::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // A reply without a finish reason still decodes; the session's request loop then shows it as
    // "unknown".
    return {Coding::decode<ChatMessage>(*container, QStringLiteral("message")),
            decodeIfPresent<QString>(*container, QStringLiteral("finish_reason"))};
}

void ChatCompletionResponse::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("choices"), choices);
}

ChatCompletionResponse ChatCompletionResponse::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // The list may hold no choice at all; the session's request loop checks for that before it
    // takes the first one.
    return {Coding::decode<QList<Choice>>(*container, QStringLiteral("choices"))};
}

} // namespace OpenAI
