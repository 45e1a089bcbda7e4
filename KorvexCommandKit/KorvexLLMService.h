#pragma once

#include "KorvexCommandKit/QueryClassification.h"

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
/// "image_url": {"url"}}). Called on the main thread only.
class KorvexLLMService
{
public:
    /// Receives the answer text received so far, each time more arrives.
    using ChunkHandler = std::function<void(const QString &text)>;

    virtual ~KorvexLLMService() = default;

    /// One chat turn, with tool definitions when given (none: no tools). The
    /// answer map holds "content" (the model's text) and, when the model calls
    /// tools, "tool_calls" (each {"id", "type", "function": {"name", "arguments"
    /// as JSON text}}).
    virtual QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) = 0;
    /// A chat answer streamed through onChunk; returns the whole answer. Unless a
    /// service streams itself: one chat turn without tools, its "content" handed
    /// to onChunk once.
    virtual QCoro::Task<QString> streamChat(QJsonArray messages, ChunkHandler onChunk);
    /// Whether the service takes requests now.
    virtual bool isAvailable() const = 0;
    /// Whether its model accepts image parts in user messages.
    virtual bool supportsVision() const = 0;
    /// The model's classification of a query; unless a service classifies
    /// itself, classifyQueryHeuristically.
    virtual QCoro::Task<QueryClassification> classifyQuery(QString query);
};
