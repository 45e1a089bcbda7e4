/*
 * Turns the JSON text of a document file into a payload and back. Decoding parses the bytes, then
 * reads the content, the three attachment lists and the document id in that order; the first
 * problem throws, so a caller gets a complete payload or an error. Small helpers fetch values by
 * key, check their type and name the key and its place in the message. Encoding builds the
 * matching object tree and hands it to IndentedJson. Content and image dates are ISO text in both
 * directions, while tables and charts use the JSON of their own classes.
 */
#include "Models/FolivoDocument.h"

#include "Models/IndentedJson.h"
#include "Models/ReferenceDate.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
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

// Names a key for an error message: the key createdAt in the third image reads "createdAt" in
// "images"[2].
QString quotedKey(const QString &key, const QString &where)
{
    return u'"' + key + QStringLiteral("\" in ") + where;
}

/// The whole number of the decimal digits at [at, at + count) of the text; -1 when one is not an ASCII digit.
int digitsAt(QStringView text, qsizetype at, qsizetype count)
{
    // The callers ask for two or four digits, so the number stays far inside int. They also make
    // sure the range lies inside the text, which sliced requires.
    int number = 0;
    for (const QChar character : text.sliced(at, count)) {
        if (character < u'0' || character > u'9')
            return -1;
        number = number * 10 + (character.unicode() - u'0');
    }
    return number;
}

/// "yyyy-MM-ddTHH:mm:ss" and a zone, "Z" or an offset "+hh:mm" or "-hh:mm"; no fractional seconds, no local
/// times, every field in its range.
std::optional<QDateTime> strictDate(QStringView text)
{
    // The date and time fill indexes 0 to 18, so the zone starts at 19. That makes the whole text
    // 20 characters long with "Z" and 25 with an offset.
    constexpr qsizetype zoneAt = 19;
    const bool utc = text.size() == zoneAt + 1 && text[zoneAt] == u'Z';
    const bool offset = text.size() == zoneAt + 6 && (text[zoneAt] == u'+' || text[zoneAt] == u'-')
                        && text[zoneAt + 3] == u':';
    // The length result has to be tested first: once utc or offset holds, all the indexes used
    // after it exist, and a shorter text is refused before it is indexed.
    if ((!utc && !offset) || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Two digits can still be out of range: QDate refuses 30 February and the year 0, QTime
    // refuses hour 24 and second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (utc)
        return QDateTime(date, time, Qt::UTC);
    const int offsetHours = digitsAt(text, zoneAt + 1, 2);
    const int offsetMinutes = digitsAt(text, zoneAt + 4, 2);
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
        return std::nullopt;
    // The sign applies to hours and minutes together. For "+05:30" this is 5 * 3600 + 30 * 60 =
    // 19800 seconds, so 12:00:00+05:30 is returned as 06:30:00 UTC.
    const int seconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[zoneAt] == u'-' ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, seconds).toUTC();
}

/// "yyyy-MM-ddTHH:mm:ssZ" in UTC, the milliseconds dropped. A date outside the years 1 to 9999 has no such
/// form and fails the write.
QString dateText(const QDateTime &date)
{
    // The year is judged after the conversion, because the UTC year is the one written in four
    // digits.
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    if (!utc.isValid() || day.year() < 1 || day.year() > 9999)
        throw encodingError(QStringLiteral("a date is not valid."));
    const QTime time = utc.time();
    int fields[] = {day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second()};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char16_t separators[] = {u'-', u'-', u'T', u':', u':', u'Z'};
    // Fourteen digits and six separators make 20 characters. The loops below fill all of them, so
    // the string can start uninitialized.
    QString text(20, Qt::Uninitialized);
    QChar *out = text.data();
    for (int field = 0; field < 6; ++field) {
        // Digits are written from the right, which pads with zeros: month 3 puts "3" in the second
        // place, then 0 % 10 puts "0" in the first.
        for (int digit = widths[field] - 1; digit >= 0; --digit) {
            out[digit] = QChar(u'0' + fields[field] % 10);
            fields[field] /= 10;
        }
        out += widths[field];
        *out++ = separators[field];
    }
    return text;
}

// Reading

QJsonValue required(const QJsonObject &object, const QString &key, const QString &where)
{
    // An absent key gives an undefined value. A JSON null is not undefined and passes here; the
    // type checks of the callers refuse it.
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
    // Integers that fit 64 bits are taken without passing through a double, which would round
    // large ones: 9007199254740993 would become 9007199254740992.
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

// Optional covers absence and null. A value of another type still fails the read, so a malformed
// field is not mistaken for a missing one.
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
        // Without the abort option, Qt skips characters outside the Base64 alphabet and returns
        // altered bytes; with it, such text fails the read.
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
    // A missing list reads as empty, but a present value that is no array is an error.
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
    // Replaces the text with a number in this local copy of the object, so that the record's own
    // reader can take it.
    object.insert(QStringLiteral("createdAt"), ReferenceDate::secondsOf(createdAt));
    auto image = ImageAttachmentModel::fromJson(object);
    if (!image)
        throw decodingError(where + QStringLiteral(" is not a valid image."));
    // Sets the date parsed from the text again, so the result does not depend on the way through
    // floating-point seconds.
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
    // The chart reader's own message comes first and is passed on without the usual "The file
    // could not be read" prefix. The general message below serves a missing result that came
    // without one.
    if (!error.isEmpty())
        throw FolivoDocumentError(error, FolivoDocumentError::decodingCode);
    if (!chart)
        throw decodingError(where + QStringLiteral(" is not a valid chart."));
    return *chart;
}

// Record must be named by the caller, since it cannot be deduced from the arguments. The index
// goes to read for its error messages, and the first element that throws ends the whole list.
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
    // An absent value leaves its key out instead of writing null; contentFromJson reads both as
    // none.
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
    // An array is valid JSON as well, and object() would return an empty object for it, so the
    // failure would be reported as a missing "content".
    if (!json.isObject())
        throw decodingError(QStringLiteral("the top-level value is not an object."));
    const QJsonObject object = json.object();

    FilePayload payload;
    // The content is the one required key: a file holding nothing else decodes to empty lists and
    // no document id.
    payload.content = contentFromJson(requiredObject(required(object, QStringLiteral("content"), QStringLiteral("the file")),
                                                     QStringLiteral("\"content\"")));
    payload.images = listFromJson<ImageAttachmentModel>(object, QStringLiteral("images"), imageFromJson);
    payload.tables = listFromJson<TableAttachmentModel>(object, QStringLiteral("tables"), tableFromJson);
    payload.charts = listFromJson<ChartAttachmentModel>(object, QStringLiteral("charts"), chartFromJson);
    if (const auto id = optionalString(object, QStringLiteral("documentId"), QStringLiteral("the file"))) {
        payload.documentId = Uuid::parse(*id);
        // A malformed id fails the read; otherwise it would look the same as a document that has
        // no id.
        if (!payload.documentId)
            throw decodingError(QStringLiteral("\"documentId\" is not a UUID."));
    }
    return payload;
}

QByteArray FolivoDocument::FilePayload::encode() const
{
    const auto imageToJson = [](const ImageAttachmentModel &image) {
        QJsonObject object = image.toJson();
        // Overwrites the value toJson stored under this key with the ISO text imageFromJson
        // expects.
        object.insert(QStringLiteral("createdAt"), dateText(image.createdAt));
        return object;
    };
    // The three lists are written even when empty, while documentId is left out when there is
    // none.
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
