#pragma once

#include "app/backend/ImageAndPromptResponses.h"
#include "app/backend/ModelNamesResponse.h"
#include "app/backend/UserResponses.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class ConvexService;

/// The backend's functions for model settings, system prompts, stored images and web search, called through
/// the gateway.
namespace ConvexModels {
/// The user's model settings; none when there are none.
QCoro::Task<std::optional<ModelSettingsResponse>> getModelSettings(ConvexService &convex);
/// Stores the settings given; absent ones are left as they are.
QCoro::Task<void> updateModelSettings(ConvexService &convex, const std::optional<QString> &inlineEditModel,
                                      const std::optional<QString> &agentModel, std::optional<bool> suggestionsEnabled);
/// The active prompt of the name, within the gateway's fetchTimeout; none when there is none.
QCoro::Task<std::optional<SystemPromptResponse>> getActivePrompt(ConvexService &convex, QString name);
/// An address to upload a new image to.
QCoro::Task<QString> generateUploadUrl(ConvexService &convex);
/// Where the stored image can be fetched; none for an unknown id.
QCoro::Task<std::optional<ImageUrlResponse>> getImageUrl(ConvexService &convex, QString imageId);
/// The backend's language-model names for the application's model ids ("llm:modelNames").
QCoro::Task<ModelNamesResponse> getModelNames(ConvexService &convex, QStringList ids);
/// The backend's web search results as one text.
QCoro::Task<QString> webSearch(ConvexService &convex, QString query, qint64 maxResults);
} // namespace ConvexModels
