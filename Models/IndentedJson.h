#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

/// Writes a JSON object as the indented text QJsonDocument writes (keys ascending, four spaces a level, the
/// same number and string forms), with every "/" written as "\/", in one pass over the values.
namespace IndentedJson {
/// The text of the object; none when it holds a number that is not finite, which JSON has no form for.
std::optional<QByteArray> write(const QJsonObject &object);
} // namespace IndentedJson
