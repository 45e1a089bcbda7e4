#pragma once

#include "KorvexCommandKit/IntentConfiguration.h"
#include "KorvexCommandKit/IntentResult.h"
#include "KorvexCommandKit/KorvexCommandContext.h"
#include "KorvexCommandKit/KorvexCommandDefinition.h"
#include "KorvexCommandKit/KorvexLLMService.h"

#include <QList>

#include <memory>
#include <optional>

/// A read tool's outcome handed back to the model.
struct ToolExecutionResult
{
    /// The command id.
    QString toolName;
    QString toolCallId;
    /// The tool result as text.
    QString result;
};

/// What the natural-language flow asks of an intent engine: whether a model is usable, what a request
/// means, a streamed conversational answer, and an answer written from a read tool's result.
class IntentService
{
public:
    virtual ~IntentService() = default;

    /// Replaces the service and the settings.
    virtual void configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration) = 0;
    /// Enabled by the settings, a service set and the service available.
    virtual bool isLLMAvailable() const = 0;
    /// The service's vision support; false without a service.
    virtual bool supportsVision() const = 0;
    /// The decision about the request; never fails (fallbackToSearch instead). The image is base64 JPEG.
    virtual QCoro::Task<IntentResult> resolveIntent(QString query, KorvexCommandContext context,
                                                    std::optional<QString> image,
                                                    QList<KorvexCommandDefinition> tools) = 0;
    /// A conversational answer; onChunk gets the whole text received so far. Returns the full answer.
    virtual QCoro::Task<QString> streamConversation(QString query, KorvexCommandContext context,
                                                    QString screenDescription,
                                                    KorvexLLMService::ChunkHandler onChunk) = 0;
    /// The model's answer written from the tool results.
    virtual QCoro::Task<QString> continueWithToolResults(QString query, KorvexCommandContext context,
                                                         QList<ToolExecutionResult> results,
                                                         QList<KorvexCommandDefinition> tools) = 0;
};
