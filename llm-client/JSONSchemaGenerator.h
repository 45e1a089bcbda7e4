#pragma once

#include "llm-client/Coding.h"
#include "llm-client/JSONSchema.h"

#include <QString>

#include <exception>
#include <functional>

/// Turns a type into a JSON schema without a hand-written description: the type
/// reads a placeholder of itself from a decoder that answers every question
/// with an empty value, and the placeholder writes itself into an encoder that
/// records what kind of JSON value each field would become. Optional fields
/// (absent in the placeholder) are left out; every other field is listed in
/// "required" in the order the type writes it.
namespace JSONSchemaGenerator {

class SchemaError : public std::exception
{
public:
    enum class Kind { notCodable, unsupportedType };
    SchemaError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)), m_bytes(m_message.toUtf8())
    {
    }
    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_bytes;
};

/// A type as a value: its name and, when it has them, its reading and writing
/// routines. Built at compile time from the type, so that a type without one of
/// them is known as such when a schema is asked for at run time.
struct TypeHandle
{
    QString name;
    /// Reads a placeholder from the decoder and writes it into the encoder; empty
    /// unless the type can do both.
    std::function<void(Coding::Decoder &, Coding::Encoder &)> roundTrip;

    template <typename T>
    static TypeHandle of()
    {
        TypeHandle handle{Coding::typeName<T>(), {}};
        if constexpr (Coding::Codable<T>) {
            handle.roundTrip = [](Coding::Decoder &decoder, Coding::Encoder &encoder) {
                const T placeholder = Coding::Traits<T>::decode(decoder);
                Coding::Traits<T>::encode(placeholder, encoder);
            };
        }
        return handle;
    }
};

/// The schema of the type. Throws SchemaError (notCodable) for a type that
/// cannot both read and write itself, and whatever the type's own routines
/// throw (a placeholder it refuses, for instance).
OpenAI::JSONSchema::Node generateSchema(const TypeHandle &type);

/// The schema of a type known at compile time to read and write itself.
template <Coding::Codable T>
OpenAI::JSONSchema::Node generateSchema()
{
    return generateSchema(TypeHandle::of<T>());
}

} // namespace JSONSchemaGenerator
