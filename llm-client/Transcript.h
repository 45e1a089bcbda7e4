#pragma once

#include "llm-client/Message.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

/// What happened in one conversation of a language-model session, in order. It
/// only grows: the session appends and never rewrites an entry.
struct Transcript
{
    /// The session's system instructions.
    struct Instructions
    {
        QString text;
        bool operator==(const Instructions &) const = default;
    };
    /// The text an answer was asked for.
    struct Prompt
    {
        QString text;
        bool operator==(const Prompt &) const = default;
    };
    /// A reply of the model: each one that asks for tools, and the final answer.
    struct Response
    {
        Message message;
        bool operator==(const Response &) const = default;
    };
    /// The text sent back to the model for one tool call, done or failed.
    struct ToolResult
    {
        QString id;
        QString name;
        QString output;
        bool operator==(const ToolResult &) const = default;
    };
    /// A failed tool call, a call of an unknown tool or an answer that did not
    /// decode. Kept for the record; never sent to the model.
    struct Error
    {
        std::exception_ptr error;
        /// The error's description.
        QString description() const;
        bool operator==(const Error &) const = default;
    };

    using Entry = std::variant<Instructions, Prompt, Response, ToolResult, Error>;

    /// Starts with one Instructions entry when instructions are given.
    explicit Transcript(std::optional<QString> instructions = {});

    QList<Entry> entries;

    bool operator==(const Transcript &) const = default;
};
