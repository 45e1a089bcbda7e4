/*
 * Builds the JSON object of a backend call by visiting each argument's variant and wrapping the
 * held value.
 */
#include "app/backend/ConvexArguments.h"

#include <QJsonValue>

QJsonObject convexEncodableArgs(const ConvexArguments &arguments)
{
    QJsonObject object;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        object.insert(it.key(), std::visit([](const auto &value) { return QJsonValue(value); }, it.value()));
    return object;
}
