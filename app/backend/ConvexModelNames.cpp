// The names of the language models the backend sends for the application's model ids.

#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/ModelNamesResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ModelNamesResponse ModelNamesResponse::fromJson(const QJsonValue &value)
{
    // Looking up a key in a value that is no object gives an undefined value, so such an answer
    // fails the check below as well.
    const QJsonValue configured = value[QLatin1String("configured")];
    const QJsonValue names = value[QLatin1String("names")];
    if (!configured.isBool() || !names.isObject())
        throw ConvexServiceError(ConvexServiceError::Kind::invalidResponse);
    ModelNamesResponse response{configured.toBool(), {}};
    const QJsonObject object = names.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One name that is no string refuses the whole answer, so a partly filled table does not
        // reach the caller. An empty names object is accepted.
        if (!it.value().isString())
            throw ConvexServiceError(ConvexServiceError::Kind::invalidResponse);
        response.names.insert(it.key(), it.value().toString());
    }
    return response;
}

QCoro::Task<ModelNamesResponse> ConvexModels::getModelNames(ConvexService &convex, QStringList ids)
{
    ConvexArguments args;
    // The ids go out as one string holding a compact JSON array: ids a and b become ["a","b"].
    args.insert(QStringLiteral("ids"),
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
    const std::optional<QJsonValue> answer = co_await convex.readOnce(QStringLiteral("llm:modelNames"), std::move(args));
    if (!answer)
        throw ConvexServiceError(ConvexServiceError::Kind::invalidResponse);
    co_return ModelNamesResponse::fromJson(*answer);
}
