#include "Models/FolivoDocument.h"

#include "Models/IndentedJson.h"
#include "Models/ReferenceDate.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>

namespace {

FolivoDocumentError decodingError(const QString &description)
{
    return FolivoDocumentError(QStringLiteral("The file could not be read: ") + description,
                               FolivoDocumentError::decodingCode);
}

FolivoDocumentError encodingError(const QString &description)
{
    return FolivoDocumentError(QStringLiteral("The document could not be written: ") + description,
                               FolivoDocumentError::encodingCode);
}

QString quotedKey(const QString &key, const QString &where)
{
    return u'"' + key + QStringLiteral("\" in ") + where;
}

/// "yyyy-MM-ddTHH:mm:ss" and a zone, "Z" or an offset "+hh:mm"; no fractional seconds, no local times.
std::optional<QDateTime> strictDate(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (match.capturedLength(7) > 0)
        return QDateTime(date, time, Qt::UTC);
    if (number(9) > 23 || number(10) > 59)
        return std::nullopt;
    const int offset = (number(9) * 3600 + number(10) * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString dateText(const QDateTime &date)
{
    if (!date.isValid())
        throw encodingError(QStringLiteral("a date is not valid."));
    return date.toUTC().toString(Qt::ISODate);
}

// Reading

QJsonValue required(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw decodingError(QStringLiteral("no value for ") + quotedKey(key, where) + u'.');
    return value;
}

QString requiredString(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    if (!value.isString())
        throw decodingError(QStringLiteral("expected a string for ") + quotedKey(key, where) + u'.');
    return value.toString();
}

QDateTime requiredDate(const QJsonObject &object, const QString &key, const QString &where)
{
    const QString text = requiredString(object, key, where);
    const auto date = strictDate(text);
    if (!date)
        throw decodingError(QStringLiteral("the date \"") + text + QStringLiteral("\" of ") + quotedKey(key, where)
                            + QStringLiteral(" is not in the expected format."));
    return *date;
}

qint64 requiredInteger(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::trunc(number) || !(std::abs(number) < 9'223'372'036'854'775'808.0))
        throw decodingError(QStringLiteral("expected a whole number for ") + quotedKey(key, where) + u'.');
    return qint64(number);
}

/// The value of an optional key; none when it is absent or null.
std::optional<QJsonValue> optionalValue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key, const QString &where)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw decodingError(QStringLiteral("expected a string for ") + quotedKey(key, where) + u'.');
    return value->toString();
}

QJsonObject requiredObject(const QJsonValue &value, const QString &what)
{
    if (!value.isObject())
        throw decodingError(QStringLiteral("expected an object for ") + what + u'.');
    return value.toObject();
}

DocumentContent contentFromJson(const QJsonObject &object)
{
    const QString where = QStringLiteral("\"content\"");
    DocumentContent content;
    content.text = requiredString(object, QStringLiteral("text"), where);
    content.createdAt = requiredDate(object, QStringLiteral("createdAt"), where);
    content.modifiedAt = requiredDate(object, QStringLiteral("modifiedAt"), where);
    content.version = requiredInteger(object, QStringLiteral("version"), where);
    content.contentHash = optionalString(object, QStringLiteral("contentHash"), where);
    if (const auto base64 = optionalString(object, QStringLiteral("richTextData"), where)) {
        auto decoded = QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw decodingError(QStringLiteral("\"richTextData\" is not Base64."));
        content.richTextData = std::move(*decoded);
    }
    return content;
}

/// The elements of an optional array; none when the key is absent or null.
QJsonArray optionalArray(const QJsonObject &object, const QString &key)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return {};
    if (!value->isArray())
        throw decodingError(QStringLiteral("expected an array for \"") + key + u'"' + u'.');
    return value->toArray();
}

QString elementName(const QString &key, qsizetype index)
{
    return u'"' + key + u'"' + u'[' + QString::number(index) + u']';
}

/// Images carry their creation date as ISO text here, where the record's own JSON has reference seconds.
ImageAttachmentModel imageFromJson(const QJsonValue &value, qsizetype index)
{
    const QString where = elementName(QStringLiteral("images"), index);
    QJsonObject object = requiredObject(value, where);
    const QDateTime createdAt = requiredDate(object, QStringLiteral("createdAt"), where);
    object.insert(QStringLiteral("createdAt"), ReferenceDate::secondsOf(createdAt));
    auto image = ImageAttachmentModel::fromJson(object);
    if (!image)
        throw decodingError(where + QStringLiteral(" is not a valid image."));
    image->createdAt = createdAt;
    return *image;
}

