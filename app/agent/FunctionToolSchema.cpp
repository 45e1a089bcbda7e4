/*
 * Builds one tool definition from the inside out: the properties from the parameter list, the
 * schema around them, then the function envelope. The required names are copied without being
 * compared with the parameters, so callers must keep both lists in step.
 */
#include "app/agent/FunctionToolSchema.h"

QJsonObject functionTool(const QString &name, const QString &description, const QList<ToolParameter> &parameters,
                         const QStringList &required)
{
    QJsonObject properties;
    for (const ToolParameter &parameter : parameters) {
        QJsonObject property{{QStringLiteral("type"), parameter.type}};
        // A parameter without a description gets no such key at all, rather than an empty or null
        // one.
        if (parameter.description)
            property.insert(QStringLiteral("description"), *parameter.description);
        // Parameter names must be unique: inserting a name again replaces the earlier property.
        properties.insert(parameter.name, property);
    }
    const QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                             {QStringLiteral("properties"), properties},
                             {QStringLiteral("required"), QJsonArray::fromStringList(required)}};
    return {{QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), name},
                                                     {QStringLiteral("description"), description},
                                                     {QStringLiteral("parameters"), schema}}}};
}
