#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

/// What "llm:modelNames" answers: whether the backend has a language model, and the endpoint's model name for
/// each asked id it maps.
struct ModelNamesResponse
{
    bool configured = false;
    QHash<QString, QString> names;

    /// Throws ConvexServiceError invalidResponse for anything but {configured: Boolean, names: {id: text}}.
    static ModelNamesResponse fromJson(const QJsonValue &value);
};