TableAttachmentModel tableFromJson(const QJsonValue &value, qsizetype index)
{
    const QString where = elementName(QStringLiteral("tables"), index);
    auto table = TableAttachmentModel::fromJson(requiredObject(value, where));
    if (!table)
        throw decodingError(where + QStringLiteral(" is not a valid table."));
    return *table;
}

ChartAttachmentModel chartFromJson(const QJsonValue &value, qsizetype index)
{
    const QString where = elementName(QStringLiteral("charts"), index);
    QString error;
    auto chart = ChartAttachmentModel::fromJson(requiredObject(value, where), &error);
    if (!error.isEmpty())
        throw FolivoDocumentError(error, FolivoDocumentError::decodingCode);
    if (!chart)
        throw decodingError(where + QStringLiteral(" is not a valid chart."));
    return *chart;
}

template <typename Record, typename Read>
QList<Record> listFromJson(const QJsonObject &object, const QString &key, Read read)
{
    const QJsonArray array = optionalArray(object, key);
    QList<Record> records;
    records.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index)
        records.append(read(array[index], index));
    return records;
}

// Writing

QJsonObject contentToJson(const DocumentContent &content)
{
    QJsonObject object{
        {QStringLiteral("text"), content.text},
        {QStringLiteral("createdAt"), dateText(content.createdAt)},
        {QStringLiteral("modifiedAt"), dateText(content.modifiedAt)},
        {QStringLiteral("version"), content.version},
    };
    if (content.richTextData)
        object.insert(QStringLiteral("richTextData"), QString::fromLatin1(content.richTextData->toBase64()));
    if (content.contentHash)
        object.insert(QStringLiteral("contentHash"), *content.contentHash);
    return object;
}

template <typename Record, typename Write>
QJsonArray listToJson(const QList<Record> &records, Write write)
{
    QJsonArray array;
    for (const Record &record : records)
        array.append(write(record));
    return array;
}

} // namespace

FolivoDocument::FilePayload FolivoDocument::FilePayload::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw decodingError(parseError.errorString() + QStringLiteral(" at offset ")
                            + QString::number(parseError.offset) + u'.');
    if (!json.isObject())
        throw decodingError(QStringLiteral("the top-level value is not an object."));
    const QJsonObject object = json.object();

    FilePayload payload;
    payload.content = contentFromJson(requiredObject(required(object, QStringLiteral("content"), QStringLiteral("the file")),
                                                     QStringLiteral("\"content\"")));
    payload.images = listFromJson<ImageAttachmentModel>(object, QStringLiteral("images"), imageFromJson);
    payload.tables = listFromJson<TableAttachmentModel>(object, QStringLiteral("tables"), tableFromJson);
    payload.charts = listFromJson<ChartAttachmentModel>(object, QStringLiteral("charts"), chartFromJson);
    if (const auto id = optionalString(object, QStringLiteral("documentId"), QStringLiteral("the file"))) {
        payload.documentId = Uuid::parse(*id);
        if (!payload.documentId)
            throw decodingError(QStringLiteral("\"documentId\" is not a UUID."));
    }
    return payload;
}

QByteArray FolivoDocument::FilePayload::encode() const
{
    const auto imageToJson = [](const ImageAttachmentModel &image) {
        QJsonObject object = image.toJson();
        object.insert(QStringLiteral("createdAt"), dateText(image.createdAt));
        return object;
    };
    QJsonObject object{
        {QStringLiteral("content"), contentToJson(content)},
        {QStringLiteral("images"), listToJson(images, imageToJson)},
        {QStringLiteral("tables"), listToJson(tables, [](const TableAttachmentModel &table) { return table.toJson(); })},
        {QStringLiteral("charts"), listToJson(charts, [](const ChartAttachmentModel &chart) { return chart.toJson(); })},
    };
    if (documentId)
        object.insert(QStringLiteral("documentId"), Uuid::text(*documentId));
    // QJsonObject keeps its keys in ascending order. JSON has no form for NaN and the infinities (QJsonDocument
    // would write null, and the file could not be read back), so such a number fails the write.
    auto bytes = IndentedJson::write(object);
    if (!bytes)
        throw encodingError(QStringLiteral("a number is not finite."));
    return std::move(*bytes);
}
