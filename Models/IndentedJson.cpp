/*
 * Turns a JSON object into indented UTF-8 text by walking it once and appending to a single
 * buffer. writeValue picks the form by type and calls writeObject or writeArray for nested values,
 * so the recursion goes as deep as the data. A container starts where its caller left off and
 * indents its members and closing bracket itself. The first non-finite number makes each level
 * return false in turn, and IndentedJson::write then drops the partial text.
 */
#include "Models/IndentedJson.h"

#include <QJsonArray>
#include <QVariant>

#include <cmath>

namespace {

class Writer
{
public:
    /// False when a number is not finite; the text is then incomplete.
    bool writeObject(const QJsonObject &object, int indent);
    QByteArray text;

private:
    bool writeValue(const QJsonValue &value, int indent);
    bool writeArray(const QJsonArray &array, int indent);
    bool writeNumber(const QJsonValue &value);
    void writeString(QStringView string);
    void writeIndent(int indent) { text.append(4 * indent, ' '); }
    void writeEscape(char16_t unit);
};

char hexDigit(unsigned value)
{
    // The mask keeps the low four bits, so callers can pass a shifted unit without trimming it.
    return "0123456789abcdef"[value & 0xf];
}

bool Writer::writeObject(const QJsonObject &object, int indent)
{
    text.append("{\n");
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (member != object.begin())
            text.append(",\n");
        // Members stand one level deeper than the brackets: at level 0 a key gets four spaces, and
        // an array under it puts its elements at eight and its "]" at four.
        writeIndent(indent + 1);
        writeString(member.key());
        text.append(": ");
        if (!writeValue(member.value(), indent + 1))
            return false;
    }
    // An empty object skips this line feed and becomes "{", one line feed and an indented "}".
    if (!object.isEmpty())
        text.append('\n');
    writeIndent(indent);
    text.append('}');
    return true;
}

bool Writer::writeArray(const QJsonArray &array, int indent)
{
    text.append("[\n");
    for (qsizetype index = 0; index < array.size(); ++index) {
        if (index > 0)
            text.append(",\n");
        writeIndent(indent + 1);
        if (!writeValue(array[index], indent + 1))
            return false;
    }
    if (!array.isEmpty())
        text.append('\n');
    writeIndent(indent);
    text.append(']');
    return true;
}

bool Writer::writeValue(const QJsonValue &value, int indent)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        text.append(value.toBool() ? "true" : "false");
        return true;
    case QJsonValue::Double:
        return writeNumber(value);
    case QJsonValue::String:
        writeString(value.toString());
        return true;
    case QJsonValue::Array:
        return writeArray(value.toArray(), indent);
    case QJsonValue::Object:
        return writeObject(value.toObject(), indent);
    default:
        text.append("null");
        return true;
    }
}

/// Whole numbers kept as integers are written as integers, other numbers in their shortest exact form.
bool Writer::writeNumber(const QJsonValue &value)
{
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong) {
        text.append(QByteArray::number(number.toLongLong()));
        return true;
    }
    const double real = value.toDouble();
    if (!std::isfinite(real))
        return false;
    text.append(QByteArray::number(real, 'g', QLocale::FloatingPointShortest));
    return true;
}

void Writer::writeEscape(char16_t unit)
{
    const char escape[] = {'\\', 'u', hexDigit(unit >> 12), hexDigit(unit >> 8), hexDigit(unit >> 4), hexDigit(unit)};
    text.append(escape, sizeof escape);
}

/// UTF-8, with '"', '\\', '/' and the control characters escaped; a surrogate without its pair as "\uxxxx".
void Writer::writeString(QStringView string)
{
    text.append('"');
    const char16_t *unit = string.utf16();
    const char16_t *const end = unit + string.size();
    while (unit != end) {
        const char16_t u = *unit++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\' && u != '/') {
            text.append(char(u));
            continue;
        }
        if (u < 0x80) {
            const char *shortForm = nullptr;
            switch (u) {
            case '"': shortForm = "\\\""; break;
            case '\\': shortForm = "\\\\"; break;
            case '/': shortForm = "\\/"; break;
            case '\b': shortForm = "\\b"; break;
            case '\f': shortForm = "\\f"; break;
            case '\n': shortForm = "\\n"; break;
            case '\r': shortForm = "\\r"; break;
            case '\t': shortForm = "\\t"; break;
            default: break;
            }
            if (shortForm)
                text.append(shortForm);
            else
                writeEscape(u);
            continue;
        }
        char bytes[4];
        qsizetype length = 0;
        if (u < 0x800) {
            bytes[length++] = char(0xc0 | (u >> 6));
        } else if (!QChar::isSurrogate(u)) {
            bytes[length++] = char(0xe0 | (u >> 12));
            bytes[length++] = char(0x80 | ((u >> 6) & 0x3f));
        } else if (QChar::isHighSurrogate(u) && unit != end && QChar::isLowSurrogate(*unit)) {
            // unit already points past the high surrogate, so *unit is its partner and is consumed
            // here too. U+1F600 arrives as d83d de00 and leaves as f0 9f 98 80.
            const char32_t point = QChar::surrogateToUcs4(u, *unit++);
            bytes[length++] = char(0xf0 | (point >> 18));
            bytes[length++] = char(0x80 | ((point >> 12) & 0x3f));
            bytes[length++] = char(0x80 | ((point >> 6) & 0x3f));
            bytes[length++] = char(0x80 | (point & 0x3f));
            text.append(bytes, length);
            continue;
        } else {
            // Reached by a lone surrogate, which has no valid UTF-8 form.
            writeEscape(u);
            continue;
        }
        // Last byte shared by the two- and three-byte forms; the other branches have already
        // continued. 0xe9 becomes c3 a9 and 0x20ac becomes e2 82 ac.
        bytes[length++] = char(0x80 | (u & 0x3f));
        text.append(bytes, length);
    }
    text.append('"');
}

} // namespace

std::optional<QByteArray> IndentedJson::write(const QJsonObject &object)
{
    Writer writer;
    if (!writer.writeObject(object, 0))
        return std::nullopt;
    // The closing line feed is added here and not in writeObject, which also writes nested
    // objects.
    writer.text.append('\n');
    return std::move(writer.text);
}
