#pragma once

#include "CommandCore/QueryClassification.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

/// The command bar's only way to a language model, so that the command bar does
/// not depend on the application that lends it one. Messages are
/// chat-completions messages ("role", "content"; a content may be a list of
/// parts such as {"type": "text", "text"} and {"type": "image_url",
/// "image_url": {"url"}}).
class KorvexLLMService
{
public:
    /// Receives the answer text as it streams in.
    using ChunkHandler = std::function<void(const QString &text)>;

    virtual ~KorvexLLMService() = default;

    /// One chat turn, with tool definitions when given (none: no tools). The
    /// answer map holds "content" (the model's text) and, when the model calls
    /// tools, "tool_calls" (each {"id", "type", "function": {"name", "arguments"
    /// as JSON text}}).
    virtual QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) = 0;
    /// A chat answer streamed through onChunk; returns the whole answer. What the
    /// flag means is up to the service.
    virtual QCoro::Task<QString> streamChat(QJsonArray messages, bool flag, ChunkHandler onChunk) = 0;
    /// Whether the service takes requests now.
    virtual bool isAvailable() const = 0;
    /// Whether its model accepts image parts in user messages.
    virtual bool supportsVision() const = 0;
    /// The model's classification of a query.
    virtual QCoro::Task<QueryClassification> classifyQuery(QString query) = 0;
};
