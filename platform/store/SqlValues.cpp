/*
 * Maps field values to SQLite columns and back, one case per field type, and turns a failed query
 * into a thrown StoreError. What toColumn writes, fromColumn rebuilds as the field's type, with
 * the schema deciding what a NULL column becomes.
 */
#include "platform/store/SqlValues.h"

#include "platform/Uuid.h"
#include "platform/store/StoreError.h"

#include <QDateTime>
#include <QSqlError>
#include <QUuid>

QString SqlValues::columnType(FieldType type)
{
    switch (type) {
    case FieldType::Uuid:
    case FieldType::String:
        return QStringLiteral("TEXT");
    case FieldType::Date:
    case FieldType::Int64:
    case FieldType::Bool:
        break;
    }
    return QStringLiteral("INTEGER");
}

QVariant SqlValues::toColumn(FieldType type, const QVariant &value)
{
    // An absent value is bound as a null of string type, whatever the field type, so the column
    // receives NULL.
    if (!value.isValid() || value.isNull())
        return QVariant(QMetaType::fromType<QString>());
    switch (type) {
    case FieldType::Uuid:
        return Uuid::text(value.toUuid());
    case FieldType::String:
        return value.toString();
    case FieldType::Date:
        return value.toDateTime().toMSecsSinceEpoch();
    case FieldType::Int64:
        return value.toLongLong();
    case FieldType::Bool:
        return value.toBool() ? 1 : 0;
    }
    return {};
}

namespace {
QVariant typeDefault(FieldType type)
{
    switch (type) {
    case FieldType::Uuid:
        return QUuid();
    case FieldType::String:
        return QString();
    case FieldType::Date:
        // Built in UTC like the dates fromColumn reads back, so a default and a stored date share
        // one time specification.
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    case FieldType::Int64:
        return qint64(0);
    case FieldType::Bool:
        return false;
    }
    return {};
}
} // namespace

QVariant SqlValues::fromColumn(const FieldSchema &field, const QVariant &column)
{
    if (column.isNull()) {
        if (field.optional)
            return {};
        // A required field whose column is NULL takes its schema default; without one it takes the
        // type's base value, for example 0 for Int64.
        return field.defaultValue.isValid() ? field.defaultValue : typeDefault(field.type);
    }
    switch (field.type) {
    case FieldType::Uuid:
        // Text that does not parse as an id becomes the null QUuid rather than an error.
        return Uuid::parse(column.toString()).value_or(QUuid());
    case FieldType::String:
        return column.toString();
    case FieldType::Date:
        return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
    case FieldType::Int64:
        return column.toLongLong();
    case FieldType::Bool:
        return column.toLongLong() != 0;
    }
    return {};
}

QString SqlValues::quoted(const QString &identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

void SqlValues::exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw StoreError(what + QStringLiteral(": ") + query.lastError().text());
}

void SqlValues::exec(QSqlQuery &query, const QString &sql, const QString &what)
{
    if (!query.exec(sql))
        throw StoreError(what + QStringLiteral(": ") + query.lastError().text());
}
