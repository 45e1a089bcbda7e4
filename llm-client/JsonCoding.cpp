/*
 * Writes values into Qt's JSON values and reads them back, with one encoder or decoder per nesting
 * level. On writing, a container gives each member or element a child encoder and stores the
 * child's finished value in the parent. On reading, the decoder checks the shape first, and its
 * container hands out child decoders that carry a path such as items[2].name for error messages.
 * Writing containers refer back to their encoder, which must outlive them; reading containers own
 * their data.
 */
#include "llm-client/JsonCoding.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <cxxabi.h>

namespace Coding {

QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw mangled name when demangling fails. The demangled buffer is allocated
    // with malloc and belongs to the caller, so it is freed after the copy into name; freeing null
    // is harmless.
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    // Drops the qualifiers of the outermost name only: "ns::Outer<ns::Inner>"
    // becomes "Outer<ns::Inner>".
    const qsizetype templateStart = name.indexOf(QLatin1Char('<'));
    // The search stops at the first '<', or a "::" inside the template arguments would be found
    // instead. In "ns::Outer<ns::Inner>" the '<' is at 9, the last "::" before it at 2, and the
    // result starts at 4.
    const qsizetype qualifierEnd =
        name.left(templateStart < 0 ? name.size() : templateStart).lastIndexOf(QLatin1String("::"));
    return qualifierEnd < 0 ? name : name.mid(qualifierEnd + 2);
}

// Declared outside the unnamed namespace because JsonEncoder's friend declarations name
// Coding::JsonKeyedEncoder; a class of that name in an unnamed namespace would be a different one,
// without access to m_object. The same holds for the two encoders that follow.
class JsonKeyedEncoder : public KeyedEncodingContainer
{
public:
    explicit JsonKeyedEncoder(JsonEncoder &encoder) : m_encoder(encoder) {}
    void encode(const QString &key, const WriteValue &write) override
    {
        JsonEncoder child;
        write(child);
        // Stored after the child has finished, so a write that throws adds no member. A child that
        // wrote nothing yields null, and a repeated key replaces the earlier value.
        m_encoder.m_object.insert(key, child.value());
    }
    void encodeNil(const QString &key) override { m_encoder.m_object.insert(key, QJsonValue::Null); }

private:
    JsonEncoder &m_encoder;
};

class JsonUnkeyedEncoder : public UnkeyedEncodingContainer
{
public:
    explicit JsonUnkeyedEncoder(JsonEncoder &encoder) : m_encoder(encoder) {}
    void encode(const WriteValue &write) override
    {
        JsonEncoder child;
        write(child);
        m_encoder.m_array.append(child.value());
    }
    void encodeNil() override { m_encoder.m_array.append(QJsonValue::Null); }

private:
    JsonEncoder &m_encoder;
};

class JsonSingleValueEncoder : public SingleValueEncodingContainer
{
public:
    explicit JsonSingleValueEncoder(JsonEncoder &encoder) : m_encoder(encoder) {}
    void encodeNil() override { set(QJsonValue::Null); }
    void encode(bool value) override { set(value); }
    void encode(const QString &text) override { set(text); }
    void encode(qint64 integer) override { set(integer); }
    void encode(double number) override
    {
        // JSON has no form for NaN or infinity. Throwing before set leaves the encoder as it was.
        if (!std::isfinite(number))
            throw CodingError(QStringLiteral("Cannot write the number %1 as JSON").arg(number));
        set(number);
    }

private:
    void set(const QJsonValue &value)
    {
        // The kind changes on the actual write, not when the container is opened, so opening one
        // without writing leaves the encoder's value unchanged.
        m_encoder.m_kind = JsonEncoder::Kind::single;
        m_encoder.m_single = value;
    }
    JsonEncoder &m_encoder;
};

std::unique_ptr<KeyedEncodingContainer> JsonEncoder::keyed()
{
    // Set on opening, so a type that writes no members still becomes {} rather than null. Opening
    // a keyed container again continues the same object.
    m_kind = Kind::object;
    return std::make_unique<JsonKeyedEncoder>(*this);
}

std::unique_ptr<UnkeyedEncodingContainer> JsonEncoder::unkeyed()
{
    m_kind = Kind::array;
    return std::make_unique<JsonUnkeyedEncoder>(*this);
}

std::unique_ptr<SingleValueEncodingContainer> JsonEncoder::singleValue()
{
    return std::make_unique<JsonSingleValueEncoder>(*this);
}

QJsonValue JsonEncoder::value() const
{
    // The last kind set decides which of the three stores is returned; content in the others is
    // ignored.
    switch (m_kind) {
    case Kind::object:
        return m_object;
    case Kind::array:
        return m_array;
    case Kind::single:
        return m_single;
    case Kind::none:
        break;
    }
    return QJsonValue::Null;
}

