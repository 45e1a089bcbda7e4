#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

/// One argument value of a backend call: text, number or boolean. Integers are converted to double by the
/// caller (the variant takes no integer), and there is no null: an absent optional argument is left out.
using ConvexValue = std::variant<QString, double, bool>;

/// The named arguments of one backend call.
using ConvexArguments = QMap<QString, ConvexValue>;

/// The arguments as the backend client takes them: every key with its value, none added.
QJsonObject convexEncodableArgs(const ConvexArguments &arguments);

/// Adds the argument only when it has a value.
template <typename T>
void insertIfPresent(ConvexArguments &arguments, const QString &key, const std::optional<T> &value)
{
    if (value)
        arguments.insert(key, *value);
}
