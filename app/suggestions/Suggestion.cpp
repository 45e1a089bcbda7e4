/*
 * Converts suggestions to and from JSON. The type travels as a name from one table, which both
 * directions share. Writing leaves absent optional fields out, and reading maps a missing key back
 * to an absent field, so the difference between absent and empty survives a round trip. Reading is
 * strict about four required fields and lenient about the others.
 */
#include "app/suggestions/Suggestion.h"

#include "platform/Uuid.h"

#include <QJsonArray>

#include <array>

namespace {
// Indexed by the enum's numeric value, so the order must match the declaration of SuggestionType.
// A new type needs an entry here and in all(). Renaming an entry makes fromJson() reject objects
// that carry the old name.
constexpr std::array typeNames{u"grammar", u"factCheck", u"reference", u"style", u"clarity", u"general"};

// A missing key or a value of another kind gives none, while an empty string stays a present,
// empty value.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Both numbers are required, and a value that is no object reads as an empty one and gives none.
// Fractions are cut off by the cast: 4.9 becomes 4.
std::optional<SuggestionPosition> positionFrom(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    if (!object.value(u"location").isDouble() || !object.value(u"length").isDouble())
        return std::nullopt;
    return SuggestionPosition{qint64(object.value(u"location").toDouble()), qint64(object.value(u"length").toDouble())};
}

std::optional<QStringList> sourcesFrom(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList sources;
    // An element that is no string becomes an empty string, so the list keeps its length.
    for (const QJsonValue &source : value.toArray())
        sources.append(source.toString());
    return sources;
}
} // namespace

QList<SuggestionType> SuggestionTypes::all()
{
    return {SuggestionType::grammar, SuggestionType::factCheck, SuggestionType::reference,
            SuggestionType::style,   SuggestionType::clarity,   SuggestionType::general};
}

QString SuggestionTypes::rawValue(SuggestionType type)
{
    return QString::fromUtf16(typeNames.at(size_t(type)));
}

std::optional<SuggestionType> SuggestionTypes::fromRawValue(const QString &text)
{
    for (size_t i = 0; i < typeNames.size(); ++i) {
        if (text == QStringView(typeNames[i]))
            return SuggestionType(i);
    }
    return std::nullopt;
}

QJsonObject Suggestion::toJson() const
{
    // The date is written in UTC with milliseconds, which is the format fromJson() parses. An
    // invalid date would be written as empty text, and fromJson() would then refuse the object.
    QJsonObject object{{QStringLiteral("id"), Uuid::text(id)},
                       {QStringLiteral("type"), SuggestionTypes::rawValue(type)},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("createdAt"), createdAt.toUTC().toString(Qt::ISODateWithMs)}};
    if (originalText)
        object.insert(u"originalText", *originalText);
    if (replacementText)
        object.insert(u"replacementText", *replacementText);
    if (position)
        object.insert(u"position", QJsonObject{{QStringLiteral("location"), position->location},
                                               {QStringLiteral("length"), position->length}});
    if (confidence)
        object.insert(u"confidence", *confidence);
    if (sources)
        object.insert(u"sources", QJsonArray::fromStringList(*sources));
    return object;
}

std::optional<Suggestion> Suggestion::fromJson(const QJsonObject &object)
{
    const std::optional<QUuid> id = Uuid::parse(object.value(u"id").toString());
    const std::optional<SuggestionType> type = SuggestionTypes::fromRawValue(object.value(u"type").toString());
    const QDateTime createdAt = QDateTime::fromString(object.value(u"createdAt").toString(), Qt::ISODateWithMs);
    // Content has to be a string but may be empty. Any failure here rejects the whole object,
    // before a Suggestion is built.
    if (!id || !type || !object.value(u"content").isString() || !createdAt.isValid())
        return std::nullopt;
    Suggestion suggestion;
    suggestion.id = *id;
    suggestion.type = *type;
    suggestion.content = object.value(u"content").toString();
    suggestion.originalText = optionalString(object, QStringLiteral("originalText"));
    suggestion.replacementText = optionalString(object, QStringLiteral("replacementText"));
    suggestion.position = positionFrom(object.value(u"position"));
    suggestion.createdAt = createdAt;
    // From here on a value of the wrong kind only leaves its field unset. The number is taken as
    // read, without limiting it to 0 to 1.
    if (object.value(u"confidence").isDouble())
        suggestion.confidence = object.value(u"confidence").toDouble();
    suggestion.sources = sourcesFrom(object.value(u"sources"));
    return suggestion;
}
