#pragma once

#include "llm-client/Coding.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

/// The coding interface over Qt's JSON values: JsonEncoder builds a QJsonValue,
/// JsonDecoder reads one.
namespace Coding {

/// Builds the JSON value that a value writes into it.
class JsonEncoder : public Encoder
{
public:
    std::unique_ptr<KeyedEncodingContainer> keyed() override;
    std::unique_ptr<UnkeyedEncodingContainer> unkeyed() override;
    std::unique_ptr<SingleValueEncodingContainer> singleValue() override;

    /// The value written so far (null when nothing was written).
    QJsonValue value() const;

private:
    friend class JsonKeyedEncoder;
    friend class JsonUnkeyedEncoder;
    friend class JsonSingleValueEncoder;
    enum class Kind { none, object, array, single };
    Kind m_kind = Kind::none;
    QJsonObject m_object;
    QJsonArray m_array;
    QJsonValue m_single;
};

/// Reads values from one JSON value; errors name the path of members and
/// indexes that led to it.
class JsonDecoder : public Decoder
{
public:
    explicit JsonDecoder(QJsonValue value, QString path = {});

    std::unique_ptr<KeyedDecodingContainer> keyed() override;
    std::unique_ptr<UnkeyedDecodingContainer> unkeyed() override;
    std::unique_ptr<SingleValueDecodingContainer> singleValue() override;

    const QJsonValue &value() const { return m_value; }
    const QString &path() const { return m_path; }

private:
    QJsonValue m_value;
    QString m_path;
};

/// The JSON text of a value: compact unless indented.
template <Encodable T>
QByteArray toJson(const T &value, QJsonDocument::JsonFormat format = QJsonDocument::Compact)
{
    JsonEncoder encoder;
    Traits<T>::encode(value, encoder);
    const QJsonValue json = encoder.value();
    if (json.isObject())
        return QJsonDocument(json.toObject()).toJson(format);
    if (json.isArray())
        return QJsonDocument(json.toArray()).toJson(format);
    // A lone value: written as the one element of an array, without the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

/// The JSON value of a value.
template <Encodable T>
QJsonValue toJsonValue(const T &value)
{
    JsonEncoder encoder;
    Traits<T>::encode(value, encoder);
    return encoder.value();
}

/// Parses JSON text; throws CodingError for text that is not JSON.
QJsonValue parseJson(const QByteArray &text);

/// Reads a value from JSON text; throws CodingError.
template <Decodable T>
T fromJson(const QByteArray &text)
{
    JsonDecoder decoder(parseJson(text));
    return Traits<T>::decode(decoder);
}

/// Reads a value from a JSON value; throws CodingError.
template <Decodable T>
T fromJsonValue(const QJsonValue &value)
{
    JsonDecoder decoder(value);
    return Traits<T>::decode(decoder);
}

} // namespace Coding
