#pragma once

#include <QList>
#include <QString>
#include <QVariant>

/// The kinds of value a persisted field holds.
enum class FieldType { Uuid, String, Date, Int64, Bool };

/// One persisted field of a record type, as the store is told about it.
struct FieldSchema
{
    QString name;
    FieldType type;
    bool optional = false;
    bool unique = false;
    /// The value a row without one reads as (e.g. a column added to an older store); invalid for none.
    QVariant defaultValue = {};
};

/// A record type: its name (the table) and its persisted fields in order. The first field is the id.
struct EntitySchema
{
    QString name;
    QList<FieldSchema> fields;

    qsizetype indexOf(const QString &fieldName) const;
};
