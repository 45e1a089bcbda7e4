/*
 * Derives a JSON schema by letting a type decode a placeholder and encode it again, with no real
 * JSON on either side. The fake decoder invents the answers, the type's own routines turn them
 * into a value, and the schema encoder records each write as a schema node. A nested value is
 * written into a child encoder, whose finished node is then attached to the parent's. Encoding
 * containers hold a reference to their encoder, so it must outlive them.
 */
#include "llm-client/JSONSchemaGenerator.h"

using OpenAI::JSONSchema;

namespace JSONSchemaGenerator {

namespace {

/// Records the kind of JSON value written into it as a schema node. Containers
/// always work on the node the encoder holds at that moment: a single value
/// replaces it.
class SchemaEncoder : public Coding::Encoder
{
public:
    std::unique_ptr<Coding::KeyedEncodingContainer> keyed() override;
    std::unique_ptr<Coding::UnkeyedEncodingContainer> unkeyed() override;
    std::unique_ptr<Coding::SingleValueEncodingContainer> singleValue() override;

    // Starts as an object, so a value that writes nothing, or just a single null, ends as a bare
    // object schema. A single value swaps this pointer, so it must be read after the writing is
    // done.
    JSONSchema::Node schema = std::make_shared<JSONSchema>(QStringLiteral("object"));
};

class SchemaKeyedEncodingContainer : public Coding::KeyedEncodingContainer
{
public:
    explicit SchemaKeyedEncodingContainer(SchemaEncoder &encoder) : m_encoder(encoder) {}
    void encode(const QString &key, const Coding::WriteValue &write) override
    {
        // The child has to finish writing before its node is taken, since a single value puts a
        // new node there. The properties map sorts by key; the order of writing survives in
        // required.
        SchemaEncoder child;
        write(child);
        const JSONSchema::Node &node = m_encoder.schema;
        if (node->properties)
            node->properties->insert(key, child.schema);
        if (node->required)
            node->required->append(key);
    }
    // A null says nothing about the type, so the key enters neither properties nor required.
    void encodeNil(const QString &) override {}

private:
    SchemaEncoder &m_encoder;
};

class SchemaUnkeyedEncodingContainer : public Coding::UnkeyedEncodingContainer
{
public:
    explicit SchemaUnkeyedEncodingContainer(SchemaEncoder &encoder) : m_encoder(encoder) {}
    /// Only the first element counts: every element of a list has the same
    /// schema.
    void encode(const Coding::WriteValue &write) override
    {
        if (m_count != 0)
            return;
        SchemaEncoder child;
        write(child);
        m_encoder.schema->items = child.schema;
        m_count = 1;
    }
    // Leaves m_count at 0, so a later non-null element can still supply the items schema; a list
    // of nulls stays an array without items.
    void encodeNil() override {}

private:
    SchemaEncoder &m_encoder;
    int m_count = 0;
};

class SchemaSingleValueEncodingContainer : public Coding::SingleValueEncodingContainer
{
public:
    explicit SchemaSingleValueEncodingContainer(SchemaEncoder &encoder) : m_encoder(encoder) {}
    void encodeNil() override {}
    void encode(bool) override { replace(QStringLiteral("boolean")); }
    void encode(const QString &) override { replace(QStringLiteral("string")); }
    void encode(qint64) override { replace(QStringLiteral("integer")); }
    void encode(double) override { replace(QStringLiteral("number")); }

private:
    // Installs a fresh node instead of changing the type of the old one, which also drops any
    // properties or items gathered on it.
    void replace(const QString &type) { m_encoder.schema = std::make_shared<JSONSchema>(type); }
    SchemaEncoder &m_encoder;
};

std::unique_ptr<Coding::KeyedEncodingContainer> SchemaEncoder::keyed()
{
    // Created once, so a second keyed container adds to the members of the first. A type that
    // writes no fields still gets an empty properties map and an empty required list.
    if (!schema->properties)
        schema->properties.emplace();
    if (!schema->required)
        schema->required.emplace();
    return std::make_unique<SchemaKeyedEncodingContainer>(*this);
}

std::unique_ptr<Coding::UnkeyedEncodingContainer> SchemaEncoder::unkeyed()
{
    schema->type = QStringLiteral("array");
    return std::make_unique<SchemaUnkeyedEncodingContainer>(*this);
}

std::unique_ptr<Coding::SingleValueEncodingContainer> SchemaEncoder::singleValue()
{
    return std::make_unique<SchemaSingleValueEncodingContainer>(*this);
}

/// Answers every question with a placeholder: every key exists and is null (so
/// optional fields come out absent), a list holds one element, and a plain
/// value is empty text, false or zero.
class FakeDecoder : public Coding::Decoder
{
public:
    std::unique_ptr<Coding::KeyedDecodingContainer> keyed() override;
    std::unique_ptr<Coding::UnkeyedDecodingContainer> unkeyed() override;
    std::unique_ptr<Coding::SingleValueDecodingContainer> singleValue() override;
};

class FakeKeyedContainer : public Coding::KeyedDecodingContainer
{
public:
    bool contains(const QString &) const override { return true; }
    // Code that asks this first takes the field as null; code that goes straight to decoder() gets
    // a nested placeholder instead.
    bool isNil(const QString &) const override { return true; }
    std::unique_ptr<Coding::Decoder> decoder(const QString &) override { return std::make_unique<FakeDecoder>(); }
};

class FakeUnkeyedContainer : public Coding::UnkeyedDecodingContainer
{
public:
    // One element is enough to learn the element type. Both decodeNil and next use it up, so a
    // loop that takes one element per pass runs once.
    bool isAtEnd() const override { return m_currentIndex >= 1; }
    bool decodeNil() override
    {
        ++m_currentIndex;
        return true;
    }
    std::unique_ptr<Coding::Decoder> next() override
    {
        ++m_currentIndex;
        return std::make_unique<FakeDecoder>();
    }

private:
    int m_currentIndex = 0;
};

class FakeSingleValueContainer : public Coding::SingleValueDecodingContainer
{
public:
    bool isNil() const override { return true; }
    bool decodeBool() override { return false; }
    QString decodeString() override { return {}; }
    qint64 decodeInteger() override { return 0; }
    double decodeDouble() override { return 0; }
};

std::unique_ptr<Coding::KeyedDecodingContainer> FakeDecoder::keyed()
{
    return std::make_unique<FakeKeyedContainer>();
}

std::unique_ptr<Coding::UnkeyedDecodingContainer> FakeDecoder::unkeyed()
{
    return std::make_unique<FakeUnkeyedContainer>();
}

std::unique_ptr<Coding::SingleValueDecodingContainer> FakeDecoder::singleValue()
{
    return std::make_unique<FakeSingleValueContainer>();
}

} // namespace

JSONSchema::Node generateSchema(const TypeHandle &type)
{
    if (!type.roundTrip)
        throw SchemaError(SchemaError::Kind::notCodable,
                          QStringLiteral("Type %1 does not conform to Codable for schema generation.").arg(type.name));
    SchemaEncoder encoder;
    FakeDecoder decoder;
    // For a type with a text field "city" and an optional field "days", the placeholder holds an
    // empty city and no days. The result is an object whose properties hold city as a string and
    // whose required list is just city.
    type.roundTrip(decoder, encoder);
    return encoder.schema;
}

} // namespace JSONSchemaGenerator
