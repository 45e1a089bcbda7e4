/*
 * Writes and reads a session's replies as keyed JSON. Encoding and decoding share the key
 * constants, so that what one writes the other finds; a message hands its list of tool calls to
 * the nested type's own pair of functions.
 */
#include "llm-client/Message.h"

namespace {
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString argumentsKey = QStringLiteral("arguments");
const QString contentKey = QStringLiteral("content");
const QString toolCallsKey = QStringLiteral("toolCalls");
} // namespace

void Message::ToolCall::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, idKey, id);
    Coding::encode(*container, nameKey, name);
    Coding::encode(*container, argumentsKey, arguments);
}

Message::ToolCall Message::ToolCall::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    // The values fill the members by position. All three are strings, so a changed order would
    // still compile but mix up the fields.
    return {Coding::decode<QString>(*container, idKey), Coding::decode<QString>(*container, nameKey),
            Coding::decode<QString>(*container, argumentsKey)};
}

void Message::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encodeIfPresent(*container, contentKey, content);
    Coding::encode(*container, toolCallsKey, toolCalls);
}

Message Message::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    return {Coding::decodeIfPresent<QString>(*container, contentKey),
            Coding::decode<QList<ToolCall>>(*container, toolCallsKey)};
}
