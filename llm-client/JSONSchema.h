#pragma once

#include "llm-client/Coding.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace OpenAI {

/// One node of a JSON schema tree. Nodes are shared by reference and every
/// field may change after construction (the schema generator fills a tree in as
/// it walks a type).
class JSONSchema
{
public:
    static constexpr const char *typeName = "JSONSchema";
    using Node = std::shared_ptr<JSONSchema>;

    explicit JSONSchema(QString type = QStringLiteral("object"), std::optional<QMap<QString, Node>> properties = {},
                        std::optional<QStringList> required = {}, Node items = {},
                        std::optional<QString> description = {});
    /// Releases a chain of items nodes one after another, so that a deeply nested
    /// list schema does not deepen the call stack.
    ~JSONSchema();
    JSONSchema(const JSONSchema &) = default;
    JSONSchema &operator=(const JSONSchema &) = default;

    QString type;
    std::optional<QMap<QString, Node>> properties;
    std::optional<QStringList> required;
    /// Absent when null.
    Node items;
    std::optional<QString> description;
    /// The only values allowed.
    std::optional<QStringList> enumValues;
    /// The least and greatest numbers allowed, inclusive.
    std::optional<double> minimum;
    std::optional<double> maximum;
    /// The fewest and most elements of an array.
    std::optional<int> minItems;
    std::optional<int> maxItems;

    void encode(Coding::Encoder &encoder) const;
    static JSONSchema decode(Coding::Decoder &decoder);
};

} // namespace OpenAI
