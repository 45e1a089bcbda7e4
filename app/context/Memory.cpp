/*
 * Converts memories to and from their stored JSON form and renders what is known of the user as
 * labelled lines. Writing assembles the object member by member from separately escaped values,
 * while reading goes through Qt's JSON parser and validates the fields before building a memory.
 * Both directions share one table of type names, so a type written here can be read back.
 */
#include "app/context/Memory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace {

// Indexed by the numeric value of MemoryType in both directions, so the order must match the
// enum's; a reordering would silently change the type of stored memories.
constexpr std::array rawValues{u"style", u"topic", u"sources", u"project", u"pattern"};

/// One JSON value as compact text.
QString jsonText(const QJsonValue &value)
{
    // QJsonDocument holds an array or an object, not a bare value, so the value is wrapped in an
    // array and the brackets are cut off: [0.7] becomes 0.7. This also leaves the escaping of
    // quotes and control characters to Qt.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

QString rawValue(MemoryType type)
{
    return QString::fromUtf16(rawValues.at(static_cast<size_t>(type)));
}

std::optional<MemoryType> memoryTypeFromRaw(const QString &raw)
{
    for (size_t i = 0; i < rawValues.size(); ++i) {
        if (raw == QStringView(rawValues.at(i)))
            return static_cast<MemoryType>(i);
    }
    return std::nullopt;
}

QByteArray Memory::toJson() const
{
    // Written by hand: a JSON object would sort the keys, and the form keeps them in the record's order.
    QStringList members{QStringLiteral("\"id\":") + jsonText(documentIdText(id)),
                        QStringLiteral("\"type\":") + jsonText(rawValue(type)),
                        QStringLiteral("\"content\":") + jsonText(content)};
    if (sourceDocumentId)
        members.append(QStringLiteral("\"sourceDocumentId\":") + jsonText(*sourceDocumentId));
    members.append(QStringLiteral("\"confidence\":") + jsonText(confidence));
    members.append(QStringLiteral("\"createdAt\":")
                   + jsonText(createdAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))));
    return (u'{' + members.join(u',') + u'}').toUtf8();
}

std::optional<Memory> Memory::fromJson(const QByteArray &json)
{
    // Unparsable input gives an empty object, whose missing id becomes a null QUuid and fails the
    // check below, so it needs no error handling of its own.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QJsonValue source = object.value(QLatin1String("sourceDocumentId"));
    const QUuid id(object.value(QLatin1String("id")).toString());
    const std::optional<MemoryType> type = memoryTypeFromRaw(object.value(QLatin1String("type")).toString());
    const QDateTime createdAt = QDateTime::fromString(object.value(QLatin1String("createdAt")).toString(), Qt::ISODateWithMs);
    // The source may be absent, but an explicit JSON null is neither undefined nor a string and
    // rejects the whole memory.
    if (id.isNull() || !type || !object.value(QLatin1String("content")).isString()
        || !object.value(QLatin1String("confidence")).isDouble() || !createdAt.isValid()
        || !(source.isUndefined() || source.isString()))
        return std::nullopt;
    return Memory{id,
                  *type,
                  object.value(QLatin1String("content")).toString(),
                  source.isString() ? std::optional<QString>(source.toString()) : std::nullopt,
                  object.value(QLatin1String("confidence")).toDouble(),
                  createdAt};
}

QString UserContext::formattedSummary() const
{
    QStringList lines;
    if (!summary.isEmpty())
        lines.append(QStringLiteral("User Profile: ") + summary);
    if (!recentTopics.isEmpty())
        lines.append(QStringLiteral("Recent Topics: ") + recentTopics.join(QStringLiteral(", ")));
    // Tested for presence, not for content: a style that is set but empty still produces its line.
    if (writingStyle)
        lines.append(QStringLiteral("Writing Style: ") + *writingStyle);
    if (!activeProjects.isEmpty())
        lines.append(QStringLiteral("Active Projects: ") + activeProjects.join(QStringLiteral(", ")));
    return lines.join(u'\n');
}

QString documentIdText(const QUuid &id)
{
    // QUuid writes lower-case hex digits, so the upper-casing is needed for ids to match as text.
    return id.toString(QUuid::WithoutBraces).toUpper();
}
