#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>

/// Tool names as chat-completions endpoints take them (letters, digits, "_" and "-", at most 64): the names
/// of one request's tools and of its messages' tool calls are renamed where needed ("folivo.read_document"
/// becomes "folivo_read_document"), and the names in the reply are mapped back. Names that already qualify
/// are kept; a renamed name that would meet another name gets a number.
class ToolNameMap
{
public:
    /// The map of every name in the tool list and in the messages' "tool_calls".
    static ToolNameMap forRequest(const QJsonArray &messages, const QJsonArray &tools);

    /// Whether an endpoint takes the name as it is.
    static bool isAcceptedName(const QString &name);

    QJsonArray encodeTools(QJsonArray tools) const;
    QJsonArray encodeMessages(QJsonArray messages) const;
    /// The request's own name of a name the endpoint answered with; other names unchanged.
    QString decode(const QString &name) const;
    /// Calls ({"function": {"name"}} entries, whole or streamed parts) with their names decoded; parts without a
    /// name are kept as they are.
    QJsonArray decodeCalls(QJsonArray calls) const;

private:
    QString encode(const QString &name) const;
    void add(const QString &name);

    QHash<QString, QString> m_encoded;
    QHash<QString, QString> m_decoded;
};
