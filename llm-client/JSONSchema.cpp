/*
 * Builds, writes, reads and tears down the nodes of a JSON schema tree. The writing and reading
 * routines mirror each other key by key, so a field added to one needs the same key in the other.
 * Child nodes are shared pointers: copying a node copies one level and shares what lies below it.
 * Teardown walks a chain of items nodes in a loop instead of recursing.
 */
#include "llm-client/JSONSchema.h"

namespace OpenAI {

JSONSchema::JSONSchema(QString type, std::optional<QMap<QString, Node>> properties, std::optional<QStringList> required,
                       Node items, std::optional<QString> description)
    : type(std::move(type))
    , properties(std::move(properties))
    , required(std::move(required))
    , items(std::move(items))
    , description(std::move(description))
{
}

JSONSchema::~JSONSchema()
{
    Node next = std::move(items);
    // Stops at a node that someone else still holds (use_count above 1): just this reference is
    // dropped, and the rest of the chain stays intact for the other owner. With solely owned nodes
    // A, B and C, A is released once next holds B, then B, then C.
    while (next && next.use_count() == 1)
        next = std::move(next->items); // the node released here has no items left
                                       // to release in turn
}

void JSONSchema::encode(Coding::Encoder &encoder) const
{
    auto container = encoder.keyed();
    Coding::encode(*container, QStringLiteral("type"), type);
    Coding::encodeIfPresent(*container, QStringLiteral("properties"), properties);
    Coding::encodeIfPresent(*container, QStringLiteral("required"), required);
    // A plain pointer rather than an optional, so null is tested here to leave the key out.
    if (items)
        Coding::encode(*container, QStringLiteral("items"), items);
    Coding::encodeIfPresent(*container, QStringLiteral("description"), description);
    Coding::encodeIfPresent(*container, QStringLiteral("enum"), enumValues);
    Coding::encodeIfPresent(*container, QStringLiteral("minimum"), minimum);
    Coding::encodeIfPresent(*container, QStringLiteral("maximum"), maximum);
    Coding::encodeIfPresent(*container, QStringLiteral("minItems"), minItems);
    Coding::encodeIfPresent(*container, QStringLiteral("maxItems"), maxItems);
}

JSONSchema JSONSchema::decode(Coding::Decoder &decoder)
{
    auto container = decoder.keyed();
    JSONSchema schema(Coding::decode<QString>(*container, QStringLiteral("type")));
    schema.properties = Coding::decodeIfPresent<QMap<QString, Node>>(*container, QStringLiteral("properties"));
    schema.required = Coding::decodeIfPresent<QStringList>(*container, QStringLiteral("required"));
    // A missing key becomes a null pointer, the same mark for "no items" that encode tests.
    schema.items = Coding::decodeIfPresent<Node>(*container, QStringLiteral("items")).value_or(nullptr);
    schema.description = Coding::decodeIfPresent<QString>(*container, QStringLiteral("description"));
    schema.enumValues = Coding::decodeIfPresent<QStringList>(*container, QStringLiteral("enum"));
    schema.minimum = Coding::decodeIfPresent<double>(*container, QStringLiteral("minimum"));
    schema.maximum = Coding::decodeIfPresent<double>(*container, QStringLiteral("maximum"));
    schema.minItems = Coding::decodeIfPresent<int>(*container, QStringLiteral("minItems"));
    schema.maxItems = Coding::decodeIfPresent<int>(*container, QStringLiteral("maxItems"));
    return schema;
}

} // namespace OpenAI
