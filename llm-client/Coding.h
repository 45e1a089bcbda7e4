#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>

/// The coding interface through which records read and write themselves. An
/// Encoder hands out keyed containers (members by key), unkeyed containers
/// (ordered elements) and single-value containers; a Decoder hands out the same
/// for reading. JSON reading and writing (JsonCoding.h) and the schema
/// generator (JSONSchemaGenerator.h) implement it. A record takes part by
/// offering
///     void encode(Coding::Encoder &) const;      and      static Record
///     decode(Coding::Decoder &);
/// Optional fields are written only when present; null or a missing member
/// reads as absent.
namespace Coding {

/// A failure to read or write a value; its message says where and why.
class CodingError : public std::exception
{
public:
    explicit CodingError(QString message) : m_message(std::move(message)), m_bytes(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    QString m_message;
    QByteArray m_bytes;
};

class Encoder;
class Decoder;

/// Writes one value into the encoder it is given.
using WriteValue = std::function<void(Encoder &)>;

class KeyedEncodingContainer
{
public:
    virtual ~KeyedEncodingContainer() = default;
    /// Writes the value that write produces under the key.
    virtual void encode(const QString &key, const WriteValue &write) = 0;
    virtual void encodeNil(const QString &key) = 0;
};

class UnkeyedEncodingContainer
{
public:
    virtual ~UnkeyedEncodingContainer() = default;
    /// Appends the value that write produces.
    virtual void encode(const WriteValue &write) = 0;
    virtual void encodeNil() = 0;
};

class SingleValueEncodingContainer
{
public:
    virtual ~SingleValueEncodingContainer() = default;
    virtual void encodeNil() = 0;
    virtual void encode(bool value) = 0;
    virtual void encode(const QString &text) = 0;
    virtual void encode(qint64 integer) = 0;
    virtual void encode(double number) = 0;
};

class Encoder
{
public:
    virtual ~Encoder() = default;
    virtual std::unique_ptr<KeyedEncodingContainer> keyed() = 0;
    virtual std::unique_ptr<UnkeyedEncodingContainer> unkeyed() = 0;
    virtual std::unique_ptr<SingleValueEncodingContainer> singleValue() = 0;
};

class KeyedDecodingContainer
{
public:
    virtual ~KeyedDecodingContainer() = default;
    virtual bool contains(const QString &key) const = 0;
    /// Whether the member is null or missing.
    virtual bool isNil(const QString &key) const = 0;
    /// A decoder of the member's value; throws CodingError when it is missing.
    virtual std::unique_ptr<Decoder> decoder(const QString &key) = 0;
};

class UnkeyedDecodingContainer
{
public:
    virtual ~UnkeyedDecodingContainer() = default;
    virtual bool isAtEnd() const = 0;
    /// Takes the next element when it is null and answers true; leaves it
    /// otherwise.
    virtual bool decodeNil() = 0;
    /// A decoder of the next element, which it takes.
    virtual std::unique_ptr<Decoder> next() = 0;
};

class SingleValueDecodingContainer
{
public:
    virtual ~SingleValueDecodingContainer() = default;
    virtual bool isNil() const = 0;
    virtual bool decodeBool() = 0;
    virtual QString decodeString() = 0;
    virtual qint64 decodeInteger() = 0;
    virtual double decodeDouble() = 0;
};

class Decoder
{
public:
    virtual ~Decoder() = default;
    virtual std::unique_ptr<KeyedDecodingContainer> keyed() = 0;
    virtual std::unique_ptr<UnkeyedDecodingContainer> unkeyed() = 0;
    virtual std::unique_ptr<SingleValueDecodingContainer> singleValue() = 0;
};

/// How a type writes itself (encode) and reads itself (decode). Records get it
/// from their members; the plain values, lists, text-keyed maps and optionals
/// have their own.
template <typename T, typename = void>
struct Traits;

template <typename T>
concept Encodable = requires(const T &value, Encoder &encoder)
{
    Traits<T>::encode(value, encoder);
};
template <typename T>
concept Decodable = requires(Decoder &decoder)
{
    {
        Traits<T>::decode(decoder)
        } -> std::convertible_to<T>;
};
/// A type that can both write and read itself.
template <typename T>
concept Codable = Encodable<T> && Decodable<T>;

template <typename T>
concept MemberEncodable = requires(const T &value, Encoder &encoder)
{
    value.encode(encoder);
};
template <typename T>
concept MemberDecodable = requires(Decoder &decoder)
{
    {
        T::decode(decoder)
        } -> std::convertible_to<T>;
};

template <typename T>
concept PlainValue = std::same_as<T, bool> || std::same_as<T, QString> || std::is_arithmetic_v<T>;

template <typename T>
struct Traits<T, std::enable_if_t<!PlainValue<T> && (MemberEncodable<T> || MemberDecodable<T>)>>
{
    static void encode(const T &value, Encoder &encoder) requires MemberEncodable<T> { value.encode(encoder); }
    static T decode(Decoder &decoder) requires MemberDecodable<T> { return T::decode(decoder); }
};

template <>
struct Traits<bool>
{
    static void encode(bool value, Encoder &encoder) { encoder.singleValue()->encode(value); }
    static bool decode(Decoder &decoder) { return decoder.singleValue()->decodeBool(); }
};

template <>
struct Traits<QString>
{
    static void encode(const QString &value, Encoder &encoder) { encoder.singleValue()->encode(value); }
    static QString decode(Decoder &decoder) { return decoder.singleValue()->decodeString(); }
};

/// Integers of every width, signed or unsigned, are written as 64-bit integers.
template <typename T>
struct Traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static void encode(T value, Encoder &encoder) { encoder.singleValue()->encode(qint64(value)); }
    static T decode(Decoder &decoder) { return T(decoder.singleValue()->decodeInteger()); }
};

template <typename T>
struct Traits<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static void encode(T value, Encoder &encoder) { encoder.singleValue()->encode(double(value)); }
    static T decode(Decoder &decoder) { return T(decoder.singleValue()->decodeDouble()); }
};

