/*
 * Reads and stores model settings and reaches stored images, system prompts and web search through
 * the ConvexService that the caller passes in. Plain reads take the first value of a subscription,
 * changes go out as mutations and the web search runs as an action. No state is kept between
 * calls, and the gateway sees to the login before each request.
 */
#include "app/backend/ConvexModels.h"

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

namespace {
/// The web-search action's answer; only its results reach the caller.
struct WebSearchResponse
{
    QString query;
    QString results;

    static WebSearchResponse fromJson(const QJsonValue &json)
    {
        // The answer is expected to carry both texts, and they must be read in the order of the
        // struct's fields, which the braces fill by position.
        const JsonFields f(json, "WebSearchResponse");
        return {f.required<QString>("query"), f.required<QString>("results")};
    }
};
} // namespace

QCoro::Task<std::optional<ModelSettingsResponse>> ConvexModels::getModelSettings(ConvexService &convex)
{
    co_return decodeOptional<ModelSettingsResponse>(co_await convex.readOnce(QStringLiteral("users:getModelSettings")));
}

QCoro::Task<void> ConvexModels::updateModelSettings(ConvexService &convex,
                                                    const std::optional<QString> &inlineEditModel,
                                                    const std::optional<QString> &agentModel,
                                                    std::optional<bool> suggestionsEnabled)
{
    ConvexArguments args; // sent also when it stays empty
    insertIfPresent(args, QStringLiteral("inlineEditModel"), inlineEditModel);
    insertIfPresent(args, QStringLiteral("agentModel"), agentModel);
    // Each setting adds an argument only when it holds a value; a suggestionsEnabled of false is a
    // value and is sent.
    insertIfPresent(args, QStringLiteral("suggestionsEnabled"), suggestionsEnabled);
    return convex.mutate(QStringLiteral("users:updateModelSettings"), std::move(args));
}

QCoro::Task<QString> ConvexModels::generateUploadUrl(ConvexService &convex)
{
    // The address is the mutation's own answer, hence mutateWithResult instead of mutate, which
    // gives nothing back.
    co_return decodeValue<QString>(
        co_await convex.mutateWithResult(QStringLiteral("images:generateUploadUrl"), std::nullopt));
}

QCoro::Task<std::optional<ImageUrlResponse>> ConvexModels::getImageUrl(ConvexService &convex, QString imageId)
{
    const ConvexArguments args{{QStringLiteral("imageId"), imageId}};
    const auto value = co_await convex.readOnce(QStringLiteral("images:getImageUrl"), args);
    co_return decodeOptional<ImageUrlResponse>(value);
}

QCoro::Task<std::optional<SystemPromptResponse>> ConvexModels::getActivePrompt(ConvexService &convex, QString name)
{
    const ConvexArguments args{{QStringLiteral("name"), name}};
    // The gateway's time limit spans login and read together, unlike the readOnce in getImageUrl,
    // which has none.
    const auto value = co_await convex.readOnceWithinLimit(QStringLiteral("systemPrompts:getActivePrompt"), args);
    co_return decodeOptional<SystemPromptResponse>(value);
}

QCoro::Task<QString> ConvexModels::webSearch(ConvexService &convex, QString query, qint64 maxResults)
{
    const ConvexArguments args{{QStringLiteral("query"), query}, {QStringLiteral("maxResults"), double(maxResults)}};
    const QJsonValue value = co_await convex.runAction(QStringLiteral("llm:webSearch"), args);
    co_return WebSearchResponse::fromJson(value).results;
}