namespace {

QString kindOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

CodingError mismatch(const QString &path, const QString &expected, const QJsonValue &found)
{
    // One arg call fills all three places at once, so a percent sign followed by a digit in the
    // path is not taken for another placeholder. A typical result is: Expected a string at
    // items[2].name but found a number.
    return CodingError(QStringLiteral("Expected %1 at %2 but found %3")
                           .arg(expected, path.isEmpty() ? QStringLiteral("the top level") : path, kindOf(found)));
}

class JsonKeyedDecoder : public KeyedDecodingContainer, public KeyListing
{
public:
    JsonKeyedDecoder(QJsonObject object, QString path) : m_object(std::move(object)), m_path(std::move(path)) {}
    bool contains(const QString &key) const override { return m_object.contains(key); }
    bool isNil(const QString &key) const override
    {
        const QJsonValue value = m_object.value(key);
        // A missing key reads as undefined and counts as null here, while contains tells the two
        // apart.
        return value.isNull() || value.isUndefined();
    }
    std::unique_ptr<Decoder> decoder(const QString &key) override
    {
        const QString path = m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
        // Only a missing key fails here. A member that is present but null gets a decoder, and the
        // error comes when a concrete type is read from it.
        if (!m_object.contains(key))
            throw CodingError(QStringLiteral("The member \"%1\" is missing").arg(path));
        return std::make_unique<JsonDecoder>(m_object.value(key), path);
    }
    QStringList allKeys() const override { return m_object.keys(); }

private:
    QJsonObject m_object;
    QString m_path;
};

class JsonUnkeyedDecoder : public UnkeyedDecodingContainer
{
public:
    JsonUnkeyedDecoder(QJsonArray array, QString path) : m_array(std::move(array)), m_path(std::move(path)) {}
    bool isAtEnd() const override { return m_index >= m_array.size(); }
    bool decodeNil() override
    {
        // Moves on only past a null. Otherwise the index stays, so the following next() returns
        // this same element; at the end of the array the answer is false.
        if (isAtEnd() || !m_array.at(m_index).isNull())
            return false;
        ++m_index;
        return true;
    }
    std::unique_ptr<Decoder> next() override
    {
        // Built before the index moves, so the path names the element being read: index 2 under
        // "items" gives items[2].
        const QString path = QStringLiteral("%1[%2]").arg(m_path).arg(m_index);
        if (isAtEnd())
            throw CodingError(QStringLiteral("The array ends before %1").arg(path));
        return std::make_unique<JsonDecoder>(m_array.at(m_index++), path);
    }

private:
    QJsonArray m_array;
    QString m_path;
    qsizetype m_index = 0;
};

class JsonSingleValueDecoder : public SingleValueDecodingContainer
{
public:
    JsonSingleValueDecoder(QJsonValue value, QString path) : m_value(std::move(value)), m_path(std::move(path)) {}
    bool isNil() const override { return m_value.isNull() || m_value.isUndefined(); }
    bool decodeBool() override
    {
        if (!m_value.isBool())
            throw mismatch(m_path, QStringLiteral("a boolean"), m_value);
        return m_value.toBool();
    }
    QString decodeString() override
    {
        if (!m_value.isString())
            throw mismatch(m_path, QStringLiteral("a string"), m_value);
        return m_value.toString();
    }
    qint64 decodeInteger() override
    {
        const double number = m_value.toDouble();
        // A value that is not a number converts to 0 and would pass the whole-number test, so the
        // type is checked too. 3.0 is accepted as 3, while 3.5 is refused.
        if (!m_value.isDouble() || number != std::trunc(number))
            throw mismatch(m_path, QStringLiteral("an integer"), m_value);
        // Read from the value again rather than cast from number, because a double cannot hold
        // every large integer: 9007199254740993 would come back as 9007199254740992.
        return m_value.toInteger();
    }
    double decodeDouble() override
    {
        if (!m_value.isDouble())
            throw mismatch(m_path, QStringLiteral("a number"), m_value);
        return m_value.toDouble();
    }

private:
    QJsonValue m_value;
    QString m_path;
};

} // namespace

JsonDecoder::JsonDecoder(QJsonValue value, QString path) : m_value(std::move(value)), m_path(std::move(path))
{
}

std::unique_ptr<KeyedDecodingContainer> JsonDecoder::keyed()
{
    if (!m_value.isObject())
        throw mismatch(m_path, QStringLiteral("an object"), m_value);
    return std::make_unique<JsonKeyedDecoder>(m_value.toObject(), m_path);
}

std::unique_ptr<UnkeyedDecodingContainer> JsonDecoder::unkeyed()
{
    if (!m_value.isArray())
        throw mismatch(m_path, QStringLiteral("an array"), m_value);
    return std::make_unique<JsonUnkeyedDecoder>(m_value.toArray(), m_path);
}

std::unique_ptr<SingleValueDecodingContainer> JsonDecoder::singleValue()
{
    // No shape check here, because the expected type is known only once one of the decode methods
    // is called.
    return std::make_unique<JsonSingleValueDecoder>(m_value, m_path);
}

QJsonValue parseJson(const QByteArray &text)
{
    // Wrapped in an array, so that lone values ("text", 3) parse as well as
    // objects and arrays.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // The count catches text that is valid only inside the added brackets: "1,2" parses as two
    // elements and empty text as none, and both are refused as not one value.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw CodingError(
            QStringLiteral("The text is not valid JSON: %1")
                .arg(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not one value")));
    return document.array().at(0);
}

} // namespace Coding