template <typename T>
struct Traits<QList<T>>
{
    static void encode(const QList<T> &list, Encoder &encoder) requires Encodable<T>
    {
        auto container = encoder.unkeyed();
        for (const T &element : list)
            container->encode([&](Encoder &elementEncoder) { Traits<T>::encode(element, elementEncoder); });
    }
    static QList<T> decode(Decoder &decoder) requires Decodable<T>
    {
        auto container = decoder.unkeyed();
        QList<T> list;
        while (!container->isAtEnd())
            list.append(Traits<T>::decode(*container->next()));
        return list;
    }
};

/// A map keyed by text: an object whose members are the entries. Reading asks
/// the keyed container for every key it knows, through decodeMembers().
template <typename T>
struct Traits<QMap<QString, T>>
{
    static void encode(const QMap<QString, T> &map, Encoder &encoder) requires Encodable<T>
    {
        auto container = encoder.keyed();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            container->encode(it.key(), [&](Encoder &valueEncoder) { Traits<T>::encode(it.value(), valueEncoder); });
    }
    static QMap<QString, T> decode(Decoder &decoder) requires Decodable<T>;
};

/// An optional written plainly: null when absent. Records write optional fields
/// with encodeIfPresent.
template <typename T>
struct Traits<std::optional<T>>
{
    static void encode(const std::optional<T> &value, Encoder &encoder) requires Encodable<T>
    {
        if (value)
            Traits<T>::encode(*value, encoder);
        else
            encoder.singleValue()->encodeNil();
    }
    static std::optional<T> decode(Decoder &decoder) requires Decodable<T>
    {
        if (decoder.singleValue()->isNil())
            return std::nullopt;
        return Traits<T>::decode(decoder);
    }
};

/// Nodes shared by reference are written and read through what they point at.
template <typename T>
struct Traits<std::shared_ptr<T>>
{
    static void encode(const std::shared_ptr<T> &pointer, Encoder &encoder) requires Encodable<T>
    {
        if (pointer)
            Traits<T>::encode(*pointer, encoder);
        else
            encoder.singleValue()->encodeNil();
    }
    static std::shared_ptr<T> decode(Decoder &decoder) requires Decodable<T>
    {
        return std::make_shared<T>(Traits<T>::decode(decoder));
    }
};

/// The keys a keyed decoding container knows, for reading maps; empty for
/// containers that know none.
class KeyListing
{
public:
    virtual ~KeyListing() = default;
    virtual QStringList allKeys() const = 0;
};

template <typename T>
QMap<QString, T> Traits<QMap<QString, T>>::decode(Decoder &decoder) requires Decodable<T>
{
    auto container = decoder.keyed();
    QMap<QString, T> map;
    if (const auto *listing = dynamic_cast<const KeyListing *>(container.get())) {
        for (const QString &key : listing->allKeys())
            map.insert(key, Traits<T>::decode(*container->decoder(key)));
    }
    return map;
}

/// Writes a member plainly.
template <Encodable T>
void encode(KeyedEncodingContainer &container, const QString &key, const T &value)
{
    container.encode(key, [&](Encoder &encoder) { Traits<T>::encode(value, encoder); });
}

/// Writes a member only when it is present.
template <Encodable T>
void encodeIfPresent(KeyedEncodingContainer &container, const QString &key, const std::optional<T> &value)
{
    if (value)
        encode(container, key, *value);
}

/// Reads a member that must be there and not be null.
template <Decodable T>
T decode(KeyedDecodingContainer &container, const QString &key)
{
    return Traits<T>::decode(*container.decoder(key));
}

/// Reads a member that may be missing or null.
template <Decodable T>
std::optional<T> decodeIfPresent(KeyedDecodingContainer &container, const QString &key)
{
    if (!container.contains(key) || container.isNil(key))
        return std::nullopt;
    return Traits<T>::decode(*container.decoder(key));
}

/// The name of a type without its namespaces: a record's own typeName when it
/// declares one, else the compiler's name with every qualifier removed.
QString demangledTypeName(const std::type_info &type);

template <typename T>
QString typeName()
{
    if constexpr (requires { T::typeName; })
        return QString::fromLatin1(T::typeName);
    else
        return demangledTypeName(typeid(T));
}

} // namespace Coding
