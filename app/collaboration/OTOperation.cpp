/*
 * Converts one text-edit step to and from JSON, with a single table pairing each kind with its
 * wire name. Reading and writing both go through that table, so a kind written out reads back as
 * the same kind.
 */
#include "app/collaboration/OTOperation.h"

#include "app/backend/JsonFields.h"

namespace {
struct TypeName
{
    OTOperationType type;
    QLatin1String text;
};

// A new kind needs a row here; without one, rawText gives a null string and fromJson rejects the
// name.
constexpr TypeName typeNames[] = {{OTOperationType::insert, QLatin1String("insert")},
                                  {OTOperationType::del, QLatin1String("delete")},
                                  {OTOperationType::retain, QLatin1String("retain")}};
} // namespace

QString rawText(OTOperationType type)
{
    for (const TypeName &name : typeNames) {
        if (name.type == type)
            return name.text;
    }
    return {};
}

std::optional<OTOperationType> otOperationTypeFromText(const QString &text)
{
    for (const TypeName &name : typeNames) {
        if (text == name.text)
            return name.type;
    }
    return std::nullopt;
}

OTOperation OTOperation::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "OTOperation");
    const std::optional<OTOperationType> type = otOperationTypeFromText(f.required<QString>("type"));
    // The dereference below relies on this call throwing.
    if (!type)
        failToDecode(QStringLiteral("OTOperation: \"type\" is not insert, delete or retain"));
    // Values are matched to the struct's fields by declaration order.
    return {*type, f.optional<qint64>("position"), f.optional<QString>("content"), f.optional<qint64>("length")};
}

QJsonObject OTOperation::toJson() const
{
    QJsonObject json{{QStringLiteral("type"), rawText(type)}};
    // Tests presence, not value: position 0 is still written.
    if (position)
        json.insert(QStringLiteral("position"), double(*position));
    if (content)
        json.insert(QStringLiteral("content"), *content);
    if (length)
        json.insert(QStringLiteral("length"), double(*length));
    return json;
}
