#pragma once

#include "platform/store/EntitySchema.h"

#include <QSqlQuery>
#include <QVariant>

/// Conversions between field values and their SQLite column values.
namespace SqlValues {
/// The column type of a field ("TEXT" or "INTEGER").
QString columnType(FieldType type);
/// A field value as stored: ids as upper-case text, dates as milliseconds since the epoch, flags as 0/1.
QVariant toColumn(FieldType type, const QVariant &value);
/// A column value read back; a missing value gives the field's default, or none when it is optional.
QVariant fromColumn(const FieldSchema &field, const QVariant &column);
/// "\"name\"", for identifiers the code itself defines.
QString quoted(const QString &identifier);
/// Executes a prepared or plain query; throws StoreError with the driver's text on failure.
void exec(QSqlQuery &query, const QString &what);
void exec(QSqlQuery &query, const QString &sql, const QString &what);
} // namespace SqlValues
