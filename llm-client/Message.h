#pragma once

#include "llm-client/Coding.h"

#include <QList>
#include <QString>

#include <optional>

/// One reply of the model as a session keeps it: its text and the tools it asked
/// for. Written as JSON with the members "content" (left out when absent) and
/// "toolCalls" (always, an empty list for a reply without tool calls).
struct Message
{
    /// One tool the model asked to run, with its arguments exactly as the model
    /// sent them.
    struct ToolCall
    {
        /// The model's identifier of the call; the tool's result names it.
        QString id;
        QString name;
        /// The arguments as JSON text.
        QString arguments;

        void encode(Coding::Encoder &encoder) const;
        static ToolCall decode(Coding::Decoder &decoder);
        bool operator==(const ToolCall &) const = default;
    };

    std::optional<QString> content = {};
    QList<ToolCall> toolCalls = {};

    void encode(Coding::Encoder &encoder) const;
    static Message decode(Coding::Decoder &decoder);
    bool operator==(const Message &) const = default;
};
