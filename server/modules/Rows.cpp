#include "server/modules/Rows.h"

#include "platform/Clock.h"
#include "platform/Uuid.h"
#include "server/BackendError.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QVariant>

#include <cmath>
#include <cstring>

namespace Rows {

namespace {
/// Whether the bytes are ASCII; read a word at a time, for the large texts of documents.
bool isAscii(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    quint64 all = 0;
    for (; end - at >= qsizetype(sizeof all); at += sizeof all) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        all |= word;
    }
    for (; at != end; ++at)
        all |= uchar(*at);
    return (all & 0x8080808080808080) == 0;
}

/// Appends the JSON escape of a character that a JSON string cannot hold as it is.
void appendEscape(QByteArray &json, uchar character)
{
    static constexpr char hex[] = "0123456789abcdef";
    switch (character) {
    case '"':
        json += "\\\"";
        return;
    case '\\':
        json += "\\\\";
        return;
    case '\n':
        json += "\\n";
        return;
    case '\r':
        json += "\\r";
        return;
    case '\t':
        json += "\\t";
        return;
    default:
        json += "\\u00";
        json += hex[character >> 4];
        json += hex[character & 0xf];
    }
}

bool needsEscape(uchar character)
{
    return character < 0x20 || character == '"' || character == '\\';
}

/// Whether any of eight bytes may need an escape (a control character, a quote or a backslash). It may say so of
/// bytes after one that does, never of eight that do not: the text is searched a word at a time.
bool mayNeedEscape(quint64 bytes)
{
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 highs = 0x8080808080808080;
    const auto hasZero = [](quint64 word) { return (word - ones) & ~word & highs; };
    const quint64 control = (bytes - 0x20 * ones) & ~bytes & highs;
    return control | hasZero(bytes ^ ('"' * ones)) | hasZero(bytes ^ ('\\' * ones));
}

/// Appends UTF-8 text as a JSON string. Text that is not valid UTF-8 is written as Qt reads it (U+FFFD for what
/// is broken), so that the client's parser takes the list whatever one record holds.
void appendString(QByteArray &json, const QByteArray &text)
{
    const QByteArray valid = isAscii(text) ? text : QString::fromUtf8(text).toUtf8();
    json += '"';
    const char *run = valid.constData();
    const char *const end = run + valid.size();
    for (const char *at = run; at != end;) {
        quint64 word;
        if (end - at >= qsizetype(sizeof word)) {
            std::memcpy(&word, at, sizeof word);
            if (!mayNeedEscape(word)) {
                at += sizeof word;
                continue;
            }
        }
        const uchar character = uchar(*at++);
        if (!needsEscape(character))
            continue;
        json.append(run, at - 1 - run);
        appendEscape(json, character);
        run = at;
    }
    json.append(run, end - run);
    json += '"';
}

/// Appends a number as Qt writes it from a record: whole numbers of at most 53 bits as integers, the rest as
/// doubles, so that the client reads back what a record made with object() holds.
void appendNumber(QByteArray &json, double number)
{
    if (!std::isfinite(number))
        json += "null";
    else if (std::trunc(number) == number && std::fabs(number) <= 9007199254740992.0) // 2^53
        json += QByteArray::number(qint64(number));
    else
        json += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}
} // namespace

QString selectList(const Columns &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const Column &column : columns) {
        if (column.type == ColumnType::text)
            names.append(QStringLiteral("CAST(%1 AS BLOB) AS %1").arg(column.name));
        else
            names.append(column.name);
    }
    return names.join(QStringLiteral(", "));
}

QJsonObject object(const QSqlQuery &query, const Columns &columns)
{
    QJsonObject result;
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant value = query.value(i);
        if (value.isNull())
            continue;
        const Column &column = columns[i];
        switch (column.type) {
        case ColumnType::text:
            result.insert(column.name, QString::fromUtf8(value.toByteArray()));
            break;
        case ColumnType::number:
            result.insert(column.name, value.toDouble());
            break;
        case ColumnType::boolean:
            result.insert(column.name, value.toLongLong() != 0);
            break;
        }
    }
    return result;
}

QByteArray json(const QSqlQuery &query, const Columns &columns)
{
    QByteArray json;
    json += '{';
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant value = query.value(i);
        if (value.isNull())
            continue;
        const Column &column = columns[i];
        if (json.size() > 1)
            json += ',';
        appendString(json, column.name.toUtf8());
        json += ':';
        switch (column.type) {
        case ColumnType::text:
            appendString(json, value.toByteArray());
            break;
        case ColumnType::number:
            appendNumber(json, value.toDouble());
            break;
        case ColumnType::boolean:
            json += value.toLongLong() != 0 ? "true" : "false";
            break;
        }
    }
    json += '}';
    return json;
}

QJsonArray array(QSqlQuery &query, const Columns &columns)
{
    QJsonArray result;
    while (query.next())
        result.append(object(query, columns));
    return result;
}

QJsonValue firstOrNull(QSqlQuery &query, const Columns &columns)
{
    if (!query.next())
        return QJsonValue(QJsonValue::Null);
    return object(query, columns);
}

QString newRecordId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

double nowMs()
{
    return double(Clock::current().now().toMSecsSinceEpoch());
}

} // namespace Rows

namespace Args {

namespace {
[[noreturn]] void refuse(const QString &function, const QString &name, const QString &problem)
{
    throw BackendError(QStringLiteral("%1: argument \"%2\" %3").arg(function, name, problem));
}

QString sizeText(qsizetype bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

void checkSize(const QString &function, const QString &name, const QString &value, qsizetype maxBytes)
{
    // A UTF-16 unit is at most 3 bytes of UTF-8, so short texts need no conversion.
    if (value.size() * 3 <= maxBytes)
        return;
    if (value.toUtf8().size() > maxBytes)
        refuse(function, name, QStringLiteral("is larger than %1").arg(sizeText(maxBytes)));
}
} // namespace

QString text(const QString &function, const QJsonObject &args, const QString &name, qsizetype maxBytes)
{
    const QString value = args.value(name).toString();
    checkSize(function, name, value, maxBytes);
    return value;
}

std::optional<QString> optionalText(const QString &function, const QJsonObject &args, const QString &name,
                                    qsizetype maxBytes)
{
    if (!args.contains(name))
        return std::nullopt;
    return text(function, args, name, maxBytes);
}

QString uuid(const QString &function, const QJsonObject &args, const QString &name)
{
    const QString value = args.value(name).toString();
    const std::optional<QUuid> id = Uuid::parse(value);
    if (!id)
        refuse(function, name, QStringLiteral("must be a UUID text"));
    return Uuid::text(*id);
}

double wholeNumber(const QString &function, const QJsonObject &args, const QString &name, double minimum,
                   double maximum)
{
    const double value = args.value(name).toDouble();
    if (!std::isfinite(value) || std::trunc(value) != value)
        refuse(function, name, QStringLiteral("must be a whole number"));
    if (value < minimum || value > maximum)
        refuse(function, name, QStringLiteral("is out of range"));
    return value;
}

int limit(const QJsonObject &args, const QString &name, int maximum)
{
    const double value = args.value(name).toDouble();
    if (!(value >= 1)) // also NaN
        return 1;
    if (value >= maximum)
        return maximum;
    return int(std::floor(value));
}

} // namespace Args
