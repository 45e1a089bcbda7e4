/*
 * Renames tool names for an endpoint and maps the answers back. forRequest() gathers the names of
 * one request and fills two tables: m_encoded holds just the names that had to change, m_decoded
 * every name as the endpoint sees it. The encode and decode functions then walk the JSON through
 * renamedCalls() and look each name up, so a reply has to be decoded with the map built for its
 * own request.
 */
#include "server/ToolNameMap.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace {
const QString functionKey = QStringLiteral("function");
const QString nameKey = QStringLiteral("name");
const QString toolCallsKey = QStringLiteral("tool_calls");
// The pattern in isAcceptedName() spells out the same 64, so the two have to change together.
constexpr qsizetype maximumLength = 64;

/// Every character an endpoint refuses becomes "_"; the name is cut to leave room for a number.
QString plainForm(const QString &name)
{
    QString result;
    // Works on UTF-16 units, so a character outside the basic plane becomes two underscores.
    for (const QChar c : name) {
        const bool accepted = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                              c == u'_' || c == u'-';
        result += accepted ? c : QLatin1Char('_');
    }
    // Cutting to 60 leaves four characters, enough for suffixes from "_2" to "_999" within the
    // limit of 64.
    return result.isEmpty() ? QStringLiteral("tool") : result.left(maximumLength - 4);
}

/// Each call's function name passed through the given renaming.
template <typename Rename>
QJsonArray renamedCalls(QJsonArray entries, const QString &listKey, Rename rename)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries[i].toObject();
        if (!entries[i].isObject())
            continue;
        // With a list key the entries are messages, and the function calls itself once on each
        // message's list; with an empty key the entries are the calls themselves.
        if (!listKey.isEmpty()) {
            if (!entry.value(listKey).isArray())
                continue;
            entry.insert(listKey, renamedCalls(entry.value(listKey).toArray(), QString(), rename));
        } else {
            QJsonObject function = entry.value(functionKey).toObject();
            if (!function.value(nameKey).isString())
                continue;
            function.insert(nameKey, rename(function.value(nameKey).toString()));
            entry.insert(functionKey, function);
        }
        entries[i] = entry;
    }
    return entries;
}

/// The names of the calls in a list ({"function": {"name"}} entries).
QStringList namesIn(const QJsonArray &entries)
{
    QStringList names;
    for (const QJsonValue &entry : entries) {
        const QJsonValue name = entry.toObject().value(functionKey).toObject().value(nameKey);
        if (name.isString())
            names << name.toString();
    }
    return names;
}
} // namespace

bool ToolNameMap::isAcceptedName(const QString &name)
{
    static const QRegularExpression accepted(QStringLiteral("^[a-zA-Z0-9_-]{1,64}$"));
    return accepted.match(name).hasMatch();
}

ToolNameMap ToolNameMap::forRequest(const QJsonArray &messages, const QJsonArray &tools)
{
    QStringList names = namesIn(tools);
    for (const QJsonValue &message : messages)
        names << namesIn(message.toObject().value(toolCallsKey).toArray());
    ToolNameMap map;
    // Names that qualify are entered first, whatever their position, so no renamed name can take
    // one: with "a.b" and "a_b" in a request, "a_b" stays and "a.b" becomes "a_b_2".
    for (const QString &name : names) {
        if (isAcceptedName(name))
            map.m_decoded.insert(name, name);
    }
    for (const QString &name : names)
        map.add(name);
    return map;
}

void ToolNameMap::add(const QString &name)
{
    // A name repeated across tools and messages keeps its first renaming. Accepted names need no
    // entry, since encode() returns an unlisted name unchanged.
    if (m_encoded.contains(name) || isAcceptedName(name))
        return;
    const QString plain = plainForm(name);
    QString candidate = plain;
    // Also separates two renamed names with the same plain form: "a.b" becomes "a_b" and a later
    // "a/b" becomes "a_b_2".
    for (int number = 2; m_decoded.contains(candidate); ++number)
        candidate = plain + QLatin1Char('_') + QString::number(number);
    m_encoded.insert(name, candidate);
    m_decoded.insert(candidate, name);
}

QString ToolNameMap::encode(const QString &name) const
{
    return m_encoded.value(name, name);
}

QString ToolNameMap::decode(const QString &name) const
{
    return m_decoded.value(name, name);
}

QJsonArray ToolNameMap::encodeTools(QJsonArray tools) const
{
    return renamedCalls(std::move(tools), QString(), [this](const QString &name) { return encode(name); });
}

QJsonArray ToolNameMap::encodeMessages(QJsonArray messages) const
{
    return renamedCalls(std::move(messages), toolCallsKey, [this](const QString &name) { return encode(name); });
}

QJsonArray ToolNameMap::decodeCalls(QJsonArray calls) const
{
    return renamedCalls(std::move(calls), QString(), [this](const QString &name) { return decode(name); });
}
